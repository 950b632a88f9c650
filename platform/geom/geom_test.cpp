#include "platform/geom/geom.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace platform::geom {
namespace {

void expect_near(Point a, Point b, double eps = 1e-9) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}

TEST(Affine, ComposeInvertRotate) {
  const Affine m = Affine::translate(10, 0) * Affine::scale(2);
  EXPECT_EQ((m * Point{1, 1}), (Point{12, 2}));  // scale first, then translate
  expect_near(m.inverse() * Point{12, 2}, {1, 1});
  EXPECT_EQ(m.determinant(), 4);
  expect_near(Affine::rotate(std::numbers::pi / 2) * Point{1, 0}, {0, 1});  // +x toward +y
  const Affine r = Affine::rotate(0.3) * Affine::translate(5, -2) * Affine::scale(3, 0.5);
  const Affine id = r * r.inverse();
  EXPECT_NEAR(id.a, 1, 1e-12);
  EXPECT_NEAR(id.b, 0, 1e-12);
  EXPECT_NEAR(id.e, 0, 1e-12);
  EXPECT_FALSE(Affine::scale(0).inverse().is_finite());
}

TEST(Rect, UnionIntersectContains) {
  const Rect a{0, 0, 10, 10}, b{5, 5, 20, 8};
  EXPECT_EQ(a.union_with(b), (Rect{0, 0, 20, 10}));
  EXPECT_EQ(a.intersect(b), (Rect{5, 5, 10, 8}));
  EXPECT_TRUE(a.intersect(Rect{20, 20, 30, 30}).is_empty());
  EXPECT_TRUE(a.contains({0, 0}));
  EXPECT_FALSE(a.contains({10, 5}));
}

TEST(RoundedRect, RadiiScaleDownTogether) {
  const RoundedRect rr{Rect{0, 0, 100, 20}, RoundedRectRadii{30, 10, -5, 0}};
  const auto k = rr.clamped_radii();
  EXPECT_DOUBLE_EQ(k.top_left, 20 * 30.0 / 30);  // 30 + 0 on the left edge of height 20
  EXPECT_DOUBLE_EQ(k.top_right, 10 * 20.0 / 30);
  EXPECT_EQ(k.bottom_right, 0);
  const BezPath p = to_path(RoundedRect::from_rect(Rect{0, 0, 40, 20}, 4));
  EXPECT_EQ(p.bounding_box(), (Rect{0, 0, 40, 20}));
}

