// The CPU rasteriser: decodes the scene and replays it on a cairo image surface.
//
// Layers map onto cairo groups: a plain clip (or a normal, opaque layer) is only a saved
// clip; anything else draws into a group that is composited back with the layer's operator
// and alpha inside the clip. Blending works on the sRGB-encoded values, as the colours are
// given. Mix modes other than normal composite with source-over (cairo offers no other
// pairing).
//
// Sections (each opens with a "// --- name ---" line):
//   blurred rounded rectangle ... the Gaussian coverage profile and its mask
//   state ....................... font keys, layers, cairo operators (fonts and the glyph
//                                 cache are in glyphs.cpp)
//   colour interpolation ........ sRGB, Oklab, gradient ramps and extend modes
//   replay ...................... RasterCpu::Impl: sources, strokes, fills, blurs, glyphs,
//                                 layers
//   public entry points ......... render, pixel access, PNG output
#include "platform/vector/raster_cpu.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <xxhash.h>

#include "platform/vector/decode.hpp"
#include "platform/vector/detail/glyphs.hpp"

namespace platform::vector {

// --- blurred rounded rectangle -----------------------------------------------------------

namespace {

// erf to about 1e-4, several times cheaper than std::erf.
inline float fast_erf(float x) {
  constexpr float k2SqrtPi = 1.1283791671f;
  const float y = x * k2SqrtPi;
  const float yy = y * y;
  const float z = y + (0.24295f + (0.03395f + 0.0104f * yy) * yy) * (y * yy);
  return z / std::sqrt(1.0f + z * z);
}

// Coverage of a rounded rectangle convolved with a Gaussian: an erf profile across the
// edges, with corners following a superellipse whose exponent widens with the blur. The
// shape constants follow the usual closed-form approximation for drop shadows.
struct BlurProfile {
  double cx, cy, hw, hh, r1, exponent, inv_exponent, sd_inv, min_edge, scale;
  bool sharp;
  Rect rect;
  double radius;

  BlurProfile(const Rect& r, double radius_in, double std_dev) : rect(r.abs()) {
    const double w = rect.width(), h = rect.height();
    cx = (rect.x0 + rect.x1) * 0.5;
    cy = (rect.y0 + rect.y1) * 0.5;
    min_edge = std::min(w, h);
    radius = std::clamp(radius_in, 0.0, 0.5 * min_edge);
    sharp = !(std_dev > 0);
    const double sd = sharp ? 1.0 : std_dev;
    const double rmax = 0.5 * min_edge;
    const double r0 = std::min(std::hypot(radius, sd * 1.15), rmax);
    r1 = std::min(std::hypot(radius, sd * 2.0), rmax);
    exponent = r0 > 0 ? 2.0 * r1 / r0 : 2.0;
    inv_exponent = 1.0 / exponent;
    sd_inv = 1.0 / sd;
    // Pull in the long side so that thin shapes are not too eccentric.
    const double delta =
        1.25 * sd *
        (std::exp(-std::pow(0.5 * sd_inv * w, 2)) - std::exp(-std::pow(0.5 * sd_inv * h, 2)));
    const double ww = w + std::min(delta, 0.0), hh2 = h - std::max(delta, 0.0);
    hw = ww * 0.5;
    hh = hh2 * 0.5;
    scale = 0.5 *
            std::erf(sd_inv * 0.5 * (std::max(ww, hh2) - 0.5 * radius) * std::numbers::sqrt2 * 0.5);
  }

  [[nodiscard]] float at(Point p) const {
    if (min_edge <= 0) return 0;
    if (sharp) {
      // Exact hard-edged rounded rectangle (no anti-aliasing here; cairo path otherwise).
      const double x = std::abs(p.x - cx) - (rect.width() * 0.5 - radius);
      const double y = std::abs(p.y - cy) - (rect.height() * 0.5 - radius);
      const double d =
          std::hypot(std::max(x, 0.0), std::max(y, 0.0)) + std::min(std::max(x, y), 0.0) - radius;
      return d <= 0 ? 1.0f : 0.0f;
    }
    return from_offsets(static_cast<float>(std::abs(p.x - cx) - (hw - r1)),
                        static_cast<float>(std::abs(p.y - cy) - (hh - r1)));
  }

  // Signed offsets of a point past the inner corner box, per axis.
  [[nodiscard]] float offset_x(double x) const {
    return static_cast<float>(std::abs(x - cx) - (hw - r1));
  }
  [[nodiscard]] float offset_y(double y) const {
    return static_cast<float>(std::abs(y - cy) - (hh - r1));
  }

  // Coverage at distance d from the superellipse outline (negative inside).
  [[nodiscard]] float of_distance(float d) const {
    // erf(x / √2): the Gaussian CDF shape.
    const float k = float(sd_inv * std::numbers::sqrt2 * 0.5);
    const float a = float(scale) * (fast_erf(k * (float(min_edge) + d)) - fast_erf(k * d));
    return std::clamp(a, 0.0f, 1.0f);
  }

  // Coverage in a corner zone (both offsets > 0), given the offsets raised to `exponent`.
  [[nodiscard]] float corner(float xe, float ye) const {
    return of_distance(std::pow(xe + ye, float(inv_exponent)) - float(r1));
  }

  [[nodiscard]] float from_offsets(float x0, float y0) const {
    const float x1 = std::max(x0, 0.0f), y1 = std::max(y0, 0.0f);
    float d_pos;
    if (x1 == 0) d_pos = y1;
    else if (y1 == 0) d_pos = x1;
    else
      d_pos = std::pow(std::pow(x1, float(exponent)) + std::pow(y1, float(exponent)),
                       float(inv_exponent));
    return of_distance(d_pos + std::min(std::max(x0, y0), 0.0f) - float(r1));
  }
};

}  // namespace

float blurred_rrect_coverage(const Rect& rect, double radius, double std_dev, Point p) {
  return BlurProfile(rect, radius, std_dev).at(p);
}

namespace detail {

// The per-column and per-row values of an axis-aligned mask, kept by the rasteriser from
// one shadow to the next.
struct BlurScratch {
  std::vector<float> ox, oy, ex;
  std::vector<uint8_t> cx, cy;
};

void blurred_rrect_mask(const Rect& rect, double radius, double std_dev, const Affine& inv, int x0,
                        int y0, int w, int h, uint8_t* out, int stride, BlurScratch& scratch) {
  const BlurProfile prof(rect, radius, std_dev);
  if (inv.b == 0 && inv.c == 0 && !prof.sharp && prof.min_edge > 0) {
    // Axis-aligned: outside the corner zones the coverage is min(f(x offset), f(y offset)),
    // so only corner pixels need the superellipse distance.
    auto& [ox, oy, ex, cx, cy] = scratch;
    ox.resize(size_t(w));
    ex.resize(size_t(w));
    cx.resize(size_t(w));
    oy.resize(size_t(h));
    cy.resize(size_t(h));
    auto q = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
    for (int x = 0; x < w; ++x) {
      ox[x] = prof.offset_x(inv.a * (x0 + x + 0.5) + inv.e);
      ex[x] = ox[x] > 0 ? std::pow(ox[x], float(prof.exponent)) : 0.0f;
      cx[x] = q(prof.of_distance(ox[x] - float(prof.r1)));
    }
    for (int y = 0; y < h; ++y) {
      oy[y] = prof.offset_y(inv.d * (y0 + y + 0.5) + inv.f);
      cy[y] = q(prof.of_distance(oy[y] - float(prof.r1)));
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out + size_t(y) * stride;
      if (oy[y] <= 0) {
        for (int x = 0; x < w; ++x) row[x] = std::min(cx[x], cy[y]);
        continue;
      }
      const float ey = std::pow(oy[y], float(prof.exponent));
      for (int x = 0; x < w; ++x)
        row[x] = ox[x] > 0 ? q(prof.corner(ex[x], ey)) : std::min(cx[x], cy[y]);
    }
    return;
  }
  const geom::Vec2 dx{inv.a, inv.b};
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out + size_t(y) * stride;
    Point p = inv * Point{x0 + 0.5, y0 + y + 0.5};
    for (int x = 0; x < w; ++x) {
      row[x] = static_cast<uint8_t>(prof.at(p) * 255.0f + 0.5f);
      p = p + dx;
    }
  }
}

}  // namespace detail

