// What a thread keeps between its deep layouts (their stack, their records' arena), released
// when the thread ends and never at process exit, which may come from inside a layout.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>

namespace platform::layout::detail {

// The thread's `T`, or null; `release` frees it when the thread ends.
template <class T, void (*release)(T*)>
class ThreadKept {
 public:
  static T* get() { return kept_; }
  // Whether what the thread keeps is released at its end: false when the system has no key
  // to spare, and a kept `T` then outlives its thread.
  static bool released() { return key() != nullptr; }
  // Keeps `t` (the one kept before is the caller's to free).
  static void keep(T* t) {
    kept_ = t;
    if (const pthread_key_t* k = key()) pthread_setspecific(*k, t);
  }

 private:
  static const pthread_key_t* key() {
    static pthread_key_t k;
    static const bool made = pthread_key_create(&k, [](void* t) {
                               release(static_cast<T*>(t));
                               kept_ = nullptr;
                             }) == 0;
    return made ? &k : nullptr;
  }
  static inline thread_local T* kept_ = nullptr;
};

// From this size on, memory a deep layout walks is laid on large pages.
inline constexpr size_t kLargePage = size_t(2) << 20;

// Large pages where the system grants them on request: a walk down a deep tree crosses more
// small pages than the TLB holds. A refusal changes nothing but speed.
inline void advise_large_pages(void* p, size_t size) { (void)madvise(p, size, MADV_HUGEPAGE); }

}  // namespace platform::layout::detail
