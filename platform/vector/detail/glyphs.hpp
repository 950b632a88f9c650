// Fonts as the CPU rasteriser loads them, and the device-space images of their glyphs.
//
// A font is loaded once (one FreeType face per font bytes, index and variation
// coordinates) and keeps its glyph outlines in font units. Colour fonts also give bitmaps
// of their largest colour strike (CBDT, sbix) or colour layers (COLR).
//
// The glyph cache holds what a glyph looks like on the device: an 8-bit coverage mask of
// the outline, or a premultiplied colour image of a strike bitmap scaled to the requested
// size. An entry is keyed by font, glyph, the 2x2 linear part of the font-units-to-device
// transform and the origin's position within its pixel in 1/256 px (the precision of
// cairo's own coordinates). Coverage masks are filled by cairo with the anti-aliasing and
// tolerance of the rasteriser's own fills, so a cached glyph looks as its outline filled
// in place would. Entries unused for a while are dropped at the end of a render.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/vector/scene.hpp"

namespace platform::vector::detail {

// A bitmap of a colour strike: premultiplied ARGB32 words, its top-left corner at
// (left, -top) from the glyph origin, in strike pixels (y down).
struct StrikeBitmap {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> argb;
};

struct ColorLayer {
  uint32_t glyph;
  bool foreground;  // drawn in the run's brush
  Color color;
};

struct LoadedFont {
  Blob blob;  // keeps the bytes FreeType reads
  FT_Face face = nullptr;
  double upem = 1000;
  bool color = false;      // the face has colour bitmaps or layers
  double strike_ppem = 0;  // pixels per em of the selected colour strike; 0 when none

  // Looks at the face's colour tables once it is open: selects the largest colour strike.
  void detect_color();
  // The glyph's outline in font units (y up); empty for glyphs without one.
  const geom::BezPath& outline(uint32_t gid);
  // The glyph's colour strike bitmap, or nullptr.
  const StrikeBitmap* bitmap(uint32_t gid);
  // The glyph's colour layers, bottom first; empty when it has none.
  const std::vector<ColorLayer>& layers(uint32_t gid);

 private:
  std::unordered_map<uint32_t, geom::BezPath> outlines_;
  std::unordered_map<uint32_t, StrikeBitmap> bitmaps_;  // width 0: the glyph has none
  std::unordered_map<uint32_t, std::vector<ColorLayer>> layers_;
};

// Device pixels of one glyph. The image's top-left pixel is (x0, y0) from the glyph's
// whole-pixel origin.
struct GlyphImage {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  bool color = false;       // premultiplied ARGB32 words; else one coverage byte a pixel
  std::vector<uint8_t> px;  // rows of width (x4 for colour) bytes; coverage has 3 bytes more
  uint64_t used = 0;        // the render that last asked for it
};

// The origin of a glyph split into a whole pixel and a position within it, in 1/256 px.
struct PixelOrigin {
  int x = 0, y = 0;
  int fx = 0, fy = 0;  // 0..255
};
[[nodiscard]] PixelOrigin split_origin(double x, double y);

// A box of whole pixels, x1 and y1 past its last column and row.
struct PixelBox {
  int x0, y0, x1, y1;
};

class GlyphCache {
 public:
  GlyphCache() = default;
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // The coverage of the glyph's outline under `linear` (font units to device pixels,
  // translation ignored) with its origin at (fx, fy)/256 within a pixel. The reference stays
  // valid until `end_render`.
  const GlyphImage& outline(LoadedFont& font, uint32_t gid, FillRule rule, const Affine& linear,
                            int fx, int fy);
  // The glyph's colour strike bitmap scaled as the outline would be; an empty image when
  // the glyph has none.
  const GlyphImage& bitmap(LoadedFont& font, uint32_t gid, const Affine& linear, int fx, int fy);

  // Ends a render: drops entries not asked for in the last renders, and everything but the
  // last render's entries when the cache has grown too big. Fonts must outlive the cache
  // (entries are keyed by the font's address).
  void end_render();

  [[nodiscard]] size_t entries() const { return map_.size(); }
  [[nodiscard]] size_t bytes() const { return bytes_; }

 private:
  struct Key {
    const LoadedFont* font;
    uint32_t gid;
    float m[4];
    uint8_t fx, fy, kind;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  GlyphImage& slot(const Key& k, bool& fresh);
  cairo_t* scratch(int w, int h);
  void keep(GlyphImage& img, PixelBox b);

  std::unordered_map<Key, GlyphImage, KeyHash> map_;
  // The entry last found for each of a few hash values, tried before the map: the glyphs
  // of a frame mostly come back in the same order. Emptied whenever entries go.
  struct Recent {
    Key k;
    GlyphImage* img = nullptr;
  };
  std::vector<Recent> recent_ = std::vector<Recent>(1024);
  size_t bytes_ = 0;
  uint64_t render_ = 1;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Appends a path to cairo's current path under the current matrix (quadratics raised to
// cubics).
void append_path(cairo_t* cr, const geom::BezPath& p);

// A solid premultiplied colour (alpha in the top byte) over `n` premultiplied pixels through
// an 8-bit mask: per channel d = s·m + d·(255 − sa·m), every product rounded as x / 255 and
// the sum saturated, the arithmetic of an image compositor's over with a mask. `room`: the
// pixels of the row from `px` on (at least n), which may be read and written back unchanged;
// the mask may be read up to three bytes past n.
void over_solid_a8(uint32_t* px, const uint8_t* mask, int n, uint32_t solid, int room);
// The same over a box of h rows, `px_stride` words and `mask_stride` bytes apart.
void over_solid_a8_box(uint32_t* px, int px_stride, const uint8_t* mask, int mask_stride, int w,
                       int h, uint32_t solid, int room);
// row[i] = min(255, row[i] + src[i]) for i < n.
void add_coverage(uint8_t* row, const uint8_t* src, int n);

}  // namespace platform::vector::detail
