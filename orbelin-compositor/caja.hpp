// Caja<T>: an optional value kept on the heap.
//
// It reads like std::optional (bool test, *, ->, emplace, reset, assignment from a T) but
// holds only a pointer, so the records that carry a large optional part (a node's text) stay
// small and move by copying one word. Copies are deep.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace orbelin::compositor {

template <class T>
class Caja {
 public:
  Caja() = default;
  Caja(std::nullopt_t) {}                               // NOLINT: empty, as an optional
  Caja(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT: implicit, as an optional
  Caja(const Caja& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Caja(Caja&&) noexcept = default;
  Caja& operator=(const Caja& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Caja& operator=(Caja&&) noexcept = default;
  Caja& operator=(T v) {
    if (p_) *p_ = std::move(v);
    else p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  Caja& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }

  [[nodiscard]] bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_unique<T>(std::forward<A>(a)...);
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace orbelin::compositor
