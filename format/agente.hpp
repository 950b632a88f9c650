// Agent and unit grants: a name, a permission value and a half-open window with an
// optional end, with a key and a signature carried beside the signed message. The modules
// build the signing messages; signing and verifying are the caller's business, and
// `concede` checks no signature.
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

// "korvelan-agent-grant" 01 L1 agente permisos L2 nota desde 00|01 hasta (LE, u32 lengths).
// A text of 2^32 bytes or more is outside the format (panic).
[[nodiscard]] std::vector<uint8_t> mensaje_concesion_agente(std::string_view agente,
                                                            uint32_t permisos,
                                                            std::string_view nota, uint64_t desde,
                                                            std::optional<uint64_t> hasta);

struct ConcesionAgente {
  static constexpr uint32_t kPermisosContados = 0x1FF;
  std::string agente;  // or "*" for every agent
  uint32_t permisos = 0;
  std::string nota;
  uint64_t desde = 0;
  std::optional<uint64_t> hasta;  // exclusive; absent: no end
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) {
    return std::tie(s.agente, s.permisos, s.nota, s.desde, s.hasta, s.clave, s.firma);
  }
  bool operator==(const ConcesionAgente&) const = default;

  // The nine counted bits of `permisos` for `nombre` at `t`, or 0; "*" matches every name,
  // any other agent only itself.
  [[nodiscard]] uint32_t concede(std::string_view nombre, uint64_t t) const;
  [[nodiscard]] std::vector<uint8_t> mensaje() const {
    return mensaje_concesion_agente(agente, permisos, nota, desde, hasta);
  }
  // "concesion_agente :: serializacion fallida" / "concesion_agente :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<ConcesionAgente> deserializar(
      std::span<const uint8_t> datos);
};

}  // namespace format
