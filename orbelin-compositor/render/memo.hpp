// Memo subtrees: content that depends only on a hash of its inputs and on its box size.
//
// A memo view is mounted as an empty placeholder. Before mounting, `take_memo_builders`
// takes each memo's builder out of the view tree; after the frame's layout, `splice_memos`
// builds (or reuses) each memo's content in a layout tree of its own and splices copies of
// its nodes into the frame right after the placeholder, as the placeholder's descendants.
// The spliced nodes get layout ids of their own, counting down from the largest u64, which
// exist only in the frame's computed layout.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor {

// A memo's cached content.
struct MemoEntry {
  LayoutTree tree;
  // Pre-order; index 0 is the wrapper root, which the placeholder stands in for.
  std::vector<MountedNode> nodes;
  // One per node, relative to the wrapper root's origin.
  std::vector<Rect> rects;
  uint64_t deps = 0;
  float width = 0, height = 0;
};

struct MemoRegistry {
  std::unordered_map<uint64_t, MemoEntry> entries;
  // Keys declared in the last spliced frame.
  std::unordered_set<uint64_t> seen;
};

// A memo taken out of the view tree: its key, deps, builder and the declaring view's style.
struct MemoDecl {
  uint64_t key = 0;
  uint64_t deps = 0;
  MemoBuilderFn builder;
  Style style;
};

namespace render::memo {

inline constexpr uint64_t kPrimerIdSintetico = UINT64_MAX;

// Appends a declaration for each view, in pre-order, whose memo has a builder, and takes the
// builder out (the view keeps the memo's key, so mounting still marks the placeholder).
void take_memo_builders(ViewNode& view, std::vector<MemoDecl>& out);

// Splices every declared memo found in `mounted` with a rectangle in `layout`, then evicts
// the registry's entries whose key was not declared. A memo layout failure stops the
// process ("layout memo").
void splice_memos(Mounted& mounted, ComputedLayout& layout, std::vector<MemoDecl>& decls,
                  MemoRegistry& registry, Typesetter& ts);

// The style the wrapper of a memo's content is laid out with: the declaring view's, sized to
// the placeholder's box, so that percentages, margins and insets, which the placeholder has
// already taken, are not applied again.
[[nodiscard]] Style wrapper_style(Style declared, float width, float height);

}  // namespace render::memo
}  // namespace orbelin::compositor
