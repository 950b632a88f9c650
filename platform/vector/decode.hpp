// Decoding an encoding back into a list of drawing commands.
//
// Painting code is tested by comparing these commands instead of pixels; the CPU
// rasteriser walks the same list. Coordinates come back as the f32 values the encoding
// holds. Dashed strokes come back as the dash pieces the encoding holds.
#pragma once

#include <string>
#include <vector>

#include "platform/vector/scene.hpp"

namespace platform::vector {

struct DrawStyle {
  bool is_stroke = false;
  FillRule fill_rule = FillRule::NonZero;
  Stroke stroke;  // when is_stroke; width, join, caps and miter only (dashes are expanded)
};

struct Command {
  enum class Kind : uint8_t { Fill, BlurRrect, GlyphRun, PushLayer, PopLayer };
  enum class LayerKind : uint8_t { Blend, Clip, LuminanceMask };
  Kind kind = Kind::Fill;
  // Fill (solid, gradient or image brush; strokes too), BlurRrect and PushLayer: the path
  // and its transform, in the encoding's f32 precision.
  geom::BezPath path;
  Affine transform;
  DrawStyle style;
  // Fill and GlyphRun.
  Brush brush = Color{};
  float brush_alpha = 1;
  Affine brush_transform;
  // BlurRrect.
  Rect rect;
  Color color;
  double radius = 0, std_dev = 0;
  // GlyphRun: index into the encoding's glyph runs.
  uint32_t glyph_run = 0;
  // PushLayer.
  LayerKind layer = LayerKind::Blend;
  BlendMode blend;
  float alpha = 1;
};

// The commands in drawing order. An encoding not produced by `Scene` (truncated streams,
// unknown tags) yields the commands decoded up to the first inconsistency and sets `*ok`
// to false when given.
[[nodiscard]] std::vector<Command> decode(const Encoding& enc, bool* ok = nullptr);
// The same into `out`, whose commands are written over in place: a list kept from frame to
// frame keeps the storage of its paths and gradient stops, so decoding a scene like the
// last one allocates nothing.
void decode(const Encoding& enc, std::vector<Command>& out, bool* ok = nullptr);

// One line per command, for test failure messages: "fill nonzero solid(1,0,0,1) M0,0 L10,0 …".
[[nodiscard]] std::string describe(const std::vector<Command>& cmds);

}  // namespace platform::vector
