#pragma once
// The most entries of one kind a folder listing or the trash keeps. A server
// that sends more per page than asked for is cut here, not after a number of
// requests, so the memory a listing takes stays bounded.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace vqkit {

inline constexpr std::size_t kEintragsGrenze = 100'500;

// Appends seite to liste up to the limit; true when the limit was reached
// (then entries may have been left out).
template <class T>
bool haengeAnBisGrenze(std::vector<T>& liste, std::vector<T>&& seite) {
  const std::size_t platz = kEintragsGrenze - std::min(liste.size(), kEintragsGrenze);
  const std::size_t n = std::min(platz, seite.size());
  liste.insert(liste.end(), std::make_move_iterator(seite.begin()),
               std::make_move_iterator(seite.begin() + static_cast<std::ptrdiff_t>(n)));
  return liste.size() >= kEintragsGrenze;
}

// Room for as many entries as a listing announces, up to the limit, made
// before its later pages are appended: a large list is one block of its
// final size from the start, not a series of ever larger copies of itself
// (each of which would stay with malloc once freed). An announcement is
// never trusted beyond the limit.
template <class T>
void reserviereBisGrenze(std::vector<T>& liste, std::int64_t angekuendigt) {
  if (angekuendigt > 0) liste.reserve(std::min(static_cast<std::size_t>(angekuendigt), kEintragsGrenze));
}

}  // namespace vqkit
