// Repaint-boundary suggestions: large subtrees that stay unchanged for many frames and are
// not marked as boundaries, reported so that the application can mark them.
//
// An observation is tied to the subtree's place in the mounted array (its start and end
// index): nodes inserted or removed before it start its count again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor {

struct SugerenciaBoundary {
  std::optional<std::string> label;  // the first text in the subtree, in pre-order
  uint64_t index = 0;
  uint64_t node_count = 0;
  Rect rect;
  uint32_t still_frames = 0;
};

class DetectorBoundaries {
 public:
  DetectorBoundaries() : DetectorBoundaries(16, 30) {}
  [[nodiscard]] static DetectorBoundaries con(uint64_t min_nodes, uint64_t min_still_frames) {
    return DetectorBoundaries(min_nodes, min_still_frames);
  }
  void clear() {
    previous_.clear();
    current_.clear();
  }
  // This frame's observations; the suggestions in pre-order.
  [[nodiscard]] std::vector<SugerenciaBoundary> observar(std::span<const MountedNode> nodes,
                                                         const ComputedLayout& layout,
                                                         std::optional<size_t> hovered,
                                                         std::optional<size_t> drop_target);

 private:
  DetectorBoundaries(uint64_t min_nodes, uint64_t min_still)
      : min_nodes_(min_nodes), min_still_frames_(min_still) {}
  struct Visto {
    uint64_t hash = 0;
    uint32_t still = 0;
  };
  layout::FlatMap<Visto> previous_, current_;
  uint64_t min_nodes_, min_still_frames_;
};

namespace sugerencia {
// "  nodo 12 · 40 nodos · (10,21 300×48) · 31 cuadros quieto «first 28 characters»".
[[nodiscard]] std::string describir(const SugerenciaBoundary& s);
}  // namespace sugerencia

}  // namespace orbelin::compositor
