// Draws a small node-graph-like scene (cards with shadows and borders, curved wires, some
// gradients and a masked badge) and writes it as a PNG, for looking at the rasteriser.
//
//   platform_vector_demo [out.png]
#include <cstdio>

#include "platform/vector/raster_cpu.hpp"

using namespace platform::vector;
using platform::geom::BezPath;
using platform::geom::Circle;
using platform::geom::RoundedRect;
using platform::geom::RoundedRectRadii;

namespace {

// Paints back to front: shadow, body, border, header band, pins. The order of the calls is the
// stacking order, so the band covers the upper part of the border.
void card(Scene& s, double x, double y, double w, double h, Color fill, Color border) {
  const Rect r{x, y, x + w, y + h};
  s.draw_blurred_rounded_rect(Affine::translate(0, 4), r, Color{0, 0, 0, 0.6f}, 10, 8);
  s.fill(FillRule::NonZero, Affine{}, fill, std::nullopt, RoundedRect::from_rect(r, 10));
  Stroke st;
  st.width = 1.5;
  // A stroke is centred on its path, so the outline is inset by half the width, 0.75, to put its
  // outer edge on `r`. The radius shrinks by the same amount, 10 to 9.25, to keep the corners
  // concentric.
  s.stroke(st, Affine{}, border, std::nullopt,
           RoundedRect::from_rect(r.inflate(-0.75, -0.75), 9.25));
  // Header band with its own corner radii and a gradient.
  const Gradient g = Gradient::linear({0, 0}, {1, 0})
                         .with_colors(std::initializer_list<Color>{Color{0.23f, 0.31f, 0.5f, 1},
                                                                   Color{0.43f, 0.55f, 0.86f, 1}});
  // The gradient runs over x from 0 to 1 and the brush transform stretches it over the card: with
  // x = 40 and w = 160, 0 lands at 40 and 1 at 200.
  s.fill(FillRule::NonZero, Affine{}, g, Affine{w, 0, 0, 1, x, y},
         RoundedRect{Rect{x, y, x + w, y + 18}, RoundedRectRadii{10, 10, 0, 0}});
  // Pins.
  for (int i = 0; i < 3; ++i)
    s.fill(FillRule::NonZero, Affine{}, Color{0.84f, 0.87f, 0.91f, 1}, std::nullopt,
           Circle{{x + w, y + 32 + i * 16.0}, 4});
}

void wire(Scene& s, Point a, Point b, Color c, bool dashed) {
  BezPath p;
  p.move_to(a);
  // The control points lie level with their ends, so the wire leaves and arrives horizontally:
  // from (200, 72) to (300, 92) they are (260, 72) and (240, 92).
  p.curve_to({a.x + 60, a.y}, {b.x - 60, b.y}, b);
  Stroke st;
  st.width = 2;
  if (dashed) st.dash_pattern = {4.4, 4.4};
  s.stroke(st, Affine{}, c, std::nullopt, p);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "demo_cards.png";
  Scene s;
  const Color bg = Color::from_rgba8(0x0E, 0x10, 0x16);
  const Color card_fill = Color::from_rgba8(0x16, 0x1A, 0x24);
  const Color border = Color::from_rgba8(0x36, 0x40, 0x56);
  card(s, 40, 40, 160, 90, card_fill, border);
  card(s, 300, 60, 160, 90, card_fill, border);
  card(s, 300, 220, 160, 90, card_fill, border);
  card(s, 40, 220, 160, 110, card_fill, border);
  // Wire ends are written out by hand from the card positions: 40 + 160 = 200 and 40 + 32 = 72 is
  // the first card's top pin. Moving a card means changing these too.
  wire(s, {200, 72}, {300, 92}, Color{0.43f, 0.55f, 0.86f, 1}, false);
  wire(s, {200, 88}, {300, 252}, Color{0.86f, 0.43f, 0.43f, 1}, true);
  wire(s, {200, 252}, {300, 268}, Color{0.31f, 0.78f, 0.78f, 1}, false);
  // A sweep-gradient ring clipped to a circle, and a badge faded by a luminance mask.
  s.push_clip_layer(FillRule::EvenOdd, Affine{}, [] {
    BezPath p = platform::geom::to_path(Circle{{540, 120}, 50});
    p.extend(platform::geom::to_path(Circle{{540, 120}, 30}));
    return p;
  }());
  // The sweep covers a full turn, and its first and last colours are equal so that no seam shows
  // where the ends meet.
  s.fill(FillRule::NonZero, Affine{},
         Gradient::sweep({540, 120}, 0, 6.2831855f)
             .with_colors(std::initializer_list<Color>{
                 Color{1, 0.32f, 0.34f, 1}, Color{0.2f, 0.5f, 1, 1}, Color{0.17f, 0.85f, 0.65f, 1},
                 Color{1, 0.32f, 0.34f, 1}}),
         std::nullopt, Rect{480, 60, 600, 180});
  s.pop_layer();
  // This layer groups the badge with its mask. The mask layer is pushed inside it, after the
  // badge, so the two pops further down close the mask first and then the group.
  s.push_layer(BlendMode{}, 1, Affine{}, Rect{490, 230, 590, 300});
  s.fill(FillRule::NonZero, Affine{}, Color{0.91f, 0.55f, 0.27f, 1}, std::nullopt,
         RoundedRect::from_rect(Rect{490, 230, 590, 300}, 12));
  s.push_luminance_mask_layer(1, Affine{}, Rect{490, 230, 590, 300});
  s.fill(FillRule::NonZero, Affine{},
         Gradient::linear({490, 0}, {590, 0})
             .with_colors(std::initializer_list<Color>{Color{1, 1, 1, 1}, Color{0, 0, 0, 1}}),
         std::nullopt, Rect{490, 230, 590, 300});
  s.pop_layer();
  s.pop_layer();

  RasterCpu r;
  // A failed render ends the program before anything is written to the output path.
  if (auto e = r.render(s, 640, 360, bg); !e) {
    std::fprintf(stderr, "render: %s\n", e.error().c_str());
    return 1;
  }
  if (auto e = r.write_png(out); !e) {
    std::fprintf(stderr, "png: %s\n", e.error().c_str());
    return 1;
  }
  return 0;
}
