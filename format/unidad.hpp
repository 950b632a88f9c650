// Unit grants: a unit name, a 32-bit value and a half-open window with an optional end,
// with a key and a signature carried beside the signed message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"
#include "format/familia.hpp"

namespace format {

// "korvelan-unit-grant" 01 L unidad permisos desde 00|01 hasta (LE, u32 length). A name
// of 2^32 bytes or more is outside the format (panic).
[[nodiscard]] std::vector<uint8_t> mensaje_concesion_unidad(std::string_view unidad,
                                                            uint32_t permisos, uint64_t desde,
                                                            std::optional<uint64_t> hasta);

struct ConcesionUnidad {
  std::string unidad;
  uint32_t permisos = 0;
  uint64_t desde = 0;
  std::optional<uint64_t> hasta;
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) {
    return std::tie(s.unidad, s.permisos, s.desde, s.hasta, s.clave, s.firma);
  }
  bool operator==(const ConcesionUnidad&) const = default;

  [[nodiscard]] std::vector<uint8_t> mensaje() const {
    return mensaje_concesion_unidad(unidad, permisos, desde, hasta);
  }
  // "concesion_unidad :: serializacion fallida" / "concesion_unidad :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<ConcesionUnidad> deserializar(
      std::span<const uint8_t> datos);
};

}  // namespace format
