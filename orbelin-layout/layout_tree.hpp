// The bridge between the compositor and the layout engine.
//
// A `LayoutTree` owns one engine tree, created with room for 16 nodes and with pixel
// rounding on. Mounting creates leaves and nodes through it and reuses them across frames
// (setting styles and marking nodes dirty on the engine directly, `engine()`); a computation
// lays out from a root with a measure callback for childless nodes, rounds, and flattens the
// parent-relative results into a `ComputedLayout` of absolute rectangles. The result map is
// handed back on the next frame and refilled in place, so a stable tree allocates nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "orbelin-layout/flat_map.hpp"
#include "orbelin-layout/rect.hpp"
#include "platform/layout/tree.hpp"

namespace orbelin::layout {

using NodeId = platform::layout::NodeId;
using Style = platform::layout::Style;
using AvailableSpace = platform::layout::AvailableSpace;
template <class T>
using Size = platform::layout::Size<T>;
using MeasureFn = platform::layout::MeasureFn;

// An engine failure, carried as the engine's message.
class LayoutError {
 public:
  explicit LayoutError(std::string mensaje) : mensaje_(std::move(mensaje)) {}
  [[nodiscard]] static LayoutError de(platform::layout::LayoutError e);
  [[nodiscard]] const std::string& mensaje() const { return mensaje_; }
  // "trama: child not in tree".
  [[nodiscard]] std::string display() const;
  // "Trama(\"child not in tree\")".
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const LayoutError&, const LayoutError&) = default;

 private:
  std::string mensaje_;
};

// Absolute rectangles by layout node id, for every node the last computation reached.
class ComputedLayout {
 public:
  ComputedLayout() = default;
  [[nodiscard]] std::optional<Rect> get(NodeId id) const { return get(id.bits); }
  [[nodiscard]] std::optional<Rect> get(uint64_t id) const {
    const Rect* r = map_.find(id);
    return r ? std::optional<Rect>(*r) : std::nullopt;
  }
  [[nodiscard]] const Rect* find(uint64_t id) const { return map_.find(id); }
  void insert(uint64_t id, Rect r) { map_.insert(id) = r; }
  [[nodiscard]] size_t size() const { return map_.size(); }
  [[nodiscard]] size_t capacity() const { return map_.capacity(); }
  void reserve(size_t n) { map_.reserve(n); }
  // Empties the map for reuse. A map holding less than a quarter of its capacity gives
  // storage back, keeping room for twice its content.
  void limpiar();
  template <class F>
  void for_each(F&& f) const {
    map_.for_each(f);
  }

 private:
  FlatMap<Rect> map_;
};

class LayoutTree {
 public:
  LayoutTree();
  [[nodiscard]] std::expected<NodeId, LayoutError> leaf(Style style);
  [[nodiscard]] std::expected<NodeId, LayoutError> node(Style style,
                                                        std::span<const NodeId> children);
  // Removes every node; every id handed out before is invalid from now on.
  void clear() { tree_.clear(); }

  // Lays out from `root` at width × height with every childless node measuring (0, 0).
  [[nodiscard]] std::expected<ComputedLayout, LayoutError> compute(NodeId root, float width,
                                                                   float height);
  // Lays out from `root`, measuring childless nodes with `measure`, into `previous` (emptied
  // first) or a new map.
  [[nodiscard]] std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      NodeId root, float width, float height, MeasureFn measure,
      std::optional<ComputedLayout> previous);

  // The engine tree, for style replacement and dirty marking by mounting.
  [[nodiscard]] platform::layout::Tree& engine() { return tree_; }
  [[nodiscard]] const platform::layout::Tree& engine() const { return tree_; }

 private:
  platform::layout::Tree tree_;
};

// Writes the absolute rectangles of `node` and its descendants into `out`, `node` placed at
// its engine location from (origin_x, origin_y). An index error of the engine stops the walk.
[[nodiscard]] std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId node,
                                                       float origin_x, float origin_y,
                                                       ComputedLayout& out);

// A leaf's intrinsic size (an image, for example), as the main frame measures it.
struct IntrinsicSize {
  float width = 0, height = 0;
  friend bool operator==(const IntrinsicSize&, const IntrinsicSize&) = default;
};
// The main frame's measure of a leaf known only by its intrinsic size: known dimensions
// win; the width fits the available width, the height keeps the aspect ratio.
[[nodiscard]] Size<float> measure_intrinsic(IntrinsicSize s, Size<std::optional<float>> known,
                                            Size<AvailableSpace> available);

}  // namespace orbelin::layout
