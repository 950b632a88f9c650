// The accessibility bridge: the mounted tree of the last full frame, translated into the
// platform adapter's tree update, and the adapter's action requests turned back into the
// application's messages.
//
// Node ids: 1 is the window; mounted node i is 1000 + i; node k of the ready-made subtree
// (`ArbolAccesible`) carried by mounted node h is 2^40 + h * 2^24 + k. Ids are places, so
// every node also carries an identity, what it shows (identidad.hpp): the platform keeps
// one object per identity, and an action is carried out only on the node that still shows
// what the client read. The bridge keeps no state: every push rebuilds the whole tree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "platform/a11y/tree.hpp"

namespace orbelin::ui {

inline constexpr uint64_t kA11yRaiz = 1;
inline constexpr uint64_t kA11yPropio = 1000;
inline constexpr uint64_t kA11yExterno = uint64_t{1} << 40;
inline constexpr uint64_t kA11yPorHuesped = uint64_t{1} << 24;

// Role byte 0..31 to the platform's role; any other byte is a generic container.
[[nodiscard]] platform::a11y::Role rol_de(uint8_t byte);

// A text field: a role is present and it is 1 or 29.
[[nodiscard]] bool es_campo(bool has_role, uint8_t role);

// Writes the semantics' texts, toggle and expanded states and flags into `node`.
void apply_semantics(platform::a11y::Node& node, const compositor::SemanticsSpec& spec);

// Appends the reachable nodes of `arbol` (element 0 and what forward links reach from it),
// carried by mounted node `host`, at the origin (ox, oy). Returns whether the subtree reports
// a usable focus, and that focus's id.
std::pair<bool, uint64_t> injertar_externo(
    std::vector<std::pair<platform::a11y::NodeId, platform::a11y::Node>>& out, size_t host,
    const compositor::ArbolAccesible& arbol, float ox, float oy, bool reveal);

// The tree update of a frame, every node but the window with its identity. A mounted node's
// `key`, the application's name for what it shows (a list's row keyed by its object), is
// part of the identity of every node in its subtree. `focus` is the mounted index of the
// node whose focus key is the keyboard focus; `title` names the window.
[[nodiscard]] platform::a11y::TreeUpdate build_tree(std::span<const compositor::MountedNode> nodes,
                                                    const layout::ComputedLayout& layout,
                                                    std::optional<size_t> focus,
                                                    std::string_view title,
                                                    const std::array<uint8_t, 16>& tree_id);

// `build_tree` without the identities: what the tree costs without them, for measuring.
[[nodiscard]] platform::a11y::TreeUpdate build_tree_sin_identidades(
    std::span<const compositor::MountedNode> nodes, const layout::ComputedLayout& layout,
    std::optional<size_t> focus, std::string_view title, const std::array<uint8_t, 16>& tree_id);

// (true, id - 1000) for 1000 <= id < 2^40; (false, 0) otherwise.
[[nodiscard]] std::pair<bool, size_t> mounted_idx_for(uint64_t id);

// The message of an action on mounted node `index` (Click, Collapse, Expand); none when the
// index is out of the tree, the node does not support the action or no rectangle is known
// for its positional click handler.
[[nodiscard]] compositor::OptMsg accion_propia(std::span<const compositor::MountedNode> nodes,
                                               const layout::ComputedLayout& layout, size_t index,
                                               platform::a11y::Action action);

// The message of an action on a node of a grafted subtree; none when the id does not resolve
// or the element does not support the action.
[[nodiscard]] compositor::OptMsg accion_externa(std::span<const compositor::MountedNode> nodes,
                                                const layout::ComputedLayout& layout, uint64_t id,
                                                platform::a11y::Action action);

}  // namespace orbelin::ui
