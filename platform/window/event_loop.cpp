/*
 * Rounds deadlines up to millisecond timeouts and keeps the loop's weak list of windows, which
 * create_window fills and live_windows prunes.
 */
#include "platform/window/event_loop.hpp"

#include <climits>

namespace platform::window {

int timeout_ms_until(Instant now, Instant until) {
  if (until <= now) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
  // Adding 999'999 first rounds up: 1 ns gives 1 ms, 1'000'001 ns gives 2.
  const int64_t ms = (ns + 999'999) / 1'000'000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The strong references returned keep each window alive while the caller walks them.
std::vector<std::shared_ptr<LoopWindow>> ActiveEventLoop::live_windows() {
  std::vector<std::shared_ptr<LoopWindow>> out;
  std::erase_if(windows_, [&](const std::weak_ptr<LoopWindow>& w) {
    auto s = w.lock();
    if (!s) return true;
    out.push_back(std::move(s));
    return false;
  });
  return out;
}

std::expected<std::shared_ptr<LoopWindow>, std::string> ActiveEventLoop::create_window(
    const WindowAttributes& attrs) {
  auto w = b_.create_window(attrs);
  if (w) windows_.push_back(*w);
  return w;
}

}  // namespace platform::window
