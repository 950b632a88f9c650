// Scroll arithmetic.
#include "widgets/scroll/scroll.hpp"

#include <cmath>

namespace widgets::scroll {

namespace {
// Stateless functions on floats: the caller keeps the offset, velocity and idle time between
// calls. The upper bound is applied last, so hi wins when lo exceeds it, and tests written as !(x
// > 0) send NaN the same way as zero.
float acotar(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }
}  // namespace

float clamp_offset(float offset, float content, float viewport) {
  return std::fmin(std::fmax(offset, 0.0f), std::fmax(content - viewport, 0.0f));
}

ThumbGeometry thumb_geometry(float offset, float content, float viewport) {
  const float max_scroll = std::fmax(content - viewport, 0.0f);
  if (!(content > 0) || !(max_scroll > 0)) return {viewport, 0, 0};
  const float size_ratio = acotar(viewport / content, 0, 1);
  // Content 2000 in 400 gives 0.2 × 400 = 80, leaving 320 free; offset 500 of 1600 then puts the
  // thumb at 100.
  const float length = acotar(size_ratio * viewport, std::fmin(viewport, 28.0f), viewport);
  const float libre = std::fmax(viewport - length, 0.0f);
  const float desplazado = acotar(offset / max_scroll, 0, 1) * libre;
  return {length, desplazado, libre > 0 ? max_scroll / libre : 0.0f};
}

FlingStep fling_step(float velocity, float elapsed, float decay) {
  const float d = acotar(decay, 0.000001f, 1.0f);
  const float t = std::fmax(elapsed, 0.0f);
  const float factor = std::pow(d, t);
  // Near a decay of 1 the logarithm nears 0 and the quotient below nears 0 / 0, so its limit,
  // velocity × time, is used.
  if (std::fabs(d - 1.0f) < 0.000001f) return {velocity * factor, velocity * t};
  return {velocity * factor, velocity * (factor - 1.0f) / std::log(d)};
}

float approach(float current, float target, float factor) {
  const float k = acotar(factor, 0, 1);
  const float next = current + (target - current) * k;
  // Without the snap, ever smaller steps would keep an animation going long after the movement
  // stopped being visible.
  return std::fabs(target - next) < 0.5f ? target : next;
}

float pull_progress(float pull, float threshold) {
  if (!(threshold > 0)) return 0;
  return acotar(pull / threshold, 0, 1);
}

float collapsed_height(float offset, float expanded, float collapsed) {
  return acotar(expanded - std::fmax(offset, 0.0f), collapsed, expanded);
}

float collapse_fraction(float offset, float expanded, float collapsed) {
  const float range = std::fmax(expanded - collapsed, 0.0f);
  if (!(range > 0)) return 1;
  return std::fmin(std::fmax(offset, 0.0f) / range, 1.0f);
}

float thumb_autohide_alpha(float idle_seconds) {
  if (idle_seconds <= 1.2f) return 1;
  return acotar(1.0f - (idle_seconds - 1.2f) / 0.4f, 0, 1);
}

}  // namespace widgets::scroll
