#include "platform/window/close_signals.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/window/detail/wake.hpp"

namespace platform::window {

namespace {

// Constant-initialised: the handler may be installed, and run, before any constructor.
constinit std::atomic<bool> g_requested{false};
constinit std::atomic<detail::WakeState*> g_wake{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<detail::WakeState*>::is_always_lock_free);

extern "C" void on_close_signal(int) {
  const int saved = errno;
  g_requested.store(true, std::memory_order_release);
  if (detail::WakeState* w = g_wake.load(std::memory_order_acquire); w != nullptr) (void)w->wake();
  errno = saved;
}

}  // namespace

void catch_close_signals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0) continue;
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    // Calls that the signal interrupts go on: the loop learns of it through its wake.
    sa.sa_flags = SA_RESTART;
    (void)::sigaction(signal, &sa, nullptr);
  }
}

namespace detail {

void wake_on_close_signal(WakeState* wake) { g_wake.store(wake, std::memory_order_release); }

bool take_close_request() { return g_requested.exchange(false, std::memory_order_acq_rel); }

bool close_request_pending() { return g_requested.load(std::memory_order_acquire); }

}  // namespace detail

}  // namespace platform::window
