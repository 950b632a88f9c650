// The navigator's work for one rebuilt frame of the chain screen: the diagram's view of an
// open custody chain over the layout kept while it is open, in the chain screen's viewport,
// with every node at its laid-out place (the screen hands on only moved positions, and none
// has moved), the camera that frames the chain at opening and the middle node selected.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/dag.hpp"
#include "widgets/navigator/disposicion.hpp"
#include "widgets/navigator/vista.hpp"

namespace {

using namespace widgets::navigator;

// A birth and `n` takes and returns, as the chain screen keeps it open.
struct Abierta {
  vorsk::core::CadenaCustodia cadena;
  std::vector<NavFlatNode> nodos;
  std::vector<std::pair<uint64_t, uint64_t>> aristas;
  widgets::nodegraph::Camera camara;
  std::shared_ptr<const Disposicion> disposicion;
};

const Abierta& abierta(size_t n) {
  static auto* hechas = new std::map<size_t, std::unique_ptr<Abierta>>();
  auto& a = (*hechas)[n];
  if (!a) {
    a = std::make_unique<Abierta>();
    a->cadena = vorsk::core::testing::cadena("nace ana nombre=taladro");
    vorsk::core::testing::alargar(a->cadena, vorsk::core::testing::clave("beto"), n);
    const vorsk::core::GrafoCustodia grafo(a->cadena);
    a->nodos = flat_from_grafo(grafo);
    a->aristas = grafo.aristas();
    a->camara = grafo_fit_camera(grafo, 924, 452, true);
    a->disposicion = std::make_shared<const Disposicion>(grafo, true);
  }
  return *a;
}

NavegadorHandlers<int> handlers() {
  NavegadorHandlers<int> h;
  h.on_select = [](uint64_t n) { return static_cast<int>(n); };
  h.on_move = [](uint64_t n, float, float) { return static_cast<int>(n); };
  h.on_pan = [](DragPhase, float, float) -> std::optional<int> { return 0; };
  h.on_zoom = [](float) { return 0; };
  return h;
}

void BM_NavegadorPorFotograma(benchmark::State& st) {
  const Abierta& a = abierta(static_cast<size_t>(st.range(0)));
  const NavPalette paleta = NavPalette::default_palette();
  const auto h = handlers();
  const uint64_t medio = a.nodos.size() / 2;
  for (auto _ : st) {
    auto v = navigator_disposicion_view<int>(a.disposicion, a.camara, medio, paleta, {}, 0.0f, h,
                                             widgets::nodegraph::Vec2f{924, 452});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_NavegadorPorFotograma)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
