// The runtime's message road: dispatch plus invalidation on the fake loop, and a job's
// message reaching `update` through the real loop (needs a display).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <vector>

#include "orbelin-ui/runtime.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace orbelin::ui {
namespace {

using Reloj = std::chrono::steady_clock;

struct Msg {
  Reloj::time_point enviado;
  double cpu_ms = -1;  // the idle measurement's result
};

std::optional<platform::window::EventLoop<UserEvent<Msg>>>& bucle() {
  static auto l = [] {
    auto r = platform::window::EventLoop<UserEvent<Msg>>::create();
    return r ? std::optional(std::move(*r)) : std::nullopt;
  }();
  return l;
}

double cpu_ms_proceso() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Contador {
  using Model = uint64_t;
  using Msg = orbelin::ui::Msg;
  std::vector<double> latencias_us;
  size_t objetivo = 0;
  platform::window::ActiveEventLoop* loop = nullptr;
  bool reposo = false;
  double cpu_reposo_ms = -1;
  Model init(Handle<Msg>& h) {
    if (reposo) {
      // The first frame is long done after 200 ms; then 3 s of nothing.
      h.spawn([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double t0 = cpu_ms_proceso();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return Msg{Reloj::now(), cpu_ms_proceso() - t0};
      });
    } else if (loop) {
      h.spawn([] { return Msg{Reloj::now()}; });
    }
    return 0;
  }
  [[nodiscard]] compositor::View<Msg> view(const Model&) const { return {}; }
  Model update(Model m, Msg msg, Handle<Msg>& h) {
    if (reposo) {
      cpu_reposo_ms = msg.cpu_ms;
      loop->exit();
    } else if (loop) {
      latencias_us.push_back(
          std::chrono::duration<double, std::micro>(Reloj::now() - msg.enviado).count());
      if (latencias_us.size() < objetivo) {
        h.spawn([] { return Msg{Reloj::now()}; });
      } else {
        loop->exit();
      }
    }
    return m + 1;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "bench"; }
};

void BM_DispatchEInvalidar(benchmark::State& s) {
  platform::window::testing::FakeEventLoop<UserEvent<Msg>> f;
  Contador app;
  Runtime<Contador> rt(app, Handle<Msg>::proxy(f.loop.create_proxy()));
  f.loop.pump_app(rt);
  auto& st = *rt.estado();
  for (auto _ : s) {
    st.cache.emplace();
    rt.dispatch_model(Msg{});
    benchmark::DoNotOptimize(st.modelo);
  }
}
BENCHMARK(BM_DispatchEInvalidar);

// 1,000 jobs one after another, each spawned by the update of the previous one's message.
void BM_JobHastaUpdate(benchmark::State& s) {
  auto& loop = bucle();
  if (!loop) {
    s.SkipWithError("sin display");
    return;
  }
  for (auto _ : s) {
    Contador app;
    app.objetivo = 1000;
    app.loop = &loop->active();
    Runtime<Contador> rt(app, Handle<Msg>::proxy(loop->create_proxy()));
    rt.resumed(loop->active());  // the loop delivers `resumed` to its first handler only
    loop->pump_app(rt);
    auto v = app.latencias_us;
    std::sort(v.begin(), v.end());
    s.counters["p50_us"] = v[v.size() / 2];
    s.counters["p99_us"] = v[v.size() * 99 / 100];
    s.counters["max_us"] = v.back();
  }
}
BENCHMARK(BM_JobHastaUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU of the whole process over 3 s with the window open and nothing to do.
void BM_Reposo3s(benchmark::State& s) {
  auto& loop = bucle();
  if (!loop) {
    s.SkipWithError("sin display");
    return;
  }
  for (auto _ : s) {
    Contador app;
    app.reposo = true;
    app.loop = &loop->active();
    Runtime<Contador> rt(app, Handle<Msg>::proxy(loop->create_proxy()));
    rt.resumed(loop->active());  // the loop delivers `resumed` to its first handler only
    loop->pump_app(rt);
    s.counters["cpu_ms"] = app.cpu_reposo_ms;
  }
}
BENCHMARK(BM_Reposo3s)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbelin::ui
