// Loaded fonts and the glyph cache of the CPU rasteriser.
#include "platform/vector/detail/glyphs.hpp"

#include FT_OUTLINE_H
#include FT_COLOR_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::vector::detail {

namespace {

// Entries unused for this many renders go; above the byte budget only the last render's stay.
constexpr uint64_t kIdleRenders = 60;
// 48 MiB, or 50331648 bytes, counted over the pixel buffers of the entries only.
constexpr size_t kBudgetBytes = size_t{48} << 20;
// Past this many device pixels a side an image is not worth keeping (nor building).
constexpr int kMaxSide = 1024;

// cairo takes the coefficients in the same order, xx, yx, xy, yy, x0, y0, so x' = a·x + c·y + e on
// both sides.
cairo_matrix_t to_cairo(const Affine& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.a, a.b, a.c, a.d, a.e, a.f);
  return m;
}

// Device bounds of a rectangle under a transform, as whole pixels with one pixel to spare.
PixelBox device_box(const Affine& m, double x0, double y0, double x1, double y1) {
  // All four corners are needed, since under rotation or shear any of them can be the outermost.
  const Point c[4] = {m * Point{x0, y0}, m * Point{x1, y0}, m * Point{x0, y1}, m * Point{x1, y1}};
  double lx = c[0].x, hx = c[0].x, ly = c[0].y, hy = c[0].y;
  for (const Point& p : c) {
    lx = std::min(lx, p.x);
    hx = std::max(hx, p.x);
    ly = std::min(ly, p.y);
    hy = std::max(hy, p.y);
  }
  // Limits the value before the cast, because converting a double outside the range of int is
  // undefined.
  auto clamp_i = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
  // Example: x from 3.2 to 7.1 gives floor 3 less 1 = 2 and ceil 8 plus 1 = 9, a box 7 pixels
  // wide.
  return {clamp_i(std::floor(lx)) - 1, clamp_i(std::floor(ly)) - 1, clamp_i(std::ceil(hx)) + 1,
          clamp_i(std::ceil(hy)) + 1};
}

}  // namespace

// --- fonts -------------------------------------------------------------------------------

void LoadedFont::detect_color() {
  color = FT_HAS_COLOR(face);
  // A face with colour layers but no fixed sizes stops here with `color` set and `strike_ppem` 0,
  // which makes `bitmap` return nullptr for its glyphs.
  if (!color || face->num_fixed_sizes <= 0) return;
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i)
    if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
  // Sizes are in 26.6 fixed point, so 6976 is 109 pixels per em. The selected size stays active on
  // the face, and `bitmap` relies on it when it loads glyphs.
  if (FT_Select_Size(face, best) == 0) strike_ppem = face->available_sizes[best].y_ppem / 64.0;
}

const geom::BezPath& LoadedFont::outline(uint32_t gid) {
  // Failures are cached as well, as an empty path, so a glyph that cannot be loaded is tried once.
  // References into an unordered_map survive later insertions, which lets callers hold on to the
  // result.
  auto it = outlines_.find(gid);
  if (it != outlines_.end()) return it->second;
  geom::BezPath path;
  // NO_SCALE gives coordinates in font units, so one outline serves every size; NO_BITMAP keeps an
  // embedded bitmap from being returned in its place.
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs fn{};
    fn.move_to = [](const FT_Vector* to, void* u) {
      auto* p = static_cast<geom::BezPath*>(u);
      // FreeType does not report the end of a contour, so the start of the next one closes it; the
      // last contour is closed after the decomposition.
      if (!p->empty()) p->close_path();
      p->move_to({double(to->x), double(to->y)});
      return 0;
    };
    fn.line_to = [](const FT_Vector* to, void* u) {
      static_cast<geom::BezPath*>(u)->line_to({double(to->x), double(to->y)});
      return 0;
    };
    fn.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
      static_cast<geom::BezPath*>(u)->quad_to({double(c->x), double(c->y)},
                                              {double(to->x), double(to->y)});
      return 0;
    };
    fn.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
      static_cast<geom::BezPath*>(u)->curve_to({double(c1->x), double(c1->y)},
                                               {double(c2->x), double(c2->y)},
                                               {double(to->x), double(to->y)});
      return 0;
    };
    FT_Outline_Decompose(&face->glyph->outline, &fn, &path);
    if (!path.empty()) path.close_path();
  }
  return outlines_.emplace(gid, std::move(path)).first->second;
}

