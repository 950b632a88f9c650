// Test support: replaces every global operator new and delete with ones that keep the bytes
// in use and their peak, so a test or benchmark can measure the peak memory of one call.
// Sizes are the allocator's usable sizes, so a freed block subtracts what it added. Include
// it in exactly one file of a program, and never beside another replacement of operator new.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zarn::testing {

inline std::atomic<int64_t> g_en_uso{0};
inline std::atomic<int64_t> g_pico{0};

inline void* anotar(void* p) {
  if (p == nullptr) return p;
  int64_t ahora =
      g_en_uso.fetch_add(static_cast<int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed) +
      static_cast<int64_t>(::malloc_usable_size(p));
  int64_t pico = g_pico.load(std::memory_order_relaxed);
  while (ahora > pico && !g_pico.compare_exchange_weak(pico, ahora, std::memory_order_relaxed)) {}
  return p;
}
inline void soltar(void* p) {
  if (p == nullptr) return;
  g_en_uso.fetch_sub(static_cast<int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// The peak of bytes in use while `f` runs, above what was in use when it began.
template <class F>
int64_t pico_de(F&& f) {
  const int64_t antes = g_en_uso.load(std::memory_order_relaxed);
  g_pico.store(antes, std::memory_order_relaxed);
  f();
  return g_pico.load(std::memory_order_relaxed) - antes;
}

}  // namespace zarn::testing

void* operator new(size_t n) {
  if (void* p = zarn::testing::anotar(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return zarn::testing::anotar(std::malloc(n ? n : 1));
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return zarn::testing::anotar(std::malloc(n ? n : 1));
}
void* operator new(size_t n, std::align_val_t a) {
  const size_t al = static_cast<size_t>(a);
  if (void* p = zarn::testing::anotar(std::aligned_alloc(al, (n + al - 1) / al * al))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  const size_t al = static_cast<size_t>(a);
  return zarn::testing::anotar(std::aligned_alloc(al, (n + al - 1) / al * al));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return operator new(n, a, t);
}
// Once these are inlined GCC sees `free` meet a pointer from `new`: this one's, from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { zarn::testing::soltar(p); }
void operator delete[](void* p) noexcept { zarn::testing::soltar(p); }
void operator delete(void* p, size_t) noexcept { zarn::testing::soltar(p); }
void operator delete[](void* p, size_t) noexcept { zarn::testing::soltar(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zarn::testing::soltar(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zarn::testing::soltar(p); }
void operator delete(void* p, std::align_val_t) noexcept { zarn::testing::soltar(p); }
void operator delete[](void* p, std::align_val_t) noexcept { zarn::testing::soltar(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { zarn::testing::soltar(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { zarn::testing::soltar(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  zarn::testing::soltar(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  zarn::testing::soltar(p);
}
#pragma GCC diagnostic pop
