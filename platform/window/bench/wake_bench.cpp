// Post → wake latency of the SDL loop: a thread posts one user event at a time while the
// loop waits with no deadline; the handler notes how long each took to arrive.
// Needs a display (Xvfb in CI); the p99 over 1,000 posts is reported as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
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

struct Medidor : platform::window::ApplicationHandler<Instant> {
  std::vector<double> us;
  std::atomic<int> recibidos{0};
  int objetivo = 0;
  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop&, WindowId, WindowEvent) override {}
  void user_event(ActiveEventLoop& l, Instant enviado) override {
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - enviado).count());
    recibidos.fetch_add(1, std::memory_order_release);
    if (static_cast<int>(us.size()) == objetivo) l.exit();
  }
};

void BM_PostToWake(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("sin DISPLAY");
    return;
  }
  static auto loop = platform::window::EventLoop<Instant>::create();
  if (!loop) {
    state.SkipWithError(loop.error().c_str());
    return;
  }
  // SDL blocks on the X connection only while a window exists (without one it polls).
  static auto ventana = loop->active().create_window({.title = "wake-bench", .width = 64, .height = 64});
  constexpr int kPosts = 1000;
  for (auto _ : state) {
    Medidor m;
    m.objetivo = kPosts;
    auto proxy = loop->create_proxy();
    std::thread emisor([&] {
      for (int i = 0; i < kPosts; ++i) {
        // One at a time, after the loop has gone back to sleep.
        while (m.recibidos.load(std::memory_order_acquire) < i) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        proxy.send_event(std::chrono::steady_clock::now());
      }
    });
    loop->active().set_control_flow(platform::window::ControlFlow::wait());
    loop->pump_app(m);
    emisor.join();
    std::sort(m.us.begin(), m.us.end());
    state.counters["p50_us"] = m.us[m.us.size() / 2];
    state.counters["p99_us"] = m.us[m.us.size() * 99 / 100];
    state.counters["max_us"] = m.us.back();
  }
}
BENCHMARK(BM_PostToWake)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
