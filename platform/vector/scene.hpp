// Vector scenes: what painting code draws into and what a rasteriser turns into pixels.
//
// A `Scene` records drawing commands in an `Encoding` of flat streams (path tags and
// coordinates, draw tags and data, transforms, styles, resources). Coordinates, transforms
// and colours are kept as f32 bit patterns and font and image identities are derived from
// their bytes, so two scenes built by the same steps are equal word for word in any
// process; fingerprints of the streams can therefore recognise an unchanged frame.
//
// Layers nest: every push_* is matched by one pop_layer. A layer's clip shape bounds both
// what is drawn inside it and where the layer is composited back. A luminance mask layer
// turns its content into luminance (0.2126 R + 0.7152 G + 0.0722 B, times alpha) and keeps
// the pixels below it only where that luminance is high (destination-in).
//
// Colours are sRGB-encoded f32 channels in 0..1 with straight alpha; blending happens on
// the encoded values.
//
// Brush transforms map brush space (gradient points, image pixels) into the space of the
// shape, i.e. they are applied before the shape's own transform, never instead of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/geom/geom.hpp"

namespace platform::vector {

using geom::Affine;
using geom::Point;
using geom::Rect;
using geom::Shape;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend constexpr bool operator==(const Color&, const Color&) = default;
  // 8-bit channels, each k stored as k × (1/255).
  [[nodiscard]] static Color from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
  [[nodiscard]] Color with_alpha_factor(float f) const { return {r, g, b, a * f}; }
};

// Immutable shared bytes with a content-derived 64-bit id (XXH3-64, fixed seed), so the same
// bytes have the same id in every process. Copies share the bytes.
class Blob {
 public:
  Blob() = default;
  // Copies the bytes.
  [[nodiscard]] static Blob copy(std::span<const uint8_t> bytes);
  // Takes the vector without copying it.
  [[nodiscard]] static Blob take(std::vector<uint8_t> bytes);
  // Refers to bytes that live for the whole process (embedded data); nothing is copied.
  [[nodiscard]] static Blob from_static(std::span<const uint8_t> bytes);
  // As `copy`/`take`, but with an id chosen by the caller (e.g. an image whose pixels
  // change under a stable identity).
  [[nodiscard]] static Blob take_with_id(std::vector<uint8_t> bytes, uint64_t id);

  [[nodiscard]] std::span<const uint8_t> bytes() const { return {data_, size_}; }
  [[nodiscard]] uint64_t id() const { return id_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t id_ = 0;
};

enum class FillRule : uint8_t { NonZero, EvenOdd };
enum class Join : uint8_t { Bevel, Miter, Round };
enum class Cap : uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1;
  Join join = Join::Round;
  double miter_limit = 4;  // kept with 1/256 precision, up to 255.99
  Cap start_cap = Cap::Round;
  Cap end_cap = Cap::Round;
  // Alternating on and off lengths; empty means solid. An odd count repeats the pattern
  // twice, as SVG does. Negative or all-zero patterns draw the stroke solid.
  std::vector<double> dash_pattern;
  double dash_offset = 0;
};

enum class Mix : uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
  Clip = 128,  // a plain clip: no isolated group when alpha is 1
};
enum class Compose : uint8_t {
  Clear,
  Copy,
  Dest,
  SrcOver,
  DestOver,
  SrcIn,
  DestIn,
  SrcOut,
  DestOut,
  SrcAtop,
  DestAtop,
  Xor,
  Plus,
  PlusLighter,
};
struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  friend constexpr bool operator==(const BlendMode&, const BlendMode&) = default;
};

enum class Extend : uint8_t { Pad, Repeat, Reflect };
// The space colours are interpolated in between stops.
enum class ColorSpace : uint8_t { Srgb, LinearSrgb, Oklab, Oklch };
// How hues travel in the polar space (Oklch); ignored elsewhere.
enum class HueDirection : uint8_t { Shorter, Longer, Increasing, Decreasing };

struct ColorStop {
  float offset = 0;
  Color color;
  friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

struct LinearGradient {
  Point start, end;
};
// Two-point conical gradient; the one-circle case has equal centres and start radius 0.
struct RadialGradient {
  Point start_center;
  float start_radius = 0;
  Point end_center;
  float end_radius = 0;
};
// Angles in radians, from the +x axis turning toward +y.
struct SweepGradient {
  Point center;
  float start_angle = 0;
  float end_angle = 6.2831855f;
};

struct Gradient {
  std::variant<LinearGradient, RadialGradient, SweepGradient> kind;
  Extend extend = Extend::Pad;
  ColorSpace interpolation = ColorSpace::Srgb;
  HueDirection hue_direction = HueDirection::Shorter;
  std::vector<ColorStop> stops;

