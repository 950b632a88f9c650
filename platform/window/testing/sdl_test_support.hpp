// Helpers of the SDL loop tests: one loop per process, a handler that collects events
// while an outside program (xdotool, xclip) talks to the X server, and a test window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "platform/window/event_loop.hpp"

namespace platform::window::testing {

using namespace std::chrono_literals;

inline bool has_display() { return std::getenv("DISPLAY") != nullptr; }

// One loop per process: every test of this binary shares it.
inline EventLoop<std::string>& shared_loop() {
  static auto* l = [] {
    auto r = EventLoop<std::string>::create();
    if (!r) {
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return new EventLoop<std::string>(std::move(*r));
  }();
  return *l;
}

using base::testing::salida_recortada;

// Collects events until `ready` says so or ten seconds pass; runs `outer` on a thread
// meanwhile (the loop must keep pumping while xdotool or xclip talk to the X server).
struct Collector : ApplicationHandler<std::string> {
  std::shared_ptr<LoopWindow> window;
  std::vector<std::pair<WindowId, WindowEvent>> events;
  std::vector<std::string> user;
  std::function<bool()> ready = [] { return false; };
  Instant limit;

  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop& l, WindowId id, WindowEvent e) override {
    events.emplace_back(id, std::move(e));
    if (ready()) l.exit();
  }
  void user_event(ActiveEventLoop& l, std::string s) override {
    user.push_back(std::move(s));
    if (ready()) l.exit();
  }
  void about_to_wait(ActiveEventLoop& l) override {
    if (ready() || l.clock().now() >= limit) l.exit();
    l.set_control_flow(ControlFlow::wait_until(limit));
  }
  template <class E>
  [[nodiscard]] std::vector<E> of_type() const {
    std::vector<E> out;
    for (const auto& [id, e] : events)
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
  }
  void run(std::function<void()> outer = {}) {
    limit = system_clock().now() + 10s;
    shared_loop().active().set_control_flow(ControlFlow::wait_until(limit));
    std::thread t;
    if (outer) t = std::thread(std::move(outer));
    shared_loop().pump_app(*this);
    if (t.joinable()) t.join();
  }
};

// Placed away from the corner where other tests' windows open on the shared display, so
// that injected clicks land on this one.
inline std::shared_ptr<LoopWindow> open_window(const std::string& title,
                                               std::pair<int, int> where = {940, 560}) {
  auto w = shared_loop().active().create_window(
      {.title = title, .width = 320, .height = 200, .visible = false, .position = where});
  if (!w) {
    ADD_FAILURE() << w.error();
    return nullptr;
  }
  (*w)->set_visible(true);
  return *w;
}

}  // namespace platform::window::testing
