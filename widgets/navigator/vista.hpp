// The graph navigator as a view: any navigable graph drawn as a layered node graph.
//
// The caller owns the camera, the selection and the moved positions, and may keep the
// graph's layout (`Disposicion`) for as long as it shows the graph, so that a frame costs
// what it shows. The returned view's handlers share the layout's node numbers, so they stay
// valid for as long as the view lives; messages carry node numbers, never indices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbelin-compositor/view.hpp"
#include "vorsk-core/navegable.hpp"
#include "widgets/navigator/colores.hpp"
#include "widgets/navigator/dag.hpp"
#include "widgets/navigator/disposicion.hpp"
#include "widgets/navigator/paleta.hpp"
#include "widgets/nodegraph/vista.hpp"

namespace widgets::navigator {

using orbelin::compositor::DragPhase;

template <class Msg>
struct NavegadorHandlers {
  std::function<Msg(uint64_t)> on_select;
  std::function<Msg(uint64_t)> on_secondary;  // may be empty
  std::function<Msg(uint64_t, float, float)> on_move;
  std::function<std::optional<Msg>(DragPhase, float, float)> on_pan;
  std::function<Msg(float)> on_zoom;
};

namespace detail {

// What the diagram draws of a kept layout for one frame: the nodes (by index, ascending) at
// their final places and the index edges (ascending) that may reach the viewport, each edge's
// two ends among the nodes. Without a viewport, every node and edge.
struct Recorte {
  std::vector<nodegraph::NodeSpec> nodos;
  std::vector<nodegraph::Edge> aristas;
};

inline Recorte recorte(const Disposicion& d, const nodegraph::Camera& camara,
                       const std::unordered_map<uint32_t, nodegraph::Vec2f>& movidos,
                       std::optional<nodegraph::Vec2f> viewport,
                       const nodegraph::NodegraphMetrics& metricas) {
  const DagPosicionado& dag = d.dag();
  // The viewport in graph units, grown by a card and its reach, so that every card that draws
  // inside it has its corner inside the rectangle; the node graph then keeps exactly what
  // draws. A camera that gives no finite rectangle takes everything.
  const float z = std::fmax(camara.zoom, nodegraph::kEpsilon);
  const nodegraph::NodegraphMetrics m = nodegraph::metricas_escaladas(metricas, camara.zoom);
  const float alcance = (nodegraph::alcance_de_tarjeta(m) + m.wire_width + 4) / z;
  const float ancho = metricas.node_width, alto = m.node_height(0, 0) / z;
  RectGrafo r;
  if (viewport)
    r = {(0 - camara.pan.x) / z - ancho - alcance, (0 - camara.pan.y) / z - alto - alcance,
         (viewport->x - camara.pan.x) / z + alcance, (viewport->y - camara.pan.y) / z + alcance};
  std::vector<uint32_t> nodos, aristas;
  if (!viewport ||
      !(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))) {
    nodos.resize(dag.nodos.size());
    for (uint32_t i = 0; i < nodos.size(); ++i) nodos[i] = i;
    aristas.resize(dag.aristas.size());
    for (uint32_t k = 0; k < aristas.size(); ++k) aristas[k] = k;
  } else {
    d.nodos_en(r, nodos);
    // A curve bulges past its ends by half its span along the layers, or 20 pixels.
    d.aristas_en(r, 20 / z + (d.vertical() ? alto : ancho), aristas);
    if (!movidos.empty()) {
      // Moved nodes are away from their indexed places: their edges are all taken, and the
      // node graph keeps those that draw.
      std::erase_if(nodos, [&](uint32_t i) { return movidos.contains(i); });
      std::erase_if(aristas, [&](uint32_t k) {
        return movidos.contains(dag.aristas[k].first) || movidos.contains(dag.aristas[k].second);
      });
      for (const auto& [i, p] : movidos) {
        nodos.push_back(i);
        for (uint32_t k : d.aristas_de(i)) aristas.push_back(k);
      }
      std::ranges::sort(aristas);
      aristas.erase(std::unique(aristas.begin(), aristas.end()), aristas.end());
    }
    for (uint32_t k : aristas) {
      nodos.push_back(dag.aristas[k].first);
      nodos.push_back(dag.aristas[k].second);
    }
    std::ranges::sort(nodos);
    nodos.erase(std::unique(nodos.begin(), nodos.end()), nodos.end());
  }
  Recorte out;
  out.nodos.reserve(nodos.size());
  for (uint32_t i : nodos) {
    out.nodos.push_back(dag.nodos[i]);
    if (const auto it = movidos.find(i); it != movidos.end()) {
      out.nodos.back().x = it->second.x;
      out.nodos.back().y = it->second.y;
    }
  }
  out.aristas.reserve(aristas.size());
  for (uint32_t k : aristas) out.aristas.push_back({dag.aristas[k].first, dag.aristas[k].second});
  return out;
}

}  // namespace detail

