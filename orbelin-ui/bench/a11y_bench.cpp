// The accessibility bridge: `build_tree` of a mounted tree shaped like the custody list (list
// items keyed by their object, each with a label and a push button), from 1,000 to 300,000
// nodes, with and without the nodes' identities, and at two sizes taking turns; and a frame's
// push while no client listens, through the ATK adapter (only the focus search should cost
// anything).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orbelin-ui/accesibilidad/a11y.hpp"
#include "orbelin-ui/accesibilidad/a11y_push.hpp"
#include "orbelin-ui/ventana/estado.hpp"
#include "platform/a11y/adapter.hpp"

namespace {

using namespace orbelin;
using namespace orbelin::ui;
using compositor::ViewNode;

ViewNode texto(const std::string& t) {
  ViewNode v;
  v.text = compositor::texto_por_defecto(t, 15, {});
  return v;
}

// 1 + 3 × `tarjetas` nodes: each card is a list item keyed by its object, holding its name
// and a button.
ViewNode lista(int tarjetas) {
  ViewNode r;
  for (int i = 0; i < tarjetas; ++i) {
    ViewNode card;
    card.semantica().role = 16;
    card.raro().key = uint64_t(i) * 0x9E3779B97F4A7C15ull;
    card.children.push_back(texto("objeto " + std::to_string(i)));
    ViewNode b;
    b.semantica().role = 0;
    b.semantica().label = std::make_shared<const std::string>("Tomar");
    b.on_click = compositor::MsgBox(i);
    card.children.push_back(std::move(b));
    r.children.push_back(std::move(card));
  }
  r.raro().focus_key = 1;
  return r;
}

struct Frame {
  layout::LayoutTree arbol;
  compositor::Mounted montado;
  layout::ComputedLayout rects;
  explicit Frame(int64_t nodos = 1000)
      : montado(compositor::render::montaje::mount(arbol, lista(int((nodos - 1) / 3)))) {
    float y = 0;
    for (const auto& n : montado.nodes) rects.insert(n.layout_node.bits, {0, y += 1, 800, 64});
  }
};

// The tree's size and the time a node takes.
void contar(benchmark::State& state, const Frame& f) {
  const auto n = double(f.montado.nodes.size());
  state.counters["nodes"] = n;
  state.counters["por_nodo"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The argument is the tree's size in nodes: from where a node's records stay in cache to
// where they no longer do.
void tamanos(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1000, 10'000, 30'000, 100'000, 300'000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

void BM_BuildTree(benchmark::State& state) {
  Frame f(state.range(0));
  for (auto _ : state) {
    auto u = build_tree(f.montado.nodes, f.rects, size_t{0}, "vorsk · el común", {});
    benchmark::DoNotOptimize(u);
  }
  contar(state, f);
}
BENCHMARK(BM_BuildTree)->Apply(tamanos);

// The same trees without the nodes' identities: what the identity pass adds is the gap
// between the two.
void BM_BuildTreeSinIdentidades(benchmark::State& state) {
  Frame f(state.range(0));
  for (auto _ : state) {
    auto u =
        build_tree_sin_identidades(f.montado.nodes, f.rects, size_t{0}, "vorsk · el común", {});
    benchmark::DoNotOptimize(u);
  }
  contar(state, f);
}
BENCHMARK(BM_BuildTreeSinIdentidades)->Apply(tamanos);

// The card list at 1,000 and 100,000 nodes, the sizes taking turns: before each timed build
// the other size's tree is built and dropped, untimed, as when a window shows a small view
// then a large one, so no build finds the cache and the allocator as the same size left them.
void BM_BuildTreeTurnos(benchmark::State& state) {
  const int64_t otro = state.range(0) == 1000 ? 100'000 : 1000;
  Frame f(state.range(0)), g(otro);
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto v = build_tree(g.montado.nodes, g.rects, size_t{0}, "vorsk · el común", {});
      benchmark::DoNotOptimize(v);
    }
    state.ResumeTiming();
    auto u = build_tree(f.montado.nodes, f.rects, size_t{0}, "vorsk · el común", {});
    benchmark::DoNotOptimize(u);
  }
  contar(state, f);
}
// Eleven builds of each size: the untimed build of the large tree would make the small one's
// usual count of iterations take minutes.
BENCHMARK(BM_BuildTreeTurnos)
    ->Arg(1000)
    ->Arg(100'000)
    ->Iterations(11)
    ->Unit(benchmark::kMicrosecond);

struct Fuente final : FuenteCuadro {
  [[nodiscard]] bool hay_modelo() const override { return true; }
  [[nodiscard]] compositor::ViewNode vista() override { return {}; }
  [[nodiscard]] std::string titulo() const override { return "vorsk · el común"; }
  [[nodiscard]] std::pair<double, double> puntero() const override { return {0, 0}; }
  // A key no node carries: the search walks the whole tree.
  [[nodiscard]] std::optional<uint64_t> foco() const override { return 99; }
  [[nodiscard]] compositor::RippleRegistry& ripples() override { return r; }
  compositor::RippleRegistry r;
};

void BM_PushSinCliente(benchmark::State& state) {
  Frame f;
  EstadoVentana st;
  st.cache.emplace(RenderCache{std::move(f.montado), std::move(f.rects), std::nullopt, std::nullopt,
                               std::nullopt});
  st.a11y =
      std::make_shared<AdaptadorPlataforma>(platform::a11y::attach_atk({"vorsk · el común"}, {}));
  Fuente fuente;
  for (auto _ : state) push_a11y_tree(st, fuente);
}
BENCHMARK(BM_PushSinCliente)->Unit(benchmark::kMicrosecond);

}  // namespace
