// Splicing a reused memo holding a custody list of about 500 nodes into a small frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/memo.hpp"
#include "orbelin-compositor/testing/lista_custodia.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

void BM_SpliceMemosReutilizado500(benchmark::State& state) {
  using namespace testing;
  auto vista = [] {
    V memo = caja(960, 4000).memo(1, 0, [] { return testing::lista_custodia(65); });
    return std::move(V().children(lista(caja(960, 40), std::move(memo), caja(10, 10))).nodo());
  };
  ViewNode v = vista();
  std::vector<MemoDecl> decls;
  // The builders are taken out before mounting because mount consumes the view, while every later
  // splice still needs the declarations.
  render::memo::take_memo_builders(v, decls);
  LayoutTree tree;
  Mounted base = render::montaje::mount(tree, std::move(v));
  render::medicion::MedidorHojas medir(testing::ts(), base,
                                       render::medicion::Tablas::TextoEIntrinsecos);
  auto lay = tree.compute_with_measure_reciclando(base.root, 960, 540, medir, std::nullopt);
  if (!lay) std::abort();
  // A steady frame's layout map already has room for the spliced nodes.
  lay->reserve(1024);
  MemoRegistry registry;
  {
    // This first splice runs off the clock and leaves its result in the registry, so the loop
    // times the reuse of the memo and not its construction.
    Mounted m;
    m.nodes = base.nodes;
    ComputedLayout l = *lay;
    render::memo::splice_memos(m, l, decls, registry, testing::ts());
  }
  size_t nodos = 0;
  for (auto _ : state) {
    Mounted m;
    // Splicing adds nodes to m and writes into l, so each iteration starts from new copies of the
    // base nodes and layout. The cost of those copies is part of the measured time.
    m.nodes = base.nodes;
    ComputedLayout l = *lay;
    render::memo::splice_memos(m, l, decls, registry, testing::ts());
    // The difference counts only the nodes that the splice added.
    nodos = m.nodes.size() - base.nodes.size();
    benchmark::DoNotOptimize(m.nodes.data());
  }
  state.counters["nodos"] = double(nodos);
}
BENCHMARK(BM_SpliceMemosReutilizado500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbelin::compositor
