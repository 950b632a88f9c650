// The graph navigator as a view: any navigable graph drawn as a layered node graph.
//
// Nothing is kept between calls: the caller owns the camera, the selection and the moved
// positions. The returned view's handlers share copies of the node numbers, so they stay
// valid for as long as the view lives; messages carry node numbers, never indices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "orbelin-compositor/view.hpp"
#include "vorsk-core/navegable.hpp"
#include "widgets/navigator/colores.hpp"
#include "widgets/navigator/dag.hpp"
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

// The navigator over already flattened nodes and their edges by number.
template <class Msg>
orbelin::compositor::View<Msg> navigator_dag_view(
    std::span<const NavFlatNode> flat, std::span<const std::pair<uint64_t, uint64_t>> aristas,
    const nodegraph::Camera& camara, std::optional<uint64_t> seleccion, const NavPalette& paleta,
    bool vertical, std::span<const PosicionNodo> overrides, float flow,
    const NavegadorHandlers<Msg>& h) {
  struct Compartido {
    std::vector<uint64_t> numeros;
    std::vector<NavKind> kinds;
    Seleccion sel;
    NavegadorHandlers<Msg> h;
  };
  auto c = std::make_shared<Compartido>();
  for (const NavFlatNode& n : flat) {
    c->numeros.push_back(n.id);
    c->kinds.push_back(n.kind);
  }
  const nodegraph::NodegraphMetrics metricas = metricas_navegador(vertical);
  const DagPosicionado dag = dag_positioned_nodes(flat, aristas, metricas, vertical, overrides);
  c->sel = seleccion_de(c->numeros, dag.aristas, seleccion);
  c->h = h;
  std::shared_ptr<const Compartido> cc = c;

  std::vector<nodegraph::Edge> edges;
  edges.reserve(dag.aristas.size());
  for (const auto& [a, b] : dag.aristas) edges.push_back({a, b});
  const nodegraph::NodegraphPalette pal = paleta.nodegraph();
  const Color base = paleta.base();

  nodegraph::NodegraphViewSpec<Msg> spec;
  spec.nodes = dag.nodos;
  spec.edges = edges;
  spec.palette = &pal;
  spec.metrics = &metricas;
  spec.node_colors = [cc, base](uint32_t i) -> std::optional<nodegraph::NodeColors> {
    return nodegraph::NodeColors{std::nullopt, color_de_cabecera(cc->kinds, i, base, cc->sel),
                                 std::nullopt};
  };
  spec.edge_color = [cc, base](const nodegraph::Edge& e) -> std::optional<Color> {
    return color_de_arista(cc->kinds, e.from, e.to, base, cc->sel);
  };
  spec.is_selected = [cc](uint32_t i) { return cc->sel.indice == i; };
  spec.on_node_click = [cc](uint32_t i) -> std::optional<Msg> {
    const auto n = numero_de(cc->numeros, i);
    if (!n || !cc->h.on_select) return std::nullopt;
    return cc->h.on_select(*n);
  };
  spec.on_node_drag = [cc](uint32_t i, DragPhase f, float dx, float dy) -> std::optional<Msg> {
    const auto n = numero_de(cc->numeros, i);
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
      const auto n = numero_de(cc->numeros, i);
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
  return nodegraph::nodegraph_view_spec_ext<Msg>(spec);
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
