// 2D geometry: points, vectors, affine transforms, the basic shapes and Bézier paths.
//
// Everything is in f64 and y grows downward, as on screen. An `Affine` is the 2x3 matrix
// (a, b, c, d, e, f) mapping (x, y) to (a·x + c·y + e, b·x + d·y + f); `M * T` applies T
// first. Shapes turn into a `BezPath` (`to_path`) when a consumer needs outlines; a path is
// built point by point or parsed from SVG path data, and flattens into line segments within
// a given tolerance.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::geom {

struct Vec2 {
  double x = 0, y = 0;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  [[nodiscard]] constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
  [[nodiscard]] constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
  [[nodiscard]] double length() const { return std::hypot(x, y); }
};

struct Point {
  double x = 0, y = 0;
  friend constexpr Point operator+(Point p, Vec2 v) { return {p.x + v.x, p.y + v.y}; }
  friend constexpr Point operator-(Point p, Vec2 v) { return {p.x - v.x, p.y - v.y}; }
  friend constexpr Vec2 operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Point, Point) = default;
  [[nodiscard]] constexpr Vec2 to_vec2() const { return {x, y}; }
  // The point a fraction t of the way from this point to `o`.
  [[nodiscard]] constexpr Point lerp(Point o, double t) const {
    return {x + (o.x - x) * t, y + (o.y - y) * t};
  }
  [[nodiscard]] double distance(Point o) const { return std::hypot(o.x - x, o.y - y); }
};

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  [[nodiscard]] static constexpr Affine identity() { return {}; }
  [[nodiscard]] static constexpr Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  [[nodiscard]] static constexpr Affine translate(Vec2 v) { return translate(v.x, v.y); }
  [[nodiscard]] static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  [[nodiscard]] static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by `radians`; positive turns +x toward +y (clockwise on screen).
  [[nodiscard]] static Affine rotate(double radians);
  [[nodiscard]] static constexpr Affine skew(double kx, double ky) { return {1, ky, kx, 1, 0, 0}; }

  friend constexpr Affine operator*(const Affine& m, const Affine& t) {
    return {m.a * t.a + m.c * t.b, m.b * t.a + m.d * t.b,       m.a * t.c + m.c * t.d,
            m.b * t.c + m.d * t.d, m.a * t.e + m.c * t.f + m.e, m.b * t.e + m.d * t.f + m.f};
  }
  friend constexpr Point operator*(const Affine& m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }
  friend constexpr bool operator==(const Affine&, const Affine&) = default;

  // The linear part applied to a vector (no translation).
  [[nodiscard]] constexpr Vec2 apply_vec(Vec2 v) const {
    return {a * v.x + c * v.y, b * v.x + d * v.y};
  }
  [[nodiscard]] constexpr double determinant() const { return a * d - b * c; }
  // The inverse. A singular matrix (determinant 0) gives non-finite coefficients; check
  // `determinant()` first where that matters.
  [[nodiscard]] constexpr Affine inverse() const {
    const double inv = 1.0 / determinant();
    return {d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
  }
  [[nodiscard]] constexpr Vec2 translation() const { return {e, f}; }
  // This transform followed by a translation / a scale about the origin.
  [[nodiscard]] constexpr Affine then_translate(Vec2 v) const { return translate(v) * *this; }
  [[nodiscard]] constexpr Affine pre_translate(Vec2 v) const { return *this * translate(v); }
  [[nodiscard]] constexpr Affine then_scale(double s) const { return scale(s) * *this; }
  [[nodiscard]] bool is_finite() const;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  [[nodiscard]] static constexpr Rect from_origin_size(Point o, double w, double h) {
    return {o.x, o.y, o.x + w, o.y + h};
  }
  [[nodiscard]] static constexpr Rect from_points(Point p, Point q) {
    return {p.x < q.x ? p.x : q.x, p.y < q.y ? p.y : q.y, p.x < q.x ? q.x : p.x,
            p.y < q.y ? q.y : p.y};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
  [[nodiscard]] constexpr double width() const { return x1 - x0; }
  [[nodiscard]] constexpr double height() const { return y1 - y0; }
  [[nodiscard]] constexpr Point origin() const { return {x0, y0}; }
  [[nodiscard]] constexpr Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  [[nodiscard]] constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  // Half-open: the left and top edges are inside, the right and bottom ones are not.
  [[nodiscard]] constexpr bool contains(Point p) const {
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
  }
  // Smallest rectangle holding both.
  [[nodiscard]] Rect union_with(const Rect& o) const;
  // Overlap of both; an empty overlap has zero width or height (never negative).
  [[nodiscard]] Rect intersect(const Rect& o) const;
  // Grown by `d` on every side (shrunk when negative).
  [[nodiscard]] constexpr Rect inflate(double dx, double dy) const {
    return {x0 - dx, y0 - dy, x1 + dx, y1 + dy};
  }
  // Corners sorted so that x0 <= x1 and y0 <= y1.
  [[nodiscard]] constexpr Rect abs() const { return from_points({x0, y0}, {x1, y1}); }
};

// Corner radii in clockwise order from the top left.
struct RoundedRectRadii {
  double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  [[nodiscard]] static constexpr RoundedRectRadii uniform(double r) { return {r, r, r, r}; }
  friend constexpr bool operator==(const RoundedRectRadii&, const RoundedRectRadii&) = default;
};

// A rectangle with four elliptic-free (circular) corner radii. Radii that do not fit are
// scaled down together, as CSS does (`clamped_radii`); negative radii count as 0.
struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;
  [[nodiscard]] static constexpr RoundedRect from_rect(Rect r, double radius) {
    return {r, RoundedRectRadii::uniform(radius)};
  }
  friend constexpr bool operator==(const RoundedRect&, const RoundedRect&) = default;
  [[nodiscard]] RoundedRectRadii clamped_radii() const;
};

