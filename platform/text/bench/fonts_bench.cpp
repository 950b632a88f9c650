// The collection over the installed fonts, as the program builds it at start: the listing
// with the sans-serif family it reads at once, and with every generic family ranked.
#include <benchmark/benchmark.h>

#include "platform/text/fonts.hpp"

namespace {

using platform::text::FontCollection;
using platform::text::Generic;

void BM_SystemFontsWithSansSerif(benchmark::State& st) {
  for (auto _ : st) {
    auto fc = FontCollection::with_system_fonts();
    benchmark::DoNotOptimize(fc.generic_family(Generic::SansSerif));
  }
}
BENCHMARK(BM_SystemFontsWithSansSerif)->Unit(benchmark::kMillisecond);

void BM_SystemFontsWithEveryGeneric(benchmark::State& st) {
  for (auto _ : st) {
    auto fc = FontCollection::with_system_fonts();
    for (int g = 0; g <= static_cast<int>(Generic::Math); ++g)
      benchmark::DoNotOptimize(fc.generic_family(static_cast<Generic>(g)));
  }
}
BENCHMARK(BM_SystemFontsWithEveryGeneric)->Unit(benchmark::kMillisecond);

}  // namespace
