#pragma once
// A list field of the session: an immutable vector shared between the
// session and its readers. Assigning a list publishes it without copying,
// and the same stored list compares equal without looking at its elements.
// A list the session set against the one it replaces carries that
// comparison along (made where the list was built, off the GUI thread), so
// a model still showing the earlier list applies it as it is.

#include <cstddef>
#include <memory>
#include <vector>

#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"

namespace vqkit {

template <class T>
class Liste {
 public:
  Liste() : d_(leer()) {}
  explicit Liste(std::vector<T> werte) : d_(std::make_shared<const std::vector<T>>(std::move(werte))) {}
  // `werte` as set against `vorher` by `abgleich`.
  Liste(std::vector<T> werte, const Liste& vorher, std::shared_ptr<const ListenAbgleich> abgleich)
      : d_(std::make_shared<const std::vector<T>>(std::move(werte))), vorher_(vorher.d_), abgleich_(std::move(abgleich)) {}

  const std::vector<T>& werte() const noexcept { return *d_; }
  std::size_t size() const noexcept { return d_->size(); }
  bool empty() const noexcept { return d_->empty(); }
  const T& operator[](std::size_t i) const { return (*d_)[i]; }
  auto begin() const noexcept { return d_->begin(); }
  auto end() const noexcept { return d_->end(); }
  // The shared vector itself, e.g. to release it on another thread.
  const std::shared_ptr<const std::vector<T>>& geteilt() const noexcept { return d_; }

  // The comparison this list carries against `alt`: only when it was made
  // against that very list (the same shared vector, still alive).
  std::shared_ptr<const ListenAbgleich> abgleichGegen(const Liste& alt) const {
    if (!abgleich_ || vorher_.lock() != alt.d_) return nullptr;
    return abgleich_;
  }

  friend bool operator==(const Liste& a, const Liste& b) {
    if (a.d_ == b.d_) return true;
    return *a.d_ == *b.d_;
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& leer() {
    static const auto l = std::make_shared<const std::vector<T>>();
    return l;
  }
  std::shared_ptr<const std::vector<T>> d_;
  std::weak_ptr<const std::vector<T>> vorher_;
  std::shared_ptr<const ListenAbgleich> abgleich_;
};

}  // namespace vqkit
