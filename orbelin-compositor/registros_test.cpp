/*
 * Checks the size, hero and ripple animations at chosen instants counted from t0, so no test waits
 * for real time. A registry carries its state from one call to the next, so the order of calls
 * inside a test matters: the first call records a starting state, a later one sees a change and
 * starts the tween, and the following ones sample it until it ends. The ripple test also
 * rasterises its scene on the CPU to check the clipping pixel by pixel.
 */
#include "orbelin-compositor/registros.hpp"

#include <gtest/gtest.h>

#include "orbelin-compositor/testing/vistas.hpp"
#include "platform/vector/raster_cpu.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using std::chrono::milliseconds;

TEST(Registros, EaseOutCubic) {
  // At 0.25 the curve gives 1 − 0.75³ = 0.578125; the inputs −1 and 2 check the clamp at both
  // ends.
  struct Caso {
    float x, y;
  } casos[] = {{0, 0}, {0.5f, 0.875f}, {1, 1}, {-1, 0}, {2, 1}, {0.25f, 0.578125f}};
  for (auto c : casos) EXPECT_FLOAT_EQ(ease_out_cubic(c.x), c.y) << c.x;
}

// Successive views share key 1, so the registry takes them for one view seen in successive frames.
V animada(float w, float h, int ms = 100) {
  V v = caja(w, h);
  v.raro().size_anim = SizeAnimSpec{1, nullptr, milliseconds(ms)};
  return v;
}

TEST(Registros, SizeMovesTowardTheRequestedSizeAndRetargets) {
  SizeAnimRegistry r;
  V a = animada(100, 50);
  EXPECT_FALSE(reconcile_size_anim(a.nodo(), r, t0)) << "a new view shows its size at once";
  V b = animada(200, 50);
  // The tween starts at this very call, so its first frame still shows the old width of 100.
  EXPECT_TRUE(reconcile_size_anim(b.nodo(), r, t0 + milliseconds(10)));
  EXPECT_EQ(b.style.size.width.value, 100);
  V c = animada(200, 50);
  // 50 of the 100 ms have passed since the start at 10 ms: 100 + 0.5 · 100 = 150.
  reconcile_size_anim(c.nodo(), r, t0 + milliseconds(60));
  EXPECT_FLOAT_EQ(c.style.size.width.value, 150);
  EXPECT_TRUE(r.is_animating(1, t0 + milliseconds(60)));
  V d = animada(100, 50);  // back, from what is on screen
  reconcile_size_anim(d.nodo(), r, t0 + milliseconds(60));
  EXPECT_FLOAT_EQ(d.style.size.width.value, 150);
  V e = animada(100, 50);
  // 100 ms after the retarget at 60 ms the tween is over, and the width is exactly the requested
  // one.
  EXPECT_FALSE(reconcile_size_anim(e.nodo(), r, t0 + milliseconds(160)));
  EXPECT_EQ(e.style.size.width.value, 100);

  // A percentage size does not take part, so its key is not seen and is dropped.
  V p = animada(100, 50);
  p.style.size.width = pct(50);
  V raiz = V().children(lista(std::move(p)));
  EXPECT_FALSE(reconcile_size_anim(raiz.nodo(), r, t0 + milliseconds(200)));
  EXPECT_EQ(r.entries().size(), 0u);
  EXPECT_EQ(raiz.nodo().children[0].style.size.width, pct(50));
}

TEST(Registros, BackTransformOfAScaleTwoAndAShift) {
  const Rect actual{225, 0, 100, 50}, viejo{0, 0, 200, 100};
  // The scale is 200 / 100 = 2, and the shift takes the centre (275, 25) to the old centre (100,
  // 50), hence (−175, 25).
  const Affine b = back_transform(actual, viejo);
  EXPECT_EQ(b, (Affine{2, 0, 0, 2, -175, 25}));
  // About the current centre, the current rectangle lands on the old one.
  const platform::geom::Point c{275, 25};
  const Affine alrededor = Affine::translate(c.x, c.y) * b * Affine::translate(-c.x, -c.y);
  const auto p0 = alrededor * platform::geom::Point{225, 0};
  const auto p1 = alrededor * platform::geom::Point{325, 50};
  EXPECT_DOUBLE_EQ(p0.x, 0);
  EXPECT_DOUBLE_EQ(p0.y, 0);
  EXPECT_DOUBLE_EQ(p1.x, 200);
  EXPECT_DOUBLE_EQ(p1.y, 100);
}

