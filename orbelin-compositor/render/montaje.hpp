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

// What measuring a text leaf needs of its `TextSpec` (everything but colour and runs): the
// node's own text, read in place. Mounted texts live on the heap, so the reference stays
// valid while the node keeps its text, wherever the node array moves; mounting fills the
// table anew every frame, and a `Mounted` cannot be copied, so no table refers to another
// tree's nodes.
struct TextMeasure {
  const TextSpec* spec = nullptr;
  [[nodiscard]] const TextSpec& operator*() const { return *spec; }
  [[nodiscard]] const TextSpec* operator->() const { return spec; }
};

// The padding and border of a node with text, kept from its style: the text is laid out and
// painted in the content box inside them, as it was measured.
struct RellenoTexto {
  platform::layout::Rect4<platform::layout::LengthPercentage> padding, border;
};

struct MountedNode {
  // Mounting's own fields, first: the walks over the array read them for every node.
  LayoutId layout_node{};
  uint32_t subtree_end = 0;
  bool over_layer = false;
  bool clip = false;
  bool has_layout_builder = false;
  bool memo = false;
  // The view's rare part, without its layout builder, memo builder and intrinsic size;
  // null means every rare field at its default.
  std::unique_ptr<ViewRare> rare;
  OptMsg on_click;
  std::optional<Color> background;
  std::optional<Color> hover_background;

  // The other fields of the view, moved out of it.
  Caja<TextSpec> text;
  std::optional<float> opacity;
  std::optional<SemanticsSpec> semantics;
  double corner_radius = 0;
  PaintFn paint;

  uint64_t memo_key = 0;
  // The intrinsic size of a childless node; it enters the node's measure signature.
  std::optional<IntrinsicSize> intrinsic_size;
  // Set only for a node with text whose padding or border is not zero.
  Caja<RellenoTexto> relleno_texto;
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
  Mounted() = default;
  Mounted(Mounted&&) noexcept = default;
  Mounted& operator=(Mounted&&) noexcept = default;
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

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
                         layout::FlatMap<IntrinsicSize>& intrinsic_sizes,
                         std::span<const LayoutId> recycle, bool recycling,
                         std::vector<LayoutId>& child_stack);

}  // namespace render::montaje
}  // namespace orbelin::compositor
