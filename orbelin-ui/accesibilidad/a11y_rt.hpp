// The runtime's side of accessibility actions: a request from the adapter, resolved against
// the frame on screen (the tree the client read was pushed from it) and handed to `update`
// like any input.
#pragma once

#include "orbelin-ui/accesibilidad/a11y.hpp"
#include "orbelin-ui/accesibilidad/identidad.hpp"
#include "orbelin-ui/entrada/contexto.hpp"
#include "platform/a11y/tree.hpp"

namespace orbelin::ui {

// A request that names the identity the client read goes to the node that shows it now,
// wherever it went, and to nothing when no node does. Own ids (below 2^40) go through
// `mounted_idx_for`: Focus moves the keyboard focus to the node's focus key, Click, Collapse
// and Expand go to `accion_propia`, other actions are ignored. Ids of grafted subtrees go to
// `accion_externa`. A request between frames is served by the frame on screen, one built
// when there is none; whatever does not resolve does nothing.
template <class Cx>
void accion_a11y(Cx& cx, const platform::a11y::ActionRequested& pet) {
  using platform::a11y::Action;
  if (!cx.cache()) build_hit_cache(cx);
  RenderCache* c = cx.cache();
  if (!c) return;
  platform::a11y::NodeId destino = pet.target;
  if (pet.identity != 0) {
    const auto arbol = build_tree(c->montado.nodes, c->rects, std::nullopt, "", {});
    const auto id = id_de_identidad(arbol, pet.identity);
    if (!id) return;  // nothing shows any more what the client read
    destino = *id;
  }
  if (destino >= kA11yExterno) {
    cx.entregar(accion_externa(c->montado.nodes, c->rects, destino, pet.action));
    return;
  }
  const auto [ok, i] = mounted_idx_for(destino);
  if (!ok || i >= c->montado.nodes.size()) return;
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

}  // namespace orbelin::ui
