// The graph navigator's pure half: it flattens any navigable graph into titled nodes,
// lays them out layer by layer, frames them with a camera, and works out the selection
// and the header and edge colours that the diagram draws.
//
// Node *numbers* are the navigable graph's own (not necessarily dense or unique; edges may
// name numbers no node has). Node *indices* are positions in the flattened list: the
// layout, the node-graph ids and every colour rule use indices, messages carry numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorsk-core/navegable.hpp"
#include "widgets/navigator/colores.hpp"
#include "widgets/nodegraph/modelo.hpp"

namespace widgets::navigator {

struct NavFlatNode {
  std::string label;
  uint64_t id = 0;  // the node's number in the navigable graph
  NavKind kind = 1;
  friend bool operator==(const NavFlatNode&, const NavFlatNode&) = default;
};

// A node's position by number: overrides handed in, positions handed out.
struct PosicionNodo {
  uint64_t numero = 0;
  float x = 0, y = 0;
  friend constexpr bool operator==(const PosicionNodo&, const PosicionNodo&) = default;
};

// Plain → 1, head → 0, fork point and anomalous → 4.
[[nodiscard]] NavKind kind_de_rol(vorsk::core::Rol rol);

// The graph's nodes in order, each role turned into a kind.
[[nodiscard]] std::vector<NavFlatNode> flat_from_grafo(const vorsk::core::GrafoNavegable& grafo);

// The navigator's card sizes; `vertical` sets `vertical_edges`.
[[nodiscard]] nodegraph::NodegraphMetrics metricas_navegador(bool vertical);
// Margin 24, gaps 36 and 12; layers top to bottom when `vertical`.
[[nodiscard]] nodegraph::RankLayoutOptions opciones_navegador(bool vertical);

struct DagPosicionado {
  std::vector<nodegraph::NodeSpec> nodos;              // one per node, id = its index
  std::vector<std::pair<uint32_t, uint32_t>> aristas;  // by index
};

// Titles each node with its kind's glyph, a blank and its label, and places it by the
// layered layout; an override whose number is in the graph replaces that node's position
// (a later override wins; unknown numbers change nothing). A number listed twice maps to
// its later node; edges with an end that no node has are dropped.
[[nodiscard]] DagPosicionado dag_positioned_nodes(
    std::span<const NavFlatNode> nodos, std::span<const std::pair<uint64_t, uint64_t>> aristas,
    const nodegraph::NodegraphMetrics& metricas, bool vertical,
    std::span<const PosicionNodo> overrides);

// The camera that frames the whole laid-out graph (no overrides) in a viewport.
[[nodiscard]] nodegraph::Camera grafo_fit_camera(const vorsk::core::GrafoNavegable& grafo,
                                                 float ancho, float alto, bool vertical);

// Every node's number and laid-out position, in node order: what the diagram shows
// without overrides, so storing these and passing them back changes nothing.
[[nodiscard]] std::vector<PosicionNodo> grafo_posiciones(const vorsk::core::GrafoNavegable& grafo,
                                                         bool vertical);

// The selected index and its descendant cone (itself included), or neither.
struct Seleccion {
  std::optional<uint32_t> indice;
  std::unordered_set<uint32_t> cono;
};

// `numeros` are the node numbers by index; a selected number that no node has selects
// nothing. A repeated number selects its last node.
[[nodiscard]] Seleccion seleccion_de(std::span<const uint64_t> numeros,
                                     std::span<const std::pair<uint32_t, uint32_t>> aristas,
                                     std::optional<uint64_t> numero);

// Header colour of node i: its kind's colour (kind 4 past the end of `kinds`), lightened
// by 0.14 inside the selection's cone, except for the selected node itself.
[[nodiscard]] Color color_de_cabecera(std::span<const NavKind> kinds, uint32_t i, const Color& base,
                                      const Seleccion& seleccion);
// Edge colour: base inside a non-empty cone (both ends in it), else its source's colour
// (kind 1 past the end of `kinds`).
[[nodiscard]] Color color_de_arista(std::span<const NavKind> kinds, uint32_t desde, uint32_t hasta,
                                    const Color& base, const Seleccion& seleccion);

// The number of node i, or none for an index outside the list.
[[nodiscard]] std::optional<uint64_t> numero_de(std::span<const uint64_t> numeros, uint32_t i);

}  // namespace widgets::navigator
