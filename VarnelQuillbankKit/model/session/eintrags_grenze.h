#pragma once
// The most entries of one kind a folder listing or the trash keeps. A server
// that sends more per page than asked for is cut here, not after a number of
// requests, so the memory a listing takes stays bounded.

#include <algorithm>
#include <cstddef>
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

}  // namespace vqkit