const StrikeBitmap* LoadedFont::bitmap(uint32_t gid) {
  // Besides answering early, this guarantees that a caller who gets a bitmap can divide by
  // `strike_ppem`.
  if (!(strike_ppem > 0)) return nullptr;
  auto it = bitmaps_.find(gid);
  if (it != bitmaps_.end()) return it->second.width > 0 ? &it->second : nullptr;
  StrikeBitmap b;
  if (FT_Load_Glyph(face, gid, FT_LOAD_COLOR) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_BITMAP &&
      face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && face->glyph->bitmap.width > 0 &&
      face->glyph->bitmap.rows > 0) {
    const FT_Bitmap& bm = face->glyph->bitmap;
    b.left = face->glyph->bitmap_left;
    b.top = face->glyph->bitmap_top;
    b.width = static_cast<int>(bm.width);
    b.height = static_cast<int>(bm.rows);
    b.argb.resize(size_t(b.width) * b.height);
    for (int y = 0; y < b.height; ++y) {
      // The row step is the bitmap's own pitch, which is signed and may differ from width x 4,
      // hence the signed arithmetic.
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < b.width; ++x) {
        const uint8_t* p = row + x * 4;  // blue, green, red, alpha; premultiplied
        // Composed by shifts, so alpha is in the top byte on any byte order: bytes 00 00 FF FF
        // become 0xFFFF0000, opaque red.
        b.argb[size_t(y) * b.width + x] =
            uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    }
  }
  auto [pos, _] = bitmaps_.emplace(gid, std::move(b));
  return pos->second.width > 0 ? &pos->second : nullptr;
}

const std::vector<ColorLayer>& LoadedFont::layers(uint32_t gid) {
  auto it = layers_.find(gid);
  if (it != layers_.end()) return it->second;
  std::vector<ColorLayer> out;
  FT_Color* palette = nullptr;
  FT_Palette_Data pd{};
  // Uses the font's first palette. If there is none or selecting it fails, `palette` stays null
  // and the loop below turns every layer into a foreground layer.
  if (FT_Palette_Data_Get(face, &pd) == 0 && pd.num_palettes > 0)
    (void)FT_Palette_Select(face, 0, &palette);
  // The zeroed iterator makes the first call start at the bottom layer; each call advances it and
  // returns 0 at the end. A glyph without layers leaves an empty list, which is cached like any
  // other.
  FT_LayerIterator iter{};
  FT_UInt layer_glyph = 0, color_index = 0;
  while (FT_Get_Color_Glyph_Layer(face, gid, &layer_glyph, &color_index, &iter)) {
    ColorLayer l{layer_glyph, color_index == 0xFFFF, {}};
    if (!l.foreground) {
      if (!palette || color_index >= pd.num_palette_entries) {
        l.foreground = true;  // no usable palette entry: the text colour, as for 0xFFFF
      } else {
        const FT_Color& c = palette[color_index];
        l.color = Color::from_rgba8(c.red, c.green, c.blue, c.alpha);
      }
    }
    out.push_back(l);
  }
  return layers_.emplace(gid, std::move(out)).first->second;
}

// --- glyph cache -------------------------------------------------------------------------

PixelOrigin split_origin(double x, double y) {
  auto one = [](double v, int& whole, int& frac) {
    v = std::clamp(v, -1e6, 1e6);
    // Floor and not truncation, so the fraction is non-negative left of zero too: -0.25 becomes
    // pixel -1 and fraction 192.
    const double f = std::floor(v);
    // Rounded half away from zero, as lround does for t >= 0, without the library call: the
    // fraction t - q is exact.
    const double t = (v - f) * 256.0;
    int q = static_cast<int>(t);
    if (t - q >= 0.5) ++q;
    whole = static_cast<int>(f);
    // Rounding can reach a full pixel, which carries over: 2.999 gives t = 255.744, q = 256, hence
    // pixel 3 and fraction 0. The fraction must stay within 0..255 to fit the byte in the cache
    // key.
    if (q == 256) {
      q = 0;
      ++whole;
    }
    frac = q;
  };
  PixelOrigin o;
  one(x, o.x, o.fx);
  one(y, o.y, o.fy);
  return o;
}

