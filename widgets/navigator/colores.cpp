// HSL conversions and the navigator's node colours.
#include "widgets/navigator/colores.hpp"

#include <cmath>

namespace widgets::navigator {

namespace {

// Derives node colours by taking a base colour to hue, saturation and lightness, changing one of
// these and converting back. Alpha bypasses the conversion and is copied from the input colour.
// The glyph of a node's kind is chosen here too.
struct Hsl {
  float h = 0, s = 0, l = 0;  // degrees, 0..1, 0..1
};

Hsl a_hsl(const Color& c) {
  const float mx = std::fmax(c.r, std::fmax(c.g, c.b));
  const float mn = std::fmin(c.r, std::fmin(c.g, c.b));
  const float l = (mx + mn) / 2;
  const float d = mx - mn;
  // The negated test also catches NaN, and returning here keeps black from dividing by zero below.
  if (!(std::fabs(d) >= 1e-6f)) return {0, 0, l};
  const float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  float h;
  // Adding 6 keeps the hue positive: (1, 0, 0.5) gives -0.5 + 6 = 5.5, so 330°.
  if (mx == c.r) h = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
  else if (mx == c.g) h = (c.b - c.r) / d + 2;
  else h = (c.r - c.g) / d + 4;
  return {h * 60, s, l};
}

float canal(float p, float q, float t) {
  // One wrap is enough for hues in 0..360, since the callers shift t by at most a third.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0f / 6) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
  return p;
}

Color con_alfa(Rgb c, float a) { return {c.r, c.g, c.b, a}; }

}  // namespace

std::string_view glifo(NavKind kind) {
  switch (kind) {
    case 0:
      return "◈";
    case 1:
      return "▣";
    case 2:
      return "▸";
    default:
      return "·";
  }
}

Rgb hsl_to_rgb(float hue, float saturation, float lightness) {
  const float l = lightness, s = saturation;
  if (std::fabs(s) < 1e-6f) return {l, l, l};
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  const float t = hue / 360;
  return {canal(p, q, t + 1.0f / 3), canal(p, q, t), canal(p, q, t - 1.0f / 3)};
}

Color color_de_nodo(NavKind kind, uint32_t index, const Color& base) {
  if (kind == 0) return base;
  Hsl c = a_hsl(base);
  if (kind >= 4) {
    c.s *= 0.5f;
  } else {
    // index × 43 reduced exactly in integers first, so large indices keep their turn.
    const auto giro = static_cast<float>(static_cast<uint64_t>(index) * 43 % 360);
    // Index 9 turns by 387 mod 360 = 27°.
    c.h = std::fmod(giro + c.h, 360.0f);
    if (c.h < 0) c.h += 360;
  }
  return con_alfa(hsl_to_rgb(c.h, c.s, c.l), base.a);
}

Color aclarar(const Color& color, float amount) {
  Hsl c = a_hsl(color);
  c.l = std::fmin(std::fmax(c.l + amount, 0.0f), 1.0f);
  return con_alfa(hsl_to_rgb(c.h, c.s, c.l), color.a);
}

}  // namespace widgets::navigator
