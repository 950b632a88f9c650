// The counting allocator of the performance report (build option ORBELIN_PERF_ALLOC): the
// process's operator new and delete, over malloc, counting allocations, frees and allocated
// bytes process-wide and per thread. C++ has no reallocation through operator new, so every
// growth is a fresh allocation and is counted as one.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "orbelin-ui/cuadro/informe.hpp"

namespace orbelin::ui {

// Each thread increments only its own copies, so no atomics are needed; zero is a constant
// initialiser, so they are ready for a thread's earliest allocation.
thread_local uint64_t HILO_ASIGNACIONES = 0, HILO_LIBERACIONES = 0, HILO_BYTES = 0;

namespace perf {
bool contador_alloc_enlazado() { return true; }
}  // namespace perf

namespace {

void contar_asignacion(std::size_t n) {
  // Relaxed order is enough for independent totals; another thread may see this count raised
  // before the bytes.
  ASIGNACIONES.fetch_add(1, std::memory_order_relaxed);
  BYTES.fetch_add(n, std::memory_order_relaxed);
  ++HILO_ASIGNACIONES;
  HILO_BYTES += n;
}

void contar_liberacion() {
  LIBERACIONES.fetch_add(1, std::memory_order_relaxed);
  ++HILO_LIBERACIONES;
}

void* asignar(std::size_t n, std::size_t alineacion) {
  // malloc(0) may return null, which would look like a failure; the 1 is also what the byte
  // counters get.
  if (n == 0) n = 1;
  // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 *
  // 64 = 128, though the counters add 100. Alignment 0, from the plain forms, selects malloc.
  void* p = alineacion <= alignof(std::max_align_t)
                ? std::malloc(n)
                : std::aligned_alloc(alineacion, (n + alineacion - 1) / alineacion * alineacion);
  if (p) contar_asignacion(n);
  return p;
}

void liberar(void* p) {
  // Deleting null is legal and frees nothing, so it is not counted.
  if (!p) return;
  contar_liberacion();
  std::free(p);
}

}  // namespace
}  // namespace orbelin::ui

using orbelin::ui::asignar;
using orbelin::ui::liberar;

void* operator new(std::size_t n) {
  if (void* p = asignar(n, 0)) return p;
  throw std::bad_alloc();
}
// Delegates, so an array is counted once, in asignar.
void* operator new[](std::size_t n) { return ::operator new(n); }
// The nothrow forms hand back asignar's null instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return asignar(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return asignar(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = asignar(n, std::size_t(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return asignar(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return asignar(n, std::size_t(a));
}

// The delete forms can share liberar because free accepts memory from both malloc and
// aligned_alloc; size and alignment are not needed.
void operator delete(void* p) noexcept { liberar(p); }
void operator delete[](void* p) noexcept { liberar(p); }
void operator delete(void* p, std::size_t) noexcept { liberar(p); }
void operator delete[](void* p, std::size_t) noexcept { liberar(p); }
void operator delete(void* p, std::align_val_t) noexcept { liberar(p); }
void operator delete[](void* p, std::align_val_t) noexcept { liberar(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { liberar(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { liberar(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { liberar(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { liberar(p); }