void blurred_rrect_mask(const Rect& rect, double radius, double std_dev, const Affine& inv, int x0,
                        int y0, int w, int h, uint8_t* out, int stride) {
  detail::BlurScratch scratch;
  detail::blurred_rrect_mask(rect, radius, std_dev, inv, x0, y0, w, h, out, stride, scratch);
}

// --- state -------------------------------------------------------------------------------

// Named, not anonymous: RasterCpu::Impl holds them, which GCC flags in a unity file
// (-Wsubobject-linkage).
namespace detail {

struct FontKey {
  uint64_t id;
  uint32_t index;
  uint64_t coords;
  bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
  size_t operator()(const FontKey& k) const {
    return k.id ^ (uint64_t(k.index) << 48) ^ (k.coords * 31);
  }
};

struct Layer {
  bool group = false;
  Command::LayerKind kind = Command::LayerKind::Clip;
  BlendMode blend;
  float alpha = 1;
};

}  // namespace detail

namespace {

cairo_operator_t compose_op(Compose c) {
  switch (c) {
    case Compose::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case Compose::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case Compose::Dest:
      return CAIRO_OPERATOR_DEST;
    case Compose::SrcOver:
      return CAIRO_OPERATOR_OVER;
    case Compose::DestOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case Compose::SrcIn:
      return CAIRO_OPERATOR_IN;
    case Compose::DestIn:
      return CAIRO_OPERATOR_DEST_IN;
    case Compose::SrcOut:
      return CAIRO_OPERATOR_OUT;
    case Compose::DestOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case Compose::SrcAtop:
      return CAIRO_OPERATOR_ATOP;
    case Compose::DestAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case Compose::Xor:
      return CAIRO_OPERATOR_XOR;
    case Compose::Plus:
    case Compose::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_operator_t mix_op(Mix m) {
  switch (m) {
    case Mix::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case Mix::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case Mix::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case Mix::ColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case Mix::ColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case Mix::HardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case Mix::SoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case Mix::Difference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case Mix::Exclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    case Mix::Hue:
      return CAIRO_OPERATOR_HSL_HUE;
    case Mix::Saturation:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case Mix::Color:
      return CAIRO_OPERATOR_HSL_COLOR;
    case Mix::Luminosity:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

cairo_matrix_t to_cairo(const Affine& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.a, a.b, a.c, a.d, a.e, a.f);
  return m;
}

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad:
      return CAIRO_EXTEND_PAD;
    case Extend::Repeat:
      return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect:
      return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

// --- colour interpolation ----------------------------------------------------------------

double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double to_srgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

struct Lab {
  double l, a, b;
};
Lab to_oklab(const Color& c) {
  const double r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
Color from_oklab(Lab k, float alpha) {
  const double l = std::pow(k.l + 0.3963377774 * k.a + 0.2158037573 * k.b, 3);
  const double m = std::pow(k.l - 0.1055613458 * k.a - 0.0638541728 * k.b, 3);
  const double s = std::pow(k.l - 0.0894841775 * k.a - 1.2914855480 * k.b, 3);
  return {static_cast<float>(to_srgb(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
          static_cast<float>(to_srgb(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
          static_cast<float>(to_srgb(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)),
          alpha};
}

// Colour a fraction t between two stops in the gradient's space (premultiplication is
// left to cairo, which interpolates premultiplied).
Color mix_in(const Color& x, const Color& y, double t, ColorSpace cs, HueDirection hd) {
  const float a = static_cast<float>(x.a + (y.a - x.a) * t);
  switch (cs) {
    case ColorSpace::Srgb:
      return {static_cast<float>(x.r + (y.r - x.r) * t), static_cast<float>(x.g + (y.g - x.g) * t),
              static_cast<float>(x.b + (y.b - x.b) * t), a};
    case ColorSpace::LinearSrgb: {
      auto f = [&](float p, float q) {
        return static_cast<float>(to_srgb(to_linear(p) + (to_linear(q) - to_linear(p)) * t));
      };
      return {f(x.r, y.r), f(x.g, y.g), f(x.b, y.b), a};
    }
    case ColorSpace::Oklab: {
      const Lab p = to_oklab(x), q = to_oklab(y);
      return from_oklab({p.l + (q.l - p.l) * t, p.a + (q.a - p.a) * t, p.b + (q.b - p.b) * t}, a);
    }
    case ColorSpace::Oklch: {
      const Lab p = to_oklab(x), q = to_oklab(y);
      const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
      double h1 = std::atan2(p.b, p.a), h2 = std::atan2(q.b, q.a);
      constexpr double kTau = 2 * std::numbers::pi;
      double dh = h2 - h1;
      switch (hd) {
        case HueDirection::Shorter:
          if (dh > std::numbers::pi) dh -= kTau;
          else if (dh < -std::numbers::pi) dh += kTau;
          break;
        case HueDirection::Longer:
          if (dh > 0 && dh < std::numbers::pi) dh -= kTau;
          else if (dh <= 0 && dh > -std::numbers::pi) dh += kTau;
          break;
        case HueDirection::Increasing:
          if (dh < 0) dh += kTau;
          break;
        case HueDirection::Decreasing:
          if (dh > 0) dh -= kTau;
          break;
      }
      const double h = h1 + dh * t, c = c1 + (c2 - c1) * t;
      return from_oklab({p.l + (q.l - p.l) * t, c * std::cos(h), c * std::sin(h)}, a);
    }
  }
  return x;
}

// The stops a pattern gets: the gradient's own in sRGB, else each segment subdivided
// (into `out`, whose storage is kept from one gradient to the next).
const std::vector<ColorStop>& ramp_stops(const Gradient& g, std::vector<ColorStop>& out) {
  if (g.interpolation == ColorSpace::Srgb || g.stops.size() < 2) return g.stops;
  out.clear();
  constexpr int kSub = 16;
  for (size_t i = 0; i + 1 < g.stops.size(); ++i) {
    const auto& s0 = g.stops[i];
    const auto& s1 = g.stops[i + 1];
    for (int k = 0; k < kSub; ++k) {
      const double t = double(k) / kSub;
      out.push_back({static_cast<float>(s0.offset + (s1.offset - s0.offset) * t),
                     mix_in(s0.color, s1.color, t, g.interpolation, g.hue_direction)});
    }
  }
  out.push_back(g.stops.back());
  return out;
}

// 256-entry premultiplied ARGB ramp (for sweeps).
std::array<uint32_t, 256> ramp_table(const Gradient& g) {
  std::array<uint32_t, 256> t{};
  const auto& st = g.stops;
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    Color c{0, 0, 0, 0};
    if (!st.empty()) {
      if (x <= st.front().offset) c = st.front().color;
      else if (x >= st.back().offset) c = st.back().color;
      else
        for (size_t k = 0; k + 1 < st.size(); ++k)
          if (x >= st[k].offset && x <= st[k + 1].offset) {
            const double span = st[k + 1].offset - st[k].offset;
            c = mix_in(st[k].color, st[k + 1].color, span > 0 ? (x - st[k].offset) / span : 0,
                       g.interpolation, g.hue_direction);
            break;
          }
    }
    auto q = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    const double a = std::clamp<double>(c.a, 0, 1);
    t[i] = q(a) << 24 | q(c.r * a) << 16 | q(c.g * a) << 8 | q(c.b * a);
  }
  return t;
}

double extend_t(double t, Extend e) {
  switch (e) {
    case Extend::Pad:
      return std::clamp(t, 0.0, 1.0);
    case Extend::Repeat:
      return t - std::floor(t);
    case Extend::Reflect: {
      const double m = std::fmod(std::abs(t), 2.0);
      return m > 1 ? 2 - m : m;
    }
  }
  return t;
}

}  // namespace

// --- replay ------------------------------------------------------------------------------

struct RasterCpu::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  FT_Library ft = nullptr;
  std::unordered_map<detail::FontKey, detail::LoadedFont, detail::FontKeyHash>
      fonts;  // nodes stay put: the cache keys on them
  detail::GlyphCache glyph_cache;
  GlyphDrawing glyph_drawing = GlyphDrawing::Cached;
  struct ColorGlyph {
    uint32_t id;
    Affine m;
  };
  struct RunGlyph {
    const detail::GlyphImage* img;
    int x, y;  // device pixel of the image's top-left corner
  };
  std::vector<ColorGlyph> color_glyphs;  // scratch of one run
  std::vector<RunGlyph> run_glyphs;      // scratch of one run
  std::vector<uint8_t> run_mask;         // scratch of one run
  std::vector<uint8_t> run_row;          // one row of a run's summed coverage
  bool direct_glyphs = true;             // solid runs composited straight onto the target
  struct CachedImage {
    uint32_t width, height;
    ImageFormat format;
    ImageAlphaType alpha_type;
    cairo_surface_t* surface;
    uint64_t last_used;
  };
  uint64_t frame = 0;  // renders so far; conversions unused for a while are dropped
  std::unordered_map<uint64_t, CachedImage> images;
  std::vector<detail::Layer> layers;
  const Encoding* enc = nullptr;
  // Kept from frame to frame, so that drawing a scene like the last one allocates nothing:
  // the decoded commands, which layers are groups, the layers open while that is worked
  // out, a shadow's device path, a gradient's subdivided stops, and the rounded rectangles
  // of sharp shadows in drawing order (each rebuilt only when its shape changes).
  std::vector<Command> cmds;
  std::vector<bool> iso;
  std::vector<size_t> open_layers;
  geom::BezPath device_path;
  std::vector<ColorStop> ramp;
  struct SharpShadow {
    Rect rect;
    double radius = -1;
    Command fill;
  };
  std::vector<SharpShadow> sharp_shadows;
  size_t sharp_shadows_used = 0;
  detail::BlurScratch blur_scratch;
  // The clip's rectangles as the straight glyph composite reads them, taken once per clip:
  // the clip changes only where a layer begins or ends.
  cairo_rectangle_list_t* clip_rects = nullptr;
  bool clip_whole = false;

  ~Impl() {
    forget_clip();
    for (auto& [k, f] : fonts)
      if (f.face) FT_Done_Face(f.face);
    if (ft) FT_Done_FreeType(ft);
    for (auto& [k, c] : images) cairo_surface_destroy(c.surface);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  void append_path(const geom::BezPath& p) { detail::append_path(cr, p); }

  // The clip's rectangles when they are all whole pixels, else nullptr.
  const cairo_rectangle_list_t* whole_pixel_clip() {
    if (!clip_rects) {
      clip_rects = cairo_copy_clip_rectangle_list(cr);
      clip_whole = clip_rects->status == CAIRO_STATUS_SUCCESS;
      for (int i = 0; clip_whole && i < clip_rects->num_rectangles; ++i) {
        const auto& r = clip_rects->rectangles[i];
        clip_whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) &&
                     r.width == std::floor(r.width) && r.height == std::floor(r.height);
      }
    }
    return clip_whole ? clip_rects : nullptr;
  }
  void forget_clip() {
    if (clip_rects) cairo_rectangle_list_destroy(clip_rects);
    clip_rects = nullptr;
  }

  cairo_surface_t* image_surface(const ImageBrush& img) {
    auto it = images.find(img.data.id());
    if (it != images.end()) {
      const CachedImage& c = it->second;
      if (c.width == img.width && c.height == img.height && c.format == img.format &&
          c.alpha_type == img.alpha_type) {
        it->second.last_used = frame;
        return c.surface;
      }
      cairo_surface_destroy(c.surface);  // same identity, other shape: convert again
      images.erase(it);
    }
    const size_t need = size_t(img.width) * img.height * 4;
    if (img.width == 0 || img.height == 0 || img.data.bytes().size() < need || img.width > 32767 ||
        img.height > 32767)
      return nullptr;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* src = img.data.bytes().data();
    for (uint32_t y = 0; y < img.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
      for (uint32_t x = 0; x < img.width; ++x) {
        const uint8_t* p = src + (size_t(y) * img.width + x) * 4;
        uint32_t r = p[0], g = p[1], b = p[2];
        const uint32_t a = p[3];
        if (img.format == ImageFormat::Bgra8) std::swap(r, b);
        if (img.alpha_type == ImageAlphaType::Alpha) {
          r = (r * a + 127) / 255;
          g = (g * a + 127) / 255;
          b = (b * a + 127) / 255;
        } else {
          r = std::min(r, a);
          g = std::min(g, a);
          b = std::min(b, a);
        }
        row[x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    cairo_surface_mark_dirty(s);
    images.emplace(img.data.id(),
                   CachedImage{img.width, img.height, img.format, img.alpha_type, s, frame});
    return s;
  }

  // Sets the source for a brush on the path just built; returns an extra alpha the caller
  // must apply (images), or a negative value when nothing is to be drawn.
  double set_source(const Command& c, const Affine& shape_xf) {
    if (const auto* col = std::get_if<Color>(&c.brush)) {
      cairo_set_source_rgba(cr, col->r, col->g, col->b, std::clamp(col->a, 0.0f, 1.0f));
      return 1;
    }
    // Pattern space = brush space; pattern matrix maps user (shape) space to it.
    const Affine bx = c.brush_transform;
    if (std::abs(bx.determinant()) < 1e-18) return -1;
    cairo_matrix_t pm = to_cairo(bx.inverse());
    if (const auto* img = std::get_if<ImageBrush>(&c.brush)) {
      cairo_surface_t* s = image_surface(*img);
      if (!s) return -1;
      cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
      cairo_pattern_set_matrix(p, &pm);
      cairo_pattern_set_extend(p, to_cairo(img->x_extend));
      cairo_pattern_set_filter(p, img->quality == ImageQuality::Low      ? CAIRO_FILTER_NEAREST
                                  : img->quality == ImageQuality::Medium ? CAIRO_FILTER_BILINEAR
                                                                         : CAIRO_FILTER_GOOD);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return std::clamp<double>(c.brush_alpha, 0, 1);
    }
    const auto& g = std::get<Gradient>(c.brush);
    if (g.stops.empty()) return -1;
    if (const auto* sw = std::get_if<SweepGradient>(&g.kind))
      return sweep_source(g, *sw, shape_xf * bx);
    cairo_pattern_t* p;
    if (const auto* lin = std::get_if<LinearGradient>(&g.kind)) {
      p = cairo_pattern_create_linear(lin->start.x, lin->start.y, lin->end.x, lin->end.y);
    } else {
      const auto& rad = std::get<RadialGradient>(g.kind);
      p = cairo_pattern_create_radial(rad.start_center.x, rad.start_center.y, rad.start_radius,
                                      rad.end_center.x, rad.end_center.y, rad.end_radius);
    }
    for (const auto& s : ramp_stops(g, ramp))
      cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r, s.color.g, s.color.b,
                                        std::clamp(s.color.a, 0.0f, 1.0f));
    cairo_pattern_set_extend(p, to_cairo(g.extend));
    cairo_pattern_set_matrix(p, &pm);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return 1;
  }

  // Sweep gradients: a device-space image over the current path's extents.
  double sweep_source(const Gradient& g, const SweepGradient& sw, const Affine& brush_to_device) {
    if (std::abs(brush_to_device.determinant()) < 1e-18) return -1;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    double sx0, sy0, sx1, sy1;
    cairo_stroke_extents(cr, &sx0, &sy0, &sx1, &sy1);
    cairo_restore(cr);
    // Stroke extents use the current line width under the shape transform.
    x0 = std::min(x0, sx0);
    y0 = std::min(y0, sy0);
    x1 = std::max(x1, sx1);
    y1 = std::max(y1, sy1);
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    const int ix0 = std::clamp(int(std::floor(x0)), 0, w),
              iy0 = std::clamp(int(std::floor(y0)), 0, h);
    const int ix1 = std::clamp(int(std::ceil(x1)), 0, w),
              iy1 = std::clamp(int(std::ceil(y1)), 0, h);
    if (ix1 <= ix0 || iy1 <= iy0) return -1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ix1 - ix0, iy1 - iy0);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto table = ramp_table(g);
    const Affine inv = brush_to_device.inverse();
    constexpr double kTau = 2 * std::numbers::pi;
    const double span = sw.end_angle - sw.start_angle;
    for (int y = iy0; y < iy1; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y - iy0) * stride);
      for (int x = ix0; x < ix1; ++x) {
        const Point p = inv * Point{x + 0.5, y + 0.5};
        double a = std::atan2(p.y - sw.center.y, p.x - sw.center.x);
        if (a < 0) a += kTau;
        double t = span != 0 ? (a - sw.start_angle) / span : 0;
        t = extend_t(t, g.extend);
        row[x - ix0] = table[std::clamp(int(t * 255.0 + 0.5), 0, 255)];
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    // User space is the shape space: map it to device, then into the image.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t off;
    cairo_matrix_init_translate(&off, -ix0, -iy0);
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &ctm, &off);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(s);
    return 1;
  }

  void apply_stroke_style(const DrawStyle& st) {
    cairo_set_line_width(cr, st.stroke.width);
    cairo_set_line_join(cr, st.stroke.join == Join::Miter   ? CAIRO_LINE_JOIN_MITER
                            : st.stroke.join == Join::Round ? CAIRO_LINE_JOIN_ROUND
                                                            : CAIRO_LINE_JOIN_BEVEL);
    // cairo has one cap for both ends; differing caps are drawn by `append_caps`.
    cairo_set_line_cap(cr, st.stroke.start_cap == Cap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : st.stroke.start_cap == Cap::Round ? CAIRO_LINE_CAP_ROUND
                                                               : CAIRO_LINE_CAP_SQUARE);
    cairo_set_miter_limit(cr, std::max(1.0, st.stroke.miter_limit));
  }

  // Caps beyond the ends of each open subpath, for strokes whose two caps differ (cairo
  // strokes those with butt ends, and the caps are filled here).
  void append_caps(const geom::BezPath& path, const Stroke& st) {
    const double hw = st.width * 0.5;
    auto cap = [&](Point p, geom::Vec2 dir, Cap kind) {
      const double len = dir.length();
      if (kind == Cap::Butt || !(len > 0)) return;
      const geom::Vec2 u = dir * (1 / len), n{-u.y, u.x};
      if (kind == Cap::Square) {
        const Point a = p + n * hw, b = p + n * hw + u * hw, c = p - n * hw + u * hw,
                    d = p - n * hw;
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        cairo_line_to(cr, c.x, c.y);
        cairo_line_to(cr, d.x, d.y);
        cairo_close_path(cr);
        return;
      }
      const double ang = std::atan2(u.y, u.x);
      cairo_new_sub_path(cr);
      cairo_arc(cr, p.x, p.y, hw, ang - std::numbers::pi / 2, ang + std::numbers::pi / 2);
      cairo_close_path(cr);
    };
    const auto& els = path.elements();
    size_t i = 0;
    while (i < els.size()) {
      if (els[i].verb != geom::PathVerb::MoveTo) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < els.size() && els[j].verb != geom::PathVerb::MoveTo &&
             els[j].verb != geom::PathVerb::ClosePath)
        ++j;
      const bool closed = j < els.size() && els[j].verb == geom::PathVerb::ClosePath;
      if (!closed && j > i + 1) {
        const Point start = els[i].p[0];
        const auto& first = els[i + 1];
        const auto& last = els[j - 1];
        const int n = last.point_count();
        const Point end = last.p[n - 1];
        const Point before_end =
            n > 1 ? last.p[n - 2]
                  : (j - 1 > i ? els[j - 2].p[els[j - 2].point_count() - 1] : start);
        cap(start, start - first.p[0], st.start_cap);
        cap(end, end - before_end, st.end_cap);
      }
      i = j;
    }
  }

  // Paints the current path with the current source: fill or stroke, with an extra alpha.
  void paint_path(const DrawStyle& st, double alpha, const geom::BezPath* caps_of = nullptr) {
    const bool own_caps = st.is_stroke && caps_of && st.stroke.start_cap != st.stroke.end_cap;
    if (own_caps) {
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      if (alpha >= 1) {
        cairo_stroke(cr);
        append_caps(*caps_of, st.stroke);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        return;
      }
      cairo_save(cr);
      cairo_pattern_t* src = cairo_pattern_reference(cairo_get_source(cr));
      cairo_push_group(cr);
      cairo_set_source(cr, src);
      cairo_stroke(cr);
      append_caps(*caps_of, st.stroke);
      cairo_fill(cr);
      cairo_pop_group_to_source(cr);
      cairo_pattern_destroy(src);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
      return;
    }
    if (alpha >= 1) {
      if (st.is_stroke) {
        cairo_stroke(cr);
      } else {
        cairo_set_fill_rule(cr, st.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                  : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
      }
      return;
    }
    cairo_save(cr);
    if (st.is_stroke) {
      cairo_pattern_t* src = cairo_pattern_reference(cairo_get_source(cr));
      cairo_push_group(cr);
      cairo_set_source(cr, src);
      cairo_stroke(cr);
      cairo_pop_group_to_source(cr);
      cairo_pattern_destroy(src);
      cairo_paint_with_alpha(cr, alpha);
    } else {
      cairo_set_fill_rule(cr, st.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                : CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
  }

  void draw_fill(const Command& c) {
    cairo_set_matrix(cr, ptr(to_cairo(c.transform)));
    cairo_new_path(cr);
    append_path(c.path);
    if (c.style.is_stroke) apply_stroke_style(c.style);
    const double alpha = set_source(c, c.transform);
    if (alpha < 0) {
      cairo_new_path(cr);
    } else {
      paint_path(c.style, alpha, &c.path);
    }
    cairo_identity_matrix(cr);
  }

  static const cairo_matrix_t* ptr(const cairo_matrix_t& m) { return &m; }

  void draw_blur(const Command& c) {
    if (!(c.color.a > 0)) return;
    const Affine& xf = c.transform;
    if (std::abs(xf.determinant()) < 1e-18) return;
    // Device bounds of the (inflated) rectangle path.
    device_path = c.path;
    device_path.apply_affine(xf);
    const geom::Rect b = device_path.bounding_box();
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    const int ix0 = std::clamp(int(std::floor(b.x0)), 0, w),
              iy0 = std::clamp(int(std::floor(b.y0)), 0, h);
    const int ix1 = std::clamp(int(std::ceil(b.x1)), 0, w),
              iy1 = std::clamp(int(std::ceil(b.y1)), 0, h);
    if (ix1 <= ix0 || iy1 <= iy0) return;
    if (!(c.std_dev > 0)) {  // sharp: let cairo anti-alias the rounded rectangle
      if (sharp_shadows_used == sharp_shadows.size()) sharp_shadows.emplace_back();
      SharpShadow& sh = sharp_shadows[sharp_shadows_used++];
      if (sh.rect != c.rect || sh.radius != c.radius) {
        sh.rect = c.rect;
        sh.radius = c.radius;
        sh.fill.path = geom::to_path(geom::RoundedRect::from_rect(c.rect, c.radius));
      }
      sh.fill.transform = c.transform;
      sh.fill.style = c.style;
      sh.fill.brush = c.color;
      draw_fill(sh.fill);
      return;
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, ix1 - ix0, iy1 - iy0);
    cairo_surface_flush(mask);
    detail::blurred_rrect_mask(c.rect, c.radius, c.std_dev, xf.inverse(), ix0, iy0, ix1 - ix0,
                               iy1 - iy0, cairo_image_surface_get_data(mask),
                               cairo_image_surface_get_stride(mask), blur_scratch);
    cairo_surface_mark_dirty(mask);
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, c.color.r, c.color.g, c.color.b, std::clamp(c.color.a, 0.0f, 1.0f));
    cairo_mask_surface(cr, mask, ix0, iy0);
    cairo_surface_destroy(mask);
  }

  detail::LoadedFont* font(const GlyphRun& run) {
    const auto coords = std::span(enc->resources.normalized_coords)
                            .subspan(run.coords_begin, run.coords_end - run.coords_begin);
    const detail::FontKey key{run.font.data.id(), run.font.index,
                              coords.empty() ? 0 : XXH3_64bits(coords.data(), coords.size_bytes())};
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.face ? &it->second : nullptr;
    detail::LoadedFont lf;
    lf.blob = run.font.data;
    if (!ft && FT_Init_FreeType(&ft) != 0) ft = nullptr;
    const auto bytes = lf.blob.bytes();
    if (ft && !bytes.empty() &&
        FT_New_Memory_Face(ft, bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(run.font.index), &lf.face) == 0) {
      lf.upem = lf.face->units_per_EM > 0 ? lf.face->units_per_EM : 1000;
      if (!coords.empty() && FT_HAS_MULTIPLE_MASTERS(lf.face)) {
        std::vector<FT_Fixed> fx;
        for (int16_t v : coords) fx.push_back(FT_Fixed(v) << 2);  // F2Dot14 -> 16.16
        FT_Set_Var_Blend_Coordinates(lf.face, static_cast<FT_UInt>(fx.size()), fx.data());
      }
      lf.detect_color();
    } else {
      lf.face = nullptr;
    }
    auto [pos, _] = fonts.emplace(key, std::move(lf));
    return pos->second.face ? &pos->second : nullptr;
  }

  // Glyph runs. Outline glyphs come from the glyph cache, their coverage added up into one
  // mask per run that is composited with the run's brush (the outlines of a run are
  // disjoint, so the sum is the coverage of their union, as a single fill would give).
  // Runs the cache does not serve (strokes, sweep brushes, very large text, or outline
  // drawing asked for) fill the outlines as one path. Colour glyphs are drawn after the
  // run's outlines, in their own colours with the brush's opacity.
  void draw_glyphs(const Command& c) {
    const GlyphRun& run = enc->resources.glyph_runs[c.glyph_run];
    detail::LoadedFont* f = font(run);
    if (!f) return;
    const Affine run_xf = run.transform.to_affine();
    const Affine gxf = run.glyph_transform ? run.glyph_transform->to_affine() : Affine{};
    const double k = run.font_size / f->upem;
    const Affine units = gxf * Affine::scale(k, -k);
    const Affine lin = run_xf * units;
    const Affine linear{lin.a, lin.b, lin.c, lin.d, 0, 0};
    const auto* stroke = std::get_if<Stroke>(&run.style);
    const FillRule rule = stroke ? FillRule::NonZero : std::get<FillRule>(run.style);
    const bool sweep = std::holds_alternative<Gradient>(c.brush) &&
                       std::holds_alternative<SweepGradient>(std::get<Gradient>(c.brush).kind);
    const double em_px = std::sqrt(std::abs(linear.determinant())) * f->upem;
    const bool cached =
        glyph_drawing == GlyphDrawing::Cached && !stroke && !sweep && em_px > 0 && em_px <= 256;
    color_glyphs.clear();
    run_glyphs.clear();
    bool any_outline = false;
    // Glyphs whose origin lies more than four ems outside the clip cannot show: the cache
    // is not filled with them.
    double cx0, cy0, cx1, cy1;
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const double margin = 4 * em_px;
    cairo_new_path(cr);
    // Without a translation in `units` a glyph's origin is the run's transform of its
    // position (the same products and sums as the whole matrix's translation).
    const bool direct_origin = units.e == 0 && units.f == 0;
    for (uint32_t i = run.glyphs_begin; i < run.glyphs_end && i < enc->resources.glyphs.size();
         ++i) {
      const Glyph& g = enc->resources.glyphs[i];
      auto glyph_transform = [&] { return run_xf * Affine::translate(g.x, g.y) * units; };
      const Point origin = direct_origin ? run_xf * Point{g.x, g.y} : [&] {
        const Affine mm = glyph_transform();
        return Point{mm.e, mm.f};
      }();
      if (cached && (origin.x < cx0 - margin || origin.x > cx1 + margin ||
                     origin.y < cy0 - margin || origin.y > cy1 + margin))
        continue;
      if (f->color && (f->bitmap(g.id) || !f->layers(g.id).empty())) {
        color_glyphs.push_back({g.id, glyph_transform()});
        continue;
      }
      const Affine m = cached ? Affine{} : glyph_transform();
      if (cached) {
        const auto o = detail::split_origin(origin.x, origin.y);
        const detail::GlyphImage& img = glyph_cache.outline(*f, g.id, rule, linear, o.fx, o.fy);
        if (img.width > 0) run_glyphs.push_back({&img, o.x + img.x0, o.y + img.y0});
        continue;
      }
      cairo_set_matrix(cr, ptr(to_cairo(m)));
      append_path(f->outline(g.id));
      any_outline = true;
    }
    const double opacity = brush_opacity(c);
    if (cached) {
      composite_run(c, run_xf, {cx0, cy0, cx1, cy1});
    } else if (any_outline) {
      cairo_set_matrix(cr, ptr(to_cairo(run_xf)));
      DrawStyle st;
      if (stroke) {
        st.is_stroke = true;
        st.stroke.width = stroke->width;  // dashes are not drawn: no copy of them
        st.stroke.join = stroke->join;
        st.stroke.miter_limit = stroke->miter_limit;
        st.stroke.start_cap = stroke->start_cap;
        st.stroke.end_cap = stroke->end_cap;
        apply_stroke_style(st);
      } else {
        st.fill_rule = rule;
      }
      const double alpha = set_source(c, run_xf);
      if (alpha < 0) cairo_new_path(cr);
      else paint_path(st, alpha);
    }
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    for (const auto& cg : color_glyphs) draw_color_glyph(c, *f, cg.id, cg.m, run_xf, opacity);
  }

  // The opacity a colour glyph takes from the run's brush: a solid colour's alpha, an
  // image brush's alpha; gradients are opaque.
  static double brush_opacity(const Command& c) {
    if (const auto* col = std::get_if<Color>(&c.brush)) return std::clamp<double>(col->a, 0, 1);
    if (std::holds_alternative<ImageBrush>(c.brush)) return std::clamp<double>(c.brush_alpha, 0, 1);
    return 1;
  }

  // Adds the run's glyph coverage into one mask over their device bounds (cut to the
  // target and the clip, whose extents in device pixels the caller gives) and composites it
  // with the run's brush.
  void composite_run(const Command& c, const Affine& run_xf, const Rect& clip) {
    if (run_glyphs.empty()) return;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const auto& rg : run_glyphs) {
      x0 = std::min(x0, rg.x);
      y0 = std::min(y0, rg.y);
      x1 = std::max(x1, rg.x + rg.img->width);
      y1 = std::max(y1, rg.y + rg.img->height);
    }
    x0 = std::max({x0, 0, int(std::floor(clip.x0))}) & ~3;  // mask rows start on 4-byte boundaries
    y0 = std::max({y0, 0, int(std::floor(clip.y0))});
    x1 = std::min({x1, cairo_image_surface_get_width(surface), int(std::ceil(clip.x1))});
    y1 = std::min({y1, cairo_image_surface_get_height(surface), int(std::ceil(clip.y1))});
    if (x1 <= x0 || y1 <= y0) return;
    if (direct_glyphs && composite_run_direct(c, x0, y0, x1, y1)) return;
    const int w = x1 - x0, h = y1 - y0;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    run_mask.assign(size_t(stride) * h, 0);
    for (const auto& rg : run_glyphs) {
      const detail::GlyphImage& img = *rg.img;
      const int gx0 = std::max(rg.x, x0), gx1 = std::min(rg.x + img.width, x1);
      const int gy0 = std::max(rg.y, y0), gy1 = std::min(rg.y + img.height, y1);
      for (int y = gy0; y < gy1; ++y) {
        detail::add_coverage(run_mask.data() + size_t(y - y0) * stride + (gx0 - x0),
                             img.px.data() + size_t(y - rg.y) * img.width + (gx0 - rg.x),
                             gx1 - gx0);
      }
    }
    cairo_set_matrix(cr, ptr(to_cairo(run_xf)));
    const double alpha = set_source(c, run_xf);
    cairo_identity_matrix(cr);
    if (alpha < 0) return;
    if (alpha < 1)
      for (auto& v : run_mask) v = static_cast<uint8_t>(v * alpha + 0.5);
    cairo_surface_t* m =
        cairo_image_surface_create_for_data(run_mask.data(), CAIRO_FORMAT_A8, w, h, stride);
    cairo_mask_surface(cr, m, x0, y0);
    cairo_surface_destroy(m);
  }

  // The run's coverage straight onto the target, row by row, with the arithmetic of the
  // mask composite it stands for (a solid source over the target through an 8-bit mask,
  // each product rounded as x / 255): the same pixels, without a mask surface per run.
  // Only for a solid brush drawn over an image target whose clip is whole pixels; false
  // (nothing drawn) otherwise.
  bool composite_run_direct(const Command& c, int x0, int y0, int x1, int y1) {
    const auto* col = std::get_if<Color>(&c.brush);
    if (!col || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
      return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy)) return false;
    const cairo_rectangle_list_t* clip = whole_pixel_clip();
    if (!clip) return false;
    // The colour as the mask composite takes it: 16 bits a channel, premultiplied, then the
    // top eight.
    auto to_8bit = [](double v) { return static_cast<uint32_t>(v * 65535.0 + 0.5) >> 8; };
    const double a = std::clamp<double>(col->a, 0, 1);
    const uint32_t sa = to_8bit(a), sr = to_8bit(std::clamp<double>(col->r, 0, 1) * a),
                   sg = to_8bit(std::clamp<double>(col->g, 0, 1) * a),
                   sb = to_8bit(std::clamp<double>(col->b, 0, 1) * a);
    const uint32_t solid = sa << 24 | sr << 16 | sg << 8 | sb;
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int tw = cairo_image_surface_get_width(target),
              th = cairo_image_surface_get_height(target);
    const int dx = static_cast<int>(ox), dy = static_cast<int>(oy);
    // Glyph boxes that do not meet are composited one by one, straight from their images;
    // where boxes meet, the coverage is first added up row by row.
    auto by_x = [](const RunGlyph& a, const RunGlyph& b) { return a.x < b.x; };
    if (!std::is_sorted(run_glyphs.begin(), run_glyphs.end(), by_x))
      std::sort(run_glyphs.begin(), run_glyphs.end(), by_x);
    bool disjoint = true;
    for (size_t i = 1, hx = 0; i < run_glyphs.size() && disjoint; ++i) {
      if (run_glyphs[i].x < run_glyphs[hx].x + run_glyphs[hx].img->width) disjoint = false;
      if (run_glyphs[i].x + run_glyphs[i].img->width > run_glyphs[hx].x + run_glyphs[hx].img->width)
        hx = i;
    }
    if (!disjoint) run_row.assign(size_t(x1 - x0) + 3, 0);  // read four bytes at a time
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const auto& r = clip->rectangles[i];
      if (disjoint) {
        for (const auto& rg : run_glyphs) {
          const detail::GlyphImage& img = *rg.img;
          const int gx0 = std::max({rg.x, int(r.x), -dx}),
                    gx1 = std::min({rg.x + img.width, int(r.x + r.width), tw - dx});
          const int gy0 = std::max({rg.y, int(r.y), -dy}),
                    gy1 = std::min({rg.y + img.height, int(r.y + r.height), th - dy});
          if (gx1 <= gx0 || gy1 <= gy0) continue;
          detail::over_solid_a8_box(
              reinterpret_cast<uint32_t*>(data + size_t(gy0 + dy) * stride) + (gx0 + dx),
              stride / 4, img.px.data() + size_t(gy0 - rg.y) * img.width + (gx0 - rg.x), img.width,
              gx1 - gx0, gy1 - gy0, solid, tw - dx - gx0);
        }
        continue;
      }
      // The clip rectangle, the run's box and the target, in user pixels.
      const int cx0 = std::max({x0, int(r.x), -dx}),
                cx1 = std::min({x1, int(r.x + r.width), tw - dx});
      const int cy0 = std::max({y0, int(r.y), -dy}),
                cy1 = std::min({y1, int(r.y + r.height), th - dy});
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      for (int y = cy0; y < cy1; ++y) {
        bool any = false;
        std::fill(run_row.begin(), run_row.begin() + (cx1 - cx0), uint8_t{0});
        for (const auto& rg : run_glyphs) {
          const detail::GlyphImage& img = *rg.img;
          if (y < rg.y || y >= rg.y + img.height) continue;
          const int gx0 = std::max(rg.x, cx0), gx1 = std::min(rg.x + img.width, cx1);
          if (gx1 <= gx0) continue;
          detail::add_coverage(run_row.data() + (gx0 - cx0),
                               img.px.data() + size_t(y - rg.y) * img.width + (gx0 - rg.x),
                               gx1 - gx0);
          any = true;
        }
        if (!any) continue;
        auto* px = reinterpret_cast<uint32_t*>(data + size_t(y + dy) * stride) + (cx0 + dx);
        detail::over_solid_a8(px, run_row.data(), cx1 - cx0, solid, tw - dx - cx0);
      }
    }
    cairo_surface_mark_dirty(target);
    return true;
  }

  // One colour glyph: its strike bitmap from the glyph cache, or its colour layers filled
  // in place (the foreground layers in the run's brush).
  void draw_color_glyph(const Command& c, detail::LoadedFont& f, uint32_t gid, const Affine& m,
                        const Affine& run_xf, double opacity) {
    if (f.bitmap(gid)) {
      const auto o = detail::split_origin(m.e, m.f);
      const detail::GlyphImage& img =
          glyph_cache.bitmap(f, gid, Affine{m.a, m.b, m.c, m.d, 0, 0}, o.fx, o.fy);
      if (img.width <= 0 || !(opacity > 0)) return;
      cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(img.px.data()),
                                                               CAIRO_FORMAT_ARGB32, img.width,
                                                               img.height, img.width * 4);
      cairo_set_source_surface(cr, s, o.x + img.x0, o.y + img.y0);
      cairo_paint_with_alpha(cr, opacity);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_surface_destroy(s);
      return;
    }
    // The layers of a translucent glyph are drawn opaque into a group that takes the
    // opacity as a whole, so that an upper layer hides the ones below it as it does in
    // the opaque glyph.
    const auto& layers = f.layers(gid);
    const bool group = opacity < 1 && layers.size() > 1;
    if (group && !(opacity > 0)) return;
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    if (group) cairo_push_group(cr);
    for (const auto& layer : layers) {
      const geom::BezPath& p = f.outline(layer.glyph);
      if (p.empty()) continue;
      cairo_new_path(cr);
      cairo_set_matrix(cr, ptr(to_cairo(m)));
      append_path(p);
      cairo_set_matrix(cr, ptr(to_cairo(run_xf)));
      double alpha = opacity;
      if (layer.foreground) {
        alpha = set_source(c, run_xf);
        if (group && alpha >= 0) {
          if (const auto* col = std::get_if<Color>(&c.brush))
            cairo_set_source_rgba(cr, col->r, col->g, col->b, 1);
          else alpha = std::min(1.0, alpha / opacity);
        }
      } else {
        cairo_set_source_rgba(cr, layer.color.r, layer.color.g, layer.color.b,
                              std::clamp(layer.color.a, 0.0f, 1.0f) * (group ? 1 : opacity));
        alpha = 1;
      }
      DrawStyle st;
      if (alpha < 0) cairo_new_path(cr);
      else paint_path(st, alpha);
    }
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
    }
  }

  // Whether a layer must be drawn as an isolated group: its own compositing needs it, or a
  // layer inside it does (a destination-in mask or a blend must only see the layer's own
  // content, never what lies below the layer).
  static bool needs_group(const Command& c) {
    return !(c.layer == Command::LayerKind::Clip ||
             (c.layer == Command::LayerKind::Blend && c.alpha >= 1 &&
              (c.blend.mix == Mix::Normal || c.blend.mix == Mix::Clip) &&
              c.blend.compose == Compose::SrcOver));
  }
  // Into `iso`, one flag per command.
  void isolation() {
    iso.assign(cmds.size(), false);
    open_layers.clear();
    for (size_t i = 0; i < cmds.size(); ++i) {
      if (cmds[i].kind == Command::Kind::PushLayer) {
        iso[i] = needs_group(cmds[i]);
        if (iso[i])
          for (size_t j : open_layers) iso[j] = true;
        open_layers.push_back(i);
      } else if (cmds[i].kind == Command::Kind::PopLayer && !open_layers.empty()) {
        open_layers.pop_back();
      }
    }
  }

  void push_layer(const Command& c, bool group) {
    forget_clip();
    cairo_save(cr);
    cairo_set_matrix(cr, ptr(to_cairo(c.transform)));
    cairo_new_path(cr);
    append_path(c.path);
    cairo_set_fill_rule(cr, c.style.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
    cairo_identity_matrix(cr);
    cairo_clip(cr);
    detail::Layer l;
    l.kind = c.layer;
    l.blend = c.blend;
    l.alpha = c.alpha;
    l.group = group;
    if (l.group) cairo_push_group(cr);
    layers.push_back(l);
  }

  void pop_layer() {
    if (layers.empty()) return;
    forget_clip();
    const detail::Layer l = layers.back();
    layers.pop_back();
    if (!l.group) {
      cairo_restore(cr);
      return;
    }
    cairo_pattern_t* group = cairo_pop_group(cr);
    if (l.kind == Command::LayerKind::LuminanceMask) {
      cairo_surface_t* gs = nullptr;
      if (cairo_pattern_get_surface(group, &gs) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_get_type(gs) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(gs);
        const int w = cairo_image_surface_get_width(gs), h = cairo_image_surface_get_height(gs);
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_surface_flush(mask);
        const uint8_t* src = cairo_image_surface_get_data(gs);
        uint8_t* dst = cairo_image_surface_get_data(mask);
        const int ss = cairo_image_surface_get_stride(gs),
                  ds = cairo_image_surface_get_stride(mask);
        for (int y = 0; y < h; ++y) {
          const auto* s = reinterpret_cast<const uint32_t*>(src + size_t(y) * ss);
          for (int x = 0; x < w; ++x) {
            // Premultiplied channels: the weighted sum is luminance times alpha.
            const uint32_t p = s[x];
            const double lum =
                0.2126 * (p >> 16 & 0xff) + 0.7152 * (p >> 8 & 0xff) + 0.0722 * (p & 0xff);
            dst[size_t(y) * ds + x] = static_cast<uint8_t>(std::min(255.0, lum + 0.5));
          }
        }
        cairo_surface_mark_dirty(mask);
        double ox, oy;
        cairo_surface_get_device_offset(gs, &ox, &oy);
        cairo_surface_set_device_offset(mask, ox, oy);
        cairo_pattern_t* mp = cairo_pattern_create_for_surface(mask);
        cairo_matrix_t m;
        cairo_pattern_get_matrix(group, &m);
        cairo_pattern_set_matrix(mp, &m);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgba(cr, 0, 0, 0, std::clamp(l.alpha, 0.0f, 1.0f));
        cairo_mask(cr, mp);
        cairo_pattern_destroy(mp);
        cairo_surface_destroy(mask);
      }
    } else {
      const bool normal = l.blend.mix == Mix::Normal || l.blend.mix == Mix::Clip;
      cairo_set_operator(cr, normal ? compose_op(l.blend.compose) : mix_op(l.blend.mix));
      cairo_set_source(cr, group);
      cairo_paint_with_alpha(cr, std::clamp(l.alpha, 0.0f, 1.0f));
    }
    cairo_pattern_destroy(group);
    cairo_restore(cr);
  }
};

// --- public entry points -----------------------------------------------------------------

RasterCpu::RasterCpu() : impl_(std::make_unique<Impl>()) {}
RasterCpu::~RasterCpu() = default;

void RasterCpu::set_glyph_drawing(GlyphDrawing d) { impl_->glyph_drawing = d; }

void detail::set_direct_glyph_composite(RasterCpu& r, bool on) { r.impl_->direct_glyphs = on; }

void RasterCpu::mark_image_changed(uint64_t id) {
  auto it = impl_->images.find(id);
  if (it == impl_->images.end()) return;
  cairo_surface_destroy(it->second.surface);
  impl_->images.erase(it);
}

std::expected<void, std::string> RasterCpu::render(const Scene& scene, uint32_t width,
                                                   uint32_t height, Color base) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384)
    return std::unexpected("tamaño de destino inválido: " + std::to_string(width) + "x" +
                           std::to_string(height));
  Impl& im = *impl_;
  if (!im.surface || w_ != width || h_ != height) {
    if (im.cr) cairo_destroy(im.cr);
    if (im.surface) cairo_surface_destroy(im.surface);
    im.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    im.cr = cairo_create(im.surface);
    w_ = width;
    h_ = height;
  }
  cairo_t* cr = im.cr;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(cairo_status_to_string(cairo_status(cr)));
  cairo_reset_clip(cr);
  im.forget_clip();
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, base.r, base.g, base.b, std::clamp(base.a, 0.0f, 1.0f));
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_tolerance(cr, 0.1);