struct Circle {
  Point center;
  double radius = 0;
  friend constexpr bool operator==(const Circle&, const Circle&) = default;
};

// An ellipse with radii along its own axes, turned by `rotation` radians.
struct Ellipse {
  Point center;
  Vec2 radii;
  double rotation = 0;
  friend constexpr bool operator==(const Ellipse&, const Ellipse&) = default;
};

struct Line {
  Point p0, p1;
  friend constexpr bool operator==(const Line&, const Line&) = default;
};

enum class PathVerb : uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

// One path element; `p` holds 1 (move, line), 2 (quad) or 3 (cubic) points, the last
// being the end point. ClosePath uses none.
struct PathEl {
  PathVerb verb = PathVerb::MoveTo;
  Point p[3] = {};
  [[nodiscard]] int point_count() const;
  friend bool operator==(const PathEl& x, const PathEl& y);
};

// Why SVG path data did not parse: the byte offset where parsing stopped and the cause.
struct SvgError {
  enum class Kind : uint8_t {
    UnexpectedEnd,   // data ended inside a command
    UnknownCommand,  // a letter that is no path command
    BadNumber,       // a number or arc flag was expected and not found
    MissingMoveTo,   // the data does not begin with M or m
  };
  Kind kind = Kind::UnexpectedEnd;
  size_t offset = 0;
  // "svg path: <cause> at byte <offset>".
  [[nodiscard]] std::string text() const;
};

class BezPath {
 public:
  BezPath() = default;

  // Building. A segment without a preceding move starts at (0, 0) as if moved there;
  // `close_path` on an empty subpath does nothing.
  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point c, Point p);
  void curve_to(Point c1, Point c2, Point p);
  void close_path();
  void clear() { els_.clear(); }
  void reserve(size_t n) { els_.reserve(n); }
  // Appends all elements of another path.
  void extend(const BezPath& o);

  [[nodiscard]] const std::vector<PathEl>& elements() const { return els_; }
  [[nodiscard]] bool empty() const { return els_.empty(); }
  [[nodiscard]] size_t size() const { return els_.size(); }
  friend bool operator==(const BezPath&, const BezPath&) = default;

  // Every point mapped through the transform (curves stay curves: affine maps are exact).
  void apply_affine(const Affine& m);
  [[nodiscard]] BezPath transformed(const Affine& m) const;

  // Exact bounds of the curves (extrema solved, not the control polygon); an empty path
  // gives the zero rectangle.
  [[nodiscard]] Rect bounding_box() const;

  // Flattens into polylines whose distance from the curve is at most `tolerance` (> 0;
  // anything else is taken as 0.25). The callback receives MoveTo, LineTo and ClosePath
  // elements only.
  void flatten(double tolerance, const std::function<void(const PathEl&)>& out) const;

  // Parses SVG path data: every command of SVG 1.1 (M L H V C S Q T A Z, upper case
  // absolute, lower case relative), implicit repeats, numbers glued by signs or dots
  // ("M1-2.5.5"), compact arc flags ("a1 1 0 00 1 1"). Arcs become cubic Béziers; a
  // zero radius turns the arc into a line. Empty or white-space-only data gives an empty
  // path. Fails on anything else with the offset where parsing stopped.
  [[nodiscard]] static std::expected<BezPath, SvgError> from_svg(std::string_view data);
  // Absolute SVG path data of the path (M L Q C Z), numbers in shortest round-trip form.
  [[nodiscard]] std::string to_svg() const;

 private:
  std::vector<PathEl> els_;
};

// An SVG elliptical arc from `from` to `to` (radii, x-axis rotation in radians, flags)
// appended to `path` as cubics, as SVG's implementation notes define it (radii scaled up
// when too small; zero radius or equal end points give a line or nothing).
void append_svg_arc(BezPath& path, Point from, Vec2 radii, double x_rotation, bool large_arc,
                    bool sweep, Point to);

using Shape = std::variant<Rect, RoundedRect, Circle, Ellipse, Line, BezPath>;

// The outline of a shape as a path, curves as cubics (circles and ellipses in four quarter
// arcs). Rectangles start at the top-left corner and run clockwise; `Line` gives an open
// two-point path.
[[nodiscard]] BezPath to_path(const Shape& s);
// Bounds of the shape (for a rotated ellipse, its tight axis-aligned box).
[[nodiscard]] Rect bounding_box(const Shape& s);

}  // namespace platform::geom
