/*
 * Draws layouts into a scene and inspects what was encoded, either as decoded commands or as the
 * stored glyph runs and glyphs, so nothing is rasterised. Some layouts are filled in by hand,
 * which fixes the metrics and makes exact coordinates checkable. The others come from a
 * typesetter, and their expected positions are taken from the layout itself rather than written as
 * numbers.
 */
#include "orbelin-text/dibujo.hpp"

#include <gtest/gtest.h>

#include "orbelin-text/fuentes_embebidas.hpp"
#include "platform/text/layout_data.hpp"
#include "platform/vector/decode.hpp"

namespace orbelin::text {
namespace {

namespace pv = platform::vector;
namespace pt = platform::text;
using Kind = pv::Command::Kind;

// Keeps drawing order, so index 0 is the first command of that kind.
std::vector<pv::Command> de_tipo(const Scene& s, Kind k) {
  std::vector<pv::Command> r;
  for (auto& c : pv::decode(s.encoding()))
    if (c.kind == k) r.push_back(c);
  return r;
}

// Underline and strike-through are both requested for the empty text, so a stray bar would show up
// in the encoding as well as a stray glyph run.
TEST(Dibujo, EmptyLayoutDrawsNothing) {
  Typesetter ts = Typesetter::solo_embebidas();
  Scene s;
  draw_layout(s,
              ts.layout("", 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, true, true, 0, 0),
              Color{}, 5, 5);
  draw_layout_runs(s, Layout(), 0, 0);
  draw_block(s, ts, TextBlock{""});
  EXPECT_TRUE(s.encoding().empty());
}

TEST(Dibujo, UnderlineBarFromFontMetrics) {
  // One underlined run: advance 40 at offset 10 on baseline 12, underline position -1.5 and
  // thickness 1.
  auto d = std::make_shared<pt::LayoutData>();
  d->text = "x";
  d->fonts.push_back({pt::Blob::from_static(fuentes_embebidas().inter), 0});
  pt::TextStyle st;
  st.underline = true;
  d->styles.push_back(st);
  d->glyphs.push_back({5, 0, 0, 40});
  d->clusters.push_back({0, 1, 0, 1, 40});
  pt::Run run{};
  run.font = 0;
  run.size = 14;
  run.offset = 10;
  run.baseline = 12;
  run.advance = 40;
  // The -1.5 and the 1 after it are the underline's offset and thickness; the style sets neither,
  // so the bar has to take them from here.
  run.metrics = {10, 3, -1.5f, 1, 4, 1};
  run.cluster_count = 1;
  d->runs.push_back(run);
  pt::Line ln{};
  ln.run_count = 1;
  d->lines.push_back(ln);
  Layout l(d);
  Scene s;
  draw_layout_xf(s, l, Color{0, 0, 1, 1}, Affine::identity());
  auto fills = de_tipo(s, Kind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  auto bb = platform::geom::bounding_box(fills[0].path);
  // The bar spans x from 10 to 10 + 40 = 50, and y from 12 - (-1.5) = 13.5 to 13.5 + 1 = 14.5.
  EXPECT_DOUBLE_EQ(bb.x0, 10);
  EXPECT_DOUBLE_EQ(bb.y0, 13.5);
  EXPECT_DOUBLE_EQ(bb.x1, 50);
  EXPECT_DOUBLE_EQ(bb.y1, 14.5);
  EXPECT_EQ(std::get<pv::Color>(fills[0].brush), (pv::Color{0, 0, 1, 1}));
  auto runs = de_tipo(s, Kind::GlyphRun);
  ASSERT_EQ(runs.size(), 1u);
  const auto& gr = s.encoding().resources.glyph_runs[runs[0].glyph_run];
  EXPECT_EQ(gr.font_size, 14);
  ASSERT_EQ(gr.glyphs_end - gr.glyphs_begin, 1u);
  const auto& g = s.encoding().resources.glyphs[gr.glyphs_begin];
  EXPECT_EQ(g.id, 5u);
  // The glyph has no displacement of its own, so it sits at the run's offset and baseline.
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 12);
  EXPECT_EQ(gr.font.data.id(), pv::Blob::from_static(fuentes_embebidas().inter).id());
}

TEST(DibujoDeathTest, RunWithAFontOutsideTheTableStops) {
  auto d = std::make_shared<pt::LayoutData>();
  d->text = "x";
  d->styles.push_back({});
  pt::Run run{};
  // The font table is empty, so index 3 is out of range, yet it is not the marker for a run
  // without a font, which would be skipped quietly.
  run.font = 3;
  d->runs.push_back(run);
  pt::Line ln{};
  ln.run_count = 1;
  d->lines.push_back(ln);
  Layout l(d);
  Scene s;
  EXPECT_EXIT(draw_layout(s, l, Color{}, 0, 0), ::testing::ExitedWithCode(101),
              "fuera de la tabla");
}

TEST(Dibujo, OneGlyphRunPerColouredRunAndPensAdvance) {
  Typesetter ts = Typesetter::solo_embebidas();
  std::vector<ColorRun> runs{{0, 3, Color{1, 0, 0, 1}}, {3, 6, Color{0, 1, 0, 1}}};
  Layout l = ts.layout_runs("rojver", 14, Color{0, 0, 0, 1}, runs, 0, 1.2f, 400, false, true,
                            std::nullopt);
  Scene s;
  draw_layout_runs(s, l, 100, 50);
  auto grs = de_tipo(s, Kind::GlyphRun);
  ASSERT_EQ(grs.size(), 2u);
  EXPECT_EQ(std::get<pv::Color>(grs[0].brush), (pv::Color{1, 0, 0, 1}));
  EXPECT_EQ(std::get<pv::Color>(grs[1].brush), (pv::Color{0, 1, 0, 1}));
  // The translation travels in the run's transform and the glyphs stay in layout coordinates,
  // which is why the pen below starts without the 100.
  EXPECT_EQ(s.encoding().resources.glyph_runs[grs[0].glyph_run].transform.to_affine(),
            Affine::translate(100, 50));
  EXPECT_EQ(de_tipo(s, Kind::Fill).size(), 2u);  // one strike-through bar per run
  // Glyph x positions are the running pen: each one the previous plus its advance.
  const auto& enc = s.encoding().resources;
  const auto& r0 = enc.glyph_runs[grs[0].glyph_run];
  // Subtracting glyphs_begin gives a layout glyph index because this is the first run and it reads
  // left to right.
  float pen = l.runs()[0].offset;
  for (uint32_t i = r0.glyphs_begin; i < r0.glyphs_end; ++i) {
    EXPECT_FLOAT_EQ(enc.glyphs[i].x, pen);
    pen += l.glyphs()[i - r0.glyphs_begin].advance;
  }
  // The second run starts from its own offset, not from where the first run's pen stopped.
  EXPECT_FLOAT_EQ(enc.glyphs[enc.glyph_runs[grs[1].glyph_run].glyphs_begin].x, l.runs()[1].offset);
}

TEST(Dibujo, RightToLeftRunsDrawInVisualOrder) {
  Typesetter ts = Typesetter::solo_embebidas();
  Layout l =
      ts.layout("שלום", 20, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
  Scene s;
  draw_layout(s, l, Color{}, 0, 0);
  const auto& enc = s.encoding().resources;
  ASSERT_EQ(enc.glyph_runs.size(), 1u);
  ASSERT_EQ(enc.glyphs.size(), 4u);
  // Four letters give four glyphs, and the pen moves rightwards through them although the text
  // reads from the right.
  for (size_t i = 1; i < enc.glyphs.size(); ++i) EXPECT_GT(enc.glyphs[i].x, enc.glyphs[i - 1].x);
}

}  // namespace
}  // namespace orbelin::text
