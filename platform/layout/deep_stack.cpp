// Deep trees run on a stack of their own, switched to on the calling thread (so a measure
// callback's thread-local state is the caller's). Each thread keeps the largest such stack it
// has needed, so that a deep tree laid out every frame does not map and fault in a fresh one
// each time; the stack is unmapped when the thread ends, and never at process exit.
#include "platform/layout/deep_stack.hpp"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "base/panic.hpp"
#include "platform/layout/thread_kept.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define LAYOUT_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define LAYOUT_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAYOUT_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define LAYOUT_TSAN 1
#endif
#endif
#ifdef LAYOUT_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef LAYOUT_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::layout::detail {

namespace {

#ifdef LAYOUT_ASAN
constexpr size_t kBytesPerLevel = 4 * 4096;  // instrumented frames are several times larger
#else
constexpr size_t kBytesPerLevel = 4096;  // above what the heaviest level, a grid's, takes
#endif
constexpr size_t kBaseBytes = size_t(1) << 20;
constexpr size_t kGuardBytes = size_t(64) << 10;  // unmapped below the stack: overflow faults
constexpr size_t kReturnedBytes = size_t(64) << 10;  // for the panic of a stack that returned

struct DeepStack {
  char* map = nullptr;  // the mapping, the guard at its low end
  size_t size = 0;      // the mapping's size
  bool busy = false;
  [[nodiscard]] char* bottom() const { return map + kGuardBytes; }
  [[nodiscard]] size_t room() const { return size - kGuardBytes; }
};

size_t bytes_for(uint32_t levels) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t want = kGuardBytes + kBaseBytes + size_t(levels) * kBytesPerLevel;
  return (want + page - 1) / page * page;
}

DeepStack* map_stack(size_t size) {
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  base::invariante(m != MAP_FAILED, "layout: no stack for a deep tree");
  base::invariante(mprotect(m, kGuardBytes, PROT_NONE) == 0, "layout: no stack for a deep tree");
  advise_large_pages(static_cast<char*>(m) + kGuardBytes, size - kGuardBytes);
  return new DeepStack{static_cast<char*>(m), size};
}

void unmap_stack(DeepStack* s) {
  munmap(s->map, s->size);
  delete s;
}

// The stack the thread keeps for its deep trees.
using KeptStack = ThreadKept<DeepStack, unmap_stack>;

// The switch between the caller and the deep stack, handed to the entry through `starting`
// (makecontext passes only ints).
struct Switch {
  FunctionRef<void()>* work;
  std::exception_ptr error;
  ucontext_t caller, deep;
  ucontext_t returned;  // the deep stack's `uc_link`
#ifdef LAYOUT_ASAN
  const void* caller_bottom = nullptr;
  size_t caller_size = 0;
#endif
#ifdef LAYOUT_TSAN
  void* caller_fiber = nullptr;
  void* deep_fiber = nullptr;
#endif
};
thread_local Switch* starting = nullptr;

void deep_entry() {
  Switch* sw = starting;
#ifdef LAYOUT_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &sw->caller_bottom, &sw->caller_size);
#endif
  try {
    (*sw->work)();
  } catch (...) {
    sw->error = std::current_exception();
  }
#ifdef LAYOUT_ASAN
  __sanitizer_start_switch_fiber(nullptr, sw->caller_bottom, sw->caller_size);
#endif
#ifdef LAYOUT_TSAN
  __tsan_switch_to_fiber(sw->caller_fiber, 0);
#endif
  // Left by a switch, as it was entered: a return would run this function's instrumented exit
  // on the caller's fiber, which a sanitizer's own record of the calls does not survive.
  setcontext(&sw->caller);
  base::panic("layout: no way back from a deep tree");
}

// Where the deep stack's first function goes should it ever return: without a link glibc
// would end the process with status 0, as if all had gone well.
[[noreturn]] void deep_returned() { base::panic("layout: a deep tree's stack returned"); }

void run_on(const DeepStack& st, FunctionRef<void()>& work, void (*entry)() = deep_entry) {
  Switch sw;
  sw.work = &work;
  base::invariante(getcontext(&sw.deep) == 0 && getcontext(&sw.returned) == 0,
                   "layout: no context for a deep tree");
  sw.deep.uc_stack.ss_sp = st.bottom();
  sw.deep.uc_stack.ss_size = st.room();
  // The link runs at the deep stack's far end, done with by then: the top keeps the frame
  // through which a return reaches it.
  sw.returned.uc_stack.ss_sp = st.bottom();
  sw.returned.uc_stack.ss_size = kReturnedBytes;
  sw.returned.uc_link = nullptr;
  makecontext(&sw.returned, deep_returned, 0);
  sw.deep.uc_link = &sw.returned;
  makecontext(&sw.deep, entry, 0);
  starting = &sw;
#ifdef LAYOUT_TSAN
  sw.caller_fiber = __tsan_get_current_fiber();
  sw.deep_fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(sw.deep_fiber, 0);
#endif
#ifdef LAYOUT_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, st.bottom(), st.room());
#endif
  base::invariante(swapcontext(&sw.caller, &sw.deep) == 0, "layout: no context for a deep tree");
#ifdef LAYOUT_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
#ifdef LAYOUT_TSAN
  __tsan_destroy_fiber(sw.deep_fiber);
#endif
  if (sw.error) std::rethrow_exception(sw.error);
}

// A first function that returns where `deep_entry` switches back.
void returning_entry() {
#ifdef LAYOUT_ASAN
  __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
}

}  // namespace

void return_from_a_deep_stack() {
  DeepStack* st = map_stack(bytes_for(0));
  auto nothing = [] {};
  FunctionRef<void()> work = nothing;
  run_on(*st, work, returning_entry);
  unmap_stack(st);
}

void with_stack_for(uint32_t levels, FunctionRef<void()> work) {
  if (levels <= kCallerLevels) {
    work();
    return;
  }
  const size_t need = bytes_for(levels);
  DeepStack* kept = KeptStack::get();
  if ((kept != nullptr && kept->busy) || !KeptStack::released()) {
    // A deep layout inside a measure callback of another (or no way to free a kept stack at
    // thread exit): a stack for this call alone.
    DeepStack* once = map_stack(need);
    struct Unmap {
      DeepStack* s;
      ~Unmap() { unmap_stack(s); }
    } unmap{once};
    run_on(*once, work);
    return;
  }
  if (kept == nullptr || kept->size < need) {
    // Grown by doubling at least, so that a tree that deepens a little each frame does not
    // map a new stack each time.
    const size_t size =
        kept == nullptr ? need : std::max(need, std::min(2 * kept->size, bytes_for(kMaxDepth)));
    if (kept != nullptr) unmap_stack(kept);
    kept = map_stack(size);
    KeptStack::keep(kept);
  }
  kept->busy = true;
  struct Free {
    DeepStack* s;
    ~Free() { s->busy = false; }
  } free_after{kept};
  run_on(*kept, work);
}

}  // namespace platform::layout::detail
