/*
 * Drives the animation registry through hand-picked instants and compares the values it writes
 * with exact fractions of a run. Frames are rebuilt before a new target or time is tried, because
 * reconcile overwrites the nodes with tweened values. Exit tests supply their own snapshot between
 * two reconcile calls, the step a renderer would perform, and then look at the resulting ghosts.
 */
#include "orbelin-compositor/anim.hpp"

#include <gtest/gtest.h>

#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using std::chrono::milliseconds;
using testing::t0;

AnimSpec spec(uint64_t key, int ms = 200) {
  AnimSpec s;
  s.key = key;
  s.duration = milliseconds(ms);
  return s;
}

// A lone leaf at index 0, so its subtree ends at 1.
MountedNode nodo(const AnimSpec& s, float opacity = 1) {
  MountedNode n;
  n.subtree_end = 1;
  n.opacity = opacity;
  n.raro_mut().anim = s;
  return n;
}

std::vector<MountedNode> uno(const AnimSpec& s, float opacity = 1) {
  std::vector<MountedNode> v;
  v.push_back(nodo(s, opacity));
  return v;
}

// An empty layer is enough to make the encoding non-empty, which lets tests tell whether a ghost
// was drawn.
platform::vector::Scene algo() {
  platform::vector::Scene s;
  s.push_layer(platform::vector::BlendMode{}, 1, Affine::identity(),
               platform::geom::Rect{0, 0, 10, 10});
  s.pop_layer();
  return s;
}

TEST(Anim, ARetargetHalfWayStartsFromTheValueOnScreen) {
  AnimRegistry r;
  auto f = uno(spec(1), 1);
  EXPECT_FALSE(r.reconcile(f, t0)) << "no enter: settled at once";
  f = uno(spec(1), 0.5f);
  // The run starts when the change is seen, at 10 ms, so this frame still shows the old value.
  EXPECT_TRUE(r.reconcile(f, t0 + milliseconds(10)));
  EXPECT_FLOAT_EQ(*f[0].opacity, 1.0f);
  f = uno(spec(1), 0.5f);
  r.reconcile(f, t0 + milliseconds(110));
  // 100 of 200 ms have passed: 1 + (0.5 - 1) * 0.5 = 0.75.
  EXPECT_FLOAT_EQ(*f[0].opacity, 0.75f);
  // Half-way, a new target: the tween continues from 0.75.
  f = uno(spec(1), 0.8f);
  r.reconcile(f, t0 + milliseconds(110));
  EXPECT_FLOAT_EQ(*f[0].opacity, 0.75f);
  f = uno(spec(1), 0.8f);
  r.reconcile(f, t0 + milliseconds(210));
  // Again 100 of 200 ms, now from 0.75 to 0.8: 0.75 + 0.05 * 0.5 = 0.775.
  EXPECT_NEAR(*f[0].opacity, 0.775f, 1e-6);
  f = uno(spec(1), 0.8f);
  // The second run began at 110 ms and ended at 310 ms.
  EXPECT_FALSE(r.reconcile(f, t0 + milliseconds(400)));
  EXPECT_FLOAT_EQ(*f[0].opacity, 0.8f);
}

TEST(Anim, EnterFadesInWithTheNodesOwnTransform) {
  AnimRegistry r;
  AnimSpec s = spec(1);
  s.enter = true;
  auto f = uno(s, 1);
  f[0].raro_mut().transform = Affine::translate(5, 0);
  EXPECT_TRUE(r.reconcile(f, t0));
  EXPECT_FLOAT_EQ(*f[0].opacity, 0);
  // With no enter transform in the spec, the node's own one serves as both ends and does not move.
  EXPECT_EQ(f[0].raro().transform->e, 5);
  auto g = uno(s, 1);
  g[0].raro_mut().transform = Affine::translate(5, 0);
  r.reconcile(g, t0 + milliseconds(50));
  // 50 of 200 ms gives a quarter of the way from 0 to 1.
  EXPECT_FLOAT_EQ(*g[0].opacity, 0.25f);

  // Zero duration: target values at once, never animating.
  AnimRegistry z;
  AnimSpec c = spec(2, 0);
  c.enter = true;
  auto h = uno(c, 0.6f);
  EXPECT_FALSE(z.reconcile(h, t0));
  EXPECT_FLOAT_EQ(*h[0].opacity, 0.6f);
}