size_t GlyphCache::KeyHash::operator()(const Key& k) const {
  uint64_t h = reinterpret_cast<uintptr_t>(k.font) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t{k.gid} << 24 | uint64_t{k.fx} << 16 | uint64_t{k.fy} << 8 | k.kind) *
       0xC2B2AE3D27D4EB4Full;
  for (float f : k.m) h = (h ^ std::bit_cast<uint32_t>(f)) * 0x100000001B3ull;
  // Folds the high bits into the low ones, because `slot` picks its recent entry by the low ten
  // bits alone.
  return static_cast<size_t>(h ^ (h >> 29));
}

GlyphCache::~GlyphCache() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

GlyphImage& GlyphCache::slot(const Key& k, bool& fresh) {
  // The mask works as a modulo only because the table's size, 1024, is a power of two. Different
  // keys can share a place, so the full key is compared before the entry is used.
  Recent& r = recent_[KeyHash{}(k) & (recent_.size() - 1)];
  if (r.img && r.k == k) {
    fresh = false;
    r.img->used = render_;
    return *r.img;
  }
  // A new key gets an empty image and `fresh` tells the caller to fill it. The pointer kept in `r`
  // survives rehashing of the map but not erasure, which `end_render` takes care of.
  auto [it, inserted] = map_.try_emplace(k);
  fresh = inserted;
  it->second.used = render_;
  r = {k, &it->second};
  return it->second;
}

// A cleared colour scratch surface of at least w x h pixels, with a context whose matrix
// the caller sets.
cairo_t* GlyphCache::scratch(int w, int h) {
  if (!surface_ || cairo_image_surface_get_width(surface_) < w ||
      cairo_image_surface_get_height(surface_) < h) {
    // Each side only grows, so alternating wide and tall glyphs do not recreate the surface every
    // time: 64x64 asked for 100x50 becomes 100x64.
    const int nw = std::max(w, surface_ ? cairo_image_surface_get_width(surface_) : 64);
    const int nh = std::max(h, surface_ ? cairo_image_surface_get_height(surface_) : 64);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nw, nh);
    cr_ = cairo_create(surface_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
    cairo_set_tolerance(cr_, 0.1);
  }
  // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards. Only
  // the w x h corner is cleared; pixels beyond it may be left from earlier glyphs, so `keep` must
  // stay within the requested box.
  cairo_surface_flush(surface_);
  uint8_t* d = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < h; ++y) std::memset(d + size_t(y) * stride, 0, size_t(w) * 4);
  cairo_surface_mark_dirty(surface_);
  return cr_;
}

// Copies the scratch's top-left box into the entry: the alpha bytes of a coverage mask, or
// the premultiplied words of a colour image.
void GlyphCache::keep(GlyphImage& img, PixelBox b) {
  cairo_surface_flush(surface_);
  const uint8_t* d = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  if (!img.color) {
    // Coverage keeps only its inked box, so that the boxes of neighbouring glyphs seldom
    // meet and a run's glyphs can mostly be composited one by one.
    int lx = b.x1 - b.x0, ly = b.y1 - b.y0, hx = -1, hy = -1;
    for (int y = 0; y < b.y1 - b.y0; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(d + size_t(y) * stride);
      for (int x = 0; x < b.x1 - b.x0; ++x)
        if (row[x] >> 24) {
          lx = std::min(lx, x);
          hx = std::max(hx, x);
          ly = std::min(ly, y);
          hy = y;
        }
    }
    // No pixel had any alpha. The entry stays cached with size 0 and no pixels, and adds nothing
    // to `bytes_`.
    if (hx < 0) {
      img.width = img.height = 0;
      return;
    }
    // Moves the start to the first inked pixel and shrinks the box to match. With box (-1,
    // -9)..(8, 1) and ink in columns 1 to 6 and rows 1 to 8, the result is (0, -8)..(6, 0).
    d += size_t(ly) * stride + size_t(lx) * 4;
    b = {b.x0 + lx, b.y0 + ly, b.x0 + hx + 1, b.y0 + hy + 1};
  }
  img.x0 = b.x0;
  img.y0 = b.y0;
  img.width = b.x1 - b.x0;
  img.height = b.y1 - b.y0;
  const size_t w = size_t(img.width);
  // Three bytes past the last row: a mask row may be read four bytes at a time.
  img.px.resize(w * img.height * (img.color ? 4 : 1) + (img.color ? 0 : 3));
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = d + size_t(y) * stride;
    if (img.color) {
      std::memcpy(img.px.data() + size_t(y) * w * 4, row, w * 4);
      continue;
    }
    uint8_t* out = img.px.data() + size_t(y) * w;
    for (size_t x = 0; x < w; ++x)
      out[x] = static_cast<uint8_t>(reinterpret_cast<const uint32_t*>(row)[x] >> 24);
  }
  // `end_render` subtracts the same size when it erases the entry, so the buffer must not be
  // resized after this point.
  bytes_ += img.px.size();
}

