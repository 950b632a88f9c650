// The monotonic clock of the event loop, and a fake one for tests.
//
// Everything that measures time on the main thread (deadlines, the stall watchdog, the
// loop's own time-outs) reads it through `Clock`, so a test can drive time by hand with
// `FakeClock` and never sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform::window {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Instant now() const = 0;
};

// std::chrono::steady_clock; one instance for the whole process, never destroyed.
[[nodiscard]] const Clock& system_clock();

// Starts at an arbitrary fixed instant and moves only when told. Safe to read from any
// thread while one thread advances it.
class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  [[nodiscard]] Instant now() const override {
    return Instant(std::chrono::nanoseconds(ns_.load(std::memory_order_acquire)));
  }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count(), std::memory_order_acq_rel); }
  // Moves to `t` when `t` is later; time never runs backwards.
  void advance_to(Instant t) {
    const int64_t want = t.time_since_epoch().count();
    int64_t cur = ns_.load(std::memory_order_acquire);
    while (want > cur && !ns_.compare_exchange_weak(cur, want, std::memory_order_acq_rel)) {}
  }

 private:
  std::atomic<int64_t> ns_{int64_t{1'000'000'000'000}};
};

}  // namespace platform::window