TEST(Anim, AnExitGhostScalesAboutTheLastCentreAndFades) {
  AnimRegistry r;
  AnimSpec s = spec(1);
  s.exit_snapshot = true;
  s.exit_transform = Affine::scale(0.5);
  auto f = uno(s);
  r.reconcile(f, t0);
  // Nothing is stored for the key yet, so a snapshot is due at once.
  auto due = r.live_exit_nodes(f, t0);
  ASSERT_EQ(due.size(), 1u);
  r.store_live_exit_en(1, algo(), {100, 50}, s, t0);
  EXPECT_TRUE(r.live_exit_nodes(f, t0 + milliseconds(119)).empty()) << "not retaken within 120 ms";
  EXPECT_EQ(r.live_exit_nodes(f, t0 + milliseconds(120)).size(), 1u);

  std::vector<MountedNode> vacio;
  // The empty frame turns the snapshot into a ghost whose 200 ms run from 20 ms, which puts its
  // middle at 120 ms.
  EXPECT_TRUE(r.reconcile(vacio, t0 + milliseconds(20)));
  ASSERT_NE(r.ghosts().find(1), nullptr);
  // Points into the registry, so it must not be used after the reconcile below removes the ghost.
  const Ghost& g = *r.ghosts().find(1);
  const Instante mitad = t0 + milliseconds(120);
  const Affine xf = *g.xf(mitad);
  // Half-way from 1 to 0.5. The pivot (100, 50) must map to itself at any scale.
  EXPECT_DOUBLE_EQ(xf.a, 0.75);
  const auto centro = xf * platform::geom::Point{100, 50};
  EXPECT_NEAR(centro.x, 100, 1e-9);
  EXPECT_NEAR(centro.y, 50, 1e-9);
  EXPECT_NEAR(g.alpha(mitad), 0.5f, 1e-6);
  platform::vector::Scene escena;
  EXPECT_TRUE(r.replay_ghosts(escena, mitad, 800, 600));
  EXPECT_FALSE(escena.encoding().empty());
  // 20 + 200 = 220 ms, and the end is inclusive.
  EXPECT_FALSE(r.reconcile(vacio, t0 + milliseconds(220))) << "dropped when its time is up";
  EXPECT_EQ(r.ghosts().size(), 0u);
}

TEST(Anim, HoldKeepsTheGhostOpaqueUntilTheEnd) {
  Ghost g;
  g.hold = true;
  g.duration = milliseconds(100);
  // No fade at all: one millisecond before the end the ghost is still fully opaque.
  EXPECT_EQ(g.alpha(t0 + milliseconds(99)), 1.0f);
  EXPECT_EQ(g.alpha(t0 + milliseconds(100)), 0.0f);
}

TEST(Anim, AReturningExitNodeDropsItsGhost) {
  AnimRegistry r;
  AnimSpec s = spec(1);
  s.exit_snapshot = true;
  s.crossfade = true;  // ignored next to exit_snapshot: the token is not followed
  auto f = uno(s);
  r.reconcile(f, t0);
  r.store_live_exit_en(1, algo(), {0, 0}, s, t0);
  std::vector<MountedNode> vacio;
  r.reconcile(vacio, t0 + milliseconds(10));
  EXPECT_EQ(r.ghosts().size(), 1u);
  s.token = 9;
  auto g = uno(s);
  // The ghost would have run until 210 ms, so at 50 ms it can only be gone because its node
  // returned.
  r.reconcile(g, t0 + milliseconds(50));
  EXPECT_EQ(r.ghosts().size(), 0u);
}

TEST(Anim, ACrossfadeTokenChangeFadesTheOldContentBeneath) {
  AnimRegistry r;
  AnimSpec s = spec(1);
  s.crossfade = true;
  s.underlay = true;
  s.fade_on_reentry = true;
  s.token = 1;
  auto f = uno(s);
  r.reconcile(f, t0);
  r.store_live_exit_en(1, algo(), {0, 0}, s, t0);
  s.token = 2;
  auto g = uno(s);
  // The snapshot is 300 ms old, longer than the 200 ms run, yet its ghost is fresh because it
  // starts at the token change.
  EXPECT_TRUE(r.reconcile(g, t0 + milliseconds(300)));
  EXPECT_FLOAT_EQ(*g[0].opacity, 0) << "the new content fades in from 0";
  ASSERT_EQ(r.ghosts().size(), 1u);
  // Its scene was moved into the ghost, so a new snapshot is needed before the next exchange.
  EXPECT_EQ(r.live_exits().size(), 0u);
  // 50 ms into the ghost's 200 its alpha is 0.75, so it is still visible enough to be placed
  // beneath the node.
  r.prepare_underlays(g, t0 + milliseconds(350));
  EXPECT_NE(g[0].underlay_scene, nullptr);
  ASSERT_EQ(r.underlay_keys().size(), 1u);
  platform::vector::Scene encima;
  r.replay_ghosts(encima, t0 + milliseconds(350), 100, 100);
  EXPECT_TRUE(encima.encoding().empty()) << "an underlay ghost is not drawn again above";
}

}  // namespace
}  // namespace orbelin::compositor
