// A pointer move over the retained frame of a 2,000-node tree: the hover and pointer-move
// hit tests, no layout and no view. A list of 200 rows of 10 nodes, every row hoverable and
// every cell with a hover colour; the pointer stays inside one cell, so nothing changes.
#include <benchmark/benchmark.h>

#include "orbelin-ui/testing/puesto.hpp"

namespace orbelin::ui {
namespace {

using namespace testing;
using platform::layout::Dimension;

V lista(const Recibidos&) {
  std::vector<V> filas;
  for (int f = 0; f < 200; ++f) {
    std::vector<V> celdas;
    for (int c = 0; c < 9; ++c) {
      V celda = V().on_click(Msg{"celda"});
      celda.style.size = {Dimension::length(100), Dimension::length(20)};
      celda.hover_background = compositor::Color{1, 1, 1, 0.1f};
      celdas.push_back(std::move(celda));
    }
    V fila = V().children(std::move(celdas)).on_hover_enter(Msg{"fila"});
    fila.style.size = {Dimension::length(960), Dimension::length(24)};
    filas.push_back(std::move(fila));
  }
  V r = V().children(std::move(filas));
  r.style.flex_direction = platform::layout::FlexDirection::Column;
  r.style.size = {Dimension::length(960), Dimension::length(540)};
  r = std::move(r).on_pointer_move([](float, float, float, float) { return std::optional<Msg>{}; });
  return r;
}

void BM_MovimientoPuntero2000(benchmark::State& s) {
  Puesto p(lista);
  p.retener();
  p.mover(150, 130);  // hovers row 5, cell 1, which drops the retained frame
  p.retener();
  const size_t nodos = p.st().cache->montado.nodes.size();
  double x = 150;
  for (auto _ : s) {
    x = x == 150 ? 151 : 150;
    p.mover(x, 130);
  }
  if (!p.st().cache) s.SkipWithError("the move dropped the retained frame");
  s.counters["nodos"] = double(nodos);
}
BENCHMARK(BM_MovimientoPuntero2000);

}  // namespace
}  // namespace orbelin::ui
