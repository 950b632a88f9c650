// Fingerprint of a full-frame encoding (~2,000 draws, ~50,000 path words, 300 glyph runs).
#include <benchmark/benchmark.h>

#include "orbelin-raster/huella.hpp"

namespace pv = platform::vector;
using platform::geom::Affine;
using platform::geom::Rect;
using platform::geom::RoundedRect;

// Measures how long huella_escena takes on one fixed scene, built once before the timed loop so
// that only the hashing is timed. Each of the 300 cells, on a grid 20 wide and 15 high, gets a
// blurred shadow, five overlapping rounded rectangles and a run of nine glyphs, which makes 7 draw
// calls per cell. DoNotOptimize keeps the unused result from being dropped.
static void BM_HuellaEscena(benchmark::State& st) {
  pv::Scene s;
  const pv::FontData font{pv::Blob::take(std::vector<uint8_t>(1000, 7)), 0};
  std::vector<pv::Glyph> glyphs(9);
  for (int i = 0; i < 300; ++i) {
    const double x = (i % 20) * 48, y = (i / 20) * 36;
    s.draw_blurred_rounded_rect(Affine{}, Rect{x, y, x + 40, y + 28}, {0, 0, 0, 0.5f}, 6, 4);
    for (int k = 0; k < 5; ++k)
      s.fill(pv::FillRule::NonZero, Affine::translate(x, y), pv::Color{0.1f, 0.1f, 0.2f, 1},
             std::nullopt, RoundedRect::from_rect(Rect{0, k * 2.0, 40, 28}, 6));
    s.draw_glyphs(font).transform(Affine::translate(x, y)).draw(pv::FillRule::NonZero, glyphs);
  }
  st.counters["path_words"] = static_cast<double>(s.encoding().path_data.size());
  st.counters["draws"] = static_cast<double>(s.encoding().draw_tags.size());
  for (auto _ : st) benchmark::DoNotOptimize(orbelin::raster::huella_escena(s.encoding()));
}
BENCHMARK(BM_HuellaEscena)->Unit(benchmark::kMicrosecond);
