// 2,700 glyphs at 9 px on a 960x540 frame (300 runs of nine, one per card position), timed
// in one run against cairo_show_glyphs drawing the same glyphs at the same places with the
// rasteriser's font options (grey antialiasing, no hinting): the glyph cache (contornos:0)
// and every outline filled in place (contornos:1). Counters: both medians and their ratio,
// in wall time and in the thread's CPU time (which a loaded machine disturbs less).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/vector/raster_cpu.hpp"

namespace pv = platform::vector;
using platform::geom::Affine;

namespace {

constexpr int kW = 960, kH = 540;
constexpr double kSize = 9;
constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

struct Label {
  double x, y;
  std::vector<pv::Glyph> glyphs;  // positions relative to (x, y)
};

std::vector<Label> labels(FT_Face face) {
  FT_Set_Char_Size(face, 0, FT_F26Dot6(kSize * 64), 72, 72);
  std::vector<Label> out;
  for (int i = 0; i < 300; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "Taladro%02d", i % 100);
    Label e{(i % 20) * 48 + 6.0, (i / 20) * 36 + 18.0, {}};
    double pen = 0;
    for (const char* c = t; *c; ++c) {
      const FT_UInt id = FT_Get_Char_Index(face, FT_ULong(*c));
      e.glyphs.push_back({id, float(pen), 0});
      FT_Fixed advance = 0;
      FT_Get_Advance(face, id, FT_LOAD_NO_HINTING, &advance);
      pen += advance / 65536.0;
    }
    out.push_back(std::move(e));
  }
  return out;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Glyphs2700At9pxVsCairoShowGlyphs(benchmark::State& st) {
  std::ifstream f(kFont, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  if (bytes.empty() || FT_Init_FreeType(&ft) != 0 ||
      FT_New_Memory_Face(ft, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
    st.SkipWithError("sin Inter");
    return;
  }
  const auto ets = labels(face);
  const pv::FontData font_of{pv::Blob::copy(bytes), 0};
  const pv::Color color{0.9f, 0.92f, 0.95f, 1};
  pv::Scene s;
  for (const auto& e : ets)
    s.draw_glyphs(font_of)
        .font_size(float(kSize))
        .transform(Affine::translate(e.x, e.y))
        .brush(color)
        .draw(pv::FillRule::NonZero, e.glyphs);
  pv::RasterCpu r;
  r.set_glyph_drawing(st.range(0) == 0 ? pv::GlyphDrawing::Cached : pv::GlyphDrawing::Outlines);

  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surf);
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, kSize);
  cairo_set_font_options(cr, fo);
  std::vector<cairo_glyph_t> cg;
  auto cairo_frame = [&] {
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.09, 1);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    for (const auto& e : ets) {
      cg.clear();
      for (const auto& g : e.glyphs) cg.push_back({g.id, e.x + g.x, e.y + g.y});
      cairo_show_glyphs(cr, cg.data(), int(cg.size()));
    }
    cairo_surface_flush(surf);
  };
  std::vector<double> own, by_cairo, own_cpu, by_cairo_cpu;
  for (auto _ : st) {
    const double c0 = thread_cpu_ms();
    auto t0 = std::chrono::steady_clock::now();
    if (!r.render(s, kW, kH, {0.05f, 0.06f, 0.09f, 1})) st.SkipWithError("render");
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_ms();
    cairo_frame();
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = thread_cpu_ms();
    own.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    by_cairo.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    own_cpu.push_back(c1 - c0);
    by_cairo_cpu.push_back(c2 - c1);
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  st.counters["ours_ms"] = median(own);
  st.counters["cairo_show_glyphs_ms"] = median(by_cairo);
  st.counters["ratio"] = median(by_cairo) > 0 ? median(own) / median(by_cairo) : 0;
  st.counters["ratio_cpu"] = median(by_cairo_cpu) > 0 ? median(own_cpu) / median(by_cairo_cpu) : 0;
  cairo_font_options_destroy(fo);
  cairo_destroy(cr);
  cairo_font_face_destroy(cf);
  cairo_surface_destroy(surf);
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}
BENCHMARK(BM_Glyphs2700At9pxVsCairoShowGlyphs)
    ->ArgName("contornos")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
