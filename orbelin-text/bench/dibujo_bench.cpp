// Rasterising drawn text at 960x540: 300 labels of 9 glyphs at 9 px (2,700 glyphs) alone,
// and on a screen of 300 cards (rounded fill, border and label each); every case from the
// glyph cache (contornos:0) and, as the baseline, with every outline filled in place
// (contornos:1).
#include <benchmark/benchmark.h>

#include <string>

#include "orbelin-text/dibujo.hpp"
#include "platform/vector/raster_cpu.hpp"

namespace {

namespace pv = platform::vector;
using orbelin::text::Affine;
using platform::geom::Rect;
using platform::geom::RoundedRect;

constexpr uint32_t kW = 960, kH = 540;

Rect tarjeta(int i) {
  const double x = (i % 20) * 48 + 4, y = (i / 20) * 36 + 4;
  return {x, y, x + 40, y + 28};
}

// Nine-glyph labels, one per card position.
void etiquetas(pv::Scene& s, orbelin::text::Typesetter& ts) {
  for (int i = 0; i < 300; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "Taladro%02d", i % 100);
    const Rect r = tarjeta(i);
    orbelin::text::draw_layout(
        s, ts.layout(t, 9, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0),
        pv::Color{0.9f, 0.92f, 0.95f, 1}, r.x0 + 2, r.y0 + 14);
  }
}

void tarjetas(pv::Scene& s) {
  pv::Stroke borde;
  borde.width = 1;
  for (int i = 0; i < 300; ++i) {
    const Rect r = tarjeta(i);
    s.fill(pv::FillRule::NonZero, Affine{}, pv::Color{0.09f, 0.1f, 0.14f, 1}, std::nullopt,
           RoundedRect::from_rect(r, 6));
    s.stroke(borde, Affine{}, pv::Color{0.21f, 0.25f, 0.34f, 1}, std::nullopt,
             RoundedRect::from_rect(r.inflate(-0.5, -0.5), 5.5));
  }
}

void rasterizar(benchmark::State& st, const pv::Scene& s) {
  pv::RasterCpu r;
  r.set_glyph_drawing(st.range(0) == 0 ? pv::GlyphDrawing::Cached : pv::GlyphDrawing::Outlines);
  for (auto _ : st)
    if (!r.render(s, kW, kH, {0.05f, 0.06f, 0.09f, 1})) st.SkipWithError("render");
  st.counters["glyphs"] = static_cast<double>(s.encoding().resources.glyphs.size());
}

void BM_Glifos2700a9px(benchmark::State& st) {
  auto ts = orbelin::text::Typesetter::solo_embebidas();
  pv::Scene s;
  etiquetas(s, ts);
  rasterizar(st, s);
}
BENCHMARK(BM_Glifos2700a9px)->ArgName("contornos")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Tarjetas300ConEtiquetas(benchmark::State& st) {
  auto ts = orbelin::text::Typesetter::solo_embebidas();
  pv::Scene s;
  tarjetas(s);
  etiquetas(s, ts);
  rasterizar(st, s);
}
BENCHMARK(BM_Tarjetas300ConEtiquetas)
    ->ArgName("contornos")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
