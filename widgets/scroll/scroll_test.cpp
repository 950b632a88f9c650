// Scroll arithmetic, the shared size cells and the scrollbar palette.
#include "widgets/scroll/scroll.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "widgets/scroll/alto_visible.hpp"
#include "widgets/scroll/palette.hpp"

namespace widgets::scroll {
namespace {

// Runs the scroll functions over tables of inputs and expected results, then checks the shared
// size cells and the palette defaults. Each table loop prints a row's name or inputs on failure,
// so the broken row can be found. Many rows feed NaN, negative or huge values, because the clamps
// are meant to absorb them.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The limit is 7400 − 400 = 7000, where 9000, 1e38 and infinity all land. Content of 300, or NaN,
// in a viewport of 400 gives a limit of 0.
TEST(ClampOffset, Tabla) {
  struct Caso {
    float offset, content, viewport, esperado;
  } casos[] = {
      {100, 7400, 400, 100}, {-5, 7400, 400, 0},       {9000, 7400, 400, 7000}, {50, 300, 400, 0},
      {NAN, 7400, 400, 0},   {1e38f, 7400, 400, 7000}, {kInf, 7400, 400, 7000}, {100, NAN, 400, 0},
  };
  for (const auto& c : casos)
    EXPECT_EQ(clamp_offset(c.offset, c.content, c.viewport), c.esperado) << c.offset;
}

// In the row at half way the thumb has 400 − 28 = 372 px of travel, and 3500 of 7000 puts it at
// 186. Each pixel of travel then stands for 7000 / 372 ≈ 18.8 px of content.
TEST(ThumbGeometry, Tabla) {
  struct Caso {
    const char* nombre;
    float offset, content, viewport;
    ThumbGeometry esperado;
  } casos[] = {
      // 100 rows of 74 in 400: the share 400 × 400 / 7400 ≈ 21.6 is raised to 28.
      {"arriba", 0, 7400, 400, {28, 0, 7000.0f / 372.0f}},
      {"mitad", 3500, 7400, 400, {28, 186, 7000.0f / 372.0f}},
      {"pulgar proporcional", 500, 2000, 400, {80, 100, 1600.0f / 320.0f}},
      {"minimo 28 px", 0, 100000, 400, {28, 0, 99600.0f / 372.0f}},
      {"al final", 99600, 100000, 400, {28, 372, 99600.0f / 372.0f}},
      {"mas alla del final", 1e30f, 100000, 400, {28, 372, 99600.0f / 372.0f}},
      {"offset NaN", NAN, 100000, 400, {28, 0, 99600.0f / 372.0f}},
      {"pista de 20 px", 500, 100000, 20, {20, 0, 0}},  // the whole track: free 0, ratio 0
      {"nada que desplazar", 0, 300, 400, {400, 0, 0}},
      {"sin contenido", 0, 0, 400, {400, 0, 0}},
      {"contenido NaN", 0, NAN, 400, {400, 0, 0}},
  };
  for (const auto& c : casos) {
    const auto g = thumb_geometry(c.offset, c.content, c.viewport);
    EXPECT_FLOAT_EQ(g.thumb_length, c.esperado.thumb_length) << c.nombre;
    EXPECT_FLOAT_EQ(g.thumb_offset, c.esperado.thumb_offset) << c.nombre;
    EXPECT_FLOAT_EQ(g.content_per_track_px, c.esperado.content_per_track_px) << c.nombre;
  }
}

TEST(FlingStep, Tabla) {
  struct Caso {
    float velocity, elapsed, decay, v, d;
  } casos[] = {
      {100, 2, 1, 100, 200},                                    // constant velocity
      {100, 1, 0.5f, 50, 100 * (0.5f - 1) / std::log(0.5f)},    // ≈ 72.13
      {100, -3, 0.5f, 100, 0},                                  // negative elapsed counts as 0
      {100, 1, 7, 100, 100},                                    // decay above 1 clamps to 1
      {100, 1, 0, 1e-4f, 100 * (1e-6f - 1) / std::log(1e-6f)},  // decay clamps to 1e-6
      {100, NAN, 0.5f, 100, 0},
  };
  for (const auto& c : casos) {
    const auto s = fling_step(c.velocity, c.elapsed, c.decay);
    // The results pass through pow and log, so they are compared within a tolerance rather than
    // exactly.
    EXPECT_NEAR(s.velocity, c.v, 1e-3) << c.elapsed << " " << c.decay;
    EXPECT_NEAR(s.distance, c.d, 1e-3) << c.elapsed << " " << c.decay;
  }
}

TEST(Suavizado, ApproachPullCollapseAutohide) {
  EXPECT_EQ(approach(0, 10, 0.96f), 10);  // 9.6 lies within 0.5
  EXPECT_FLOAT_EQ(approach(0, 10, 0.5f), 5);
  // Factors are clamped: 2 acts as 1 and lands on the target, while −1 and NaN act as 0 and leave
  // current at 3.
  EXPECT_EQ(approach(0, 10, 2), 10);
  EXPECT_EQ(approach(3, 10, -1), 3);
  EXPECT_EQ(approach(3, 10, NAN), 3);

  EXPECT_EQ(pull_progress(30, 60), 0.5f);
  EXPECT_EQ(pull_progress(90, 60), 1);
  EXPECT_EQ(pull_progress(-5, 60), 0);
  // A zero or NaN threshold returns before the division, so neither infinity nor NaN comes out.
  EXPECT_EQ(pull_progress(30, 0), 0);
  EXPECT_EQ(pull_progress(30, NAN), 0);

  // At offset 30 the height is 120 − 30 = 90 and the fraction 30 / 80 = 0.375. With expanded 40
  // below collapsed 60 the upper bound wins, giving 40, and the empty range counts as fully
  // collapsed.
  struct Caso {
    float offset, expanded, collapsed, alto, fraccion;
  } casos[] = {
      {0, 120, 40, 120, 0},   {30, 120, 40, 90, 0.375f},
      {500, 120, 40, 40, 1},  {-20, 120, 40, 120, 0},
      {NAN, 120, 40, 120, 0}, {10, 60, 60, 60, 1},  // no range: fully collapsed
      {10, 40, 60, 40, 1},                          // expanded < collapsed: expanded
  };
  for (const auto& c : casos) {
    EXPECT_FLOAT_EQ(collapsed_height(c.offset, c.expanded, c.collapsed), c.alto) << c.offset;
    EXPECT_FLOAT_EQ(collapse_fraction(c.offset, c.expanded, c.collapsed), c.fraccion) << c.offset;
  }

  EXPECT_EQ(thumb_autohide_alpha(0), 1);
  EXPECT_EQ(thumb_autohide_alpha(1.2f), 1);
  // 0.2 s into a fade of 0.4 s leaves half. The tolerance is needed because 1.2 and 1.4 have no
  // exact binary form.
  EXPECT_NEAR(thumb_autohide_alpha(1.4f), 0.5f, 1e-5);
  EXPECT_NEAR(thumb_autohide_alpha(1.6f), 0, 1e-6);  // 0 within f32 rounding
  EXPECT_EQ(thumb_autohide_alpha(100), 0);
  EXPECT_EQ(thumb_autohide_alpha(-1), 1);
}

TEST(AltoVisible, CompartidoYSaneado) {
  AltoVisible a;
  EXPECT_EQ(a.px(), 0);
  // The copy is taken before the write, so reading 412.5 through it proves that the cell is shared
  // and not just its value copied.
  const AltoVisible copia = a;
  a.escribir(412.5f);
  EXPECT_EQ(copia.px(), 412.5f);
  for (float malo : {-3.0f, -0.0f, NAN}) {
    copia.escribir(malo);
    // Bits are compared because −0 equals +0 as a float, so an ordinary comparison would let −0
    // through.
    EXPECT_EQ(std::bit_cast<uint32_t>(a.px()), 0u) << malo;  // +0, never −0 or NaN
  }
  AltoVisible otro;
  otro.escribir(7);
  EXPECT_EQ(a.px(), 0);  // separate cells

  TamanoVisible t;
  EXPECT_EQ(t.px(), (std::pair<float, float>{0, 0}));
  const TamanoVisible t2 = t;
  // The thread works on its own copy of the pair. The join orders its writes before the read
  // below, which the relaxed stores alone would not do; the height of −1 arrives as 0.
  std::thread([t2] { t2.escribir(924, -1); }).join();
  EXPECT_EQ(t.px(), (std::pair<float, float>{924, 0}));
}

TEST(ScrollPalette, Defecto) {
  const auto p = ScrollPalette::default_palette();
  EXPECT_EQ(p.track, Color::from_rgba8(18, 22, 30));
  EXPECT_EQ(p.thumb, Color::from_rgba8(46, 54, 70));
  EXPECT_EQ(p.thumb_hover, Color::from_rgba8(110, 140, 220));
  // Channels are floats scaled from 0–255 to 0–1, so this compares within rounding error.
  EXPECT_FLOAT_EQ(p.thumb.r, 46 * (1.0f / 255.0f));
  EXPECT_EQ(p.width, 10);
  EXPECT_EQ(p.wheel_step, 48);
  EXPECT_EQ(p.thumb_alpha, 0.55f);
}

}  // namespace
}  // namespace widgets::scroll
