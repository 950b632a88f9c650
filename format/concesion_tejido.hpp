// Fabric grants: a body naming a beneficiary, a pattern over dotted names and a half-open
// validity window, plus a signature. The id is the hash of the body's encoding; signing
// and verifying are the caller's business, and `permite` checks neither the body's
// validity nor the signature.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"

namespace format {

// The fabric grant's error; no texts.
struct ErrorConcesion {
  enum class Tipo : uint8_t { VersionDesconocida, VentanaVacia, PatronInvalido, Codificacion };
  Tipo tipo = Tipo::Codificacion;
  uint8_t version = 0;  // the byte found, for VersionDesconocida
  bool operator==(const ErrorConcesion&) const = default;
};

// "*" covers every name; "p.*" covers names that begin with "p." and go on; any other
// pattern covers exactly itself.
[[nodiscard]] bool patron_cubre(std::string_view patron, std::string_view nombre);
// "*"; "p.*" with p non-empty and free of '.' and '*'; or a dotted name without '*'.
[[nodiscard]] bool patron_bien_formado(std::string_view patron);

struct CuerpoConcesion {
  static constexpr uint8_t kVersion = 1;
  uint8_t version = kVersion;
  Bytes32 beneficiario{};
  std::string patron;
  uint64_t desde = 0;
  uint64_t hasta = 0;  // exclusive
  Bytes32 otorgante{};
  static auto campos(auto& s) {
    return std::tie(s.version, s.beneficiario, s.patron, s.desde, s.hasta, s.otorgante);
  }
  bool operator==(const CuerpoConcesion&) const = default;

  [[nodiscard]] std::expected<Bytes32, ErrorConcesion> id() const;
  // Version, then window, then pattern.
  [[nodiscard]] std::expected<void, ErrorConcesion> validar() const;
  [[nodiscard]] bool permite(const Bytes32& solicitante, std::string_view nombre, uint64_t t) const;
};

struct ConcesionTejido {
  CuerpoConcesion cuerpo;
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.cuerpo, s.firma); }
  bool operator==(const ConcesionTejido&) const = default;

  [[nodiscard]] std::expected<Bytes32, ErrorConcesion> id() const { return cuerpo.id(); }
  // Not validated.
  [[nodiscard]] std::expected<std::vector<uint8_t>, ErrorConcesion> serializar() const;
  // Decodes (trailing bytes ignored), then the checks of `validar`.
  [[nodiscard]] static std::expected<ConcesionTejido, ErrorConcesion> deserializar(
      std::span<const uint8_t> datos);
};

}  // namespace format
