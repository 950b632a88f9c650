// Flattening, layout, camera, positions, selection and colours of the navigator.
#include "widgets/navigator/dag.hpp"

#include <unordered_map>

#include "base/panic.hpp"
#include "widgets/nodegraph/camara.hpp"
#include "widgets/nodegraph/layout.hpp"

namespace widgets::navigator {

using vorsk::core::Rol;

// Turns a navigable graph into positioned, titled cards and answers which nodes and edges a
// selection highlights. Nodes are first flattened into a list; from then on layout, edges and
// colours work by position in that list, and a hash map translates the graph's own numbers. The
// camera and the exported positions run the same layout with the same metrics, so they agree with
// the diagram as long as no overrides are applied.
NavKind kind_de_rol(Rol rol) {
  switch (rol) {
    case Rol::Normal:
      return 1;
    case Rol::Cabeza:
      return 0;
    case Rol::Bifurcado:
    case Rol::Anomalo:
      return 4;
  }
  return 4;
}

std::vector<NavFlatNode> flat_from_grafo(const vorsk::core::GrafoNavegable& grafo) {
  std::vector<NavFlatNode> out;
  // The labels can be moved out because nodos() hands back its own vector, which lives until the
  // loop ends.
  for (auto& n : grafo.nodos())
    out.push_back({std::move(n.etiqueta), n.indice, kind_de_rol(n.rol)});
  return out;
}

nodegraph::NodegraphMetrics metricas_navegador(bool vertical) {
  nodegraph::NodegraphMetrics m;
  m.corner_radius = 4;
  m.node_width = 168;
  m.header_height = 22;
  m.row_height = 18;
  m.pin_radius = 5;
  m.pin_font = 10;
  m.title_font = 11;
  m.wire_width = 1.6f;
  m.shadow_blur = 14;
  m.flip_backward_wires = true;
  m.vertical_edges = vertical;
  m.connect_nodes = false;
  return m;
}

nodegraph::RankLayoutOptions opciones_navegador(bool vertical) { return {24, 36, 12, vertical}; }

DagPosicionado dag_positioned_nodes(std::span<const NavFlatNode> nodos,
                                    std::span<const std::pair<uint64_t, uint64_t>> aristas,
                                    const nodegraph::NodegraphMetrics& metricas, bool vertical,
                                    std::span<const PosicionNodo> overrides) {
  // Indices are 32-bit from here on, so a larger list would be cut short by the cast below.
  base::invariante(nodos.size() < UINT32_MAX, "navegador: demasiados nodos");
  const auto n = static_cast<uint32_t>(nodos.size());
  std::unordered_map<uint64_t, uint32_t> indice;
  indice.reserve(n);
  // Assigning over an earlier entry makes the last node with a repeated number win, as
  // seleccion_de does with its backward search. The earlier node still gets a card, but no edge or
  // override reaches it.
  for (uint32_t i = 0; i < n; ++i) indice.insert_or_assign(nodos[i].id, i);

  DagPosicionado out;
  out.aristas.reserve(aristas.size());
  for (const auto& [a, b] : aristas) {
    const auto ia = indice.find(a), ib = indice.find(b);
    if (ia != indice.end() && ib != indice.end()) out.aristas.emplace_back(ia->second, ib->second);
  }

  // The layout receives indices as ids, so that they match the ends stored in out.aristas.
  std::vector<uint32_t> ids(n);
  for (uint32_t i = 0; i < n; ++i) ids[i] = i;
  const auto pos =
      nodegraph::layout_por_rango(ids, out.aristas, metricas, opciones_navegador(vertical));

  out.nodos.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    nodegraph::NodeSpec s;
    s.label = std::string(glifo(nodos[i].kind)) + " " + nodos[i].label;
    s.id = i;
    // A node without a computed place keeps the default position of its NodeSpec.
    if (i < pos.size()) {
      s.x = pos[i].x;
      s.y = pos[i].y;
    }
    out.nodos.push_back(std::move(s));
  }
  // Overrides come after the layout, so moving one card leaves the others where they were. They
  // apply in order: {20, 5, 6} followed by {20, 7, 8} leaves node 20 at (7, 8).
  for (const auto& o : overrides) {
    const auto it = indice.find(o.numero);
    if (it == indice.end()) continue;
    out.nodos[it->second].x = o.x;
    out.nodos[it->second].y = o.y;
  }
  return out;
}

nodegraph::Camera grafo_fit_camera(const vorsk::core::GrafoNavegable& grafo, float ancho,
                                   float alto, bool vertical) {
  const auto metricas = metricas_navegador(vertical);
  const auto dag =
      dag_positioned_nodes(flat_from_grafo(grafo), grafo.aristas(), metricas, vertical, {});
  return nodegraph::fit_to_view(dag.nodos, metricas, ancho, alto);
}

std::vector<PosicionNodo> grafo_posiciones(const vorsk::core::GrafoNavegable& grafo,
                                           bool vertical) {
  const auto nodos = flat_from_grafo(grafo);
  const auto dag =
      dag_positioned_nodes(nodos, grafo.aristas(), metricas_navegador(vertical), vertical, {});
  std::vector<PosicionNodo> out;
  out.reserve(nodos.size());
  // Pairing by i holds because dag.nodos has one card per flattened node, in the same order.
  for (size_t i = 0; i < nodos.size(); ++i)
    out.push_back({nodos[i].id, dag.nodos[i].x, dag.nodos[i].y});
  return out;
}

Seleccion seleccion_de(std::span<const uint64_t> numeros,
                       std::span<const std::pair<uint32_t, uint32_t>> aristas,
                       std::optional<uint64_t> numero) {
  Seleccion s;
  if (!numero) return s;
  // The test reads i before decrementing it, so the unsigned counter stops after index 0 and an
  // empty list is never entered.
  for (size_t i = numeros.size(); i-- > 0;) {
    if (numeros[i] != *numero) continue;
    s.indice = static_cast<uint32_t>(i);
    for (uint32_t v : nodegraph::cono_descendente(aristas, *s.indice)) s.cono.insert(v);
    break;
  }
  return s;
}

Color color_de_cabecera(std::span<const NavKind> kinds, uint32_t i, const Color& base,
                        const Seleccion& seleccion) {
  const Color c = color_de_nodo(i < kinds.size() ? kinds[i] : NavKind{4}, i, base);
  // With nothing selected the cone is empty, so the comparison with the empty optional is not
  // reached.
  if (seleccion.cono.contains(i) && seleccion.indice != i) return aclarar(c, 0.14f);
  return c;
}

Color color_de_arista(std::span<const NavKind> kinds, uint32_t desde, uint32_t hasta,
                      const Color& base, const Seleccion& seleccion) {
  // Both ends must lie in the cone; an edge that enters it from outside keeps its source's colour.
  if (!seleccion.cono.empty() && seleccion.cono.contains(desde) && seleccion.cono.contains(hasta))
    return base;
  return color_de_nodo(desde < kinds.size() ? kinds[desde] : NavKind{1}, desde, base);
}

std::optional<uint64_t> numero_de(std::span<const uint64_t> numeros, uint32_t i) {
  if (i >= numeros.size()) return std::nullopt;
  return numeros[i];
}

}  // namespace widgets::navigator
