// Test support: replaces the global operator new with one that counts allocations while
// `contando` is set. Include it in exactly one file of a test or benchmark program.
//
// Every replaceable form is replaced, over malloc and free: a form left out would keep the
// runtime's own (the sanitizers' under ASan), and a block it hands out would come back
// through this free, or one of ours through theirs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> contando{false};
std::atomic<uint64_t> reservas{0};

void* reservar(size_t n, size_t alineacion) noexcept {
  if (contando.load(std::memory_order_relaxed)) reservas.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  if (alineacion <= alignof(std::max_align_t)) return std::malloc(n);
  // aligned_alloc wants a size that is a multiple of the alignment.
  if (n > SIZE_MAX - alineacion) return nullptr;
  return std::aligned_alloc(alineacion, (n + alineacion - 1) / alineacion * alineacion);
}

void* reservar_o_lanzar(size_t n, size_t alineacion) {
  if (void* p = reservar(n, alineacion)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return reservar_o_lanzar(n, 0); }
void* operator new[](size_t n) { return reservar_o_lanzar(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return reservar(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return reservar(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return reservar_o_lanzar(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return reservar_o_lanzar(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return reservar(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return reservar(n, size_t(a));
}

// Once these are inlined GCC sees `free` meet a pointer from `new`: this one's, from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
