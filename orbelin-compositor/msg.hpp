// MsgBox: an application message with its type erased.
//
// The compositor stores, copies and hands back messages without ever looking inside them,
// so it keeps them boxed: a copy of a box is a copy of the message (the message type's copy
// constructor is its clone). Messages of up to 48 bytes live inside the box; larger ones
// are kept on the heap. The UI runtime takes the typed message back out with `take`.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "base/panic.hpp"

namespace orbelin::compositor {

class MsgBox {
 public:
  static constexpr size_t kInline = 48;

  MsgBox() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, MsgBox>) explicit MsgBox(T&& v) {
    using U = std::remove_cvref_t<T>;
    static_assert(std::is_copy_constructible_v<U>,
                  "a message must be copyable (its copy is its clone)");
    if constexpr (cabe<U>()) {
      ::new (static_cast<void*>(buf_)) U(std::forward<T>(v));
    } else {
      *reinterpret_cast<U**>(buf_) = new U(std::forward<T>(v));
    }
    vt_ = &tabla<U>;
  }
  MsgBox(const MsgBox& o) {
    if (o.vt_) o.vt_->copy(buf_, o.buf_);
    vt_ = o.vt_;
  }
  MsgBox(MsgBox&& o) noexcept {
    if (o.vt_) o.vt_->move(buf_, o.buf_);
    vt_ = o.vt_;
    o.vt_ = nullptr;
  }
  MsgBox& operator=(const MsgBox& o) {
    if (this != &o) {
      MsgBox tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  MsgBox& operator=(MsgBox&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.vt_) o.vt_->move(buf_, o.buf_);
      vt_ = o.vt_;
      o.vt_ = nullptr;
    }
    return *this;
  }
  ~MsgBox() { reset(); }

  [[nodiscard]] bool has_value() const { return vt_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  [[nodiscard]] const std::type_info& type() const { return vt_ ? *vt_->type : typeid(void); }

  // The message when it has type T, else null.
  template <class T>
  [[nodiscard]] T* get() {
    if (!vt_ || *vt_->type != typeid(T)) return nullptr;
    return static_cast<T*>(ptr());
  }
  template <class T>
  [[nodiscard]] const T* get() const {
    return const_cast<MsgBox*>(this)->get<T>();
  }
  // Moves the message out; a box of another type (or an empty one) is a broken invariant.
  template <class T>
  [[nodiscard]] T take() && {
    T* p = get<T>();
    base::invariante(p != nullptr, "orbelin-compositor: mensaje de otro tipo");
    T out = std::move(*p);
    reset();
    return out;
  }

 private:
  struct VTable {
    void (*copy)(unsigned char* dst, const unsigned char* src);
    void (*move)(unsigned char* dst, unsigned char* src);
    void (*destroy)(unsigned char* p);
    void* (*get)(unsigned char* p);
    const std::type_info* type;
  };
  template <class U>
  static constexpr bool cabe() {
    return sizeof(U) <= kInline && alignof(U) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<U>;
  }
  template <class U>
  static inline const VTable tabla = [] {
    VTable t{};
    if constexpr (cabe<U>()) {
      t.copy = [](unsigned char* d, const unsigned char* s) {
        ::new (d) U(*std::launder(reinterpret_cast<const U*>(s)));
      };
      t.move = [](unsigned char* d, unsigned char* s) {
        U* src = std::launder(reinterpret_cast<U*>(s));
        ::new (d) U(std::move(*src));
        src->~U();
      };
      t.destroy = [](unsigned char* p) { std::launder(reinterpret_cast<U*>(p))->~U(); };
      t.get = [](unsigned char* p) -> void* { return std::launder(reinterpret_cast<U*>(p)); };
    } else {
      t.copy = [](unsigned char* d, const unsigned char* s) {
        *reinterpret_cast<U**>(d) = new U(**reinterpret_cast<U* const*>(s));
      };
      t.move = [](unsigned char* d, unsigned char* s) {
        *reinterpret_cast<U**>(d) = *reinterpret_cast<U**>(s);
      };
      t.destroy = [](unsigned char* p) { delete *reinterpret_cast<U**>(p); };
      t.get = [](unsigned char* p) -> void* { return *reinterpret_cast<U**>(p); };
    }
    t.type = &typeid(U);
    return t;
  }();
  void* ptr() { return vt_->get(buf_); }
  void reset() {
    if (vt_) vt_->destroy(buf_);
    vt_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char buf_[kInline];
  const VTable* vt_ = nullptr;
};

}  // namespace orbelin::compositor
