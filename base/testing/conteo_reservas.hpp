// Test support: replaces the global operator new with one that counts allocations while
// `contando` is set. Include it in exactly one file of a test or benchmark program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> contando{false};
std::atomic<uint64_t> reservas{0};
}  // namespace

void* operator new(size_t n) {
  if (contando.load(std::memory_order_relaxed)) reservas.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// Once these are inlined GCC sees `free` meet a pointer from `new`: this one's, from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
