// The event loop: one per process, on the main thread, driving an application handler.
//
// Each iteration of `run_app`:
//   1. wait as the control flow says (poll, wait, or wait until an instant; never block
//      while a window has a redraw pending),
//   2. hand every platform event to `window_event` (or `resumed` / `suspended`),
//   3. hand every queued user event to `user_event`, oldest first,
//   4. hand `RedrawRequested` to each window whose redraw was requested (several requests
//      give one), and
//   5. call `about_to_wait`, where the handler sets the next control flow.
// After every notification the loop checks whether the handler asked it to exit.
//
// The loop itself starts no thread and no timer. A backend supplies the waiting and the
// platform events: SDL2 on X11 (`EventLoop::create`) or the fake of testing/.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/clock.hpp"
#include "platform/window/events.hpp"
#include "platform/window/user_queue.hpp"
#include "platform/window/window.hpp"

namespace platform::window {

struct ControlFlow {
  enum class Kind : uint8_t { Poll, Wait, WaitUntil };
  Kind kind = Kind::Wait;
  Instant until{};  // WaitUntil only

  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(Instant t) { return {Kind::WaitUntil, t}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// Whole milliseconds to wait from `now` until `until`, rounded up so that the loop never
// wakes just before a deadline and spins; 0 when it has passed.
[[nodiscard]] int timeout_ms_until(Instant now, Instant until);

namespace detail {

struct LoopEvent {
  enum class Kind : uint8_t { Window, Resumed, Suspended };
  Kind kind = Kind::Window;
  WindowId window = 0;
  WindowEvent event;
};

// What a platform offers the loop. Everything but the waker runs on the main thread.
class Backend {
 public:
  virtual ~Backend() = default;
  [[nodiscard]] virtual const Clock& clock() const = 0;
  // Blocks as `flow` says until a platform event or a wake arrives. False when no event
  // can ever arrive again (only the fake's finished script says so).
  virtual bool wait(const ControlFlow& flow) = 0;
  // Appends every pending platform event, in order, without blocking.
  virtual void drain(std::vector<LoopEvent>& out) = 0;
  // Makes a blocked or next `wait` return; callable from any thread.
  [[nodiscard]] virtual std::function<void()> waker() = 0;
  [[nodiscard]] virtual std::expected<std::shared_ptr<LoopWindow>, std::string> create_window(
      const WindowAttributes& attrs) = 0;
  // Plain text onto the system clipboard; failures are ignored.
  virtual void set_clipboard_text(std::string_view text) = 0;
};

// The SDL2 backend; see EventLoop::create.
[[nodiscard]] std::expected<std::shared_ptr<Backend>, std::string> create_sdl_backend();

}  // namespace detail

// The loop as the handler sees it during a notification.
class ActiveEventLoop {
 public:
  explicit ActiveEventLoop(detail::Backend& b) : b_(b) {}

  // Creates a window; it belongs to the caller (dropping the last reference closes it).
  [[nodiscard]] std::expected<std::shared_ptr<LoopWindow>, std::string> create_window(
      const WindowAttributes& attrs);
  void set_control_flow(ControlFlow f) { flow_ = f; }
  [[nodiscard]] ControlFlow control_flow() const { return flow_; }
  // Ends the loop after the current notification.
  void exit() { exiting_ = true; }
  [[nodiscard]] bool exiting() const { return exiting_; }
  [[nodiscard]] const Clock& clock() const { return b_.clock(); }
  void set_clipboard_text(std::string_view text) { b_.set_clipboard_text(text); }

  // The loop's own bookkeeping.
  [[nodiscard]] std::vector<std::shared_ptr<LoopWindow>> live_windows();

 private:
  detail::Backend& b_;
  ControlFlow flow_ = ControlFlow::wait();
  bool exiting_ = false;
  std::vector<std::weak_ptr<LoopWindow>> windows_;
  template <class>
  friend class EventLoop;
};

template <class T>
class ApplicationHandler {
 public:
  virtual ~ApplicationHandler() = default;
  virtual void resumed(ActiveEventLoop& loop) = 0;
  virtual void suspended(ActiveEventLoop& loop) {}
  virtual void window_event(ActiveEventLoop& loop, WindowId id, WindowEvent event) = 0;
  virtual void user_event(ActiveEventLoop& loop, T event) {}
  virtual void about_to_wait(ActiveEventLoop& loop) {}
};

template <class T>
class EventLoop {
 public:
  // The SDL2 loop on the X11 driver. Must be called on the main thread (anything else
  // stops the process through the panic path) and succeeds at most once per process.
  // Fails with the reason: no display (SDL's text), or a second creation.
  [[nodiscard]] static std::expected<EventLoop, std::string> create() {
    auto b = detail::create_sdl_backend();
    if (!b) return std::unexpected(b.error());
    return EventLoop(std::move(*b));
  }

  // A loop over any backend (tests pass the fake).
  explicit EventLoop(std::shared_ptr<detail::Backend> backend)
      : b_(std::move(backend)),
        q_(std::make_shared<UserQueue<T>>(b_->waker())),
        active_(std::make_unique<ActiveEventLoop>(*b_)) {}

  [[nodiscard]] EventLoopProxy<T> create_proxy() const { return EventLoopProxy<T>(q_); }

  // Runs until the handler asks to exit, then closes the user queue: later posts are
  // handed back. The SDL loop has no error outcome of its own (a lost X connection ends
  // the process, see set_loop_error_hook); the result keeps room for one.
  std::expected<void, std::string> run_app(ApplicationHandler<T>& h) {
    pump_app(h);
    q_->close();
    return {};
  }

  // Runs until the handler asks to exit or the backend has nothing more to deliver, and
  // leaves the loop usable for another call (the exit request is cleared). `resumed` is
  // delivered on the first call only.
  void pump_app(ApplicationHandler<T>& h) {
    ActiveEventLoop& a = *active_;
    a.exiting_ = false;
    if (!started_) {
      started_ = true;
      h.resumed(a);
      if (a.exiting_) return;
    }
    std::vector<detail::LoopEvent> events;
    for (;;) {
      ControlFlow flow = a.flow_;
      for (const auto& w : a.live_windows())
        if (w->redraw_requested()) flow = ControlFlow::poll();
      if (platform_.empty() && pending_.empty() && !b_->wait(flow)) return;
      events.clear();
      b_->drain(events);
      for (auto& e : events) platform_.push_back(std::move(e));
      while (!platform_.empty()) {
        detail::LoopEvent e = std::move(platform_.front());
        platform_.pop_front();
        switch (e.kind) {
          case detail::LoopEvent::Kind::Window:
            h.window_event(a, e.window, std::move(e.event));
            break;
          case detail::LoopEvent::Kind::Resumed:
            h.resumed(a);
            break;
          case detail::LoopEvent::Kind::Suspended:
            h.suspended(a);
            break;
        }
        if (a.exiting_) return;
      }
      for (auto& u : q_->take_all()) pending_.push_back(std::move(u));
      while (!pending_.empty()) {
        T u = std::move(pending_.front());
        pending_.pop_front();
        h.user_event(a, std::move(u));
        if (a.exiting_) return;
      }
      for (const auto& w : a.live_windows()) {
        if (!w->take_redraw_request()) continue;
        h.window_event(a, w->id(), ev::RedrawRequested{});
        if (a.exiting_) return;
      }
      h.about_to_wait(a);
      if (a.exiting_) return;
    }
  }

  [[nodiscard]] ActiveEventLoop& active() { return *active_; }

 private:
  std::shared_ptr<detail::Backend> b_;
  std::shared_ptr<UserQueue<T>> q_;
  std::unique_ptr<ActiveEventLoop> active_;
  // Taken from the platform or the queue but not delivered yet (an exit came first).
  std::deque<detail::LoopEvent> platform_;
  std::deque<T> pending_;
  bool started_ = false;
};

// What runs when the loop can no longer go on (the X connection died). It must not
// return; if it does, the process exits with code 3. The default writes the reason as
// one line on standard error and exits with code 3.
using LoopErrorHook = void (*)(std::string_view reason);
void set_loop_error_hook(LoopErrorHook hook);

}  // namespace platform::window
