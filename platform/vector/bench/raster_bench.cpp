// 960x540 frame of 300 rounded cards, each with a shadow, a fill and a border: through the
// scene (encode + rasterise, and rasterise alone) and drawn with plain cairo calls as the
// yardstick (the same blur mask code for the shadows, since cairo has no blur).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "platform/vector/raster_cpu.hpp"

namespace pv = platform::vector;
using platform::geom::Affine;
using platform::geom::Rect;
using platform::geom::RoundedRect;

namespace {

constexpr int kW = 960, kH = 540;
constexpr double kRadius = 6, kSigma = 4;

// Integer division gives the row: 20 columns at a 48 px pitch, 15 rows at 36. Card 299 is column
// 19, row 14, so it spans (916, 508) to (956, 536) and still fits the frame.
Rect card(int i) {
  const double x = (i % 20) * 48 + 4, y = (i / 20) * 36 + 4;
  return {x, y, x + 40, y + 28};
}

void build(pv::Scene& s) {
  // Without this, repeated calls on one scene would pile up cards.
  s.reset();
  pv::Stroke border;
  border.width = 1;
  for (int i = 0; i < 300; ++i) {
    const Rect r = card(i);
    // The shadow sits 2 px lower and goes first, so the opaque fill then covers its middle.
    s.draw_blurred_rounded_rect(Affine{}, Rect{r.x0, r.y0 + 2, r.x1, r.y1 + 2}, {0, 0, 0, 0.5f},
                                kRadius, kSigma);
    s.fill(pv::FillRule::NonZero, Affine{}, pv::Color{0.09f, 0.1f, 0.14f, 1}, std::nullopt,
           RoundedRect::from_rect(r, kRadius));
    // A stroke straddles its path, so insetting by half the width keeps the border inside the
    // card: for card 0 the left edge runs along x = 4.5 and covers 4 to 5. The radius shrinks
    // equally to keep the corners concentric.
    s.stroke(border, Affine{}, pv::Color{0.21f, 0.25f, 0.34f, 1}, std::nullopt,
             RoundedRect::from_rect(r.inflate(-0.5, -0.5), kRadius - 0.5));
  }
}

void BM_SceneEncodeAndRaster(benchmark::State& st) {
  pv::Scene s;
  pv::RasterCpu r;
  for (auto _ : st) {
    // Inside the loop, so encoding is timed too.
    build(s);
    if (!r.render(s, kW, kH, {0.05f, 0.06f, 0.09f, 1})) st.SkipWithError("render");
  }
}
BENCHMARK(BM_SceneEncodeAndRaster)->Unit(benchmark::kMillisecond);

void BM_SceneRasterOnly(benchmark::State& st) {
  pv::Scene s;
  // Encoded once, before timing starts.
  build(s);
  pv::RasterCpu r;
  for (auto _ : st)
    if (!r.render(s, kW, kH, {0.05f, 0.06f, 0.09f, 1})) st.SkipWithError("render");
}
BENCHMARK(BM_SceneRasterOnly)->Unit(benchmark::kMillisecond);

// Only the corners are drawn: cairo_arc joins each arc to the current point with a line, which
// makes the sides. The new sub-path keeps the first arc from being joined to an earlier point.
void rrect(cairo_t* cr, Rect r, double k) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x1 - k, r.y0 + k, k, -M_PI / 2, 0);
  cairo_arc(cr, r.x1 - k, r.y1 - k, k, 0, M_PI / 2);
  cairo_arc(cr, r.x0 + k, r.y1 - k, k, M_PI / 2, M_PI);
  cairo_arc(cr, r.x0 + k, r.y0 + k, k, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void BM_PlainCairo(benchmark::State& st) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surf);
  for (auto _ : st) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.09, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 1);
    for (int i = 0; i < 300; ++i) {
      const Rect r = card(i);
      const Rect sh{r.x0, r.y0 + 2, r.x1, r.y1 + 2};
      // The mask reaches three sigmas, 12 px, past the shadow and is clipped to the frame. Card
      // 0's shadow, (4, 6) to (44, 34), gets a 56x46 mask at (0, 0).
      const int x0 = std::max(0, int(std::floor(sh.x0 - 3 * kSigma))),
                y0 = std::max(0, int(std::floor(sh.y0 - 3 * kSigma)));
      const int x1 = std::min(kW, int(std::ceil(sh.x1 + 3 * kSigma))),
                y1 = std::min(kH, int(std::ceil(sh.y1 + 3 * kSigma)));
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
      // Cairo requires a flush before its pixels are written directly, and mark_dirty afterwards.
      cairo_surface_flush(mask);
      pv::blurred_rrect_mask(sh, kRadius, kSigma, Affine{}, x0, y0, x1 - x0, y1 - y0,
                             cairo_image_surface_get_data(mask),
                             cairo_image_surface_get_stride(mask));
      cairo_surface_mark_dirty(mask);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
      cairo_mask_surface(cr, mask, x0, y0);
      cairo_surface_destroy(mask);
      rrect(cr, r, kRadius);
      cairo_set_source_rgba(cr, 0.09, 0.1, 0.14, 1);
      cairo_fill(cr);
      rrect(cr, r.inflate(-0.5, -0.5), kRadius - 0.5);
      cairo_set_source_rgba(cr, 0.21, 0.25, 0.34, 1);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surf);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace
