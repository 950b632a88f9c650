// Shapes to paths, bounding boxes and flattening.
#include "platform/geom/geom.hpp"

#include "base/saturate.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numbers>

namespace platform::geom {

// Turns about the origin; ellipse_path places it between a scale and a translation to turn a shape
// about its own centre.
Affine Affine::rotate(double radians) {
  const double s = std::sin(radians), c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

bool Affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f);
}

// Expects both rectangles ordered (x0 <= x1, y0 <= y1). An empty one still counts: {0,0,0,0} with
// {5,5,10,10} gives {0,0,10,10}.
Rect Rect::union_with(const Rect& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// Rectangles that do not meet give a zero size, not an inverted rectangle: {0,0,10,10} with
// {20,0,30,10} has nx0 = 20, and x1 = max(20, 10) = 20.
Rect Rect::intersect(const Rect& o) const {
  const double nx0 = std::max(x0, o.x0), ny0 = std::max(y0, o.y0);
  return {nx0, ny0, std::max(nx0, std::min(x1, o.x1)), std::max(ny0, std::min(y1, o.y1))};
}

// Shrinks the radii until the two on each side fit its length. A 100 by 40 rectangle with radii of
// 30 needs 60 on its short sides, so f = 40/60 and all four become 20. rrect_path relies on this
// to keep its edges from running backwards.
RoundedRectRadii RoundedRect::clamped_radii() const {
  const Rect r = rect.abs();
  // Negative, infinite and NaN radii count as square corners.
  auto pos = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  RoundedRectRadii k{pos(radii.top_left), pos(radii.top_right), pos(radii.bottom_right),
                     pos(radii.bottom_left)};
  // CSS: one factor for all corners, from the tightest side.
  double f = 1;
  // The sum exceeds len, which is not negative, so the division never has a zero divisor. A side
  // of length zero gives f = 0.
  auto side = [&](double len, double r1, double r2) {
    if (r1 + r2 > len) f = std::min(f, len / (r1 + r2));
  };
  side(r.width(), k.top_left, k.top_right);
  side(r.width(), k.bottom_left, k.bottom_right);
  side(r.height(), k.top_left, k.bottom_left);
  side(r.height(), k.top_right, k.bottom_right);
  if (f < 1) {
    k.top_left *= f;
    k.top_right *= f;
    k.bottom_right *= f;
    k.bottom_left *= f;
  }
  return k;
}

// The number of leading entries of p that carry meaning for the verb. Comparison, transforming and
// to_svg loop up to it and leave the rest alone.
int PathEl::point_count() const {
  switch (verb) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo:
      return 1;
    case PathVerb::QuadTo:
      return 2;
    case PathVerb::CurveTo:
      return 3;
    case PathVerb::ClosePath:
      return 0;
  }
  return 0;
}

bool operator==(const PathEl& x, const PathEl& y) {
  if (x.verb != y.verb) return false;
  for (int i = 0; i < x.point_count(); ++i)
    if (!(x.p[i] == y.p[i])) return false;
  return true;
}

namespace {
// False for an empty path and right after a close: the two cases where a drawing method must first
// insert a move.
bool subpath_open(const std::vector<PathEl>& els) {
  return !els.empty() && els.back().verb != PathVerb::ClosePath;
}
// Where a segment without its own move starts: the start of the last subpath (after a
// close), else the origin.
Point implicit_start(const std::vector<PathEl>& els) {
  // After M 5,5 L 9,5 Z, a line_to starts its new subpath at 5,5, as SVG does.
  for (auto it = els.rbegin(); it != els.rend(); ++it)
    if (it->verb == PathVerb::MoveTo) return it->p[0];
  return {};
}
}  // namespace