// The navigator over a kept layout. `overrides` move nodes as in `dag_positioned_nodes`; with
// a `viewport` (the canvas's size in pixels) only what draws inside it is built, in time
// that grows with what is shown rather than with the graph.
template <class Msg>
orbelin::compositor::View<Msg> navigator_disposicion_view(
    std::shared_ptr<const Disposicion> d, const nodegraph::Camera& camara,
    std::optional<uint64_t> seleccion, const NavPalette& paleta,
    std::span<const PosicionNodo> overrides, float flow, const NavegadorHandlers<Msg>& h,
    std::optional<nodegraph::Vec2f> viewport = std::nullopt) {
  struct Compartido {
    std::shared_ptr<const Disposicion> d;
    std::shared_ptr<const Seleccion> sel;
    NavegadorHandlers<Msg> h;
  };
  auto c = std::make_shared<Compartido>();
  c->d = std::move(d);
  c->sel = c->d->seleccion(seleccion);
  c->h = h;
  std::shared_ptr<const Compartido> cc = c;

  const nodegraph::NodegraphMetrics metricas = metricas_navegador(c->d->vertical());
  const detail::Recorte visto =
      detail::recorte(*c->d, camara, desplazados(*c->d, overrides), viewport, metricas);
  const nodegraph::NodegraphPalette pal = paleta.nodegraph();
  const Color base = paleta.base();

  nodegraph::NodegraphViewSpec<Msg> spec;
  spec.nodes = visto.nodos;
  spec.edges = visto.aristas;
  spec.palette = &pal;
  spec.metrics = &metricas;
  spec.node_colors = [cc, base](uint32_t i) -> std::optional<nodegraph::NodeColors> {
    return nodegraph::NodeColors{std::nullopt, color_de_cabecera(cc->d->kinds(), i, base, *cc->sel),
                                 std::nullopt};
  };
  spec.edge_color = [cc, base](const nodegraph::Edge& e) -> std::optional<Color> {
    return color_de_arista(cc->d->kinds(), e.from, e.to, base, *cc->sel);
  };
  spec.is_selected = [cc](uint32_t i) { return cc->sel->indice == i; };
  spec.on_node_click = [cc](uint32_t i) -> std::optional<Msg> {
    const auto n = numero_de(cc->d->numeros(), i);
    if (!n || !cc->h.on_select) return std::nullopt;
    return cc->h.on_select(*n);
  };
  spec.on_node_drag = [cc](uint32_t i, DragPhase f, float dx, float dy) -> std::optional<Msg> {
    const auto n = numero_de(cc->d->numeros(), i);
    if (!n) return std::nullopt;
    if (f == DragPhase::Move) {
      if (!cc->h.on_move) return std::nullopt;
      return cc->h.on_move(*n, dx, dy);
    }
    if (!cc->h.on_select) return std::nullopt;
    return cc->h.on_select(*n);
  };
  spec.on_connect = [](uint32_t, uint16_t, uint32_t, uint16_t) -> std::optional<Msg> {
    return std::nullopt;
  };
  if (h.on_secondary)
    spec.on_node_secondary = [cc](uint32_t i) -> std::optional<Msg> {
      const auto n = numero_de(cc->d->numeros(), i);
      if (!n) return std::nullopt;
      return cc->h.on_secondary(*n);
    };
  if (h.on_pan)
    spec.on_background_drag = [cc](DragPhase f, float dx, float dy) -> std::optional<Msg> {
      return cc->h.on_pan(f, dx, dy);
    };
  if (h.on_zoom) spec.on_wheel = [cc](float dy) -> std::optional<Msg> { return cc->h.on_zoom(dy); };
  spec.pan = camara.pan;
  spec.zoom = camara.zoom;
  spec.flow = flow;
  spec.viewport = viewport;
  return nodegraph::nodegraph_view_spec_ext<Msg>(spec);
}

// The navigator over already flattened nodes and their edges by number, laid out afresh.
template <class Msg>
orbelin::compositor::View<Msg> navigator_dag_view(
    std::span<const NavFlatNode> flat, std::span<const std::pair<uint64_t, uint64_t>> aristas,
    const nodegraph::Camera& camara, std::optional<uint64_t> seleccion, const NavPalette& paleta,
    bool vertical, std::span<const PosicionNodo> overrides, float flow,
    const NavegadorHandlers<Msg>& h) {
  return navigator_disposicion_view<Msg>(
      std::make_shared<const Disposicion>(flat, aristas, vertical), camara, seleccion, paleta,
      overrides, flow, h);
}

template <class Msg>
orbelin::compositor::View<Msg> cockpit_grafo_view(const vorsk::core::GrafoNavegable& grafo,
                                                  const nodegraph::Camera& camara,
                                                  std::optional<uint64_t> seleccion,
                                                  const NavPalette& paleta, bool vertical,
                                                  std::span<const PosicionNodo> overrides,
                                                  float flow, const NavegadorHandlers<Msg>& h) {
  const std::vector<NavFlatNode> flat = flat_from_grafo(grafo);
  const auto aristas = grafo.aristas();
  return navigator_dag_view<Msg>(flat, aristas, camara, seleccion, paleta, vertical, overrides,
                                 flow, h);
}

}  // namespace widgets::navigator
