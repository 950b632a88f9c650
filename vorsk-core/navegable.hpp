// The navigable-graph interface: what graph widgets read from any graph (nodes with their
// labels, numbers and roles, the edges, the actions on a node). It needs only the standard
// library, so that a widget compiles without the custody chain that implements it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorsk::core {

enum class Rol : uint8_t { Normal = 0, Cabeza = 1, Bifurcado = 2, Anomalo = 3 };

// A code for an action a widget may offer on a node.
using Verbo = uint8_t;

struct Nodo {
  std::string etiqueta;
  uint64_t indice = 0;
  Rol rol = Rol::Normal;
  friend bool operator==(const Nodo&, const Nodo&) = default;
};

// What graph widgets read: every node in node order, the edges (from, to) and the actions
// offered on a node.
class GrafoNavegable {
 public:
  virtual ~GrafoNavegable() = default;
  [[nodiscard]] virtual std::vector<Nodo> nodos() const = 0;
  [[nodiscard]] virtual std::vector<std::pair<uint64_t, uint64_t>> aristas() const = 0;
  [[nodiscard]] virtual std::vector<Verbo> acciones(const Nodo& nodo) const = 0;
};

}  // namespace vorsk::core
