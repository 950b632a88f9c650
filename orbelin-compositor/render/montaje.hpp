// Mounting: a frame's view tree turned into the compositor's working form.
//
// The views are moved, in pre-order, into one flat array of `MountedNode`s; node i stores
// `subtree_end`, the index one past its last descendant, so subtrees are index ranges and a
// walk skips one by jumping to its end. Each mounted node owns one layout-engine node, and
// two side tables keyed by layout node id carry what the layout's measure callback needs of
// childless nodes: their text (`TextMeasure`) and their intrinsic size.
//
// `mount` creates every layout node anew; `mount_recursive` can instead reuse the layout
// nodes of the previous frame position by position (render/retenido.hpp), replacing only the
// styles that changed, so that the engine's caches stay valid for everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/view.hpp"
#include "orbelin-layout/flat_map.hpp"
#include "orbelin-layout/layout_tree.hpp"

namespace orbelin::compositor {

using layout::ComputedLayout;
using layout::IntrinsicSize;
using layout::LayoutTree;
using layout::Rect;

// What measuring a text leaf needs of its `TextSpec` (everything but colour and runs).
struct TextMeasure {
  std::optional<size_t> max_lines;
  std::string text, features, variations;
  std::optional<std::string> family;
  std::optional<std::vector<TextSpan>> spans;
  float size = 16, line_height = 1.2f, weight = 400, letter_spacing = 0, word_spacing = 0, width = 100;
  bool italic = false, ellipsis = false, underline = false, strikethrough = false, no_wrap = false,
       overflow_anywhere = false;
  uint8_t alignment = 1;

  // Copies the fields in place, so that a table refilled every frame reuses its buffers.
  void asignar(const TextSpec& t);
};

struct MountedNode {
  // Fields of the view, moved out of it.
  std::optional<TextSpec> text;
  OptMsg on_click;
  std::optional<float> opacity;
  std::optional<SemanticsSpec> semantics;
  double corner_radius = 0;
  PaintFn paint;
  // The view's rare part, without its layout builder, memo builder and intrinsic size;
  // null means every rare field at its default.
  std::unique_ptr<ViewRare> rare;
  std::optional<Color> background;
  std::optional<Color> hover_background;
  bool over_layer = false;
  bool clip = false;

  // Mounting's own fields.
  LayoutId layout_node{};
  uint32_t subtree_end = 0;
  bool has_layout_builder = false;
  bool memo = false;
  uint64_t memo_key = 0;
  // The intrinsic size of a childless node; it enters the node's measure signature.
  std::optional<IntrinsicSize> intrinsic_size;
  // A scene the animation registry may set for the frame, painted under the node.
  std::unique_ptr<platform::vector::Scene> underlay_scene;

  MountedNode() = default;
  MountedNode(MountedNode&&) noexcept = default;
  MountedNode& operator=(MountedNode&&) noexcept = default;
  // A deep copy (memo splicing copies the nodes it takes over); the underlay scene is not
  // copied, as it belongs to one frame.
  MountedNode(const MountedNode& o);
  MountedNode& operator=(const MountedNode& o);
  ~MountedNode();

  [[nodiscard]] const ViewRare& raro() const { return rare ? *rare : ViewRare::defecto(); }
  ViewRare& raro_mut() {
    if (!rare) rare = std::make_unique<ViewRare>();
    return *rare;
  }
};

struct Mounted {
  std::vector<MountedNode> nodes;
  layout::FlatMap<TextMeasure> text_measures;
  layout::FlatMap<IntrinsicSize> intrinsic_sizes;
  LayoutId root{};
};

namespace render::montaje {

// Mounts `view` into `tree` from scratch. The tree is not cleared: pass a new or cleared one.
// A layout-engine failure stops the process ("layout leaf", "layout node").
[[nodiscard]] Mounted mount(LayoutTree& tree, ViewNode view);

// Mounts one view and its subtree, appending to `nodes` and the tables, and returns its
// layout node. With `recycle`, node i takes the layout node recycle[i] and only a changed
// style is replaced (and dirtied); without it, layout nodes are created bottom-up through
// `child_stack`.
LayoutId mount_recursive(LayoutTree& tree, ViewNode& view, std::vector<MountedNode>& nodes,
                         layout::FlatMap<TextMeasure>& text_measures,
                         layout::FlatMap<IntrinsicSize>& intrinsic_sizes, std::span<const LayoutId> recycle,
                         bool recycling, std::vector<LayoutId>& child_stack);

}  // namespace render::montaje
}  // namespace orbelin::compositor
