// Drag payloads of the node graph and the arithmetic of dragging an edge end.
//
// An output dot or a card's connect handle carries the 64-bit payload (node id << 32) |
// pin index (pin 0 for a card). Dropping it on an input dot connects to that pin; dropping
// it on another card connects card to card. An edge end being dragged keeps its position
// in graph units, starting from its screen point through the camera.
#pragma once

#include <cstdint>
#include <optional>

#include "widgets/nodegraph/modelo.hpp"

namespace widgets::nodegraph {

struct Conexion {
  uint32_t from_node = 0;
  uint16_t from_pin = 0;
  uint32_t to_node = 0;
  uint16_t to_pin = 0;
  friend constexpr bool operator==(const Conexion&, const Conexion&) = default;
};

[[nodiscard]] constexpr uint64_t carga_de_pin(uint32_t node, uint16_t pin) {
  return static_cast<uint64_t>(node) << 32 | pin;
}

// A payload dropped on input pin `pin` of node `node`: connects, whatever the payload.
[[nodiscard]] Conexion soltar_en_entrada(uint64_t carga, uint32_t node, uint16_t pin);

// A payload dropped on the card of node `node`: connects to its pin 0 unless the payload's
// top bit is set or it comes from the same card.
[[nodiscard]] std::optional<Conexion> soltar_en_tarjeta(uint64_t carga, uint32_t node);

// A screen point in graph units: (point − pan) ÷ max(zoom, ε).
[[nodiscard]] Vec2f a_unidades_de_grafo(Vec2f pantalla, const Camera& camera);
// A graph point on the screen: point × zoom + pan.
[[nodiscard]] Vec2f a_pantalla(Vec2f grafo, const Camera& camera);

}  // namespace widgets::nodegraph
