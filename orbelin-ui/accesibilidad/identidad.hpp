// What each node of an accessibility tree shows, as one 64-bit identity, so that a screen
// reader's object never names a node that now shows something else.
//
// Node ids are places in the mounted tree: after a scroll or a relayout the same id can hold
// another card's button, with the same role and label. The identity tells them apart by
// what surrounds the node too. A node is known by its own role, label and description, by
// everything its context shows, and by the keys of the nodes around it (itself included)
// that have one. Its context is the nearest node around it (itself included) that has a
// key, or whose subtree holds a label with no clickable node on the way down to it, the two
// ends included; what the context shows is its whole subtree: for a card's button, the card
// with its name, state and buttons; for a text, the text itself; for a button in a keyed row
// with no other text, the row. A keyed node is a context so that nothing in it takes the
// context of what holds it, such as a list's column, which changes with every scroll. A key
// is what its node shows (a list of objects keys each row by its object), so two cards that
// read alike are still two objects. Nodes that would still share an identity are told apart
// by their order. The window keeps no identity: it stays one object for as long as the
// window lives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/a11y/tree.hpp"

namespace orbelin::ui {

// The identities of a tree, gathered as its builder makes the nodes: each node is handed
// over as it is made, parents before their children, and the identities are set at the end
// in one pass up the tree and one down; equals are then numbered a share of the tree at a
// time, each share small enough to stay in cache.
class Identificador {
 public:
  static constexpr uint32_t kSinPadre = ~uint32_t{0};

  explicit Identificador(size_t nodos);

  // The node made at the next position of the tree's nodes, listed by the node at position
  // `padre` (kSinPadre: by none reachable from the root; the root itself comes first), with
  // `clave` its key, if it has one.
  void nodo(const platform::a11y::Node& n, uint32_t padre, std::optional<uint64_t> clave);

  // Whether the node at `pos` is reachable from the root.
  [[nodiscard]] bool alcanzable(uint32_t pos) const {
    return pos == 0 || (pos < nodos_.size() && nodos_[pos].padre != kSinPadre);
  }

  // Sets `identity` on every node of `u` handed over and reachable from the root but the
  // root itself; once, after the last node. Identities are unique within the tree but for
  // collisions of their 63-bit hashes, and have their top bit set (no id of the tree's
  // numbering has).
  void identificar(platform::a11y::TreeUpdate& u);

 private:
  // What the identity of one node is made of, two to a cache line.
  struct FichaDeNodo {
    uint64_t propio;  // what the node itself shows; at the end, what names it
    uint64_t clave;   // the keys of the nodes around it that have one, folded (0: none has)
    uint64_t suma;    // what its children, its subtree and then its context show
    uint32_t padre;
    bool clic;       // a click target: no label at or under it makes a context of it
    bool libre;      // it could be a context: its subtree holds a label, as above
    bool con_clave;  // it has a key of its own: a context whatever it holds
  };
  std::vector<FichaDeNodo> nodos_;
};

// A key for what an application names by bytes (an object's id): its XXH3 hash, as the
// identity hashes texts.
[[nodiscard]] uint64_t clave_de_bytes(std::span<const uint8_t> bytes);

// The id of the node whose identity is `identidad`, if the tree has one.
[[nodiscard]] std::optional<platform::a11y::NodeId> id_de_identidad(
    const platform::a11y::TreeUpdate& u, uint64_t identidad);

}  // namespace orbelin::ui
