/*
 * Answers label, child and click questions about a mounted tree stored as a flat array in
 * preorder. A node's descendants occupy the indices after it up to `subtree_end`, so searching a
 * subtree is a plain forward scan. The functions keep no state and read the nodes they are given.
 */
#include "orbelin-compositor/accesible.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace orbelin::compositor::accesible {

namespace {
bool sin_rol(const MountedNode& n) {
  return !n.semantics || n.semantics->role == SemanticsSpec::kSinRol;
}
bool clicable(const MountedNode& n) { return n.on_click || (n.rare && n.rare->on_click_at); }
}  // namespace

std::optional<std::string> etiqueta(const MountedNode& node) {
  if (!node.semantics) {
    if (node.text) return node.text->text;
    return std::nullopt;
  }
  if (node.semantics->label) return *node.semantics->label;
  if (node.text) return node.text->text;
  if (node.rare && node.rare->accessible_text) return *node.rare->accessible_text;
  return std::nullopt;
}

std::vector<size_t> direct_children(std::span<const MountedNode> nodes, size_t index) {
  // An index outside the tree is a caller's error here, whereas click_target_index answers it with
  // none.
  base::invariante(index < nodes.size(), "orbelin-compositor: nodo fuera del arbol");
  std::vector<size_t> out;
  for_each_direct_child(nodes, index, [&out](size_t c) { out.push_back(c); });
  return out;
}

bool click_target(std::span<const MountedNode> nodes, size_t index) {
  return click_target_index(nodes, index).has_value();
}

std::optional<size_t> click_target_index(std::span<const MountedNode> nodes, size_t index) {
  if (index >= nodes.size()) return std::nullopt;
  const MountedNode& n = nodes[index];
  if (clicable(n)) return index;
  if (sin_rol(n)) return std::nullopt;
  const size_t fin = std::min<size_t>(n.subtree_end, nodes.size());
  std::optional<size_t> unico;
  for (size_t j = index + 1; j < fin; ++j) {
    // Clickable descendants with a role of their own are passed over, so they neither count nor
    // make the result ambiguous.
    if (!sin_rol(nodes[j]) || !clicable(nodes[j])) continue;
    // A second candidate ends the scan, since no single target can be chosen.
    if (unico) return std::nullopt;
    unico = j;
  }
  return unico;
}

}  // namespace orbelin::compositor::accesible
