// Pure scroll arithmetic: offset clamping, scrollbar thumb geometry, fling decay,
// smoothing, pull-to-refresh progress, collapsing headers and thumb auto-hide.
//
// All values are f32 pixels or seconds. Every max, min and clamp treats a NaN operand as
// missing (fmax/fmin), so a NaN offset reads as 0 and nothing here is undefined for NaN
// or huge inputs.
#pragma once

namespace widgets::scroll {

// min(max(offset, 0), max(content − viewport, 0)).
[[nodiscard]] float clamp_offset(float offset, float content, float viewport);

struct ThumbGeometry {
  float thumb_length = 0;
  float thumb_offset = 0;  // from the track's top
  float content_per_track_px =
      0;  // content pixels per pixel of thumb travel; 0 when it cannot move
  friend constexpr bool operator==(const ThumbGeometry&, const ThumbGeometry&) = default;
};

// The thumb is as long as the visible share of the track, at least 28 px (or the whole
// track when it is shorter). Nothing to scroll: (viewport, 0, 0).
[[nodiscard]] ThumbGeometry thumb_geometry(float offset, float content, float viewport);

struct FlingStep {
  float velocity = 0;
  float distance = 0;
  friend constexpr bool operator==(const FlingStep&, const FlingStep&) = default;
};

// Exponential decay over `elapsed` seconds: velocity × decay^elapsed, and the distance
// travelled meanwhile (the integral). decay is clamped to [1e-6, 1]; a decay of 1 is a
// constant velocity; a negative elapsed counts as 0.
[[nodiscard]] FlingStep fling_step(float velocity, float elapsed, float decay);

// One smoothing step towards target by factor (clamped to [0, 1]); snaps to target once
// within half a pixel.
[[nodiscard]] float approach(float current, float target, float factor);

// pull / threshold clamped to [0, 1]; 0 when threshold ≤ 0.
[[nodiscard]] float pull_progress(float pull, float threshold);

// The height of a header that shrinks as the content scrolls, from expanded down to
// collapsed. The caller passes expanded ≥ collapsed; otherwise the result is expanded.
[[nodiscard]] float collapsed_height(float offset, float expanded, float collapsed);
// How far the header has collapsed, 0 to 1; 1 when there is no range to collapse.
[[nodiscard]] float collapse_fraction(float offset, float expanded, float collapsed);

// 1 while idle for at most 1.2 s, then fading to 0 at 1.6 s.
[[nodiscard]] float thumb_autohide_alpha(float idle_seconds);

}  // namespace widgets::scroll