void BezPath::move_to(Point p) { els_.push_back({PathVerb::MoveTo, {p}}); }
// Like quad_to and curve_to, inserts the missing move first, so a path built with these methods
// begins each subpath with a MoveTo.
void BezPath::line_to(Point p) {
  if (!subpath_open(els_)) move_to(implicit_start(els_));
  els_.push_back({PathVerb::LineTo, {p}});
}
void BezPath::quad_to(Point c, Point p) {
  if (!subpath_open(els_)) move_to(implicit_start(els_));
  els_.push_back({PathVerb::QuadTo, {c, p}});
}
void BezPath::curve_to(Point c1, Point c2, Point p) {
  if (!subpath_open(els_)) move_to(implicit_start(els_));
  els_.push_back({PathVerb::CurveTo, {c1, c2, p}});
}
// Closing an empty or already closed path does nothing.
void BezPath::close_path() {
  if (!subpath_open(els_)) return;
  els_.push_back({PathVerb::ClosePath, {}});
}
// Copies the elements as they are, inserting no move and not joining the two paths.
void BezPath::extend(const BezPath& o) { els_.insert(els_.end(), o.els_.begin(), o.els_.end()); }

// Moving the control points is exact for curves too: an affine map of a Bézier is the Bézier of
// the mapped points.
void BezPath::apply_affine(const Affine& m) {
  for (auto& el : els_)
    for (int i = 0; i < el.point_count(); ++i) el.p[i] = m * el.p[i];
}

BezPath BezPath::transformed(const Affine& m) const {
  BezPath r = *this;
  r.apply_affine(m);
  return r;
}

