// Small signed records that other records and programs embed or exchange: a capability
// grant, a signed notebook reference, a signed root, and key revocations with their
// versioned list.
//
// They are plain values in the compact encoding (32 and 64 are raw arrays; u32 and u64
// varints; `motivo` one raw byte). Nothing here signs or verifies: the records carry keys
// and signatures, the messages they cover are in "format/mensajes_firma.hpp", and the
// caller pairs them. No value is checked except the list's version: reason codes,
// permission bits and root numbers pass unchanged.
//
// Every `deserializar` reads from the start of the bytes and ignores what follows the
// record; a failure is the family's fixed text, with no partial record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "format/familia.hpp"

namespace format {

// A capability: `permisos` over `sujeto`, signed with `clave` over `mensaje_capacidad`.
struct ConcesionCapacidad {
  Bytes32 sujeto{};
  uint32_t permisos = 0;
  Bytes32 clave{};  // beside the signature, outside the message
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.sujeto, s.permisos, s.clave, s.firma); }
  bool operator==(const ConcesionCapacidad&) const = default;

  // Fails only as "concesion_capacidad :: serializacion fallida" (never, in practice).
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "concesion_capacidad :: deserializacion fallida" for any bad input.
  [[nodiscard]] static ResultadoFamilia<ConcesionCapacidad> deserializar(
      std::span<const uint8_t> datos);
};

// A notebook reference signed by `clave`; always 128 bytes encoded.
struct CuadernoFirmado {
  Bytes32 cuaderno{};
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.cuaderno, s.clave, s.firma); }
  bool operator==(const CuadernoFirmado&) const = default;

  // "cuaderno_firmado :: serializacion fallida" / "… :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<CuadernoFirmado> deserializar(
      std::span<const uint8_t> datos);
};

// One element of a channel's list of roots; encoded only inside the channel.
struct RaizFirmada {
  uint64_t numero = 0;
  Bytes32 raiz{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.numero, s.raiz, s.firma); }
  bool operator==(const RaizFirmada&) const = default;
};

// One signature of a revocation; always 96 bytes encoded.
struct FirmaRevocacion {
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.clave, s.firma); }
  bool operator==(const FirmaRevocacion&) const = default;
};

// A revocation of `objetivo`; its first four fields are the arguments of
// `mensaje_revocacion_clave`, which its signatures cover.
struct RevocacionFirmada {
  Bytes32 objetivo{};
  uint8_t motivo = 0;  // any value
  uint64_t momento = 0;
  std::optional<uint64_t> hasta;  // absent: no end
  std::vector<FirmaRevocacion> firmas;
  static auto campos(auto& s) {
    return std::tie(s.objetivo, s.motivo, s.momento, s.hasta, s.firmas);
  }
  bool operator==(const RevocacionFirmada&) const = default;
};

// A versioned list of revocations; 1 is the only version read.
struct OverlayRevocacion {
  static constexpr uint32_t kVersion = 1;
  uint32_t version = kVersion;  // written as held, whatever it is
  std::vector<RevocacionFirmada> revocaciones;
  static auto campos(auto& s) { return std::tie(s.version, s.revocaciones); }
  bool operator==(const OverlayRevocacion&) const = default;

  // "overlay_revocacion :: serializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // Decodes the whole record first ("overlay_revocacion :: deserializacion fallida"),
  // then demands version 1 ("overlay_revocacion :: version de format desconocida").
  [[nodiscard]] static ResultadoFamilia<OverlayRevocacion> deserializar(
      std::span<const uint8_t> datos);
};

// A co-signature and an author seal. No record carries them yet; they exist so that the
// programs exchanging them share one shape.
struct CoFirma {
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.clave, s.firma); }
  bool operator==(const CoFirma&) const = default;
};
namespace sello_autor {
struct Zorun {
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.clave, s.firma); }
  bool operator==(const Zorun&) const = default;
};
}  // namespace sello_autor
using SelloAutor = std::variant<sello_autor::Zorun>;

}  // namespace format
