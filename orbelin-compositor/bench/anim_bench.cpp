// A steady frame of 1,000 animated nodes through the animation registry.
#include <benchmark/benchmark.h>

#include "orbelin-compositor/anim.hpp"

namespace orbelin::compositor {
namespace {

void BM_AnimReconcile1000(benchmark::State& state) {
  std::vector<MountedNode> nodes(1000);
  for (size_t i = 0; i < nodes.size(); ++i) {
    AnimSpec s;
    // Multiplying by 7919 and adding 1 gives each node its own non-zero key: 1, 7920, 15839 and so
    // on.
    s.key = i * 7919 + 1;
    s.duration = std::chrono::milliseconds(200);
    s.exit_snapshot = i % 4 == 0;
    nodes[i].raro_mut().anim = s;
    nodes[i].opacity = 1;
    nodes[i].subtree_end = uint32_t(i + 1);
  }
  AnimRegistry r;
  Instante t{};
  r.reconcile(nodes, t);
  for (auto _ : state) {
    // The clock moves 16 ms per iteration, so the 13th reaches 208 ms and later ones run past the
    // 200 ms duration.
    t += std::chrono::milliseconds(16);
    benchmark::DoNotOptimize(r.reconcile(nodes, t));
  }
}
BENCHMARK(BM_AnimReconcile1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbelin::compositor