namespace {

// Roots in (0, 1) of the derivative of a 1D quadratic / cubic Bézier.
void quad_extrema(double p0, double p1, double p2, double* ts, int& n) {
  // Solves B'(t) = 0. For 0, 10, 0: den = -20 and t = -10 / -20 = 0.5. A zero den means a constant
  // derivative, so there is no turning point inside. The ends are left out because bounding_box
  // adds them itself.
  const double den = p0 - 2 * p1 + p2;
  if (den != 0) {
    const double t = (p0 - p1) / den;
    if (t > 0 && t < 1) ts[n++] = t;
  }
}
void cubic_extrema(double p0, double p1, double p2, double p3, double* ts, int& n) {
  // The derivative as a·t² + b·t + c. For 0, 10, 10, 0: a = 0, b = -60, c = 30, so the linear case
  // below gives t = 0.5.
  const double a = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
  const double b = 6 * (p0 - 2 * p1 + p2);
  const double c = 3 * (p1 - p0);
  auto add = [&](double t) {
    if (t > 0 && t < 1) ts[n++] = t;
  };
  // With a near zero the quadratic formula would divide by almost nothing, so the derivative is
  // solved as a line.
  if (std::abs(a) < 1e-12) {
    if (b != 0) add(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  // No real root: the coordinate runs one way along the whole curve. Otherwise at most two roots
  // are added per axis, which is why the callers' arrays hold four.
  if (disc < 0) return;
  const double s = std::sqrt(disc);
  add((-b + s) / (2 * a));
  add((-b - s) / (2 * a));
}

// At t = 1 the other weights are zero, so finite points give exactly p2, and flatten's last line
// ends on the curve's own end point.
Point eval_quad(Point p0, Point p1, Point p2, double t) {
  const double mt = 1 - t;
  return {mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x,
          mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y};
}
Point eval_cubic(Point p0, Point p1, Point p2, Point p3, double t) {
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

}  // namespace

// Bounds the curves themselves, not their control points: the quadratic (0,0), (5,10), (10,0)
// peaks at y = 5 for t = 0.5, so the box is {0,0,10,5}. An empty path gives a default Rect.
Rect BezPath::bounding_box() const {
  if (els_.empty()) return {};
  // Starts inverted, so the first point added sets all four sides. A NaN coordinate fails the
  // comparisons in add and leaves the bounds as they were.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  auto add = [&](Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  Point cur{}, start{};
  for (const auto& el : els_) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = start = el.p[0];
        add(cur);
        break;
      case PathVerb::LineTo:
        cur = el.p[0];
        add(cur);
        break;
      case PathVerb::QuadTo: {
        double ts[4];
        int n = 0;
        quad_extrema(cur.x, el.p[0].x, el.p[1].x, ts, n);
        quad_extrema(cur.y, el.p[0].y, el.p[1].y, ts, n);
        // Each t comes from one axis, but the whole point can be added: it lies on the curve, so
        // it cannot widen the box wrongly.
        for (int i = 0; i < n; ++i) add(eval_quad(cur, el.p[0], el.p[1], ts[i]));
        cur = el.p[1];
        add(cur);
        break;
      }
      case PathVerb::CurveTo: {
        double ts[4];
        int n = 0;
        cubic_extrema(cur.x, el.p[0].x, el.p[1].x, el.p[2].x, ts, n);
        cubic_extrema(cur.y, el.p[0].y, el.p[1].y, el.p[2].y, ts, n);
        for (int i = 0; i < n; ++i) add(eval_cubic(cur, el.p[0], el.p[1], el.p[2], ts[i]));
        cur = el.p[2];
        add(cur);
        break;
      }
      case PathVerb::ClosePath:
        // The closing line needs no points of its own: both its ends have been added.
        cur = start;
        break;
    }
  }
  return {x0, y0, x1, y1};
}

// Passes moves, lines and closes through unchanged and turns each curve into LineTo elements, in
// path order.
void BezPath::flatten(double tolerance, const std::function<void(const PathEl&)>& out) const {
  // Written as !(tolerance > 0) so that NaN also falls back to 0.25.
  if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = 0.25;
  Point cur{}, start{};
  auto line = [&](Point p) { out({PathVerb::LineTo, {p}}); };
  for (const auto& el : els_) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = start = el.p[0];
        out(el);
        break;
      case PathVerb::LineTo:
        cur = el.p[0];
        out(el);
        break;
      case PathVerb::QuadTo: {
        // Deviation of a quadratic is at most |p0 - 2p1 + p2| / 4 · (1/n²) per piece.
        const Vec2 dd = (cur - el.p[0]) + (el.p[1] - el.p[0]);
        // For (0,0), (5,10), (10,0), dd is (0,-20) and dev is 5. At tolerance 0.25, sqrt(20) =
        // 4.47 gives 5 pieces. The lower limit of 1 makes even a straight curve emit its end; the
        // upper one bounds the output at 1000 lines, past which the tolerance is no longer kept.
        const double dev = dd.length() * 0.25;
        const int n =
            std::clamp(base::saturar<int>(std::ceil(std::sqrt(dev / tolerance))), 1, 1000);
        for (int i = 1; i <= n; ++i) line(eval_quad(cur, el.p[0], el.p[1], double(i) / n));
        cur = el.p[1];
        break;
      }
      case PathVerb::CurveTo: {
        // Bound on the second derivative: 6 · max |second differences|; n² ≥ M / (8 tol).
        const Vec2 d1 = (cur - el.p[0]) + (el.p[1] - el.p[0]);
        const Vec2 d2 = (el.p[0] - el.p[1]) + (el.p[2] - el.p[1]);
        // A largest second difference of 20 gives m = 120; at tolerance 0.25, sqrt(120 / 2) =
        // 7.75, so 8 pieces.
        const double m = 6 * std::max(d1.length(), d2.length());
        const int n =
            std::clamp(base::saturar<int>(std::ceil(std::sqrt(m / (8 * tolerance)))), 1, 1000);
        for (int i = 1; i <= n; ++i)
          line(eval_cubic(cur, el.p[0], el.p[1], el.p[2], double(i) / n));
        cur = el.p[2];
        break;
      }
      case PathVerb::ClosePath:
        out(el);
        cur = start;
        break;
    }
  }
}

