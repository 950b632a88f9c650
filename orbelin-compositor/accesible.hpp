// How the accessibility bridge reads the mounted tree: a node's label, its accessible
// children and whether it acts as a click target.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::accesible {

// With semantics: the label, else the text, else `accessible_text`. Without semantics: the
// text, or none.
[[nodiscard]] std::optional<std::string> etiqueta(const MountedNode& node);

// The direct children of node `index`, without those whose semantics are hidden (a hidden
// child takes its whole subtree with it).
[[nodiscard]] std::vector<size_t> direct_children(std::span<const MountedNode> nodes, size_t index);

// Calls `f(c)` for each of `direct_children(nodes, index)` in order, without a vector: a
// tree's builder visits every node.
template <class F>
void for_each_direct_child(std::span<const MountedNode> nodes, size_t index, F&& f) {
  const size_t fin = std::min<size_t>(nodes[index].subtree_end, nodes.size());
  for (size_t c = index + 1; c < fin; c = std::max<size_t>(nodes[c].subtree_end, c + 1)) {
    const MountedNode& n = nodes[c];
    if (n.semantics && n.semantics->hidden == true) continue;
    f(c);
  }
}

// Whether node `index` acts as a click target: it has a click message or click-at handler,
// or it has a role and exactly one plain clickable node (no role of its own) inside it.
[[nodiscard]] bool click_target(std::span<const MountedNode> nodes, size_t index);

// The node a click on node `index` lands on: itself when it has a click, else (with a role)
// its one plain clickable descendant; none with zero or several, or out of the tree.
[[nodiscard]] std::optional<size_t> click_target_index(std::span<const MountedNode> nodes,
                                                       size_t index);

}  // namespace orbelin::compositor::accesible
