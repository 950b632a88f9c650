// Frames of a 2,000-node custody list: the first (everything created and measured), a
// steady one (nothing changed: every layout node reused, nothing measured, nothing
// allocated), and hit tests over it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/testing/lista_custodia.hpp"

namespace {
std::atomic<bool> contando{false};
std::atomic<uint64_t> reservas{0};
}  // namespace

void* operator new(size_t n) {
  if (contando.load(std::memory_order_relaxed)) reservas.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace orbelin::compositor {
namespace {

using render::medicion::MedidorHojas;
using render::medicion::Tablas;

// Rows giving about 2,000 mounted nodes.
constexpr int kFilas = 261;

Typesetter& ts() {
  static Typesetter* t = new Typesetter(Typesetter::solo_embebidas());
  return *t;
}

ViewNode vista() { return std::move(testing::lista_custodia(kFilas).nodo()); }

struct Ventana {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  void frame(ViewNode v) {
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained), std::move(mounted));
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    MedidorHojas medir(ts(), *mounted, Tablas::TextoEIntrinsecos);
    auto l = tree.compute_with_measure_reciclando(mounted->root, 960, 540, medir, std::move(layout));
    if (!l) std::abort();
    layout = std::move(*l);
  }
};

void BM_ListaPrimerCuadro(benchmark::State& state) {
  size_t nodos = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<Ventana>();
    ViewNode v = vista();
    state.ResumeTiming();
    w->frame(std::move(v));
    nodos = w->mounted->nodes.size();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["nodos"] = double(nodos);
}
BENCHMARK(BM_ListaPrimerCuadro)->Unit(benchmark::kMicrosecond);

void BM_ListaCuadroEstable(benchmark::State& state) {
  Ventana w;
  for (int i = 0; i < 3; ++i) w.frame(vista());
  uint64_t total = 0, cuadros = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ViewNode v = vista();
    reservas = 0;
    contando = true;
    state.ResumeTiming();
    w.frame(std::move(v));
    state.PauseTiming();
    contando = false;
    total += reservas.load();
    ++cuadros;
    state.ResumeTiming();
  }
  state.counters["nodos"] = double(w.mounted->nodes.size());
  state.counters["reservas_por_cuadro"] = double(total) / double(std::max<uint64_t>(cuadros, 1));
}
BENCHMARK(BM_ListaCuadroEstable)->Unit(benchmark::kMicrosecond);

void BM_HitTestClick(benchmark::State& state) {
  Ventana w;
  w.frame(vista());
  const auto& nodes = w.mounted->nodes;
  float y = 104;
  for (auto _ : state) {
    benchmark::DoNotOptimize(render::hit::hit_test_click(nodes, *w.layout, 740, y));
    y = y == 104 ? 400 : 104;
  }
  state.counters["nodos"] = double(nodes.size());
  // Seconds per 1,000 nodes.
  state.counters["por_1000_nodos"] = benchmark::Counter(
      double(nodes.size()) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HitTestClick);

void BM_HitTestScrollChain(benchmark::State& state) {
  Ventana w;
  w.frame(vista());
  for (auto _ : state) benchmark::DoNotOptimize(render::hit::hit_test_scroll_chain(w.mounted->nodes, *w.layout, 300, 200));
  state.counters["nodos"] = double(w.mounted->nodes.size());
}
BENCHMARK(BM_HitTestScrollChain);

}  // namespace
}  // namespace orbelin::compositor

namespace orbelin::compositor {
namespace {

// The steady frame's layout alone: nothing dirty, the map refilled.
void BM_ListaMaquetaEstable(benchmark::State& state) {
  Ventana w;
  for (int i = 0; i < 3; ++i) w.frame(vista());
  for (auto _ : state) {
    MedidorHojas medir(ts(), *w.mounted, Tablas::TextoEIntrinsecos);
    auto l = w.tree.compute_with_measure_reciclando(w.mounted->root, 960, 540, medir, std::move(w.layout));
    w.layout = std::move(*l);
  }
}
BENCHMARK(BM_ListaMaquetaEstable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbelin::compositor