TEST(Registros, AHeroMovesFromItsOldPlace) {
  HeroRegistry r;
  std::vector<MountedNode> nodes(1);
  nodes[0].subtree_end = 1;
  nodes[0].layout_node = LayoutId{5};
  nodes[0].raro_mut().hero = HeroSpec{9, nullptr, milliseconds(100)};
  ComputedLayout l;
  l.insert(5, Rect{0, 0, 200, 100});
  EXPECT_FALSE(r.reconcile(nodes, l, t0));
  EXPECT_FALSE(nodes[0].raro().transform);
  l.insert(5, Rect{225, 0, 100, 50});
  EXPECT_TRUE(r.reconcile(nodes, l, t0 + milliseconds(10)));
  EXPECT_EQ(*nodes[0].raro().transform, (Affine{2, 0, 0, 2, -175, 25}));
  // A further move does not restart the running tween.
  l.insert(5, Rect{230, 0, 100, 50});
  EXPECT_TRUE(r.reconcile(nodes, l, t0 + milliseconds(60)));
  const Affine m = *nodes[0].raro().transform;
  EXPECT_DOUBLE_EQ(m.a, 1.5);
  // The centre of the new rectangle is at x = 280 and the old one at 100, so the full shift is
  // −180.
  EXPECT_DOUBLE_EQ(m.e, -90);  // half of the back-transform from (230, 0)
  // The nodes are reused from the previous frame, so this also checks that the transform left
  // there is removed.
  EXPECT_FALSE(r.reconcile(nodes, l, t0 + milliseconds(110)));
  EXPECT_FALSE(nodes[0].raro().transform);
  EXPECT_EQ(r.tweens().size(), 0u);
}

TEST(Registros, ARippleGrowsInItsOwnClipLayer) {
  Splash s;
  s.duration = milliseconds(100);
  s.colour = Color{1, 1, 1, 1};
  s.origin_x = 0;
  s.origin_y = 20;
  const Rect r{10, 10, 50, 40};
  const Onda fin = *s.onda(r, t0 + milliseconds(99));
  // The full radius reaches the farthest corner from the origin: √(50² + 20²) ≈ 53.85. Dividing by
  // the eased progress recovers it.
  EXPECT_NEAR(fin.radius / ease_out_cubic(0.99f), 53.85, 0.005);
  EXPECT_FALSE(s.onda(r, t0)) << "radius 0";
  EXPECT_FALSE(s.onda(Rect{10, 10, 0, 40}, t0 + milliseconds(50)));

  RippleRegistry reg;
  std::vector<MountedNode> nodes(1);
  nodes[0].subtree_end = 1;
  nodes[0].layout_node = LayoutId{3};
  nodes[0].corner_radius = 10;
  nodes[0].raro_mut().ripple = RippleSpec{Color{1, 1, 1, 1}, 4, milliseconds(100)};
  ComputedLayout l;
  l.insert(3, r);
  reg.trigger(4, 0, 20, Color{1, 1, 1, 1}, milliseconds(100), t0);
  platform::vector::Scene scene;
  EXPECT_TRUE(reg.paint(scene, nodes, l, t0 + milliseconds(50)));
  EXPECT_EQ(scene.open_layers(), 0u);
  platform::vector::RasterCpu cpu;
  ASSERT_TRUE(cpu.render(scene, 80, 60, Color{0, 0, 0, 1}));
  EXPECT_NEAR(cpu.pixel(35, 30)[0], 128, 2) << "inside: half alpha at half time";
  // This pixel lies about 5 from the ripple's centre at (10, 30), well inside the circle, so only
  // the clip keeps it black.
  EXPECT_EQ(cpu.pixel(5, 30)[0], 0) << "left of the node: clipped";
  EXPECT_EQ(cpu.pixel(11, 11)[0], 0) << "outside the rounded corner";
  EXPECT_FALSE(reg.paint(scene, nodes, l, t0 + milliseconds(100)));
  EXPECT_TRUE(reg.splashes().empty());
}

}  // namespace
}  // namespace orbelin::compositor
