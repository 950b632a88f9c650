// Fitting, zooming and anchors.
#include "widgets/nodegraph/camara.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "widgets/nodegraph/layout.hpp"

namespace widgets::nodegraph {
namespace {

// Checks the camera arithmetic against worked numbers, then the card metrics and the default
// palette. The fitting tests take their chains from `layout_por_rango`, so a change to the layout
// or to the default sizes moves their expected values as well. The metrics are shared and
// constant, which leaves the tests independent of their order.
const NodegraphMetrics kMetricasNavegador{};  // the navigator's sizes

// A vertical chain of n pinless nodes laid out as the navigator lays out a custody chain.
std::vector<NodeSpec> cadena_vertical(uint32_t n) {
  std::vector<uint32_t> ids;
  std::vector<std::pair<uint32_t, uint32_t>> aristas;
  for (uint32_t i = 0; i < n; ++i) {
    ids.push_back(i);
    // Node 0 has no predecessor, and the condition keeps `i - 1` from wrapping.
    if (i > 0) aristas.emplace_back(i - 1, i);
  }
  std::vector<NodeSpec> out;
  // Margin 24, gaps 36 and 12, vertical: a layer step is 22 + 18 + 6 + 12 = 58. With one node per
  // layer, every x equals the margin.
  for (const auto& p : layout_por_rango(ids, aristas, kMetricasNavegador, {24, 36, 12, true}))
    out.push_back({"", {}, {}, p.id, p.x, p.y});
  return out;
}

TEST(FitToView, CadenasA924x452) {
  // Expected values worked out in double precision (box 168 wide, 58 (n − 1) + 46 high).
  struct Caso {
    uint32_t n;
    float zoom, pan_x, pan_y;
  } casos[] = {
      {1, 4.0f, 30.0f, 38.0f},
      {3, 2.5111111f, 190.8f, -37.666667f},
      {10, 0.71619718f, 384.65070f, 5.4112676f},
      {40, 0.25f, 435.0f, -68.5f},  // clamped
  };
  for (const auto& c : casos) {
    // For n = 3 the box is 162 high, so zoom is 452 / 162 × 0.9 ≈ 2.511. Its centre is (108, 105),
    // which gives pan (462 − 271.2, 226 − 263.67).
    const auto cam = fit_to_view(cadena_vertical(c.n), kMetricasNavegador, 924, 452);
    EXPECT_NEAR(cam.zoom, c.zoom, 1e-5) << c.n;
    EXPECT_NEAR(cam.pan.x, c.pan_x, 1e-3) << c.n;
    EXPECT_NEAR(cam.pan.y, c.pan_y, 1e-3) << c.n;
  }
}

TEST(FitToView, CasosLimite) {
  const std::vector<NodeSpec> uno{{"", {}, {}, 0, 0, 0}};
  const Camera neutra{{0, 0}, 1};
  // Exact equality works here because the early return yields literal values, with no arithmetic.
  EXPECT_EQ(fit_to_view({}, kMetricasNavegador, 924, 452), neutra);
  EXPECT_EQ(fit_to_view(uno, kMetricasNavegador, 0, 452), neutra);
  EXPECT_EQ(fit_to_view(uno, kMetricasNavegador, 924, -1), neutra);
  EXPECT_EQ(fit_to_view(uno, kMetricasNavegador, NAN, 452), neutra);
  // Pins make the box taller: 22 + 3 × 18 + 6 = 82 high, 200 / 82 × 0.9 ≈ 2.195.
  const std::vector<NodeSpec> pines{{"", {"a"}, {"x", "y", "z"}, 0, 0, 0}};
  // Height decides: 200 / 82 is smaller than 1000 / 168.
  EXPECT_NEAR(fit_to_view(pines, kMetricasNavegador, 1000, 200).zoom, 200.0f / 82.0f * 0.9f, 1e-5);
  // A tiny viewport clamps to the smallest zoom.
  EXPECT_EQ(fit_to_view(uno, kMetricasNavegador, 1, 1).zoom, kZoomMin);
}

// The rows with delta ±100 overshoot both limits. A NaN in either argument makes the product NaN,
// which the clamp turns into 0.25, and 1e30 shows that an oversized starting zoom is clamped even
// when the factor is 1.
TEST(Zoom, Pasos) {
  struct Caso {
    float zoom, delta, esperado;
  } casos[] = {
      {1, 0, 1},
      {1, 100, 0.25f},
      {1, -100, 4},
      {1, 1, std::exp(-0.1f)},
      {2, -1, 2 * std::exp(0.1f)},
      {NAN, 1, 0.25f},
      {1, NAN, 0.25f},
      {1e30f, 0, 4},
  };
  for (const auto& c : casos)
    EXPECT_FLOAT_EQ(zoom_step(c.zoom, c.delta), c.esperado) << c.zoom << " " << c.delta;
}

TEST(Zoom, EnElCentro) {
  // The graph point under the centre stays there.
  const Camera cam{{30, -12}, 1.5f};
  const auto nueva = zoom_at_center(cam, 3, 924, 452);
  EXPECT_EQ(nueva.zoom, 3);
  // Inverts the screen mapping to find the graph point under (462, 226), here x = (462 − 30) / 1.5
  // = 288. Mapping it back through the new camera must land on the same pixel.
  const float gx = (462 - cam.pan.x) / cam.zoom, gy = (226 - cam.pan.y) / cam.zoom;
  EXPECT_NEAR(gx * nueva.zoom + nueva.pan.x, 462, 1e-3);
  EXPECT_NEAR(gy * nueva.zoom + nueva.pan.y, 226, 1e-3);
  EXPECT_EQ(zoom_at_center(cam, 10, 924, 452).zoom, 4);
  EXPECT_EQ(zoom_at_center(cam, 0, 924, 452).zoom, 0.25f);
  // A camera zoom of 0 divides by the epsilon: large but finite.
  const auto de_cero = zoom_at_center({{400, 200}, 0}, 1, 924, 452);
  EXPECT_TRUE(std::isfinite(de_cero.pan.x) && std::isfinite(de_cero.pan.y));
  // About −5.2e8, so the comparison has to be relative; an absolute tolerance would be meaningless
  // at this size.
  EXPECT_FLOAT_EQ(de_cero.pan.x, 462 - (462 - 400) / 1.1920929e-7f);
}

TEST(AnclaNormalizada, Tabla) {
  struct Caso {
    float rx, ry, rw, rh, px, py, ex, ey;
  } casos[] = {
      {10, 20, 100, 50, 35, 45, 0.25f, 0.5f},
      {10, 20, 100, 50, -500, 900, 0, 1},  // outside: clamped to the edge
      {10, 20, 0, 50, 35, 20, 0.5f, 0},    // zero width
      {10, 20, 100, 1e-8f, 35, 20, 0.25f, 0.5f},
      {10, 20, -100, 50, -40, 45, 0.5f, 0.5f},  // negative width: (−40 − 10) / −100
      {10, 20, 100, 50, NAN, 45, 0, 0.5f},
  };
  // In the last row the NaN quotient clamps to 0, not to the 0.5 that a degenerate size gives.
  for (const auto& c : casos) {
    const auto [h, v] = ancla_normalizada(c.rx, c.ry, c.rw, c.rh, c.px, c.py);
    EXPECT_FLOAT_EQ(h, c.ex) << c.px;
    EXPECT_FLOAT_EQ(v, c.ey) << c.py;
  }
}

TEST(Metricas, AlturaDeNodoYEscala) {
  EXPECT_EQ(kMetricasNavegador.node_height(0, 0), 46);
  EXPECT_EQ(kMetricasNavegador.node_height(2, 5), 22 + 5 * 18 + 6);
  const auto s = metricas_escaladas(kMetricasNavegador, 2);
  EXPECT_EQ(s.node_width, 336);
  // 2 × (22 + 18) + 6, where scaling the finished height would give 92.
  EXPECT_EQ(s.node_height(0, 0), 86);  // the + 6 is not scaled
  EXPECT_EQ(s.corner_radius, 8);
  // Zoom 0 is floored at the epsilon, so the width is tiny but still positive.
  EXPECT_GT(metricas_escaladas(kMetricasNavegador, 0).node_width, 0);
}

TEST(Paleta, Defecto) {
  const auto p = NodegraphPalette::default_palette();
  EXPECT_EQ(p.background, Color::from_rgba8(14, 16, 22));
  EXPECT_EQ(p.title, Color::from_rgba8(214, 222, 232));
  EXPECT_EQ(p.drop_hover, Color::from_rgba8(58, 78, 128));
  EXPECT_EQ(p.muted, Color::from_rgba8(46, 54, 70));
  // Channels are fractions of 255, hence the float comparison.
  EXPECT_FLOAT_EQ(p.wire.b, 220.0f / 255.0f);
  EXPECT_EQ(p.wire.a, 1);
}

}  // namespace
}  // namespace widgets::nodegraph
