// Implicit animations of mounted nodes, keyed by the application's animation keys.
//
// The application only rebuilds its views; a node with an animation spec is tweened from the
// value on screen to its new transform, opacity, corner radius and background whenever they
// change. Nodes that ask for exits are snapshotted (at most every 120 ms) and, once gone from
// the tree or replaced by new content, replayed as fading ghosts. Every call takes the frame's
// instant, so tests drive time by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-layout/flat_map.hpp"

namespace orbelin::compositor {

struct AnimValues {
  std::optional<Affine> transform;
  std::optional<float> opacity;
  double corner_radius = 0;
  std::optional<Color> background;
};

// Eased progress of a timed run: 1 for a zero duration, without calling the easing.
[[nodiscard]] float progreso(Instante start, Duracion duration, Easing easing, Instante now);
[[nodiscard]] bool terminado(Instante start, Duracion duration, Instante now);

struct AnimEntry {
  AnimValues from, to;
  Instante start{};
  Duracion duration{};
  Easing easing = nullptr;
  [[nodiscard]] AnimValues value(Instante now) const;
  [[nodiscard]] bool done(Instante now) const { return terminado(start, duration, now); }
};

struct LiveExit {
  std::optional<Affine> exit_transform;
  platform::vector::Scene scene;
  Instante taken{};
  Duracion duration{};
  Easing easing = nullptr;
  float pivot_x = 0, pivot_y = 0;
  bool underlay = false;
  bool hold = false;
};

struct Ghost {
  std::optional<Affine> exit_transform;
  platform::vector::Scene scene;
  Instante start{};
  Duracion duration{};
  Easing easing = nullptr;
  float pivot_x = 0, pivot_y = 0;
  bool underlay = false;
  bool hold = false;
  [[nodiscard]] std::optional<Affine> xf(Instante now) const;
  [[nodiscard]] float alpha(Instante now) const;
  [[nodiscard]] bool done(Instante now) const { return terminado(start, duration, now); }
};

struct NodoSalida {
  size_t index = 0;
  uint32_t subtree_end = 0;
  uint64_t key = 0;
};

class AnimRegistry {
 public:
  static constexpr Duracion kRefresco = std::chrono::milliseconds(120);

  // Tweens the animated nodes, writing this frame's values into them; true while anything
  // (a tween or a ghost) still runs.
  bool reconcile(std::vector<MountedNode>& nodes, Instante now);
  void prepare_underlays(std::vector<MountedNode>& nodes, Instante now);
  [[nodiscard]] std::vector<NodoSalida> live_exit_nodes(const std::vector<MountedNode>& nodes,
                                                        Instante now) const;
  void store_live_exit_en(uint64_t key, platform::vector::Scene scene,
                          std::pair<float, float> pivot, const AnimSpec& spec, Instante at);
  [[nodiscard]] bool toca_refrescar(uint64_t key, Instante now) const;
  // Paints the ghosts not drawn as underlays above the frame; true while any ghost remains.
  bool replay_ghosts(platform::vector::Scene& scene, Instante now, float width, float height) const;
  void clear_exits();

  [[nodiscard]] const layout::FlatMap<AnimEntry>& entries() const { return entries_; }
  [[nodiscard]] const layout::FlatMap<LiveExit>& live_exits() const { return live_exits_; }
  [[nodiscard]] const layout::FlatMap<Ghost>& ghosts() const { return ghosts_; }
  [[nodiscard]] const std::vector<uint64_t>& underlay_keys() const { return underlay_keys_; }

 private:
  std::vector<uint64_t> underlay_keys_;
  layout::FlatMap<AnimEntry> entries_;
  layout::FlatMap<LiveExit> live_exits_;
  layout::FlatMap<Ghost> ghosts_;
  layout::FlatMap<uint64_t> tokens_;
  // Per-frame scratch, kept for its storage: seen keys (bit 1) and live keys (bit 2).
  layout::FlatMap<uint8_t> marcas_;
  std::vector<uint64_t> sin_fantasma_;
};

}  // namespace orbelin::compositor
