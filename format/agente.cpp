/*
 * Builds the byte strings that grants are signed over, decides which permissions an agent grant
 * gives at a moment, and passes both grant types to the shared family serializer under their own
 * names. Both messages use the same length-prefixed text and window helpers, so a change there
 * alters what existing signatures cover.
 */
#include "format/agente.hpp"

#include <limits>

#include "base/panic.hpp"
#include "format/canonico.hpp"
#include "format/unidad.hpp"

namespace format {

namespace {
constexpr std::string_view kAgente = "concesion_agente";
constexpr std::string_view kUnidad = "concesion_unidad";

// A u32 length, then the text.
void con_largo32(Canonico& c, std::string_view s) {
  base::invariante(s.size() <= std::numeric_limits<uint32_t>::max(),
                   "texto de concesion de 2^32 bytes o mas");
  c.u32(static_cast<uint32_t>(s.size())).etiqueta(s);
}

void ventana(Canonico& c, uint64_t desde, std::optional<uint64_t> hasta) {
  // The flag byte keeps an absent end distinct from an end of 0.
  c.u64(desde).u8(hasta ? 1 : 0);
  if (hasta) c.u64(*hasta);
}
}  // namespace

std::vector<uint8_t> mensaje_concesion_agente(std::string_view agente, uint32_t permisos,
                                              std::string_view nota, uint64_t desde,
                                              std::optional<uint64_t> hasta) {
  // The 50 fixed bytes are label 20, version 1, two lengths 8, permissions 4, start 8, flag 1 and
  // end 8. Without an end the message is 8 bytes shorter.
  Canonico c(50 + agente.size() + nota.size());
  c.etiqueta("korvelan-agent-grant").u8(0x01);
  con_largo32(c, agente);
  c.u32(permisos);
  con_largo32(c, nota);
  ventana(c, desde, hasta);
  return std::move(c).tomar();
}

std::vector<uint8_t> mensaje_concesion_unidad(std::string_view unidad, uint32_t permisos,
                                              uint64_t desde, std::optional<uint64_t> hasta) {
  Canonico c(45 + unidad.size());
  c.etiqueta("korvelan-unit-grant").u8(0x01);
  con_largo32(c, unidad);
  c.u32(permisos);
  ventana(c, desde, hasta);
  return std::move(c).tomar();
}

uint32_t ConcesionAgente::concede(std::string_view nombre, uint64_t t) const {
  // With a window from 10 to 20, moments 10 to 19 count and 20 gives 0.
  if (t < desde || (hasta && t >= *hasta)) return 0;
  if (agente == "*" || agente == nombre) return permisos & kPermisosContados;
  return 0;
}

ResultadoFamilia<std::vector<uint8_t>> ConcesionAgente::serializar() const {
  return serializar_familia(kAgente, *this);
}
ResultadoFamilia<ConcesionAgente> ConcesionAgente::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<ConcesionAgente>(kAgente, datos);
}

ResultadoFamilia<std::vector<uint8_t>> ConcesionUnidad::serializar() const {
  return serializar_familia(kUnidad, *this);
}
ResultadoFamilia<ConcesionUnidad> ConcesionUnidad::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<ConcesionUnidad>(kUnidad, datos);
}

}  // namespace format
