// The runtime's side of accessibility actions: a request from the adapter, resolved against
// the retained frame and handed to `update` like any input.
#pragma once

#include "orbelin-ui/accesibilidad/a11y.hpp"
#include "platform/a11y/tree.hpp"

namespace orbelin::ui {

// Own ids (below 2^40, or any id while no frame is retained) go through `mounted_idx_for`:
// Focus moves the keyboard focus to the node's focus key, Click, Collapse and Expand go to
// `accion_propia`, other actions are ignored. Ids of grafted subtrees go to `accion_externa`.
// Whatever does not resolve does nothing.
template <class Cx>
void accion_a11y(Cx& cx, const platform::a11y::ActionRequested& pet) {
  using platform::a11y::Action;
  auto* c = cx.cache();
  if (pet.target < kA11yExterno || !c) {
    const auto [ok, i] = mounted_idx_for(pet.target);
    if (!c || !ok || i >= c->montado.nodes.size()) return;
    switch (pet.action) {
      case Action::Focus:
        cx.in().focused_key = c->montado.nodes[i].raro().focus_key;
        (void)cx.modelo();
        cx.invalidar();
        cx.redibujar();
        return;
      case Action::Click:
      case Action::Collapse:
      case Action::Expand:
        cx.entregar(accion_propia(c->montado.nodes, c->rects, i, pet.action));
        return;
      default:
        return;
    }
  }
  cx.entregar(accion_externa(c->montado.nodes, c->rects, pet.target, pet.action));
}

}  // namespace orbelin::ui
