#include "platform/window/testing/fake_event_loop.hpp"

namespace platform::window::testing {

void FakePlatform::push(WindowId id, WindowEvent e) {
  guion_.push_back({detail::LoopEvent::Kind::Window, id, std::move(e)});
}
void FakePlatform::push_suspended() { guion_.push_back({detail::LoopEvent::Kind::Suspended, 0, {}}); }
void FakePlatform::push_resumed() { guion_.push_back({detail::LoopEvent::Kind::Resumed, 0, {}}); }

int FakePlatform::wakes() const {
  std::lock_guard l(despertar_->m);
  return despertar_->cuenta;
}

std::shared_ptr<FakeLoopWindow> FakePlatform::window(WindowId id) const {
  for (const auto& w : ventanas_)
    if (auto s = w.lock(); s && s->id() == id) return s;
  return nullptr;
}

bool FakePlatform::wait(const ControlFlow& flow) {
  esperas_.push_back(flow);
  if (++iter_ > max_iter_) {
    iter_ = 0;
    return false;
  }
  std::unique_lock l(despertar_->m);
  if (!guion_.empty() || despertar_->pendiente) return true;
  switch (flow.kind) {
    case ControlFlow::Kind::Poll: return true;
    case ControlFlow::Kind::WaitUntil: reloj_.advance_to(flow.until); return true;
    case ControlFlow::Kind::Wait:
      if (despertar_->cv.wait_for(l, espera_, [&] { return despertar_->pendiente; })) return true;
      iter_ = 0;
      return false;
  }
  return false;
}

void FakePlatform::drain(std::vector<detail::LoopEvent>& out) {
  {
    std::lock_guard l(despertar_->m);
    despertar_->pendiente = false;
  }
  while (!guion_.empty()) {
    out.push_back(std::move(guion_.front()));
    guion_.pop_front();
  }
}

std::function<void()> FakePlatform::waker() {
  return [d = despertar_] {
    {
      std::lock_guard l(d->m);
      d->pendiente = true;
      ++d->cuenta;
    }
    d->cv.notify_all();
  };
}

std::expected<std::shared_ptr<LoopWindow>, std::string> FakePlatform::create_window(
    const WindowAttributes& attrs) {
  if (fallo_) return std::unexpected(*fallo_);
  auto w = std::make_shared<FakeLoopWindow>(siguiente_++, attrs);
  ventanas_.push_back(w);
  return std::shared_ptr<LoopWindow>(w);
}

}  // namespace platform::window::testing