const GlyphImage& GlyphCache::outline(LoadedFont& font, uint32_t gid, FillRule rule,
                                      const Affine& lin, int fx, int fy) {
  // The last byte separates the kinds of image in the one map: 0 for non-zero fills, 1 for
  // even-odd, and 2 for the strike images of `bitmap`.
  const Key k{&font,       gid,         {float(lin.a), float(lin.b), float(lin.c), float(lin.d)},
              uint8_t(fx), uint8_t(fy), uint8_t(rule == FillRule::EvenOdd ? 1 : 0)};
  bool fresh = false;
  GlyphImage& img = slot(k, fresh);
  // The early returns below leave an empty image in the cache, so a glyph with no outline or too
  // large a box is not worked out again while its entry lives.
  if (!fresh) return img;
  const geom::BezPath& path = font.outline(gid);
  if (path.empty()) return img;
  const geom::Rect bb = path.bounding_box();
  const Affine m =
      Affine::translate(fx / 256.0, fy / 256.0) * Affine{lin.a, lin.b, lin.c, lin.d, 0, 0};
  const PixelBox b = device_box(m, bb.x0, bb.y0, bb.x1, bb.y1);
  const int w = b.x1 - b.x0, h = b.y1 - b.y0;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return img;
  // Coverage is the alpha of an opaque fill on a colour surface, as the target's fills are.
  cairo_t* cr = scratch(w, h);
  // Shifts the box's top-left corner to (0, 0) of the scratch; `keep` records the box so the
  // offset can be undone when the glyph is placed.
  const cairo_matrix_t cm = to_cairo(Affine::translate(-b.x0, -b.y0) * m);
  cairo_set_matrix(cr, &cm);
  cairo_new_path(cr);
  append_path(cr, path);
  // cairo transforms points as they are added, so the path is already in device space and
  // resetting the matrix does not move it.
  cairo_identity_matrix(cr);
  cairo_set_fill_rule(
      cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  keep(img, b);
  return img;
}

const GlyphImage& GlyphCache::bitmap(LoadedFont& font, uint32_t gid, const Affine& lin, int fx,
                                     int fy) {
  const Key k{&font,       gid,         {float(lin.a), float(lin.b), float(lin.c), float(lin.d)},
              uint8_t(fx), uint8_t(fy), 2};
  bool fresh = false;
  GlyphImage& img = slot(k, fresh);
  if (!fresh) return img;
  img.color = true;
  const StrikeBitmap* sb = font.bitmap(gid);
  if (!sb) return img;
  // Font units (y up) to strike pixels (y down): the strike has `strike_ppem` pixels per em.
  const double s = font.upem / font.strike_ppem;
  // Applied right to left: place the bitmap relative to the origin, scale to font units with y
  // flipped, apply the glyph's linear part, then the offset within the pixel. With 2048 units and
  // 128 pixels per em, s is 16, and a point 100 strike pixels above the baseline lands at 1600
  // units.
  const Affine m = Affine::translate(fx / 256.0, fy / 256.0) *
                   Affine{lin.a, lin.b, lin.c, lin.d, 0, 0} * Affine::scale(s, -s) *
                   Affine::translate(sb->left, -sb->top);
  // cairo needs an invertible matrix. A singular one would put the context into an error state
  // that lasts, and this context is shared by all later glyphs.
  if (std::abs(m.determinant()) < 1e-12) return img;
  const PixelBox b = device_box(m, 0, 0, sb->width, sb->height);
  const int w = b.x1 - b.x0, h = b.y1 - b.y0;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return img;
  cairo_t* cr = scratch(w, h);
  // Wraps the strike's pixels without copying them, so they must stay alive until the source is
  // replaced and `src` destroyed below. The const_cast is for cairo's signature; the surface is
  // only read from.
  cairo_surface_t* src = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(sb->argb.data())), CAIRO_FORMAT_ARGB32,
      sb->width, sb->height, sb->width * 4);
  const cairo_matrix_t cm = to_cairo(Affine::translate(-b.x0, -b.y0) * m);
  cairo_set_matrix(cr, &cm);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, sb->width, sb->height);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);  // lets go of the bitmap
  cairo_identity_matrix(cr);
  cairo_surface_destroy(src);
  keep(img, b);
  return img;
}

