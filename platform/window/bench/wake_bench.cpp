// Post → wake latency of the SDL loop: a thread posts one user event at a time while the
// loop waits with no deadline; the handler notes how long each took to arrive.
// Needs a display (Xvfb in CI); the p99 over 1,000 posts is reported as a counter.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/window/event_loop.hpp"

namespace {

using platform::window::ActiveEventLoop;
using platform::window::Instant;
using platform::window::WindowEvent;
using platform::window::WindowId;

// One loop for the process, shared by both benchmarks.
platform::window::EventLoop<Instant>& shared_loop() {
  static auto* l = [] {
    auto r = platform::window::EventLoop<Instant>::create();
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::exit(1);
    }
    return new platform::window::EventLoop<Instant>(std::move(*r));
  }();
  return *l;
}

struct Meter : platform::window::ApplicationHandler<Instant> {
  std::vector<double> us;
  std::atomic<int> received{0};
  int target = 0;
  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop&, WindowId, WindowEvent) override {}
  void user_event(ActiveEventLoop& l, Instant submitted) override {
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - submitted)
            .count());
    received.fetch_add(1, std::memory_order_release);
    if (static_cast<int>(us.size()) == target) l.exit();
  }
};

void BM_PostToWake(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("sin DISPLAY");
    return;
  }
  auto* loop = &shared_loop();
  // SDL blocks on the X connection only while a window exists (without one it polls).
  static auto window =
      loop->active().create_window({.title = "wake-bench", .width = 64, .height = 64});
  constexpr int kPosts = 1000;
  for (auto _ : state) {
    Meter m;
    m.target = kPosts;
    auto proxy = loop->create_proxy();
    std::thread emitter([&] {
      for (int i = 0; i < kPosts; ++i) {
        // One at a time, after the loop has gone back to sleep.
        while (m.received.load(std::memory_order_acquire) < i) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        proxy.send_event(std::chrono::steady_clock::now());
      }
    });
    loop->active().set_control_flow(platform::window::ControlFlow::wait());
    loop->pump_app(m);
    emitter.join();
    std::sort(m.us.begin(), m.us.end());
    state.counters["p50_us"] = m.us[m.us.size() / 2];
    state.counters["p99_us"] = m.us[m.us.size() * 99 / 100];
    state.counters["max_us"] = m.us.back();
  }
}
BENCHMARK(BM_PostToWake)->Iterations(1)->Unit(benchmark::kMillisecond);

// Three seconds of waiting for a deadline with a window open: the CPU time it costs.
struct Still : platform::window::ApplicationHandler<Instant> {
  Instant finish;
  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop&, WindowId, WindowEvent) override {}
  void about_to_wait(ActiveEventLoop& l) override {
    if (l.clock().now() >= finish) {
      l.exit();
      return;
    }
    l.set_control_flow(platform::window::ControlFlow::wait_until(finish));
  }
};

double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_Idle3s(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("sin DISPLAY");
    return;
  }
  auto& loop = shared_loop();
  static auto window =
      loop.active().create_window({.title = "idle-bench", .width = 64, .height = 64});
  for (auto _ : state) {
    Still q;
    // Let the window settle (map, expose) before measuring.
    q.finish = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    loop.pump_app(q);
    const double c0 = cpu_ms();
    q.finish = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    loop.active().set_control_flow(platform::window::ControlFlow::wait_until(q.finish));
    loop.pump_app(q);
    state.counters["cpu_ms"] = cpu_ms() - c0;
  }
}
BENCHMARK(BM_Idle3s)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