  [[nodiscard]] static Gradient linear(Point start, Point end) {
    return {LinearGradient{start, end}};
  }
  [[nodiscard]] static Gradient radial(Point center, float radius) {
    return {RadialGradient{center, 0, center, radius}};
  }
  [[nodiscard]] static Gradient sweep(Point center, float start_angle, float end_angle) {
    return {SweepGradient{center, start_angle, end_angle}};
  }
  // Stops evenly spaced from 0 to 1.
  [[nodiscard]] Gradient with_colors(std::span<const Color> colors) &&;
  [[nodiscard]] Gradient with_stops(std::vector<ColorStop> s) && {
    stops = std::move(s);
    return std::move(*this);
  }
  [[nodiscard]] Gradient with_extend(Extend e) && {
    extend = e;
    return std::move(*this);
  }
};

enum class ImageFormat : uint8_t { Rgba8, Bgra8 };
enum class ImageAlphaType : uint8_t { Alpha, AlphaPremultiplied };
enum class ImageQuality : uint8_t { Low, Medium, High };  // nearest, bilinear, best

// Pixels (4 bytes each, rows of `width` pixels, no padding) with their sampling settings.
// `data.id()` is the image's identity; a rasteriser re-reads the pixels only when told that
// the content under that identity changed.
struct ImageBrush {
  Blob data;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  uint32_t width = 0, height = 0;
  Extend x_extend = Extend::Pad, y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1;
};

using Brush = std::variant<Color, Gradient, ImageBrush>;

// A font file (or collection) and the index of the face within it. The id is the blob's
// content id, so equal fonts are one font in every process. Making a Blob hashes its bytes:
// build one FontData per font and keep it (copies are cheap and share the bytes).
struct FontData {
  Blob data;
  uint32_t index = 0;
};

// One glyph of a run: glyph id in the font, and its origin on the baseline in the run's
// coordinates (before the run transform).
struct Glyph {
  uint32_t id = 0;
  float x = 0, y = 0;
};

using GlyphStyle = std::variant<FillRule, Stroke>;

// A 2x3 transform in f32, as the encoding keeps it.
struct Transform32 {
  float m[6] = {1, 0, 0, 1, 0, 0};
  [[nodiscard]] static Transform32 from(const Affine& a);
  [[nodiscard]] Affine to_affine() const { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }
  friend bool operator==(const Transform32&, const Transform32&) = default;
};

// ---------------------------------------------------------------------------------------
// The encoding: public so that fingerprints, rasterisers and tests read it. Painting code
// never writes it directly; only `Scene` does.

namespace tag {
// Path tags (one byte each).
inline constexpr uint8_t kMove = 0x01;       // 2 coords
inline constexpr uint8_t kLine = 0x02;       // 2 coords
inline constexpr uint8_t kQuad = 0x03;       // 4 coords
inline constexpr uint8_t kCubic = 0x04;      // 6 coords
inline constexpr uint8_t kClose = 0x05;      // none
inline constexpr uint8_t kPath = 0x10;       // end of one path
inline constexpr uint8_t kTransform = 0x20;  // the path uses the next transform
inline constexpr uint8_t kStyle = 0x40;      // the path uses the next style
// Draw tags (one word each).
inline constexpr uint32_t kSolid = 1;
inline constexpr uint32_t kLinear = 2;
inline constexpr uint32_t kRadial = 3;
inline constexpr uint32_t kSweep = 4;
inline constexpr uint32_t kImage = 5;
inline constexpr uint32_t kBlurRrect = 6;
inline constexpr uint32_t kGlyphRun = 7;
inline constexpr uint32_t kBeginClip = 8;
inline constexpr uint32_t kEndClip = 9;
}  // namespace tag

// A resource that needs fixing up when encodings are appended, or that a fingerprint or
// rasteriser looks at without walking the draw data.
struct Patch {
  enum class Kind : uint8_t { Ramp, Image, GlyphRun };
  Kind kind = Kind::Ramp;
  uint32_t draw_data_offset = 0;  // Ramp, Image: word holding the stop offset / image index
  uint32_t begin = 0, end = 0;    // Ramp: stop range
  Extend extend = Extend::Pad;    // Ramp
  uint32_t index = 0;             // Image: index in `images`; GlyphRun: index in `glyph_runs`
};

struct GlyphRun {
  FontData font;
  float font_size = 16;
  Transform32 transform;
  std::optional<Transform32> glyph_transform;
  GlyphStyle style = FillRule::NonZero;
  bool hint = false;
  uint32_t glyphs_begin = 0, glyphs_end = 0;
  uint32_t coords_begin = 0, coords_end = 0;
};

struct Resources {
  std::vector<Patch> patches;
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRun> glyph_runs;
  std::vector<int16_t> normalized_coords;
  std::vector<ImageBrush> images;
};

struct Encoding {
  std::vector<uint8_t> path_tags;
  std::vector<uint32_t> path_data;  // f32 bit patterns only
  std::vector<uint32_t> draw_tags;
  std::vector<uint32_t> draw_data;
  std::vector<Transform32> transforms;
  std::vector<std::array<uint32_t, 2>> styles;
  Resources resources;
  uint32_t n_paths = 0, n_path_segments = 0, n_clips = 0, n_open_clips = 0;
  uint32_t flags = 0;  // no flags are defined yet; always 0

