#pragma once
// A list field of the session: an immutable vector shared between the
// session and its readers. Assigning a list publishes it without copying,
// and the same stored list compares equal without looking at its elements.

#include <cstddef>
#include <memory>
#include <vector>

namespace vqkit {

template <class T>
class Liste {
 public:
  Liste() : d_(leer()) {}
  explicit Liste(std::vector<T> werte) : d_(std::make_shared<const std::vector<T>>(std::move(werte))) {}

  const std::vector<T>& werte() const noexcept { return *d_; }
  std::size_t size() const noexcept { return d_->size(); }
  bool empty() const noexcept { return d_->empty(); }
  const T& operator[](std::size_t i) const { return (*d_)[i]; }
  auto begin() const noexcept { return d_->begin(); }
  auto end() const noexcept { return d_->end(); }
  // The shared vector itself, e.g. to release it on another thread.
  const std::shared_ptr<const std::vector<T>>& geteilt() const noexcept { return d_; }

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
};

}  // namespace vqkit
