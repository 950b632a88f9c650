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
#include "base/testing/conteo_reservas.hpp"

namespace orbelin::compositor {
namespace {

using render::medicion::MedidorHojas;
using render::medicion::Tablas;

// Rows giving about 2,000 mounted nodes.
constexpr int kFilas = 261;

// One typesetter, built on first use and never deleted, serves all the benchmarks here, so
// whatever it keeps from one run is there for the next.
Typesetter& ts() {
  static Typesetter* t = new Typesetter(Typesetter::solo_embebidas());
  return *t;
}

ViewNode vista() { return std::move(testing::lista_custodia(kFilas).nodo()); }

// What one frame leaves for the next. The optionals are empty before the first frame, which makes
// that frame the cold one; afterwards each call to frame moves them in for recycling and stores
// the results back.
struct Ventana {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  void frame(ViewNode v) {
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                                            std::move(mounted));
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    // The measurer is built from the mounted nodes, so it has to come after mounted has been
    // replaced by this frame's result.
    MedidorHojas medir(ts(), *mounted, Tablas::TextoEIntrinsecos);
    auto l =
        tree.compute_with_measure_reciclando(mounted->root, 960, 540, medir, std::move(layout));
    // Stopping here keeps a failed layout from being reported as a timing.
    if (!l) std::abort();
    layout = std::move(*l);
  }
};

void BM_ListaPrimerCuadro(benchmark::State& state) {
  size_t nodos = 0;
  for (auto _ : state) {
    // A new window per iteration keeps every timed frame cold. Creating it and building the view
    // stay off the clock.
    state.PauseTiming();
    auto w = std::make_unique<Ventana>();
    ViewNode v = vista();
    state.ResumeTiming();
    w->frame(std::move(v));
    nodos = w->mounted->nodes.size();
    state.PauseTiming();
    // The window is destroyed while the clock is paused, so tearing down the tree does not count
    // as frame time.
    w.reset();
    state.ResumeTiming();
  }
  state.counters["nodos"] = double(nodos);
}
BENCHMARK(BM_ListaPrimerCuadro)->Unit(benchmark::kMicrosecond);

void BM_ListaCuadroEstable(benchmark::State& state) {
  Ventana w;
  // Three untimed frames come first, so the loop starts with a retained tree, mounted nodes and a
  // layout to recycle.
  for (int i = 0; i < 3; ++i) w.frame(vista());
  uint64_t total = 0, cuadros = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ViewNode v = vista();
    // The count is zeroed and switched on only after the view is built, so it covers the frame and
    // not the allocations of vista().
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
  // The floor of 1 avoids dividing by zero when no iteration has run.
  state.counters["reservas_por_cuadro"] = double(total) / double(std::max<uint64_t>(cuadros, 1));
}
BENCHMARK(BM_ListaCuadroEstable)->Unit(benchmark::kMicrosecond);

void BM_HitTestClick(benchmark::State& state) {
  Ventana w;
  w.frame(vista());
  // This reference stays valid through the loop because no further frame runs to replace the
  // mounted nodes.
  const auto& nodes = w.mounted->nodes;
  float y = 104;
  for (auto _ : state) {
    benchmark::DoNotOptimize(render::hit::hit_test_click(nodes, *w.layout, 740, y));
    // The point alternates between two heights, so the timing does not rest on a single hit
    // position. Both values are exact floats, which makes the equality test reliable.
    y = y == 104 ? 400 : 104;
  }
  state.counters["nodos"] = double(nodes.size());
  // Seconds per 1,000 nodes.
  state.counters["por_1000_nodos"] = benchmark::Counter(
      double(nodes.size()) / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HitTestClick);

void BM_HitTestScrollChain(benchmark::State& state) {
  Ventana w;
  w.frame(vista());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        render::hit::hit_test_scroll_chain(w.mounted->nodes, *w.layout, 300, 200));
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
  // These frames fill the tree and the layout, so the loop can lay out the same mounted nodes
  // again without mounting.
  for (int i = 0; i < 3; ++i) w.frame(vista());
  for (auto _ : state) {
    MedidorHojas medir(ts(), *w.mounted, Tablas::TextoEIntrinsecos);
    // The previous layout is moved in for reuse and the result is put back below, so each
    // iteration hands its map to the next.
    auto l = w.tree.compute_with_measure_reciclando(w.mounted->root, 960, 540, medir,
                                                    std::move(w.layout));
    w.layout = std::move(*l);
  }
}
BENCHMARK(BM_ListaMaquetaEstable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbelin::compositor

// Painting.
#include "orbelin-compositor/render/cache.hpp"
#include "orbelin-compositor/render/rango.hpp"

namespace orbelin::compositor {
namespace {

using testing::V;

// `n` decorated boxes in rows of 10 under one root; `textos` of them carry a label.
Ventana* cajas(int n, int textos, bool boundary = false) {
  // The caller owns the returned window. Here k numbers rows as well as boxes: each full row takes
  // nine boxes and itself, ten in all. With n = 1000, 99 full rows bring k to 990, a last row adds
  // eight boxes and itself to reach 999, and the root makes 1000.
  auto* w = new Ventana;
  std::vector<V> filas;
  int k = 0;
  while (k < n - 1) {
    std::vector<V> fila;
    for (int j = 0; j < 9 && k < n - 2; ++j, ++k) {
      V c = testing::caja(40, 20);
      c.background = Color{0.2f, 0.3f, 0.4f, 1};
      c.corner_radius = 4;
      if (k % 3 == 0) c = std::move(c).border(1, Color{1, 1, 1, 0.5f});
      // The remainder limits the labels to at most 20 distinct strings, however many boxes carry
      // one.
      if (k < textos)
        c = std::move(c).text("etiqueta " + std::to_string(k % 20), 12, Color{1, 1, 1, 1});
      fila.push_back(std::move(c));
    }
    ++k;
    filas.push_back(V().children(std::move(fila)));
  }
  V raiz = V().children(std::move(filas));
  raiz.style.flex_direction = testing::FlexDirection::Column;
  // Only the root is marked, and only the cached painting benchmark asks for it.
  if (boundary) raiz.raro().repaint_boundary = 1;
  w->frame(std::move(raiz.nodo()));
  return w;
}

void pintar_rango(benchmark::State& state, int textos) {
  std::unique_ptr<Ventana> w(cajas(1000, textos));
  platform::vector::Scene scene;
  for (auto _ : state) {
    // Without the reset, each iteration would add its drawing to that of the iterations before.
    scene.reset();
    Affine id;
    render::paint_range(scene, w->mounted->nodes, *w->layout, ts(), std::nullopt, std::nullopt, 0,
                        w->mounted->nodes.size(), id);
  }
  state.counters["nodos"] = double(w->mounted->nodes.size());
}
void BM_PaintRange1000SinTexto(benchmark::State& state) { pintar_rango(state, 0); }
void BM_PaintRange1000Con200Textos(benchmark::State& state) { pintar_rango(state, 200); }
BENCHMARK(BM_PaintRange1000SinTexto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRange1000Con200Textos)->Unit(benchmark::kMicrosecond);

void BM_PaintCachedAcierto500(benchmark::State& state) {
  std::unique_ptr<Ventana> w(cajas(500, 50, true));
  platform::vector::Scene scene;
  render::RepaintCache cache;
  // This untimed paint fills the cache, so the loop times repeated paints of an unchanged tree.
  // The hit and miss counters reported at the end include this call.
  render::paint_cached(scene, w->mounted->nodes, *w->layout, ts(), std::nullopt, std::nullopt,
                       cache);
  for (auto _ : state) {
    scene.reset();
    render::paint_cached(scene, w->mounted->nodes, *w->layout, ts(), std::nullopt, std::nullopt,
                         cache);
  }
  state.counters["nodos"] = double(w->mounted->nodes.size());
  state.counters["aciertos"] = double(cache.hits());
  state.counters["fallos"] = double(cache.misses());
}
BENCHMARK(BM_PaintCachedAcierto500)->Unit(benchmark::kMicrosecond);

// The flag selects the paint function and is also passed to the list builder, so the two variants
// may paint differently built views. The cache outlives the iterations, but nothing fills it
// beforehand: the first cached paint is part of the timing.
void pintar_lista(benchmark::State& state, bool con_cache) {
  Ventana w;
  w.frame(std::move(testing::lista_custodia(kFilas, con_cache).nodo()));
  platform::vector::Scene scene;
  render::RepaintCache cache;
  for (auto _ : state) {
    scene.reset();
    if (con_cache) {
      render::paint_cached(scene, w.mounted->nodes, *w.layout, ts(), std::nullopt, std::nullopt,
                           cache);
    } else {
      Affine id;
      render::paint_range(scene, w.mounted->nodes, *w.layout, ts(), std::nullopt, std::nullopt, 0,
                          w.mounted->nodes.size(), id);
    }
  }
  state.counters["nodos"] = double(w.mounted->nodes.size());
}
void BM_Lista2000PintadaSinCache(benchmark::State& state) { pintar_lista(state, false); }
void BM_Lista2000PintadaConCache(benchmark::State& state) { pintar_lista(state, true); }
BENCHMARK(BM_Lista2000PintadaSinCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lista2000PintadaConCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbelin::compositor