void GlyphCache::end_render() {
  const bool over = bytes_ > kBudgetBytes;
  // Sweeps every 16th render unless over budget, so an entry can outlast the idle limit: last used
  // in render 4, it is 60 idle at render 64 and stays, then goes at render 80.
  if (over || render_ % 16 == 0) {
    for (auto it = map_.begin(); it != map_.end();) {
      const uint64_t idle = render_ - it->second.used;
      // An idle count of 0 means used in the render now ending. Such entries stay even when they
      // alone exceed the budget.
      if (idle > kIdleRenders || (over && idle > 0)) {
        bytes_ -= it->second.px.size();
        it = map_.erase(it);
        // The recent table holds plain pointers into the map, so one left behind after an erase
        // would dangle.
        std::fill(recent_.begin(), recent_.end(), Recent{});
      } else {
        ++it;
      }
    }
  }
  ++render_;
}

void append_path(cairo_t* cr, const geom::BezPath& p) {
  for (const auto& el : p.elements()) {
    switch (el.verb) {
      case geom::PathVerb::MoveTo:
        cairo_move_to(cr, el.p[0].x, el.p[0].y);
        break;
      case geom::PathVerb::LineTo:
        cairo_line_to(cr, el.p[0].x, el.p[0].y);
        break;
      case geom::PathVerb::QuadTo: {
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        const auto& c = el.p[0];
        const auto& e = el.p[1];
        // Each cubic control point lies two thirds of the way from an end to the quadratic's
        // control point: (0, 0), (3, 3), (6, 0) gives controls (2, 2) and (4, 2).
        cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0),
                       e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
        break;
      }
      case geom::PathVerb::CurveTo:
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        break;
      case geom::PathVerb::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

namespace {

// Rounded v·m / 255 without a division, for both values in 0..255: 255·255 gives 255 and 128·128
// gives 64, the exact quotient being 64.25.
uint32_t mul_un8(uint32_t v, uint32_t m) {
  const uint32_t t = v * m + 0x80;
  return ((t >> 8) + t) >> 8;
}

}  // namespace

void add_coverage(uint8_t* row, const uint8_t* src, int n) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= n; x += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                     _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x))));
  // At most one group of eight is left after the sixteens, and the scalar loop takes the rest: 27
  // bytes go as 16, 8 and 3.
  if (x + 8 <= n) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x),
                     _mm_adds_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x))));
    x += 8;
  }
