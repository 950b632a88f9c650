/*
 * Plays a scripted queue of events in place of a window system: wait tells whether there is
 * another round to run, and drain moves out what was pushed, oldest first. The mutex guards the
 * wake state alone, which wakers may change from other threads.
 */
#include "platform/window/testing/fake_event_loop.hpp"

namespace platform::window::testing {

void FakePlatform::push(WindowId id, WindowEvent e) {
  script_.push_back({detail::LoopEvent::Kind::Window, id, std::move(e)});
}
void FakePlatform::push_suspended() {
  script_.push_back({detail::LoopEvent::Kind::Suspended, 0, {}});
}
void FakePlatform::push_resumed() { script_.push_back({detail::LoopEvent::Kind::Resumed, 0, {}}); }

int FakePlatform::wakes() const {
  std::lock_guard l(wake_->m);
  return wake_->count;
}

std::shared_ptr<FakeLoopWindow> FakePlatform::window(WindowId id) const {
  for (const auto& w : windows_)
    if (auto s = w.lock(); s && s->id() == id) return s;
  return nullptr;
}

bool FakePlatform::wait(const ControlFlow& flow) {
  waits_.push_back(flow);
  // With a bound of 2, the third call in a row returns false and restarts the count.
  if (++iter_ > max_iter_) {
    iter_ = 0;
    return false;
  }
  std::unique_lock l(wake_->m);
  // Queued events or a pending wake come before the flow, so WaitUntil then leaves the clock
  // unmoved.
  if (!script_.empty() || wake_->pending) return true;
  switch (flow.kind) {
    case ControlFlow::Kind::Poll:
      return true;
    case ControlFlow::Kind::WaitUntil:
      clock_.advance_to(flow.until);
      return true;
    case ControlFlow::Kind::Wait:
      if (wake_->cv.wait_for(l, wait_, [&] { return wake_->pending; })) return true;
      iter_ = 0;
      return false;
  }
  return false;
}

void FakePlatform::drain(std::vector<detail::LoopEvent>& out) {
  {
    std::lock_guard l(wake_->m);
    wake_->pending = false;
  }
  while (!script_.empty()) {
    out.push_back(std::move(script_.front()));
    script_.pop_front();
  }
}

std::function<void()> FakePlatform::waker() {
  // Shares ownership of the wake state, so a waker may outlive the platform.
  return [d = wake_] {
    {
      std::lock_guard l(d->m);
      d->pending = true;
      ++d->count;
    }
    d->cv.notify_all();
  };
}

std::expected<std::shared_ptr<LoopWindow>, std::string> FakePlatform::create_window(
    const WindowAttributes& attrs) {
  // A failure takes no id, so windows_created does not count it.
  if (failure_) return std::unexpected(*failure_);
  auto w = std::make_shared<FakeLoopWindow>(next_++, attrs);
  windows_.push_back(w);
  return std::shared_ptr<LoopWindow>(w);
}

}  // namespace platform::window::testing
