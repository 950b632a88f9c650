// SharedFn: a shared, reference-counted callable.
//
// View callbacks are values that many frames and mounted nodes hold at once: copying a
// SharedFn copies the handle, never the closure (one allocation when it is made). The call
// is const; a closure that keeps mutable state must keep it in atomics or behind a lock, as
// callbacks may be called from any thread that holds a copy.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orbelin::compositor {

template <class Sig>
class SharedFn;

template <class R, class... A>
class SharedFn<R(A...)> {
 public:
  SharedFn() = default;
  SharedFn(std::nullptr_t) {}  // NOLINT: an empty handle
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, SharedFn> &&
           std::is_invocable_r_v<R, const std::decay_t<F>&, A...>)
      SharedFn(F&& f)  // NOLINT: implicit, so closures convert where a callback is expected
      : p_(std::make_shared<const Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  R operator()(A... a) const { return p_->call(std::forward<A>(a)...); }
  explicit operator bool() const { return p_ != nullptr; }
  // Whether both handles share one closure.
  [[nodiscard]] bool same(const SharedFn& o) const { return p_ == o.p_; }
  [[nodiscard]] long use_count() const { return p_.use_count(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... a) const = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    R call(A... a) const override { return std::invoke(f, std::forward<A>(a)...); }
    F f;
  };
  std::shared_ptr<const Base> p_;
};

}  // namespace orbelin::compositor
