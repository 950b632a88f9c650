// Test support: replaces the global operator new with one that counts allocations while
// `contando` is set, measures the peak of bytes in use while `base::testing::pico_de`
// runs, and fails the allocations that `base::testing::fallar_reservas` picks. Include it in
// exactly one file of a test or benchmark program.
//
// Every replaceable form is replaced, over malloc and free: a form left out would keep the
// runtime's own (the sanitizers' under ASan), and a block it hands out would come back
// through this free, or one of ours through theirs.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> contando{false};
std::atomic<uint64_t> reservas{0};
// Bytes are the allocator's usable sizes, so that a freed block takes off what it added.
std::atomic<bool> midiendo{false};
std::atomic<int64_t> en_uso{0};
std::atomic<int64_t> pico{0};

void* anotar(void* p) noexcept {
  if (p == nullptr || !midiendo.load(std::memory_order_relaxed)) return p;
  const auto n = static_cast<int64_t>(::malloc_usable_size(p));
  const int64_t ahora = en_uso.fetch_add(n, std::memory_order_relaxed) + n;
  int64_t visto = pico.load(std::memory_order_relaxed);
  while (ahora > visto && !pico.compare_exchange_weak(visto, ahora, std::memory_order_relaxed)) {}
  return p;
}

void liberar(void* p) noexcept {
  if (p != nullptr && midiendo.load(std::memory_order_relaxed))
    en_uso.fetch_sub(static_cast<int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// Asked about every allocation's size when set: true makes that allocation fail.
std::atomic<bool (*)(size_t)> fallar_reserva{nullptr};

void* reservar(size_t n, size_t alineacion) noexcept {
  if (contando.load(std::memory_order_relaxed)) reservas.fetch_add(1, std::memory_order_relaxed);
  if (auto* fallar = fallar_reserva.load(std::memory_order_acquire); fallar && fallar(n))
    return nullptr;
  if (n == 0) n = 1;
  if (alineacion <= alignof(std::max_align_t)) return anotar(std::malloc(n));
  // aligned_alloc wants a size that is a multiple of the alignment.
  if (n > SIZE_MAX - alineacion) return nullptr;
  return anotar(std::aligned_alloc(alineacion, (n + alineacion - 1) / alineacion * alineacion));
}

void* reservar_o_lanzar(size_t n, size_t alineacion) {
  if (void* p = reservar(n, alineacion)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace base::testing {
// From now on `fallar(bytes)` is asked before every allocation (on any thread) and a true
// answer makes it fail as an exhausted allocator does: std::bad_alloc, or null from the
// nothrow forms. It must not allocate. Null: allocations fail no more.
inline void fallar_reservas(bool (*fallar)(size_t)) {
  fallar_reserva.store(fallar, std::memory_order_release);
}

// The peak of bytes in use while `f` runs, above what was in use when it began (blocks
// freed meanwhile that were made before count as taken off).
template <class F>
int64_t pico_de(F&& f) {
  en_uso.store(0, std::memory_order_relaxed);
  pico.store(0, std::memory_order_relaxed);
  midiendo.store(true, std::memory_order_relaxed);
  f();
  midiendo.store(false, std::memory_order_relaxed);
  return pico.load(std::memory_order_relaxed);
}
}  // namespace base::testing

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
void operator delete(void* p) noexcept { liberar(p); }
void operator delete[](void* p) noexcept { liberar(p); }
void operator delete(void* p, size_t) noexcept { liberar(p); }
void operator delete[](void* p, size_t) noexcept { liberar(p); }
void operator delete(void* p, std::align_val_t) noexcept { liberar(p); }
void operator delete[](void* p, std::align_val_t) noexcept { liberar(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { liberar(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { liberar(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { liberar(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { liberar(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { liberar(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { liberar(p); }
#pragma GCC diagnostic pop