  im.enc = &scene.encoding();
  im.layers.clear();
  im.sharp_shadows_used = 0;
  bool ok = true;
  decode(scene.encoding(), im.cmds, &ok);
  im.isolation();
  for (size_t i = 0; i < im.cmds.size(); ++i) {
    const Command& c = im.cmds[i];
    switch (c.kind) {
      case Command::Kind::Fill:
        im.draw_fill(c);
        break;
      case Command::Kind::BlurRrect:
        im.draw_blur(c);
        break;
      case Command::Kind::GlyphRun:
        im.draw_glyphs(c);
        break;
      case Command::Kind::PushLayer:
        im.push_layer(c, im.iso[i]);
        break;
      case Command::Kind::PopLayer:
        im.pop_layer();
        break;
    }
  }
  while (!im.layers.empty()) im.pop_layer();  // unbalanced scenes still end flat
  // The kept commands hold no image bytes past the frame.
  if (!scene.encoding().resources.images.empty())
    for (Command& c : im.cmds)
      if (std::holds_alternative<ImageBrush>(c.brush)) c.brush = Color{};
  // Converted images not drawn in the last few renders go, so the cache cannot grow
  // without bound.
  for (auto it = im.images.begin(); it != im.images.end();) {
    if (im.frame - it->second.last_used > 8) {
      cairo_surface_destroy(it->second.surface);
      it = im.images.erase(it);
    } else {
      ++it;
    }
  }
  ++im.frame;
  im.glyph_cache.end_render();
  cairo_surface_flush(im.surface);
  im.enc = nullptr;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    std::string e = cairo_status_to_string(cairo_status(cr));
    cairo_destroy(im.cr);
    im.cr = cairo_create(im.surface);
    return std::unexpected(e);
  }
  if (!ok) return std::unexpected(std::string("codificación de escena inconsistente"));
  return {};
}

