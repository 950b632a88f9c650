/*
 * Implements copying of view nodes, the creation of their optional parts on demand, and two tree
 * walks, one that counts nodes and one that lists reachable accessible nodes. Each node owns its
 * `rare` block alone, so a copy clones it.
 */
#include "orbelin-compositor/view.hpp"

namespace orbelin::compositor {

const ViewRare& ViewRare::defecto() {
  static const ViewRare* const d = new ViewRare();  // leaked on purpose
  return *d;
}

ViewNode::ViewNode(const ViewNode& o)
    : text(o.text),
      on_click(o.on_click),
      style(o.style),
      children(o.children),
      opacity(o.opacity),
      semantics(o.semantics),
      corner_radius(o.corner_radius),
      paint(o.paint),
      rare(o.rare ? std::make_unique<ViewRare>(*o.rare) : nullptr),
      background(o.background),
      hover_background(o.hover_background),
      over_layer(o.over_layer),
      clip(o.clip) {}

// The full copy is made before anything is overwritten, so a copy that throws leaves the target
// intact, and assigning a node from its own child works.
ViewNode& ViewNode::operator=(const ViewNode& o) {
  if (this != &o) {
    ViewNode tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

ViewNode::~ViewNode() = default;

// Allocates on first use, so calling it merely to read gives the node a block that `censo_rec`
// then counts.
ViewRare& ViewNode::raro() {
  if (!rare) rare = std::make_unique<ViewRare>();
  return *rare;
}

SemanticsSpec& ViewNode::semantica() {
  if (!semantics) semantics.emplace();
  return *semantics;
}

TextSpec texto_por_defecto(std::string text, float size, Color colour, uint8_t alignment) {
  TextSpec t;
  t.text = std::move(text);
  t.size = size;
  t.colour = colour;
  t.alignment = alignment;
  return t;
}

// Adds to `contadores`: first all nodes, then those with a `rare` block.
void censo_rec(const ViewNode& view, std::pair<uint64_t, uint64_t>& contadores) {
  contadores.first += 1;
  if (view.rare) contadores.second += 1;
  for (const ViewNode& c : view.children) censo_rec(c, contadores);
}

namespace wire_escena {
std::vector<uint32_t> alcanzables(const ArbolAccesible& a) {
  std::vector<uint32_t> out;
  if (a.nodos.empty()) return out;
  // Forward links only: every index pushed is larger than its parent's, so no node is
  // reached through a cycle; a node listed by two parents is published once.
  std::vector<bool> visto(a.nodos.size(), false);
  std::vector<uint32_t> pila{0};
  while (!pila.empty()) {
    const uint32_t i = pila.back();
    pila.pop_back();
    if (visto[i]) continue;
    visto[i] = true;
    out.push_back(i);
    const auto& h = a.nodos[i].hijos;
    // Pushed in reverse so that the first child is popped first, giving pre-order.
    for (auto it = h.rbegin(); it != h.rend(); ++it)
      if (*it > i && *it < a.nodos.size()) pila.push_back(*it);
  }
  return out;
}
}  // namespace wire_escena

}  // namespace orbelin::compositor