namespace {

// to_chars with no precision writes the shortest text that reads back as the same double, whatever
// the locale. That takes at most 24 characters, so buf is large enough. It adds no terminator,
// hence the append up to r.ptr.
void fmt_num(std::string& s, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

}  // namespace

std::string BezPath::to_svg() const {
  std::string s;
  for (const auto& el : els_) {
    if (!s.empty()) s += ' ';
    // Indexed by the verb's numeric value, so the letters must stay in PathVerb's order. They are
    // capitals because the coordinates are absolute.
    static constexpr char kLetters[] = {'M', 'L', 'Q', 'C', 'Z'};
    s += kLetters[static_cast<int>(el.verb)];
    for (int i = 0; i < el.point_count(); ++i) {
      if (i) s += ' ';
      fmt_num(s, el.p[i].x);
      s += ',';
      fmt_num(s, el.p[i].y);
    }
  }
  return s;
}

// Appends an SVG arc as cubics, converting its end points and flags to a centre and angles. The
// path must already stand at from, which is not added here. x_rotation is in radians, whereas SVG
// path data gives degrees.
void append_svg_arc(BezPath& path, Point from, Vec2 radii, double x_rotation, bool large_arc,
                    bool sweep, Point to) {
  // As in SVG, coinciding ends draw nothing and a zero radius draws a straight line. Returning
  // here also keeps the divisions by rx and ry below from meeting a zero radius.
  if (from == to) return;
  double rx = std::abs(radii.x), ry = std::abs(radii.y);
  if (rx == 0 || ry == 0) {
    path.line_to(to);
    return;
  }
  const double cphi = std::cos(x_rotation), sphi = std::sin(x_rotation);
  // Step 1: the midpoint in the ellipse's frame.
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1p = cphi * dx + sphi * dy, y1p = -sphi * dx + cphi * dy;
  // Radii too small for the end points are scaled up.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // From (0,0) to (10,0) with radii of 2, x1p = -5 and lambda = 25/4, so both radii grow by 2.5 to
  // 5: just enough to span the ends, with the centre midway.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  // Step 2: the centre.
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After scaling, num should be zero but rounding can leave it slightly negative; the max keeps
  // the root from becoming NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both ends; the sign picks the centre that matches the flags.
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cphi * cxp - sphi * cyp + (from.x + to.x) / 2;
  const double cy = sphi * cxp + cphi * cyp + (from.y + to.y) / 2;
  // Step 3: start angle and sweep.
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  // The start (u) and end (v) seen from the centre and divided by the radii, so both lie on the
  // unit circle and their angles are curve parameters.
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  constexpr double kTau = 2 * std::numbers::pi;
  // atan2 gives the short way round; a full turn is added or removed when its sign disagrees with
  // sweep. With sweep set, -π/2 becomes 3π/2, drawn in three pieces.
  if (!sweep && dtheta > 0) dtheta -= kTau;
  if (sweep && dtheta < 0) dtheta += kTau;
  // Cubic pieces of at most a quarter turn.
  const int n =
      std::max(1, base::saturar<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
  // The 1e-9 above keeps a quarter turn that rounding left slightly too long from being cut in
  // two. n is at least 1, so the division holds.
  const double step = dtheta / n;
  // Handle length as a multiple of the derivative; for a quarter turn it is about 0.5523, matching
  // kKappa. A negative step makes k negative, so the handles still point along the direction of
  // travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto pt = [&](double t) {
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    return Point{cphi * x - sphi * y + cx, sphi * x + cphi * y + cy};
  };
  auto deriv = [&](double t) {
    const double x = -rx * std::sin(t), y = ry * std::cos(t);
    return Vec2{cphi * x - sphi * y, sphi * x + cphi * y};
  };
  double t = theta1;
  Point p0 = from;
  for (int i = 0; i < n; ++i) {
    const double t2 = t + step;
    // The last piece ends on to itself, not on a computed point, so rounding leaves no gap before
    // the next segment.
    const Point p3 = i == n - 1 ? to : pt(t2);
    path.curve_to(p0 + deriv(t) * k, p3 - deriv(t2) * k, p3);
    p0 = p3;
    t = t2;
  }
}

namespace {

// Quarter-ellipse cubic constant.
constexpr double kKappa = 0.5522847498307936;

// Goes round from the top edge to the right, bottom and left ones, with a cubic at each corner
// that has a radius. With four rounded corners that is one move, four lines, four curves and a
// close: the 10 elements to_path reserves.
void rrect_path(BezPath& p, const RoundedRect& rr) {
  const Rect r = rr.rect.abs();
  const RoundedRectRadii k = rr.clamped_radii();
  // Handle distance measured from the corner, not from the arc's end: a radius of 10 puts it about
  // 4.48 from the corner.
  const double c = 1 - kKappa;
  p.move_to({r.x0 + k.top_left, r.y0});
  p.line_to({r.x1 - k.top_right, r.y0});
  if (k.top_right > 0)
    p.curve_to({r.x1 - k.top_right * c, r.y0}, {r.x1, r.y0 + k.top_right * c},
               {r.x1, r.y0 + k.top_right});
  p.line_to({r.x1, r.y1 - k.bottom_right});
  if (k.bottom_right > 0)
    p.curve_to({r.x1, r.y1 - k.bottom_right * c}, {r.x1 - k.bottom_right * c, r.y1},
               {r.x1 - k.bottom_right, r.y1});
  p.line_to({r.x0 + k.bottom_left, r.y1});
  if (k.bottom_left > 0)
    p.curve_to({r.x0 + k.bottom_left * c, r.y1}, {r.x0, r.y1 - k.bottom_left * c},
               {r.x0, r.y1 - k.bottom_left});
  p.line_to({r.x0, r.y0 + k.top_left});
  if (k.top_left > 0)
    p.curve_to({r.x0, r.y0 + k.top_left * c}, {r.x0 + k.top_left * c, r.y0},
               {r.x0 + k.top_left, r.y0});
  p.close_path();
}

// Draws the unit circle as four cubics and maps their points through m, which scales first, then
// rotates, then moves to the centre.
void ellipse_path(BezPath& p, Point c, double rx, double ry, double rot) {
  const Affine m = Affine::translate(c.x, c.y) * Affine::rotate(rot) * Affine::scale(rx, ry);
  const double k = kKappa;
  p.move_to(m * Point{1, 0});
  p.curve_to(m * Point{1, k}, m * Point{k, 1}, m * Point{0, 1});
  p.curve_to(m * Point{-k, 1}, m * Point{-1, k}, m * Point{-1, 0});
  p.curve_to(m * Point{-1, -k}, m * Point{-k, -1}, m * Point{0, -1});
  p.curve_to(m * Point{k, -1}, m * Point{1, -k}, m * Point{1, 0});
  p.close_path();
}

}  // namespace

BezPath to_path(const Shape& s) {
  BezPath p;
  p.reserve(10);  // a rounded rectangle's elements: one allocation per shape
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Rect>) {
          // The corners are used as given, without abs(), so an inverted rectangle keeps its own
          // drawing direction.
          p.move_to({v.x0, v.y0});
          p.line_to({v.x1, v.y0});
          p.line_to({v.x1, v.y1});
          p.line_to({v.x0, v.y1});
          p.close_path();
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          rrect_path(p, v);
        } else if constexpr (std::is_same_v<T, Circle>) {
          ellipse_path(p, v.center, v.radius, v.radius, 0);
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          ellipse_path(p, v.center, v.radii.x, v.radii.y, v.rotation);
        } else if constexpr (std::is_same_v<T, Line>) {
          p.move_to(v.p0);
          p.line_to(v.p1);
        } else {
          // What remains is a path already, and it is copied.
          p = v;
        }
      },
      s);
  return p;
}

