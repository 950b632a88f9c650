// Drag payloads and edge-end coordinates.
#include "widgets/nodegraph/arrastre.hpp"

#include <cmath>

namespace widgets::nodegraph {

// Bits 16 to 31 of the payload are dropped unread; only the node half and the low 16 bits count.
Conexion soltar_en_entrada(uint64_t carga, uint32_t node, uint16_t pin) {
  return {static_cast<uint32_t>(carga >> 32), static_cast<uint16_t>(carga & 0xFFFF), node, pin};
}

// The top bit is also the source id's highest bit, so only ids below 2^31 connect here.
std::optional<Conexion> soltar_en_tarjeta(uint64_t carga, uint32_t node) {
  if (carga >> 63 != 0) return std::nullopt;
  const auto desde = static_cast<uint32_t>(carga >> 32);
  if (desde == node) return std::nullopt;
  return Conexion{desde, static_cast<uint16_t>(carga & 0xFFFF), node, 0};
}

// fmax also turns a negative or NaN zoom into kEpsilon.
Vec2f a_unidades_de_grafo(Vec2f pantalla, const Camera& camera) {
  const float z = std::fmax(camera.zoom, kEpsilon);
  return {(pantalla.x - camera.pan.x) / z, (pantalla.y - camera.pan.y) / z};
}

// Uses the zoom unclamped, so it inverts a_unidades_de_grafo only from kEpsilon up.
Vec2f a_pantalla(Vec2f grafo, const Camera& camera) {
  return {grafo.x * camera.zoom + camera.pan.x, grafo.y * camera.zoom + camera.pan.y};
}

}  // namespace widgets::nodegraph
