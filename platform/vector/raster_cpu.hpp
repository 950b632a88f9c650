// CPU rasteriser of vector scenes, over cairo.
//
// Renders a scene into cairo's premultiplied ARGB32 surface, which callers read as it is
// (`argb32`, rows `stride()` bytes apart) or converted to row-major RGBA8 with no padding
// (`rgba8`). cairo draws paths, strokes, linear and radial gradients, images, layers and
// glyphs (taken with FreeType from the run's font bytes); our own code draws sweep
// gradients, blurred rounded rectangles and luminance masks. Anti-aliasing is cairo's grey
// coverage; there is no multisampling.
//
// Glyphs are drawn from a cache of their device-space coverage (per font, glyph, size and
// transform, and position within the pixel in 1/256 px), filled from the unhinted outline
// exactly as an in-place fill would be, so cached text looks as its outlines do. Colour
// glyphs (colour strike bitmaps such as CBDT or sbix, scaled to the run's size, and COLR
// layers) are drawn in their own colours with the opacity of the run's brush.
//
// Limits of this rasteriser: an image brush repeats by its x extend in both directions; a
// mix mode other than normal composites with source-over whatever the compose mode; dashed
// glyph strokes are drawn solid; glyph outlines are drawn unhinted whatever the run asks.
// Stroked glyph runs, runs in a sweep gradient and runs above 256 pixels per em fill their
// outlines in place rather than through the cache.
//
// A rasteriser keeps its target surface, loaded fonts and converted images between calls,
// and the storage of the last scene's commands, so that drawing a scene like the last one
// allocates no memory of its own; it is not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vector/scene.hpp"

namespace platform::vector {

// How outline glyphs reach the target: from the glyph cache, or filled from their outlines
// at every render (slower; the reference the cache is checked against).
enum class GlyphDrawing : uint8_t { Cached, Outlines };

class RasterCpu;
namespace detail {
// Tests: whether solid glyph runs go straight onto the target (the default) or through a
// mask surface per run, the form the straight path must match pixel for pixel.
void set_direct_glyph_composite(RasterCpu& r, bool on);
}  // namespace detail

class RasterCpu {
 public:
  RasterCpu();
  ~RasterCpu();
  RasterCpu(const RasterCpu&) = delete;
  RasterCpu& operator=(const RasterCpu&) = delete;

  // Renders the scene over `base` (the colour of uncovered pixels). Sizes of 0 or above
  // 16384 fail with a message; so does a scene that cairo cannot draw. A glyph run whose
  // font does not load is skipped (the rest of the scene is drawn).
  [[nodiscard]] std::expected<void, std::string> render(const Scene& scene, uint32_t width,
                                                        uint32_t height, Color base);

  void set_glyph_drawing(GlyphDrawing d);

  // The image with this identity is re-read from its bytes the next time it is drawn.
  void mark_image_changed(uint64_t id);

  [[nodiscard]] uint32_t width() const { return w_; }
  [[nodiscard]] uint32_t height() const { return h_; }
  // Premultiplied RGBA8 of the last render.
  [[nodiscard]] std::vector<uint8_t> rgba8() const;
  // The same into `out` (at least width x height x 4 bytes; nothing is written otherwise).
  void rgba8_into(std::span<uint8_t> out) const;
  // The last render as cairo holds it, without a copy: premultiplied pixels, one
  // native-endian 32-bit word each (alpha in the top byte, then red, green, blue), rows
  // `stride()` bytes apart. Empty before the first render; valid until the next one.
  [[nodiscard]] std::span<const uint8_t> argb32() const;
  [[nodiscard]] uint32_t stride() const;
  // One premultiplied RGBA8 pixel of the last render; (0,0,0,0) outside.
  [[nodiscard]] std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const;
  // Writes the last render as a PNG file.
  [[nodiscard]] std::expected<void, std::string> write_png(const std::string& path) const;

  struct Impl;

 private:
  friend void detail::set_direct_glyph_composite(RasterCpu& r, bool on);
  std::unique_ptr<Impl> impl_;
  uint32_t w_ = 0, h_ = 0;
};

// Blurred rounded rectangle coverage at one point (in the rectangle's coordinates), in
// 0..1. Exposed for the plain-cairo benchmark yardstick and profile tests.
[[nodiscard]] float blurred_rrect_coverage(const Rect& rect, double radius, double std_dev,
                                           Point p);
// Fills an 8-bit coverage mask of `w` x `h` pixels (row stride `stride`) whose top-left pixel
// is device pixel (x0, y0); `device_to_rect` maps device pixel centres into the rectangle's
// coordinates.
void blurred_rrect_mask(const Rect& rect, double radius, double std_dev,
                        const Affine& device_to_rect, int x0, int y0, int w, int h, uint8_t* out,
                        int stride);

}  // namespace platform::vector