// Works from each shape's own numbers without building a path, so circles and ellipses get their
// true extent and not that of the cubics approximating them. Inverted rectangles are put in order
// first.
Rect bounding_box(const Shape& s) {
  return std::visit(
      [&](const auto& v) -> Rect {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Rect>) {
          return v.abs();
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          return v.rect.abs();
        } else if constexpr (std::is_same_v<T, Circle>) {
          const double r = std::abs(v.radius);
          return {v.center.x - r, v.center.y - r, v.center.x + r, v.center.y + r};
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          const double c = std::cos(v.rotation), sn = std::sin(v.rotation);
          // Along x the ellipse is rx·cos(rot)·cos t - ry·sin(rot)·sin t, whose peak is the hypot
          // of the two factors. Radii 30 and 10 turned by 90° give hx = 10 and hy = 30. The hypot
          // also drops the sign of a negative radius.
          const double hx = std::hypot(v.radii.x * c, v.radii.y * sn);
          const double hy = std::hypot(v.radii.x * sn, v.radii.y * c);
          return {v.center.x - hx, v.center.y - hy, v.center.x + hx, v.center.y + hy};
        } else if constexpr (std::is_same_v<T, Line>) {
          return Rect::from_points(v.p0, v.p1);
        } else {
          return v.bounding_box();
        }
      },
      s);
}

}  // namespace platform::geom
