// A navigable graph laid out once and kept for as long as it is shown.
//
// The diagram of a long chain must not cost its whole length on every frame. A `Disposicion`
// holds what `dag_positioned_nodes` gives without overrides (the titled node specs at their
// laid-out places and the index edges), the node numbers and kinds, and two indices over the
// laid-out places: the nodes sorted by layer and slot, and the edges sorted by their extent
// along the layers. Asked for a rectangle of the graph, it finds the nodes and edges that may
// reach it in time that grows with what it finds, not with the graph. It never changes after
// construction; the last selection's cone is remembered, under a lock, for the next frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "widgets/navigator/dag.hpp"

namespace widgets::navigator {

// A rectangle in graph units.
struct RectGrafo {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Disposicion {
 public:
  Disposicion(std::span<const NavFlatNode> nodos,
              std::span<const std::pair<uint64_t, uint64_t>> aristas, bool vertical);
  // The graph's nodes flattened and its edges, laid out.
  Disposicion(const vorsk::core::GrafoNavegable& grafo, bool vertical);

  [[nodiscard]] bool vertical() const { return vertical_; }
  [[nodiscard]] const DagPosicionado& dag() const { return dag_; }
  [[nodiscard]] std::span<const uint64_t> numeros() const { return numeros_; }
  [[nodiscard]] std::span<const NavKind> kinds() const { return kinds_; }
  // The node a number maps to: the later of two nodes that share it.
  [[nodiscard]] std::optional<uint32_t> indice_de(uint64_t numero) const;
  // Whether the override at position j of a list in node order leaves node j where the layout
  // put it: the number is node j's own, no later node shares it, and (x, y) is its place.
  [[nodiscard]] bool en_su_sitio(size_t j, uint64_t numero, float x, float y) const;

  // The nodes whose laid-out top-left corner lies in `r` (edges of `r` included), ascending.
  void nodos_en(const RectGrafo& r, std::vector<uint32_t>& out) const;
  // The edges whose ends' laid-out corners both fall, along the layers, within `alcance` of
  // `r` (grown further by half the edge's own extent, which bounds its curve's bulge) and
  // which meet `r` across the layers; positions in `dag().aristas`, ascending.
  void aristas_en(const RectGrafo& r, float alcance, std::vector<uint32_t>& out) const;
  // The edges that start or end at node i, positions in `dag().aristas`.
  [[nodiscard]] std::span<const uint32_t> aristas_de(uint32_t i) const;

  // The selection of `numero` over this graph (`seleccion_de`), remembered for the next call.
  [[nodiscard]] std::shared_ptr<const Seleccion> seleccion(std::optional<uint64_t> numero) const;

 private:
  bool vertical_;
  DagPosicionado dag_;
  std::vector<uint64_t> numeros_;
  std::vector<NavKind> kinds_;
  std::unordered_map<uint64_t, uint32_t> indice_;
  std::vector<bool> propio_;            // node i is the node its number maps to
  std::vector<nodegraph::Vec2f> base_;  // node i's laid-out place

  // Nodes by (along, across): `capas_` holds each layer's along coordinate and where its
  // run of `orden_` starts.
  std::vector<uint32_t> orden_;
  std::vector<float> a_traves_;  // across coordinate of orden_[k]
  std::vector<float> capa_a_;
  std::vector<uint32_t> capa_inicio_;

  // Edges in classes by along extent (class c: extent below 64 · 2^c graph units), each
  // class sorted by the lower along coordinate of its ends.
  struct Clase {
    float extension = 0;  // the class's bound
    std::vector<uint32_t> aristas;
    std::vector<float> desde;  // lower along coordinate, per entry
  };
  std::vector<Clase> clases_;

  std::vector<uint32_t> incidencia_inicio_, incidencia_;

  mutable std::mutex m_;
  mutable std::optional<std::optional<uint64_t>> sel_clave_;
  mutable std::shared_ptr<const Seleccion> sel_;
};

// The overrides that move node positions, resolved against the kept layout: node index →
// its final place (a later override for the same node wins), only where it differs from the
// laid-out place.
[[nodiscard]] std::unordered_map<uint32_t, nodegraph::Vec2f> desplazados(
    const Disposicion& d, std::span<const PosicionNodo> overrides);

}  // namespace widgets::navigator
