// The accessibility bridge: `build_tree` of a 1,000-node mounted tree shaped like the custody
// list (list items with a label and a push button), with and without the nodes' identities,
// and a frame's push while no client listens, through the ATK adapter (only the focus search
// should cost anything).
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

// 1 + 333 × 3 = 1,000 nodes: each card is a list item holding its name and a button.
ViewNode lista() {
  ViewNode r;
  for (int i = 0; i < 333; ++i) {
    ViewNode card;
    card.semantica().role = 16;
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
  Frame() : montado(compositor::render::montaje::mount(arbol, lista())) {
    float y = 0;
    for (const auto& n : montado.nodes) rects.insert(n.layout_node.bits, {0, y += 1, 800, 64});
  }
};

void BM_BuildTree1000(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    auto u = build_tree(f.montado.nodes, f.rects, size_t{0}, "vorsk · el común", {});
    benchmark::DoNotOptimize(u);
  }
  state.counters["nodes"] = double(f.montado.nodes.size());
}
BENCHMARK(BM_BuildTree1000)->Unit(benchmark::kMicrosecond);

// The same tree without the nodes' identities: what the identity pass adds is the gap
// between the two.
void BM_BuildTree1000SinIdentidades(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    auto u =
        build_tree_sin_identidades(f.montado.nodes, f.rects, size_t{0}, "vorsk · el común", {});
    benchmark::DoNotOptimize(u);
  }
  state.counters["nodes"] = double(f.montado.nodes.size());
}
BENCHMARK(BM_BuildTree1000SinIdentidades)->Unit(benchmark::kMicrosecond);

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
