// What the application needs from the graph widgets: where the chain's nodes are laid out,
// a camera that frames them, and the wheel zoom of that camera.
//
// The functions live with the widgets (the navigator lays a navigable graph out and frames
// it; the node-graph library owns the zoom arithmetic). The application takes them as values
// so that the model and the store jobs do not depend on the widgets' code.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "vorsk-app-orbelin/modelo.hpp"
#include "vorsk-core/grafo.hpp"

namespace vorsk::app {

struct Camara {
  std::pair<float, float> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  friend bool operator==(const Camara&, const Camara&) = default;
};

struct Geometria {
  // Every node's laid-out position, in node order (`vertical`: layers run top to bottom).
  std::function<std::vector<Posicion>(const core::GrafoNavegable&, bool vertical)> posiciones;
  // A camera that fits the whole graph into a viewport of the given size.
  std::function<Camara(const core::GrafoNavegable&, float ancho, float alto, bool vertical)>
      encuadre;
  // The zoom after one wheel step (a positive delta zooms out).
  std::function<float(float zoom, float delta)> paso_zoom;
  // The camera zoomed to `zoom`, keeping the centre of the viewport fixed.
  std::function<Camara(Camara, float zoom, float ancho, float alto)> zoom_al_centro;
  // The diagram's layout to keep while the chain is open (layers top to bottom) for the chain
  // and its graph; may be empty.
  std::function<DisposicionGuardada(const CadenaCustodia&, const core::GrafoNavegable&)> disponer;
};

}  // namespace vorsk::app
