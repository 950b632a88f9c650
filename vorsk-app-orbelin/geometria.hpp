// What the application needs from the graph widgets: the chain's nodes laid out, with a
// camera that frames them, and the wheel zoom of that camera.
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

// A chain's graph laid out once, and what the chain screen starts from.
struct Trazado {
  Camara camara;                     // fits the whole graph into the viewport asked for
  std::vector<Posicion> posiciones;  // every node's, in node order
  DisposicionGuardada disposicion;   // the layout, kept while the chain is open
};

struct Geometria {
  // The chain and its graph laid out with layers top to bottom, framed in a viewport of the
  // given size: one layout gives all of it (a long chain's takes a while).
  std::function<Trazado(const CadenaCustodia&, const core::GrafoNavegable&, float ancho,
                        float alto)>
      trazar;
  // The zoom after one wheel step (a positive delta zooms out).
  std::function<float(float zoom, float delta)> paso_zoom;
  // The camera zoomed to `zoom`, keeping the centre of the viewport fixed.
  std::function<Camara(Camara, float zoom, float ancho, float alto)> zoom_al_centro;
};

}  // namespace vorsk::app
