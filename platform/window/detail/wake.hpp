// The SDL loop's wake-up, shared by the loop and the close-signal handler: an eventfd that
// ends the loop's poll, and a flag so that a burst of wakes costs one write.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform::window::detail {

struct WakeState {
  uint32_t type = 0;  // the SDL event type that ends SDL's own wait
  int fd = -1;        // eventfd; never closed (proxies may outlive the loop)
  std::atomic<bool> pending{false};

  // Ends the loop's poll unless a wake is pending already; false then. Async-signal-safe.
  bool wake() {
    if (pending.exchange(true, std::memory_order_acq_rel)) return false;
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
    return true;
  }
};

// From now on a close signal also wakes the loop through `wake`, which must live as long as
// the process.
void wake_on_close_signal(WakeState* wake);
// Whether a close signal came since the last call that returned true (or since the start).
[[nodiscard]] bool take_close_request();
// The same without taking it.
[[nodiscard]] bool close_request_pending();

}  // namespace platform::window::detail
