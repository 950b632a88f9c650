// What each node of an accessibility tree shows, as one 64-bit identity, so that a screen
// reader's object never names a node that now shows something else.
//
// Node ids are places in the mounted tree: after a scroll or a relayout the same id can hold
// another card's button, with the same role and label. The identity tells them apart by
// what surrounds the node too. A node is known by its own role, label and description, and
// by everything its context shows, the context being the nearest node around it (itself
// included) that holds text of its own outside any clickable node: for a card's button,
// the card with its name and state; for a text, the text itself. Nodes that would still
// share an identity are told apart by their order. The window keeps no identity: it stays
// one object for as long as the window lives.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/a11y/tree.hpp"

namespace orbelin::ui {

// Sets `identity` on every node reachable from the root but the root itself; identities are
// unique within the tree and have their top bit set (no id of the tree's numbering has).
void identificar(platform::a11y::TreeUpdate& u);

// The id of the node whose identity is `identidad`, if the tree has one.
[[nodiscard]] std::optional<platform::a11y::NodeId> id_de_identidad(
    const platform::a11y::TreeUpdate& u, uint64_t identidad);

}  // namespace orbelin::ui
