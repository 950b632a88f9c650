// Plain layouts of 1,000 distinct short labels: cold (every one shaped) and warm (from the
// shaping cache).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orbelin-text/typesetter.hpp"

namespace {

// The number makes each label a different text, so one label cannot be served from another's cache
// entry.
std::vector<std::string> etiquetas() {
  std::vector<std::string> r;
  for (int i = 0; i < 1000; ++i) r.push_back("Etiqueta " + std::to_string(i) + " · disponible");
  return r;
}

// The cold and warm cases share these arguments, so they differ in the state of the cache and not
// in the layout asked for.
orbelin::text::Layout poner(orbelin::text::Typesetter& ts, const std::string& s) {
  return ts.layout(s, 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
}

void BM_Frio1000(benchmark::State& st) {
  auto ls = etiquetas();
  orbelin::text::Typesetter ts;
  for (auto _ : st) {
    (void)ts.font_context_mut();  // empties the cache
    for (auto& s : ls) benchmark::DoNotOptimize(poner(ts, s));
  }
  // Rate plus invert gives the measured time divided by 1000 x iterations, that is, the time for
  // one label.
  st.counters["per_label_us"] = benchmark::Counter(
      1000.0 * st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frio1000)->Unit(benchmark::kMillisecond);

void BM_Caliente1000(benchmark::State& st) {
  auto ls = etiquetas();
  orbelin::text::Typesetter ts;
  // Fills the cache outside the timed loop, so the first timed pass already finds the labels
  // there.
  for (auto& s : ls) (void)poner(ts, s);
  for (auto _ : st)
    for (auto& s : ls) benchmark::DoNotOptimize(poner(ts, s));
  st.counters["per_label"] = benchmark::Counter(
      1000.0 * st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Caliente1000)->Unit(benchmark::kMicrosecond);

void BM_TypesetterNew(benchmark::State& st) {
  // The temporary is also destroyed in each iteration, so the figure covers construction and
  // destruction.
  for (auto _ : st) benchmark::DoNotOptimize(orbelin::text::Typesetter());
}
BENCHMARK(BM_TypesetterNew)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A 200-character paragraph clamped to two lines with an ellipsis: first time (shaping every
// shortening step) and from the cache.
void BM_ClampedPrimero(benchmark::State& st) {
  // The phrase has 18 characters, so the loop stops at 12 copies, 216 characters.
  std::string t;
  while (t.size() < 200) t += "palabra otra cosa ";
  int i = 0;
  orbelin::text::Typesetter ts;
  for (auto _ : st) {
    // The growing number gives each iteration a text not laid out before. Building the string is
    // timed as well.
    std::string u = t + std::to_string(i++);
    benchmark::DoNotOptimize(ts.layout_clamped(u, 14, 300.f, 0, 1.2f, false, std::nullopt, 400, 2,
                                               true, false, false, 0, 0, false, "", "", 100));
  }
}
BENCHMARK(BM_ClampedPrimero)->Unit(benchmark::kMicrosecond);

void BM_ClampedCache(benchmark::State& st) {
  std::string t;
  while (t.size() < 200) t += "palabra otra cosa ";
  // Nothing is laid out beforehand: the first iteration shapes the text and later ones repeat the
  // same request.
  orbelin::text::Typesetter ts;
  for (auto _ : st)
    benchmark::DoNotOptimize(ts.layout_clamped(t, 14, 300.f, 0, 1.2f, false, std::nullopt, 400, 2,
                                               true, false, false, 0, 0, false, "", "", 100));
}
BENCHMARK(BM_ClampedCache)->Unit(benchmark::kMicrosecond);

}  // namespace
