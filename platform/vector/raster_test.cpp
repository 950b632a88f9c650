#include "platform/vector/raster_cpu.hpp"

#include "platform/vector/detail/glyphs.hpp"

#include <gtest/gtest.h>

#include "base/testing/conteo_reservas.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace platform::vector {
namespace {

using geom::RoundedRect;

const Color kBlack{0, 0, 0, 1};
const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};

struct Render {
  RasterCpu r;
  explicit Render(const Scene& s, uint32_t w = 16, uint32_t h = 16, Color base = kBlack) {
    auto ok = r.render(s, w, h, base);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error());
  }
  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const { return r.pixel(x, y); }
  int red(uint32_t x, uint32_t y) const { return at(x, y)[0]; }
};

TEST(RasterCpu, EdgesAndAntialiasing) {
  Scene s;
  s.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{2, 2, 6.5, 6});
  const Render px(s);
  EXPECT_EQ(px.at(3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px.at(1, 3), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px.red(2, 5), 255);  // the left and top edges are on pixel boundaries
  EXPECT_EQ(px.red(2, 6), 0);
  EXPECT_NEAR(px.red(6, 3), 128, 2);  // half-covered column
  // Even-odd leaves the inner square of two nested squares empty; non-zero fills it.
  geom::BezPath p = geom::to_path(Rect{0, 0, 10, 10});
  p.extend(geom::to_path(Rect{3, 3, 7, 7}));
  for (auto [rule, inner] : {std::pair{FillRule::EvenOdd, 0}, std::pair{FillRule::NonZero, 255}}) {
    Scene t;
    t.fill(rule, Affine{}, kRed, std::nullopt, p);
    const Render q(t);
    EXPECT_EQ(q.red(5, 5), inner);
    EXPECT_EQ(q.red(1, 1), 255);
  }
}

TEST(RasterCpu, OpacityClipAndBlendLayers) {
  Scene s;
  s.push_layer(BlendMode{}, 0.5f, Affine{}, Rect{0, 0, 8, 16});
  s.fill(FillRule::NonZero, Affine{}, kWhite, std::nullopt, Rect{0, 0, 16, 16});
  s.fill(FillRule::NonZero, Affine{}, kWhite, std::nullopt,
         Rect{0, 0, 16, 16});  // isolated: still 0.5
  s.pop_layer();
  const Render px(s);
  EXPECT_NEAR(px.red(2, 2), 128, 1);
  EXPECT_EQ(px.red(12, 2), 0);  // outside the layer's clip

  // Compose modes act only on the layer's own content group's backdrop: SrcOut of a blue
  // square over red leaves blue only where there was no red.
  Scene c;
  c.push_clip_layer(FillRule::NonZero, Affine{}, Rect{0, 0, 16, 16});
  c.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{0, 0, 8, 16});
  c.push_layer(BlendMode{Mix::Normal, Compose::SrcOut}, 1, Affine{}, Rect{0, 0, 16, 16});
  c.fill(FillRule::NonZero, Affine{}, Color{0, 0, 1, 1}, std::nullopt, Rect{0, 0, 16, 16});
  c.pop_layer();
  c.pop_layer();
  const Render q(c, 16, 16, Color{0, 0, 0, 0});
  EXPECT_EQ(q.at(2, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(q.at(12, 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));

  // A circular clip: inside drawn, corners not.
  Scene k;
  k.push_clip_layer(FillRule::NonZero, Affine{}, geom::Circle{{8, 8}, 6});
  k.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{0, 0, 16, 16});
  k.pop_layer();
  const Render kc(k);
  EXPECT_EQ(kc.red(8, 8), 255);
  EXPECT_EQ(kc.red(1, 1), 0);
}

