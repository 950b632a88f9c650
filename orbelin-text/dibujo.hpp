// Drawing laid-out text into a vector scene: one glyph-run draw per run, in the run's font
// and size, and underline and strike-through bars as filled rectangles in the glyphs' brush.
#pragma once

#include "orbelin-text/medir.hpp"
#include "orbelin-text/typesetter.hpp"
#include "platform/vector/scene.hpp"

namespace orbelin::text {

using platform::vector::Affine;
using platform::vector::Brush;
using platform::vector::Scene;

// Every run in `color`, translated to (x, y).
void draw_layout(Scene& scene, const Layout& layout, const Color& color, double x, double y);
void draw_layout_xf(Scene& scene, const Layout& layout, const Color& color,
                    const Affine& transform);
// Every run and bar in the one brush, under `transform`. An empty layout draws nothing. A run
// whose font is missing from the layout's font table is a broken invariant (panic).
void draw_layout_brush_xf(Scene& scene, const Layout& layout, const Brush& brush,
                          const Affine& transform);
// Each run in the colour of its own run brush (opaque black where a run has none).
void draw_layout_runs(Scene& scene, const Layout& layout, double x, double y);
void draw_layout_runs_xf(Scene& scene, const Layout& layout, const Affine& transform);
// Lays the block out as `layout_block` does and draws it in its colour at its position.
void draw_block(Scene& scene, Typesetter& ts, const TextBlock& block);

}  // namespace orbelin::text