TEST(Shapes, BoundingBoxes) {
  struct Case {
    const char* name;
    Shape shape;
    Rect box;
  };
  const Case cases[] = {
      {"circle", Circle{{5, 5}, 2}, {3, 3, 7, 7}},
      {"ellipse turned a quarter", Ellipse{{0, 0}, {4, 1}, std::numbers::pi / 2}, {-1, -4, 1, 4}},
      {"line", Line{{3, 9}, {1, 2}}, {1, 2, 3, 9}},
      {"rect", Rect{2, 3, 4, 5}, {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    const Rect a = bounding_box(c.shape), b = to_path(c.shape).bounding_box();
    for (const Rect& r : {a, b}) {
      EXPECT_NEAR(r.x0, c.box.x0, 1e-9) << c.name;
      EXPECT_NEAR(r.y0, c.box.y0, 1e-9) << c.name;
      EXPECT_NEAR(r.x1, c.box.x1, 1e-9) << c.name;
      EXPECT_NEAR(r.y1, c.box.y1, 1e-9) << c.name;
    }
  }
  // Curve bounds come from extrema, not from the control points.
  BezPath p;
  p.move_to({0, 0});
  p.curve_to({0, 10}, {10, 10}, {10, 0});
  EXPECT_NEAR(p.bounding_box().y1, 7.5, 1e-12);
}

TEST(BezPath, PointByPointAndImplicitStarts) {
  BezPath p;
  p.line_to({1, 1});  // no move: starts at the origin
  p.close_path();
  p.line_to({2, 2});  // after a close: from the subpath's start
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p.elements()[0].verb, PathVerb::MoveTo);
  EXPECT_EQ(p.elements()[3].verb, PathVerb::MoveTo);
  EXPECT_EQ(p.elements()[3].p[0], (Point{0, 0}));
  p.close_path();
  p.close_path();  // nothing to close
  EXPECT_EQ(p.size(), 6u);
}

TEST(BezPath, SvgCommands) {
  struct Case {
    const char* data;
    const char* expect;
  };
  const Case cases[] = {
      {"M10 20 L30 40", "M10,20 L30,40"},
      {"m10 20 l5 5 h10 v-3 H0 V0 z", "M10,20 L15,25 L25,25 L25,22 L0,22 L0,0 Z"},
      {"M0,0 10,0 10,10", "M0,0 L10,0 L10,10"},  // implicit linetos after a moveto
      {"M1-2.5.5.5", "M1,-2.5 L0.5,0.5"},        // numbers glued by signs and dots
      {"M0 0C1 2 3 4 5 6S9 10 11 12", "M0,0 C1,2 3,4 5,6 C7,8 9,10 11,12"},
      {"M0 0Q2 2 4 0T8 0", "M0,0 Q2,2 4,0 Q6,-2 8,0"},
      {"M0 0 c1 1 2 2 3 3 s1 1 2 2", "M0,0 C1,1 2,2 3,3 C4,4 4,4 5,5"},
      {"M0 0 q1 1 2 0 t2 0", "M0,0 Q1,1 2,0 Q3,-1 4,0"},
      {"M0 0 1e1 0", "M0,0 L10,0"},
      {"M0 0 L5 5 Z l1 0", "M0,0 L5,5 Z M0,0 L1,0"},
      {"M5 5 A0 3 0 0 1 10 10", "M5,5 L10,10"},  // zero radius: a line
      {"  ", ""},
  };
  for (const auto& c : cases) {
    const auto p = BezPath::from_svg(c.data);
    ASSERT_TRUE(p) << c.data << ": " << p.error().text();
    EXPECT_EQ(p->to_svg(), c.expect) << c.data;
  }
}

TEST(BezPath, SvgArcs) {
  // Half circle of radius 10 from (0,0) to (20,0): sweep 1 goes through y = -10 (upward,
  // since y grows down and sweep 1 is the positive-angle direction).
  for (const char* d : {"M0 0 A10 10 0 0 1 20 0", "M0,0a10,10,0,0,1,20,0", "M0 0a10 10 0 0120 0"}) {
    const auto p = BezPath::from_svg(d);
    ASSERT_TRUE(p) << d;
    const Rect b = p->bounding_box();
    EXPECT_NEAR(b.y0, -10, 0.05) << d;
    EXPECT_NEAR(b.y1, 0, 1e-9) << d;
    EXPECT_EQ(p->elements().back().p[2], (Point{20, 0}));
  }
  // Radii too small are scaled up: the arc still reaches the end point, as a half circle.
  const auto small = BezPath::from_svg("M0 0 A1 1 0 0 0 20 0");
  ASSERT_TRUE(small);
  EXPECT_NEAR(small->bounding_box().y1, 10, 0.05);
  // The large-arc flag picks the long way round a circle of radius 10 through two points.
  const auto large = BezPath::from_svg("M0 0 A10 10 0 1 1 10 10");
  ASSERT_TRUE(large);
  const Rect lb = large->bounding_box();
  EXPECT_NEAR(lb.width(), 20, 0.05);
  EXPECT_NEAR(lb.height(), 20, 0.05);
  // Points of the cubic pieces lie on the circle (centre (10, 0)).
  const auto half = BezPath::from_svg("M0 0 A10 10 0 0 1 20 0");
  ASSERT_TRUE(half);
  for (const auto& el : half->elements()) {
    if (el.verb == PathVerb::CurveTo) {
      EXPECT_NEAR(el.p[2].distance({10, 0}), 10, 1e-9);
    }
  }
}

TEST(BezPath, SvgErrors) {
  struct Case {
    const char* data;
    SvgError::Kind kind;
    size_t offset;
  };
  const Case cases[] = {
      {"L10 10", SvgError::Kind::MissingMoveTo, 0},
      {"M10", SvgError::Kind::UnexpectedEnd, 3},
      {"M10 10 X", SvgError::Kind::UnknownCommand, 7},
      {"M10 10 L1 ,", SvgError::Kind::UnexpectedEnd, 11},
      {"M0 0 A1 1 0 2 0 5 5", SvgError::Kind::BadNumber, 12},
      {"M0 0 L.", SvgError::Kind::BadNumber, 6},
  };
  for (const auto& c : cases) {
    const auto p = BezPath::from_svg(c.data);
    ASSERT_FALSE(p) << c.data;
    EXPECT_EQ(p.error().kind, c.kind) << c.data;
    EXPECT_EQ(p.error().offset, c.offset) << c.data;
  }
  EXPECT_EQ(BezPath::from_svg("M1").error().text(), "svg path: unexpected end of data at byte 2");
}

TEST(BezPath, FlattenStaysWithinTolerance) {
  const BezPath circle = to_path(Circle{{0, 0}, 100});
  for (double tol : {1.0, 0.25, 0.01}) {
    size_t lines = 0;
    Point prev{};
    circle.flatten(tol, [&](const PathEl& el) {
      if (el.verb == PathVerb::LineTo) {
        ++lines;
        // The chord midpoint lies within the tolerance of the circle.
        const Point mid = prev.lerp(el.p[0], 0.5);
        EXPECT_LE(100 - mid.distance({0, 0}), tol + 0.03) << tol;  // + the cubic's own error
      }
      if (el.verb != PathVerb::ClosePath) prev = el.p[0];
    });
    EXPECT_GT(lines, 4u);
  }
}

}  // namespace
}  // namespace platform::geom