TEST(RasterCpu, LuminanceMask) {
  // Content red; the mask is white on the left half, black on the right, 50 % grey at the
  // bottom; the right half goes back to the base colour.
  Scene s;
  s.push_layer(BlendMode{}, 1, Affine{}, Rect{0, 0, 16, 16});
  s.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{0, 0, 16, 16});
  s.push_luminance_mask_layer(1, Affine{}, Rect{0, 0, 16, 16});
  s.fill(FillRule::NonZero, Affine{}, kWhite, std::nullopt, Rect{0, 0, 8, 8});
  s.fill(FillRule::NonZero, Affine{}, Color{0.5f, 0.5f, 0.5f, 1}, std::nullopt, Rect{0, 8, 16, 16});
  s.pop_layer();
  s.pop_layer();
  const Render px(s, 16, 16, Color{0, 0, 1, 1});
  EXPECT_EQ(px.at(2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px.at(12, 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  const auto half = px.at(12, 12);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_NEAR(half[2], 127, 2);
}

TEST(RasterCpu, Gradients) {
  Scene s;
  s.fill(
      FillRule::NonZero, Affine{},
      Gradient::linear({0, 0}, {256, 0}).with_colors(std::initializer_list<Color>{kBlack, kWhite}),
      std::nullopt, Rect{0, 0, 256, 1});
  // A unit-square gradient stretched by a brush transform, repeating twice.
  s.fill(FillRule::NonZero, Affine{},
         Gradient::linear({0, 0}, {0.5, 0})
             .with_colors(std::initializer_list<Color>{kBlack, kWhite})
             .with_extend(Extend::Repeat),
         Affine{256, 0, 0, 1, 0, 1}, Rect{0, 1, 256, 2});
  s.fill(FillRule::NonZero, Affine{},
         Gradient::linear({0, 0}, {128, 0})
             .with_colors(std::initializer_list<Color>{kBlack, kWhite})
             .with_extend(Extend::Reflect),
         std::nullopt, Rect{0, 2, 256, 3});
  const Render px(s, 256, 3);
  for (uint32_t x : {0u, 64u, 128u, 200u, 255u}) EXPECT_NEAR(px.red(x, 0), x, 2) << x;
  EXPECT_NEAR(px.red(64, 1), 128, 2);
  EXPECT_NEAR(px.red(192, 1), 128, 2);  // second repeat
  EXPECT_NEAR(px.red(192, 2), 128, 2);  // reflected back down
  EXPECT_GE(px.red(130, 2), 245);

  Scene r;
  r.fill(FillRule::NonZero, Affine{},
         Gradient::radial({32, 32}, 32).with_colors(std::initializer_list<Color>{kWhite, kBlack}),
         std::nullopt, Rect{0, 0, 64, 64});
  const Render rp(r, 64, 64);
  EXPECT_GE(rp.red(32, 32), 245);
  EXPECT_NEAR(rp.red(48, 32), 128, 6);
  EXPECT_EQ(rp.red(0, 0), 0);

  // Sweep: red at angle 0 (to the right), green half way round (to the left), +y is down.
  Scene w;
  w.fill(FillRule::NonZero, Affine{},
         Gradient::sweep({32, 32}, 0, 6.2831855f)
             .with_colors(std::initializer_list<Color>{kRed, Color{0, 1, 0, 1}, kRed}),
         std::nullopt, Rect{0, 0, 64, 64});
  const Render wp(w, 64, 64);
  EXPECT_GT(wp.at(60, 33)[0], 240);
  EXPECT_GT(wp.at(3, 32)[1], 240);
  EXPECT_NEAR(wp.at(32, 60)[0], 128, 8);  // a quarter turn: half way red→green
  EXPECT_NEAR(wp.at(32, 60)[1], 128, 8);

  // The brush transform maps brush space into shape space, under the shape's transform:
  // a unit gradient stretched over a 100 px card drawn at x = 100 runs 100..200.
  Scene b;
  b.fill(FillRule::NonZero, Affine::translate(100, 0),
         Gradient::linear({0, 0}, {1, 0}).with_colors(std::initializer_list<Color>{kBlack, kWhite}),
         Affine{100, 0, 0, 1, 0, 0}, Rect{0, 0, 100, 1});
  const Render bp(b, 256, 1);
  EXPECT_NEAR(bp.red(150, 0), 128, 3);
  EXPECT_LE(bp.red(100, 0), 3);
  EXPECT_GE(bp.red(199, 0), 252);

  // Interpolating in linear light gives a brighter middle than sRGB.
  Gradient lin =
      Gradient::linear({0, 0}, {256, 0}).with_colors(std::initializer_list<Color>{kBlack, kWhite});
  lin.interpolation = ColorSpace::LinearSrgb;
  Scene l;
  l.fill(FillRule::NonZero, Affine{}, lin, std::nullopt, Rect{0, 0, 256, 1});
  const Render lp(l, 256, 1);
  EXPECT_NEAR(lp.red(128, 0), 188, 4);
}

TEST(RasterCpu, BlurredRoundedRectProfile) {
  // Far from corners the edge follows the Gaussian CDF: 0.5 on the edge, Φ(∓1) one σ off.
  Scene s;
  s.draw_blurred_rounded_rect(Affine{}, Rect{20, 20, 180, 180}, kWhite, 0, 4);
  const Render px(s, 200, 200);
  struct Case {
    double x;
    double expect;
  };
  for (const Case c :
       {Case{20, 0.5}, Case{24, 0.8413}, Case{16, 0.1587}, Case{100, 1}, Case{8, 0.0013}}) {
    // Pixel centres sit at +0.5: sample the pixel whose centre is closest to x.
    const double measured =
        (px.red(static_cast<uint32_t>(c.x), 100) + px.red(static_cast<uint32_t>(c.x) - 1, 100)) /
        2.0;
    EXPECT_NEAR(measured / 255.0, c.expect, 0.02) << c.x;
  }
  EXPECT_EQ(px.red(1, 1), 0);
  // Rounded corners sit lower than square ones at the corner point.
  EXPECT_LT(blurred_rrect_coverage(Rect{0, 0, 100, 100}, 30, 4, {2, 2}),
            blurred_rrect_coverage(Rect{0, 0, 100, 100}, 0, 4, {2, 2}));
  // The axis-aligned mask (separable outside the corners) matches the point-wise profile.
  const Rect rr{3.3, 4.1, 40.7, 30.2};
  std::vector<uint8_t> mask(60 * 50);
  blurred_rrect_mask(rr, 7, 3, Affine{}, -5, -5, 60, 50, mask.data(), 60);
  int worst = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const float c = blurred_rrect_coverage(rr, 7, 3, {x - 5 + 0.5, y - 5 + 0.5});
      worst = std::max(worst, std::abs(int(mask[y * 60 + x]) - int(c * 255 + 0.5f)));
    }
  EXPECT_LE(worst, 1);
  // The scene transform applies: drawn 50 px to the right.
  Scene t;
  t.draw_blurred_rounded_rect(Affine::translate(50, 0), Rect{20, 20, 100, 100}, kWhite, 8, 3);
  const Render tp(t, 200, 120);
  EXPECT_EQ(tp.red(40, 60), 0);
  EXPECT_EQ(tp.red(110, 60), 255);
}

TEST(RasterCpu, DashedStroke) {
  Scene s;
  Stroke st;
  st.width = 2;
  st.start_cap = st.end_cap = Cap::Butt;
  st.dash_pattern = {4, 4};
  s.stroke(st, Affine{}, kWhite, std::nullopt, geom::Line{{0, 5}, {32, 5}});
  const Render px(s, 32, 10);
  for (uint32_t x : {1u, 2u, 9u, 10u, 17u, 25u}) EXPECT_EQ(px.red(x, 5), 255) << x;
  for (uint32_t x : {5u, 6u, 13u, 21u, 29u}) EXPECT_EQ(px.red(x, 5), 0) << x;
  EXPECT_EQ(px.red(1, 2), 0);  // width 2 around y = 5: rows 4 and 5

  // Differing caps: butt at the start, square (half the width past the end) at the end, also
  // under a semi-transparent colour, where the cap must not double the coverage.
  for (float alpha : {1.0f, 0.5f}) {
    Stroke caps;
    caps.width = 4;
    caps.start_cap = Cap::Butt;
    caps.end_cap = Cap::Square;
    Scene c;
    c.stroke(caps, Affine::translate(0, 0), Color{1, 1, 1, alpha}, std::nullopt,
             geom::Line{{4, 5}, {20, 5}});
    const Render q(c, 32, 10);
    const int full = static_cast<int>(alpha * 255 + 0.5f);
    EXPECT_EQ(q.red(3, 5), 0);
    EXPECT_NEAR(q.red(4, 5), full, 1);
    EXPECT_NEAR(q.red(21, 5), full, 1);  // inside the square cap
    EXPECT_NEAR(q.red(20, 5), full, 1);  // seam between stroke and cap
    EXPECT_EQ(q.red(23, 5), 0);
  }
}

TEST(RasterCpu, ImageBrushNearest) {
  const std::vector<uint8_t> px = {255, 0, 0,   255, 0,   255, 0,   255,
                                   0,   0, 255, 255, 255, 255, 255, 128};
  ImageBrush img;
  img.data = Blob::copy(px);
  img.width = img.height = 2;
  img.quality = ImageQuality::Low;
  Scene s;
  s.draw_image(img, Affine::scale(4));
  const Render r(s, 8, 8, Color{0, 0, 0, 0});
  EXPECT_EQ(r.at(1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(r.at(6, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(r.at(1, 6), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(r.at(6, 6), (std::array<uint8_t, 4>{128, 128, 128, 128}));  // premultiplied

  // New pixels under the same identity show only after the image is marked changed.
  RasterCpu rc;
  auto draw_id = [&](std::vector<uint8_t> bytes) {
    ImageBrush im;
    im.data = Blob::take_with_id(std::move(bytes), 42);
    im.width = im.height = 1;
    Scene sc;
    sc.draw_image(im, Affine::scale(2));
    EXPECT_TRUE(rc.render(sc, 2, 2, kBlack));
    return rc.pixel(0, 0);
  };
  EXPECT_EQ(draw_id({255, 0, 0, 255})[0], 255);
  EXPECT_EQ(draw_id({0, 255, 0, 255})[0], 255);  // cached
  rc.mark_image_changed(42);
  EXPECT_EQ(draw_id({0, 255, 0, 255})[1], 255);

  // Fewer bytes than width × height × 4: the image is not read and draws nothing.
  ImageBrush short_img = img;
  short_img.data = Blob::copy(std::span(px).first(12));
  Scene t;
  t.draw_image(short_img, Affine::scale(4));
  const Render e(t, 8, 8, Color{0, 0, 0, 0});
  EXPECT_EQ(e.at(1, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(RasterCpu, GlyphOutlinesFromFontBytes) {
  std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!f) GTEST_SKIP() << "DejaVu Sans not installed";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  const FontData font{Blob::take(std::move(bytes)), 0};
  // "H" (glyph 43) at 40 px: two stems and a bar, standing on the baseline y = 45.
  const Glyph g[] = {{43, 0, 0}};
  Scene s;
  s.draw_glyphs(font)
      .font_size(40)
      .transform(Affine::translate(5, 45))
      .brush(kWhite)
      .draw(FillRule::NonZero, g);
  const Render px(s, 40, 50);
  if (std::getenv("RASTER_PNG")) (void)px.r.write_png("/tmp/glyph_h.png");
  EXPECT_EQ(px.red(11, 30), 255);  // left stem
  EXPECT_EQ(px.red(18, 30), 255);  // bar (cap height 29 px, bar near its middle)
  EXPECT_EQ(px.red(18, 20), 0);    // above the bar, between the stems
  EXPECT_EQ(px.red(11, 47), 0);    // below the baseline
  EXPECT_EQ(px.red(11, 14), 0);    // above the cap height
  // A font that does not load skips the run; the rest is drawn.
  Scene bad;
  bad.draw_glyphs(FontData{Blob::take({1, 2, 3}), 0}).brush(kWhite).draw(FillRule::NonZero, g);
  bad.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{0, 0, 2, 2});
  const Render b(bad, 4, 4);
  EXPECT_EQ(b.red(0, 0), 255);
}

std::optional<FontData> dejavu() {
  std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  return FontData{Blob::take(std::move(bytes)), 0};
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

std::vector<uint8_t> rendered(const Scene& s, GlyphDrawing d, uint32_t w, uint32_t h) {
  RasterCpu r;
  r.set_glyph_drawing(d);
  EXPECT_TRUE(r.render(s, w, h, Color{1, 1, 1, 1}));
  return r.rgba8();
}

// A glyph drawn from the cache is the glyph's outline filled in place, wherever it sits
// within a pixel and under any transform the cache serves.
TEST(GlyphCache, LoneGlyphAsItsOutline) {
  const auto font = dejavu();
  if (!font) GTEST_SKIP() << "DejaVu Sans not installed";
  struct Case {
    const char* name;
    Affine xf;
    float size;
    int tolerance;
  };
  const Case cases[] = {
      {"whole pixels", Affine::translate(6, 30), 20, 0},
      {"1/64 steps", Affine::translate(6.015625, 30.5), 20, 0},
      {"any fraction", Affine::translate(6.3171, 29.777), 13, 12},
      {"scaled", Affine::translate(4.5, 34) * Affine::scale(1.75), 11, 0},
      {"rotated", Affine::translate(20, 30) * Affine::rotate(0.4), 18, 12},
      {"small", Affine::translate(3.25, 20.125), 7, 0},
  };
  for (uint32_t gid : {36u, 43u, 72u, 82u}) {  // "A", "H", "e", "o"
    for (const auto& c : cases) {
      // Off the 1/256 grid the origin moves by up to 1/512 px, which may move a vertex
      // across a pixel row and switch that row between cairo's exact and sub-sampled
      // coverage.
      const Glyph g[] = {{gid, 0, 0}};
      Scene s;
      s.draw_glyphs(*font)
          .font_size(c.size)
          .transform(c.xf)
          .brush(Color{0.1f, 0.2f, 0.6f, 1})
          .draw(FillRule::NonZero, g);
      EXPECT_LE(max_difference(rendered(s, GlyphDrawing::Cached, 48, 48),
                               rendered(s, GlyphDrawing::Outlines, 48, 48)),
                c.tolerance)
          << c.name << ", glyph " << gid;
    }
  }
}

// The cache serves plain fills in any clip and brush; strokes fill their outlines in place.
// Either way the pixels are those of the outlines.
TEST(GlyphCache, RunsInClipsBrushesAndStrokes) {
  const auto font = dejavu();
  if (!font) GTEST_SKIP() << "DejaVu Sans not installed";
  // One glyph: a run's single fill lets neighbours change a glyph's rows (see above).
  const Glyph run[] = {{43, 0, 0}};  // "H"
  const Color stops[] = {{1, 0, 0, 1}, {0, 0, 1, 0.5f}};
  struct Case {
    const char* name;
    Brush brush;
    bool clip;
    bool stroke;
  };
  const Case cases[] = {
      {"solid", Color{0, 0, 0, 1}, false, false},
      {"half transparent", Color{0.2f, 0.6f, 0.2f, 0.5f}, false, false},
      {"in a clip", Color{0, 0, 0, 1}, true, false},
      {"linear gradient", Gradient::linear({0, 0}, {40, 0}).with_colors(stops), false, false},
      {"stroked", Color{0, 0, 0, 1}, false, true},
  };
  for (const auto& c : cases) {
    Scene s;
    // A clip with whole-pixel edges: where an anti-aliased clip edge crosses a glyph, the
    // mask multiplies the two coverages while a fill intersects the shapes.
    if (c.clip) s.push_clip_layer(FillRule::NonZero, Affine{}, Rect{2, 4, 26, 36});
    auto d =
        s.draw_glyphs(*font).font_size(20).transform(Affine::translate(10.25, 28)).brush(c.brush);
    if (c.stroke) d.draw(Stroke{1}, run);
    else d.draw(FillRule::NonZero, run);
    if (c.clip) s.pop_layer();
    const auto cached = rendered(s, GlyphDrawing::Cached, 48, 40);
    EXPECT_LE(max_difference(cached, rendered(s, GlyphDrawing::Outlines, 48, 40)), 1) << c.name;
    int ink = 0;
    for (size_t i = 0; i < cached.size(); i += 4)
      ink += cached[i] + cached[i + 1] + cached[i + 2] < 600;
    EXPECT_GT(ink, 20) << c.name;
  }
}

// Solid runs composited straight onto the target give the bytes of the mask composite they
// replace: any colour and opacity, glyphs that overlap or stick out of the target, inside
// whole-pixel and anti-aliased clips and translucent groups, over a non-white background.
TEST(GlyphCache, StraightCompositeEqualsTheRunMask) {
  const auto font = dejavu();
  if (!font) GTEST_SKIP() << "DejaVu Sans not installed";
  const Glyph text[] = {{43, 0, 0}, {72, 11.3f, 0}, {79, 19.9f, 0}, {79, 24.1f, 0}, {82, 28.2f, 0}};
  const Glyph above[] = {
      {36, 0, 0}, {36, 1.5f, 0.25f}, {57, 3, -1}, {82, 2.2f, 0.7f}};  // boxes that meet
  struct Case {
    const char* name;
    Color color;
    float size;
    Affine xf;
    std::optional<Rect> clip;
    float group_alpha;
  };
  const Case cases[] = {
      {"opaque, 9 px", {0.9f, 0.92f, 0.95f, 1}, 9, Affine::translate(3.4, 12.7), std::nullopt, 1},
      {"translucent",
       {0.2f, 0.6f, 0.9f, 0.37f},
       14,
       Affine::translate(5.05, 20.5),
       std::nullopt,
       1},
      {"out of range channels",
       {1.4f, -0.3f, 0.5f, 0.8f},
       20,
       Affine::translate(2, 30),
       std::nullopt,
       1},
      {"nearly clear", {1, 1, 1, 0.004f}, 20, Affine::translate(2, 30), std::nullopt, 1},
      // 51199.75 / 65535: a channel whose 16-bit value rounds up across an 8-bit step.
      {"rounding step", {0.7812619f, 0.2f, 0.2f, 1}, 20, Affine::translate(2, 30), std::nullopt, 1},
      {"rounding step in alpha",
       {1, 1, 1, 0.7812619f},
       20,
       Affine::translate(2, 30),
       std::nullopt,
       1},
      {"off the edges", {0, 0, 0, 1}, 30, Affine::translate(-8.3, 12), std::nullopt, 1},
      {"whole-pixel clip",
       {0.1f, 0.1f, 0.1f, 0.9f},
       20,
       Affine::translate(2.6, 28),
       Rect{6, 10, 30, 36},
       1},
      {"anti-aliased clip",
       {0.1f, 0.1f, 0.1f, 1},
       20,
       Affine::translate(2.6, 28),
       Rect{6.5, 10.25, 30.5, 36},
       1},
      {"in a translucent group",
       {0.8f, 0.3f, 0.1f, 1},
       18,
       Affine::translate(1.2, 25),
       Rect{4, 8, 44, 38},
       0.6f},
      {"scaled",
       {0.3f, 0.3f, 0.7f, 1},
       9,
       Affine::translate(1, 24) * Affine::scale(1.9),
       std::nullopt,
       1},
  };
  for (const auto& c : cases)
    for (bool meet : {false, true}) {
      Scene s;
      s.fill(FillRule::NonZero, Affine{}, Color{0.3f, 0.5f, 0.2f, 0.7f}, std::nullopt,
             Rect{0, 0, 25, 40});
      if (c.clip) {
        if (c.group_alpha < 1) s.push_layer(BlendMode{}, c.group_alpha, Affine{}, *c.clip);
        else s.push_clip_layer(FillRule::NonZero, Affine{}, *c.clip);
      }
      s.draw_glyphs(*font).font_size(c.size).transform(c.xf).brush(c.color).draw(
          FillRule::NonZero, meet ? std::span<const Glyph>(above) : std::span<const Glyph>(text));
      if (c.clip) s.pop_layer();
      std::vector<uint8_t> out[2];
      for (bool straight : {false, true}) {
        RasterCpu r;
        detail::set_direct_glyph_composite(r, straight);
        ASSERT_TRUE(r.render(s, 48, 40, Color{0.05f, 0.06f, 0.09f, 1}));
        out[straight] = r.rgba8();
      }
      EXPECT_EQ(out[0], out[1]) << c.name << (meet ? ", boxes meet" : "");
      EXPECT_NE(out[1], rendered(Scene{}, GlyphDrawing::Cached, 48, 40))
          << c.name << ": something is drawn";
    }
  // Runs before, inside and after clips that begin and end between them, each run across
  // the clip's edge: every run takes the clip of its own place, over frames of two sizes.
  Scene k;
  const Color ink{0.1f, 0.1f, 0.1f, 1};
  auto run = [&](double y) {
    k.draw_glyphs(*font)
        .font_size(12)
        .transform(Affine::translate(1.3, y))
        .brush(ink)
        .draw(FillRule::NonZero, text);
  };
  run(10);
  k.push_clip_layer(FillRule::NonZero, Affine{}, Rect{8, 0, 20, 40});
  run(20);
  k.pop_layer();
  run(30);
  k.push_clip_layer(FillRule::NonZero, Affine{}, Rect{10.5, 0, 30, 40});
  run(38);
  k.pop_layer();
  run(40);
  std::vector<uint8_t> frames[2][3];
  for (bool straight : {false, true}) {
    RasterCpu r;
    detail::set_direct_glyph_composite(r, straight);
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_TRUE(r.render(k, frame == 0 ? 20 : 48, 44, kWhite));
      frames[straight][frame] = r.rgba8();
    }
  }
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ(frames[0][frame], frames[1][frame]) << "clips that come and go, frame " << frame;
}

TEST(GlyphCache, EntriesUnusedForAWhileGo) {
  detail::LoadedFont f;
  detail::GlyphCache cache;
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  const auto font = dejavu();
  if (!font) GTEST_SKIP() << "DejaVu Sans not installed";
  const auto bytes = font->data.bytes();
  ASSERT_EQ(FT_New_Memory_Face(ft, bytes.data(), FT_Long(bytes.size()), 0, &f.face), 0);
  f.upem = f.face->units_per_EM;
  const Affine lin = Affine::scale(16.0 / f.upem, -16.0 / f.upem);
  const auto& a = cache.outline(f, 43, FillRule::NonZero, lin, 0, 0);
  EXPECT_GT(a.width, 0);
  EXPECT_EQ(&cache.outline(f, 43, FillRule::NonZero, lin, 0, 0), &a) << "the same key is one entry";
  (void)cache.outline(f, 43, FillRule::NonZero, lin, 128, 0);
  (void)cache.outline(f, 3, FillRule::NonZero, lin, 0, 0);  // space: an empty entry
  EXPECT_EQ(cache.entries(), 3u);
  for (int i = 0; i < 200 && cache.entries() > 0; ++i) {
    if (i < 100) (void)cache.outline(f, 43, FillRule::NonZero, lin, 0, 0);
    cache.end_render();
    if (i == 99) {
      EXPECT_EQ(cache.entries(), 1u) << "only the glyph still drawn stays";
    }
  }
  EXPECT_EQ(cache.entries(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_EQ(detail::split_origin(10.999, -0.25).x, 11);
  EXPECT_EQ(detail::split_origin(10.999, -0.25).fx, 0);
  EXPECT_EQ(detail::split_origin(10.999, -0.25).y, -1);
  EXPECT_EQ(detail::split_origin(10.999, -0.25).fy, 192);
  FT_Done_Face(f.face);
  FT_Done_FreeType(ft);
}

std::optional<FontData> test_font(const char* name) {
  std::ifstream f(std::string("testdata/") + name, std::ios::binary);
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  return FontData{Blob::take(std::move(bytes)), 0};
}

// Colour layers (COLR/CPAL): "A" a red square under a blue bar, "B" a square in the text
// colour under a green bar, "C" a plain outline; see testdata/fuentes_color.py. At 40 px
// from (10, 45) a square covers x 14..46, y 13..45, its bar y 25..33. A translucent glyph is
// its opaque look at that opacity: the bar hides the square below it.
TEST(ColorGlyphs, LayersInTheirPaletteColours) {
  const auto font = test_font("colr.ttf");
  ASSERT_TRUE(font) << "testdata/colr.ttf";
  const Color purple{0.5f, 0, 0.5f, 1};
  for (auto drawing : {GlyphDrawing::Cached, GlyphDrawing::Outlines}) {
    for (uint32_t gid : {1u, 2u, 3u}) {
      for (float alpha : {1.0f, 0.5f}) {
        Color brush = purple;
        brush.a = alpha;
        Scene s;
        const Glyph g[] = {{gid, 0, 0}};
        s.draw_glyphs(*font)
            .font_size(40)
            .transform(Affine::translate(10, 45))
            .brush(brush)
            .draw(FillRule::NonZero, g);
        RasterCpu r;
        r.set_glyph_drawing(drawing);
        ASSERT_TRUE(r.render(s, 60, 60, kWhite));
        auto blend = [&](std::array<int, 3> c) {
          return std::array<uint8_t, 4>{uint8_t(std::lround(255 + (c[0] - 255) * alpha)),
                                        uint8_t(std::lround(255 + (c[1] - 255) * alpha)),
                                        uint8_t(std::lround(255 + (c[2] - 255) * alpha)), 255};
        };
        auto near = [](std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
          for (int k = 0; k < 4; ++k)
            if (std::abs(int(a[k]) - int(b[k])) > 2) return false;
          return true;
        };
        const std::array<int, 3> frame_color =
            gid == 1 ? std::array{255, 0, 0} : std::array{128, 0, 128};
        const std::array<int, 3> bar_color = gid == 1   ? std::array{0, 0, 255}
                                             : gid == 2 ? std::array{0, 204, 0}
                                                        : frame_color;
        const auto px_frame = r.pixel(30, 40), px_bar = r.pixel(30, 29);
        EXPECT_TRUE(near(px_frame, blend(frame_color)))
            << "glyph " << gid << " alpha " << alpha << ": " << int(px_frame[0]) << ","
            << int(px_frame[1]) << "," << int(px_frame[2]);
        EXPECT_TRUE(near(px_bar, blend(bar_color)))
            << "glyph " << gid << " alpha " << alpha << ": " << int(px_bar[0]) << ","
            << int(px_bar[1]) << "," << int(px_bar[2]);
        EXPECT_EQ(r.pixel(5, 40), (std::array<uint8_t, 4>{255, 255, 255, 255}))
            << "outside the glyph";
      }
    }
  }
}

// A bitmap strike (sbix, a 16 x 16 PNG at 16 ppem, left half red, right half blue; "C" has
// only an outline), scaled to the requested size.
TEST(ColorGlyphs, StrikeBitmapScaledInItsColours) {
  const auto font = test_font("sbix.ttf");
  ASSERT_TRUE(font) << "testdata/sbix.ttf";
  for (float size : {32.0f, 64.0f}) {
    Scene s;
    const Glyph g[] = {{1, 0, 0}, {3, size, 0}};
    s.draw_glyphs(*font)
        .font_size(size)
        .transform(Affine::translate(4, 70))
        .brush(Color{0, 0.5f, 0, 1})
        .draw(FillRule::NonZero, g);
    RasterCpu r;
    ASSERT_TRUE(r.render(s, 140, 80, kWhite));
    // The bitmap's ink: reddish and bluish pixels, and its width.
    int reds = 0, blues = 0, x0 = 1000, x1 = -1;
    for (uint32_t y = 0; y < 80; ++y)
      for (uint32_t x = 0; x < uint32_t(4 + size); ++x) {
        const auto p = r.pixel(x, y);
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++reds;
        if (p[2] > 200 && p[0] < 60 && p[1] < 60) ++blues;
        if (p[0] < 250 || p[1] < 250 || p[2] < 250)
          x0 = std::min<int>(x0, x), x1 = std::max<int>(x1, x);
      }
    const int half_px = int(size * size / 2);
    EXPECT_GT(reds, half_px * 3 / 4) << size;
    EXPECT_GT(blues, half_px * 3 / 4) << size;
    EXPECT_NEAR(x1 - x0 + 1, size, 2) << size;
    // The bitmap's left half is red, its right half blue.
    const auto left = r.pixel(uint32_t(4 + size / 4), uint32_t(70 - size / 2));
    const auto right = r.pixel(uint32_t(4 + size * 3 / 4), uint32_t(70 - size / 2));
    EXPECT_EQ(left, (std::array<uint8_t, 4>{255, 0, 0, 255})) << size;
    EXPECT_EQ(right, (std::array<uint8_t, 4>{0, 0, 255, 255})) << size;
    // The outline glyph beside it, in the brush.
    const auto c = r.pixel(uint32_t(4 + size * 1.5), uint32_t(70 - size * 0.4));
    EXPECT_EQ(c, (std::array<uint8_t, 4>{0, 128, 0, 255})) << size;
  }
}

// Scenes with every kind of command the rasteriser draws: fills and strokes (differing caps,
// dashes), shadows soft and sharp, gradients of each kind in sRGB and Oklab, an image, clip,
// opacity, blend and luminance layers, and glyph runs solid, translucent, in a gradient,
// stroked, outlined in place and in colour.
std::vector<std::pair<const char*, Scene>> every_kind_of_command() {
  std::vector<std::pair<const char*, Scene>> out;
  Scene cards;
  Stroke caps;
  caps.width = 2;
  caps.start_cap = Cap::Butt;
  caps.end_cap = Cap::Square;
  Stroke dashed;
  dashed.dash_pattern = {3, 2};
  for (int i = 0; i < 40; ++i) {
    const Rect r{(i % 8) * 8.0 + 1, (i / 8) * 12.0 + 1, (i % 8) * 8.0 + 7, (i / 8) * 12.0 + 10};
    cards.draw_blurred_rounded_rect(Affine{}, r, Color{0, 0, 0, 0.5f}, 2, i % 5 == 0 ? 0 : 2);
    cards.fill(FillRule::NonZero, Affine{}, Color{0.1f, 0.1f, 0.2f, 1}, std::nullopt,
               RoundedRect::from_rect(r, 2));
    cards.stroke(i % 2 ? caps : dashed, Affine{}, Color{0.3f, 0.3f, 0.4f, 0.8f}, std::nullopt,
                 geom::Line{{r.x0, r.y0}, {r.x1, r.y1}});
  }
  out.emplace_back("cards", std::move(cards));

  Scene brushes;
  const Color stops[] = {kRed, Color{0, 1, 0, 0.5f}, kWhite};
  Gradient oklab = Gradient::radial({32, 32}, 30).with_colors(stops);
  oklab.interpolation = ColorSpace::Oklab;
  brushes.fill(FillRule::NonZero, Affine{}, Gradient::linear({0, 0}, {64, 0}).with_colors(stops),
               std::nullopt, Rect{0, 0, 64, 20});
  brushes.fill(FillRule::EvenOdd, Affine{}, oklab, Affine::scale(0.5), geom::Circle{{32, 32}, 20});
  brushes.fill(FillRule::NonZero, Affine{}, Gradient::sweep({32, 50}, 0, 6).with_colors(stops),
               std::nullopt, Rect{10, 40, 60, 60});
  ImageBrush img;
  img.data = Blob::copy(std::vector<uint8_t>(16, 200));
  img.width = img.height = 2;
  brushes.draw_image(img, Affine::translate(40, 4) * Affine::scale(6));
  out.emplace_back("brushes", std::move(brushes));

  Scene layers;
  layers.push_clip_layer(FillRule::NonZero, Affine{}, geom::Circle{{32, 32}, 28});
  layers.push_layer(BlendMode{}, 0.5f, Affine{}, Rect{0, 0, 40, 64});
  layers.fill(FillRule::NonZero, Affine{}, kRed, std::nullopt, Rect{4, 4, 60, 60});
  layers.push_layer(BlendMode{Mix::Multiply, Compose::SrcOver}, 1, Affine{}, Rect{8, 8, 56, 56});
  layers.fill(FillRule::NonZero, Affine{}, Color{0, 0, 1, 1}, std::nullopt, Rect{0, 20, 64, 40});
  layers.pop_layer();
  layers.push_luminance_mask_layer(1, Affine{}, Rect{0, 0, 64, 64});
  layers.fill(FillRule::NonZero, Affine{}, kWhite, std::nullopt, Rect{0, 0, 32, 64});
  layers.pop_layer();
  layers.pop_layer();
  layers.pop_layer();
  out.emplace_back("layers", std::move(layers));

  const auto font = dejavu();
  const auto colr = test_font("colr.ttf");
  if (font && colr) {
    Scene text;
    const Glyph word[] = {{43, 0, 0}, {72, 11.3f, 0}, {79, 19.9f, 0}, {82, 24.1f, 0}};
    const Glyph colour[] = {{1, 0, 0}, {2, 12, 0}, {3, 24, 0}};
    for (int i = 0; i < 6; ++i)
      text.draw_glyphs(*font)
          .font_size(9 + i)
          .transform(Affine::translate(2.3 + i * 0.17, 10 + i * 9))
          .brush(i == 1   ? Brush{Color{0.2f, 0.6f, 0.9f, 0.4f}}
                 : i == 2 ? Brush{Gradient::linear({0, 0}, {30, 0}).with_colors(stops)}
                          : Brush{Color{0.9f, 0.9f, 0.95f, 1}})
          .draw(FillRule::NonZero, word);
    text.push_layer(BlendMode{}, 0.7f, Affine{}, Rect{0, 0, 64, 64});
    text.draw_glyphs(*font)
        .font_size(14)
        .transform(Affine::translate(30, 20))
        .brush(kRed)
        .draw(FillRule::NonZero, word);
    text.pop_layer();
    text.draw_glyphs(*font)
        .font_size(12)
        .transform(Affine::translate(30, 40))
        .brush(kWhite)
        .draw(Stroke{0.5}, word);
    text.draw_glyphs(*colr)
        .font_size(10)
        .transform(Affine::translate(30, 60))
        .brush(Color{0.5f, 0, 0.5f, 0.6f})
        .draw(FillRule::NonZero, colour);
    out.emplace_back("text", std::move(text));
  }
  return out;
}

// A frame drawn again allocates nothing: the command list, the layer bookkeeping and the
// scratch of shadows and gradients are kept from the frame before.
TEST(RasterCpu, SecondRenderOfASceneAllocatesNothing) {
  auto scenes = every_kind_of_command();
  ASSERT_EQ(scenes.size(), 4u) << "DejaVu Sans or testdata/colr.ttf missing";
  for (auto drawing : {GlyphDrawing::Cached, GlyphDrawing::Outlines}) {
    RasterCpu r;
    r.set_glyph_drawing(drawing);
    for (const auto& [name, s] : scenes) {
      ASSERT_TRUE(r.render(s, 64, 64, kBlack)) << name;
      reservas = 0;
      contando = true;
      const bool ok = r.render(s, 64, 64, kBlack).has_value();
      contando = false;
      EXPECT_TRUE(ok) << name;
      EXPECT_EQ(reservas.load(), 0u)
          << name << (drawing == GlyphDrawing::Cached ? "" : ", outlines");
    }
  }
}

// What a frame leaves behind for the next one never shows: a rasteriser that drew every
// scene before (more or fewer commands, other brushes in the same places) draws the bytes
// a fresh one does.
TEST(RasterCpu, EarlierFramesLeaveNoTrace) {
  auto scenes = every_kind_of_command();
  ASSERT_EQ(scenes.size(), 4u) << "DejaVu Sans or testdata/colr.ttf missing";
  RasterCpu used;
  for (size_t i = 0; i < scenes.size(); ++i) {
    for (const auto& [name, earlier] : scenes) ASSERT_TRUE(used.render(earlier, 64, 64, kBlack));
    ASSERT_TRUE(used.render(scenes[i].second, 64, 64, kBlack));
    RasterCpu fresh;
    ASSERT_TRUE(fresh.render(scenes[i].second, 64, 64, kBlack));
    EXPECT_EQ(used.rgba8(), fresh.rgba8()) << scenes[i].first;
  }
}

TEST(RasterCpu, BadSizesFail) {
  RasterCpu r;
  EXPECT_FALSE(r.render(Scene{}, 0, 10, kBlack));
  EXPECT_FALSE(r.render(Scene{}, 10, 20000, kBlack));
  EXPECT_TRUE(r.render(Scene{}, 3, 2, Color{0, 0, 1, 0.5f}));
  EXPECT_EQ(r.pixel(2, 1), (std::array<uint8_t, 4>{0, 0, 128, 128}));
  EXPECT_EQ(r.rgba8().size(), 3u * 2 * 4);

  // The byte orders: rgba8 is R, G, B, A; cairo's own buffer one word of A, R, G, B.
  ASSERT_TRUE(r.render(Scene{}, 5, 2, Color{1, 0.5f, 0, 1}));
  const auto px = r.rgba8();
  EXPECT_EQ(std::vector<uint8_t>(px.end() - 4, px.end()), (std::vector<uint8_t>{255, 128, 0, 255}));
  ASSERT_GE(r.stride(), 5u * 4);
  ASSERT_EQ(r.argb32().size(), size_t{r.stride()} * 2);
  uint32_t word = 0;
  std::memcpy(&word, r.argb32().data() + r.stride() + 4 * 4, 4);
  EXPECT_EQ(word, 0xFFFF8000u);
}

}  // namespace
}  // namespace platform::vector