#endif
  for (; x < n; ++x) {
    const unsigned v = unsigned(row[x]) + src[x];
    row[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

namespace {

// The row kernel, inlined into both entry points.
inline __attribute__((always_inline)) void over_row(uint32_t* px, const uint8_t* mask, int n,
                                                    uint32_t solid, int room) {
  int x = 0;
#if defined(__SSE2__)
  // Two pixels a register, sixteen bits a channel; a mask of 0 leaves a pixel exactly as
  // it was and one of 255 over an opaque colour gives the colour, so no case needs a branch.
  const __m128i zero = _mm_setzero_si128();
  const __m128i c80 = _mm_set1_epi16(0x80), c255 = _mm_set1_epi16(0xFF);
  const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(solid)), zero);
  const bool opaque = solid >> 24 == 0xFF;
  // The arithmetic of `mul_un8` in eight lanes. The largest sum, 65025 + 128 + 254 = 65407, still
  // fits 16 unsigned bits, so no lane overflows.
  auto mul = [&](__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), c80);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  auto two = [&](__m128i d, __m128i m) {
    const __m128i t = mul(s16, m);
    // An opaque colour's alpha times the mask is the mask itself.
    const __m128i ta = opaque ? m : _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
    // A lane may exceed 255 here; the pack with unsigned saturation at the end of `four` caps it,
    // as the min does in the scalar loop.
    return _mm_add_epi16(t, mul(d, _mm_sub_epi16(c255, ta)));
  };
  auto four = [&](uint32_t m4, __m128i d) {
    // Each mask byte four times, one per channel of its pixel.
    __m128i m = _mm_cvtsi32_si128(int(m4));
    // Bytes A B C D become AABBCCDD and then AAAABBBBCCCCDDDD, which lines each mask byte up with
    // the four channels of its pixel.
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    const __m128i lo = two(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(m, zero));
    const __m128i hi = two(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(m, zero));
    return _mm_packus_epi16(lo, hi);
  };
  for (; x + 4 <= n; x += 4) {
    uint32_t m4;
    std::memcpy(&m4, mask + x, 4);
    if (m4 == 0) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + x), four(m4, d));
  }
  if (x < n) {
    // The last one to three pixels, padded with a mask of 0 (which leaves a pixel as it
    // was): as a whole group when the row has the room, else through a copy.
    const int k = n - x;
    uint32_t m4 = 0;
    if (room >= x + 4) {
      std::memcpy(&m4, mask + x, 4);
      // Clears the mask bytes past n, which may belong to something else. With k = 1 the shift is
      // 24 and leaves 0xFF, the first byte.
      m4 &= 0xFFFFFFFFu >> (8 * (4 - k));
      if (m4 != 0) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + x), four(m4, d));
      }
      return;
    }
    for (int i = 0; i < k; ++i) m4 |= uint32_t(mask[x + i]) << (8 * i);
    if (m4 != 0) {
      // Arguments run from the highest lane to the lowest, so px[x] ends up first. Pixels past the
      // end are never read here, as they may lie outside the row.
      const __m128i d =
          _mm_set_epi32(0, k > 2 ? int(px[x + 2]) : 0, k > 1 ? int(px[x + 1]) : 0, int(px[x]));
      alignas(16) uint32_t o[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(o), four(m4, d));
      for (int i = 0; i < k; ++i) px[x + i] = o[i];
    }
    // Leaves nothing for the scalar loop below, which does the whole row in builds without SSE2.
    x = n;
  }
#endif
  const uint32_t sa = solid >> 24;
  for (; x < n; ++x) {
    const uint32_t m = mask[x];
    if (m == 0) continue;
    // Example: solid 0x80800000 at full mask over white has k = 127, so alpha and red are 128 +
    // 127 = 255 and green and blue 127, giving 0xFFFF7F7F.
    const uint32_t d = px[x], k = 255 - mul_un8(sa, m);
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
      out |=
          std::min<uint32_t>(255, mul_un8((solid >> sh) & 0xFF, m) + mul_un8((d >> sh) & 0xFF, k))
          << sh;
    px[x] = out;
  }
}

}  // namespace

void over_solid_a8(uint32_t* px, const uint8_t* mask, int n, uint32_t solid, int room) {
  over_row(px, mask, n, solid, room);
}

void over_solid_a8_box(uint32_t* px, int px_stride, const uint8_t* mask, int mask_stride, int w,
                       int h, uint32_t solid, int room) {
  // One `room` serves all rows, so it must hold for every one of them, the last included.
  for (int y = 0; y < h; ++y)
    over_row(px + ptrdiff_t(y) * px_stride, mask + ptrdiff_t(y) * mask_stride, w, solid, room);
}

}  // namespace platform::vector::detail
