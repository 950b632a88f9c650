// Size, hero (shared-element) and press-ripple animations, driven by the frame's instant.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "orbelin-compositor/anim.hpp"

namespace orbelin::compositor {

// 1 − (1 − x)³, with x clamped to [0, 1].
[[nodiscard]] float ease_out_cubic(float x);

struct SizeAnimEntry {
  float from_w = 0, from_h = 0, to_w = 0, to_h = 0;
  Easing easing = nullptr;
  Instante start{};
  Duracion duration{};
  [[nodiscard]] std::pair<float, float> value(Instante now) const;
  [[nodiscard]] bool done(Instante now) const { return terminado(start, duration, now); }
};

class SizeAnimRegistry {
 public:
  void clear() { entries_.clear(); }
  [[nodiscard]] bool is_animating(uint64_t key, Instante now) const;
  [[nodiscard]] const layout::FlatMap<SizeAnimEntry>& entries() const { return entries_; }

 private:
  friend bool reconcile_size_anim(ViewNode& view, SizeAnimRegistry& registry, Instante now);
  layout::FlatMap<SizeAnimEntry> entries_;
  layout::FlatMap<uint8_t> vistos_;
};

// Rewrites the fixed width and height of keyed views toward their requested size; true while
// any size still moves.
bool reconcile_size_anim(ViewNode& view, SizeAnimRegistry& registry, Instante now);

// The transform that, about the centre of `current`, maps it onto `old`.
[[nodiscard]] Affine back_transform(const Rect& current, const Rect& old);

struct Tween {
  Rect old;
  Easing easing = nullptr;
  Instante start{};
  Duracion duration{};
};

class HeroRegistry {
 public:
  // Draws tagged nodes that moved from their previous rectangle toward the new one; true
  // while a transition runs.
  bool reconcile(std::vector<MountedNode>& nodes, const ComputedLayout& layout, Instante now);
  [[nodiscard]] const layout::FlatMap<Tween>& tweens() const { return tweens_; }

 private:
  layout::FlatMap<Rect> last_;
  layout::FlatMap<Tween> tweens_;
  layout::FlatMap<uint8_t> vistos_;
};

// A ripple's circle in a frame: its centre, radius and alpha.
struct Onda {
  double cx = 0, cy = 0, radius = 0;
  float alpha = 0;
};

struct Splash {
  Instante start{};
  Duracion duration{};
  Easing easing = ease_out_cubic;
  uint64_t key = 0;
  Color colour;
  float origin_x = 0, origin_y = 0;
  [[nodiscard]] float raw(Instante now) const;
  [[nodiscard]] bool done(Instante now) const { return terminado(start, duration, now); }
  // The circle over a node laid out at `r`: none when nothing would show.
  [[nodiscard]] std::optional<Onda> onda(const Rect& r, Instante now) const;
};

class RippleRegistry {
 public:
  void trigger(uint64_t key, float origin_x, float origin_y, Color colour, Duracion duration,
               Instante start);
  // Paints the live ripples, each clipped to its node's rounded rectangle; true while any lives.
  bool paint(platform::vector::Scene& scene, const std::vector<MountedNode>& nodes,
             const ComputedLayout& layout, Instante now);
  [[nodiscard]] const std::vector<Splash>& splashes() const { return splashes_; }

 private:
  std::vector<Splash> splashes_;
};

}  // namespace orbelin::compositor
