// Mounting with recycling: the main window keeps its layout nodes from frame to frame.
//
// When a frame's view tree has the same shape as the last one (the same child count at every
// pre-order position), every position maps to the layout node it had before, so mounting
// reuses those nodes and dirties only what changed: a node whose style differs, or whose
// measure signature (its text and intrinsic size, as far as they change the measured size)
// differs. The engine's caches then recompute only those nodes and their ancestors. A changed
// shape clears the tree and mounts everything anew.
//
// A memo view counts as childless in the shape: its children are never mounted, so counting
// them would let two differently mounted trees pass as the same shape.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor {

struct RetainedLayout {
  std::vector<LayoutId> node_ids;
  std::vector<size_t> child_counts;
  std::vector<std::optional<uint64_t>> signatures;
  std::vector<size_t> spare_counts;
  std::vector<std::optional<uint64_t>> spare_signatures;
  std::vector<LayoutId> child_stack;
  LayoutId root{};
};

namespace render::retenido {

struct Montaje {
  Mounted mounted;
  RetainedLayout retained;
  bool reused = false;
};

// Mounts `view` into `tree`, reusing the layout nodes of `retained` when the shape is
// unchanged and the storage of `previous` in any case.
[[nodiscard]] Montaje mount_incremental_reciclando(LayoutTree& tree, ViewNode view,
                                                   std::optional<RetainedLayout> retained,
                                                   std::optional<Mounted> previous);

// Appends the number of children of `view`, then of each descendant, in pre-order; a memo
// view counts 0 and its children are not visited.
void view_child_counts(const ViewNode& view, std::vector<size_t>& out);

// The measure signature: 0 for a node without measured text, none for text with spans
// (measured every frame), else a hash of everything that changes the measured size. An
// intrinsic size is folded in, so that a changed one re-lays the leaf out.
[[nodiscard]] std::optional<uint64_t> measure_sig_of(const MountedNode& node);

// The new counts and signatures become the current ones; the old ones become the spares.
void intercambiar_retenido(RetainedLayout& r, std::vector<size_t>& counts,
                           std::vector<std::optional<uint64_t>>& signatures);

}  // namespace render::retenido
}  // namespace orbelin::compositor
