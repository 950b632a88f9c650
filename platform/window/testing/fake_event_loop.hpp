// A scripted event loop for tests: no window system, time from a FakeClock.
//
// A test queues window events (or suspend / resume) on the `FakePlatform`, runs the loop
// with `pump_app`, and reads back what the handler did: control flows, clipboard text,
// and per window its redraw requests, visibility, minimise, fullscreen, raise and
// cursor calls. Waiting never sleeps: Wait with nothing queued ends the pump (after
// `idle_timeout` of real time, to let other threads post), WaitUntil moves the clock
// to the deadline, Poll returns at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/window/event_loop.hpp"

namespace platform::window::testing {

class FakeLoopWindow final : public LoopWindow {
 public:
  FakeLoopWindow(WindowId id, WindowAttributes a)
      : id_(id),
        attrs_(std::move(a)),
        size_{attrs_.width, attrs_.height},
        visible_(attrs_.visible) {}

  [[nodiscard]] X11Handles x11_handles() const override { return {}; }
  [[nodiscard]] PhysicalSize physical_size() const override {
    return minimized_ ? PhysicalSize{} : size_;
  }
  [[nodiscard]] WindowId id() const override { return id_; }
  [[nodiscard]] std::string title() const override { return attrs_.title; }
  [[nodiscard]] double scale_factor() const override { return scale_; }
  void set_visible(bool v) override { visible_ = v; }
  void set_minimized(bool m) override { minimized_ = m; }
  void set_fullscreen(bool f) override { fullscreen_ = f; }
  void focus_window() override {
    if (!visible_ || minimized_ || focused_) return;
    ++raises_;
    focused_ = true;
  }
  void set_cursor(CursorIcon c) override { cursors_.push_back(c); }
  void pre_present_notify() override { ++pre_presents_; }

  // What tests set and read.
  void set_physical_size(PhysicalSize s) { size_ = s; }
  void set_scale(double s) { scale_ = s; }
  void set_focused(bool f) { focused_ = f; }
  [[nodiscard]] const WindowAttributes& attributes() const { return attrs_; }
  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] bool minimized() const { return minimized_; }
  [[nodiscard]] bool fullscreen() const { return fullscreen_; }
  [[nodiscard]] int raises() const { return raises_; }
  [[nodiscard]] int pre_presents() const { return pre_presents_; }
  [[nodiscard]] const std::vector<CursorIcon>& cursors() const { return cursors_; }

 private:
  WindowId id_;
  WindowAttributes attrs_;
  PhysicalSize size_;
  double scale_ = 1.0;
  bool visible_;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool focused_ = false;
  int raises_ = 0;
  int pre_presents_ = 0;
  std::vector<CursorIcon> cursors_;
};

class FakePlatform final : public detail::Backend {
 public:
  FakePlatform() = default;

  // --- scripting ---
  void push(WindowId id, WindowEvent e);
  void push_suspended();
  void push_resumed();
  // Window creation fails with this text from now on (or succeeds again with nullopt).
  void fail_window_creation(std::optional<std::string> why) { failure_ = std::move(why); }
  // Real time that Wait blocks with nothing queued before ending the pump.
  void set_idle_timeout(std::chrono::milliseconds t) { wait_ = t; }
  // Bound on loop iterations per pump, against a handler that polls for ever.
  void set_max_iterations(int n) { max_iter_ = n; }

  // --- observing ---
  [[nodiscard]] FakeClock& fake_clock() { return clock_; }
  [[nodiscard]] const std::vector<ControlFlow>& waits() const { return waits_; }
  [[nodiscard]] const std::vector<std::string>& clipboard() const { return clipboard_; }
  [[nodiscard]] int wakes() const;
  // A window still alive (the handler owns windows; dropping one closes it).
  [[nodiscard]] std::shared_ptr<FakeLoopWindow> window(WindowId id) const;
  [[nodiscard]] int windows_created() const { return static_cast<int>(next_ - 1); }

  // --- Backend ---
  [[nodiscard]] const Clock& clock() const override { return clock_; }
  bool wait(const ControlFlow& flow) override;
  void drain(std::vector<detail::LoopEvent>& out) override;
  [[nodiscard]] std::function<void()> waker() override;
  [[nodiscard]] std::expected<std::shared_ptr<LoopWindow>, std::string> create_window(
      const WindowAttributes& attrs) override;
  void set_clipboard_text(std::string_view text) override { clipboard_.emplace_back(text); }

 private:
  struct Wake {
    std::mutex m;
    std::condition_variable cv;
    bool pending = false;
    int count = 0;
  };
  FakeClock clock_;
  std::deque<detail::LoopEvent> script_;
  std::vector<ControlFlow> waits_;
  std::vector<std::string> clipboard_;
  std::vector<std::weak_ptr<FakeLoopWindow>> windows_;
  std::optional<std::string> failure_;
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  std::chrono::milliseconds wait_{0};
  int max_iter_ = 100000;
  int iter_ = 0;
  WindowId next_ = 1;
};

// A loop over a new fake platform.
template <class T>
struct FakeEventLoop {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  EventLoop<T> loop{platform};
};

}  // namespace platform::window::testing