std::array<uint8_t, 4> RasterCpu::pixel(uint32_t x, uint32_t y) const {
  if (!impl_->surface || x >= w_ || y >= h_) return {0, 0, 0, 0};
  const uint8_t* d = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(d + size_t(y) * stride + size_t(x) * 4);
  return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
}

std::vector<uint8_t> RasterCpu::rgba8() const {
  std::vector<uint8_t> out(size_t(w_) * h_ * 4);
  rgba8_into(out);
  return out;
}

void RasterCpu::rgba8_into(std::span<uint8_t> out) const {
  const auto src = argb32();
  if (src.empty() || out.size() < size_t(w_) * h_ * 4) return;
  const size_t step = stride();
  // Word at a time: red and blue trade places, green and alpha stay (the loop vectorises).
  for (uint32_t y = 0; y < h_; ++y) {
    const uint8_t* row = src.data() + y * step;
    uint8_t* o = out.data() + size_t(y) * w_ * 4;
    for (uint32_t x = 0; x < w_; ++x) {
      uint32_t p;
      std::memcpy(&p, row + size_t(x) * 4, 4);
      if constexpr (std::endian::native == std::endian::little) {
        p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(o + size_t(x) * 4, &p, 4);
      } else {
        o[x * 4] = uint8_t(p >> 16);
        o[x * 4 + 1] = uint8_t(p >> 8);
        o[x * 4 + 2] = uint8_t(p);
        o[x * 4 + 3] = uint8_t(p >> 24);
      }
    }
  }
}

std::span<const uint8_t> RasterCpu::argb32() const {
  if (!impl_->surface) return {};
  return {cairo_image_surface_get_data(impl_->surface), size_t(stride()) * h_};
}

uint32_t RasterCpu::stride() const {
  return impl_->surface ? uint32_t(cairo_image_surface_get_stride(impl_->surface)) : 0;
}

std::expected<void, std::string> RasterCpu::write_png(const std::string& path) const {
  if (!impl_->surface) return std::unexpected(std::string("nada renderizado todavía"));
  const cairo_status_t st = cairo_surface_write_to_png(impl_->surface, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(st)));
  return {};
}

}  // namespace platform::vector