  [[nodiscard]] bool empty() const { return draw_tags.empty(); }
};

// ---------------------------------------------------------------------------------------

class Scene;

// Builder of one glyph-run draw, returned by `Scene::draw_glyphs`:
//
//   scene.draw_glyphs(font).font_size(14).transform(xf).brush(Color{...})
//        .draw(FillRule::NonZero, glyphs);
//
// Defaults: size 16, identity transforms, no glyph transform, no variation coordinates,
// no hinting, opaque black, brush alpha 1. Each glyph is placed at run transform ·
// translate(x, y) · glyph transform, with the outline scaled from font units to
// `font_size` pixels per em and y pointing down. `draw` adds nothing when given no glyphs.
// The builder keeps a pointer to the scene: use it at once.
class DrawGlyphs {
 public:
  DrawGlyphs& font_size(float s) {
    size_ = s;
    return *this;
  }
  DrawGlyphs& transform(const Affine& t) {
    xf_ = t;
    return *this;
  }
  DrawGlyphs& glyph_transform(std::optional<Affine> t) {
    glyph_xf_ = t;
    return *this;
  }
  DrawGlyphs& normalized_coords(std::span<const int16_t> c) {
    coords_ = c;
    return *this;
  }
  DrawGlyphs& hint(bool h) {
    hint_ = h;
    return *this;
  }
  DrawGlyphs& brush(Brush b) {
    brush_ = std::move(b);
    return *this;
  }
  DrawGlyphs& brush_alpha(float a) {
    alpha_ = a;
    return *this;
  }

  void draw(const GlyphStyle& style, std::span<const Glyph> glyphs);
  // Any range whose elements convert to `Glyph`; glyphs go straight into the scene's
  // glyph stream.
  template <class Range>
  void draw(const GlyphStyle& style, Range&& glyphs) {
    const uint32_t begin = begin_run();
    for (const auto& g : glyphs) push(Glyph(g));
    end_run(style, begin);
  }

 private:
  friend class Scene;
  DrawGlyphs(Scene* s, FontData f) : scene_(s), font_(std::move(f)) {}
  uint32_t begin_run();
  void push(const Glyph& g);
  void end_run(const GlyphStyle& style, uint32_t begin);

  Scene* scene_;
  FontData font_;
  float size_ = 16;
  Affine xf_;
  std::optional<Affine> glyph_xf_;
  std::span<const int16_t> coords_;
  bool hint_ = false;
  Brush brush_ = Color{0, 0, 0, 1};
  float alpha_ = 1;
};

class Scene {
 public:
  Scene() = default;

  // Empties the scene, keeping its storage.
  void reset();

  // Layers. The clip shape is given in the coordinates of `transform`.
  void push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip);
  // A plain clip layer: normal blending, alpha 1, the given fill rule for the clip shape.
  void push_clip_layer(FillRule rule, const Affine& transform, const Shape& clip);
  // The layer's content becomes a luminance mask applied (destination-in) to what lies
  // below it, scaled by `alpha`.
  void push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip);
  // Closes the innermost open layer; a pop with no open layer is ignored.
  void pop_layer();

  // Fills / strokes a shape. `brush_transform` maps brush space into shape space.
  // Non-finite coordinates, and strokes of width <= 0, draw nothing.
  void fill(FillRule rule, const Affine& transform, const Brush& brush,
            std::optional<Affine> brush_transform, const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              std::optional<Affine> brush_transform, const Shape& shape);

  // The image's rectangle (0, 0, width, height) filled with it under `transform`.
  void draw_image(const ImageBrush& image, const Affine& transform);

  // A rounded rectangle blurred by a Gaussian of `std_dev` (a drop shadow). std_dev <= 0
  // draws the sharp rounded rectangle. The drawn area extends 3 σ past the rectangle.
  void draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                 double radius, double std_dev);

  // Starts a glyph-run draw with the given font (see `DrawGlyphs`).
  [[nodiscard]] DrawGlyphs draw_glyphs(const FontData& font) { return DrawGlyphs(this, font); }

  // Adds every command of `other`, each transform left-multiplied by `transform`.
  // Open layers of `other` stay open in this scene.
  void append(const Scene& other, std::optional<Affine> transform = std::nullopt);

  [[nodiscard]] const Encoding& encoding() const { return enc_; }
  // Number of currently open layers.
  [[nodiscard]] uint32_t open_layers() const { return enc_.n_open_clips; }

 private:
  friend class DrawGlyphs;
  void encode_path(const Affine& transform, std::array<uint32_t, 2> style,
                   const geom::BezPath& path);
  void encode_brush(const Brush& brush, float alpha, std::optional<Affine> brush_xf);
  void begin_clip(uint32_t kind, BlendMode blend, float alpha, FillRule rule,
                  const Affine& transform, const Shape& clip);
  Encoding enc_;
};

}  // namespace platform::vector
