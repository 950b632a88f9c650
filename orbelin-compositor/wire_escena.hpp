// The accessibility subtree a view can carry for content it paints itself: plain data that
// the compositor stores and the UI runtime's accessibility bridge grafts under the node.
//
// Node 0 is the subtree's root. Only nodes reached from it through `hijos` entries that point
// forward (a larger index) are published; backward or out-of-range indices are ignored, so a
// subtree can never form a cycle. Rectangles are relative to the host node's rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbelin::compositor::wire_escena {

struct NodoAccesible {
  std::vector<uint32_t> hijos;
  std::optional<std::string> etiqueta, descripcion, valor;
  float x = 0, y = 0, ancho = 0, alto = 0;
  std::optional<uint8_t> rol;  // roles 0..31 of SemanticsSpec; absent or above 31: a container
  bool deshabilitado = false, solo_lectura = false, requerido = false, clicable = false,
       enfocable = false;
  std::optional<bool> marcado, expandido;
  friend bool operator==(const NodoAccesible&, const NodoAccesible&) = default;
};

struct ArbolAccesible {
  std::vector<NodoAccesible> nodos;
  std::optional<uint32_t> foco;
  friend bool operator==(const ArbolAccesible&, const ArbolAccesible&) = default;
};

// The indices of the nodes that are published: reachable from node 0 through forward links,
// in pre-order. Empty for an empty subtree.
[[nodiscard]] std::vector<uint32_t> alcanzables(const ArbolAccesible& a);

}  // namespace orbelin::compositor::wire_escena
