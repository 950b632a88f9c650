#include "platform/window/clock.hpp"

namespace platform::window {

namespace {
class SteadyClock final : public Clock {
 public:
  [[nodiscard]] Instant now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& system_clock() {
  static const auto* clock_ref = new SteadyClock();  // leaked: detached threads may still read it
  return *clock_ref;
}

}  // namespace platform::window
