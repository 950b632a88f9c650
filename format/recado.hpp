// Errands: signed requests addressed to a destination and a dotted name, with a byte
// payload. The body is what is encoded, hashed and signed; the errand is the body and its
// 64-byte signature. Nothing here signs or verifies: callers sign the body's encoding and
// check the signature themselves.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "format/codec.hpp"

namespace format {

namespace destino {
struct Hash {
  Bytes32 hash{};
  static auto campos(auto& s) { return std::tie(s.hash); }
  bool operator==(const Hash&) const = default;
};
struct Nombre {
  std::string nombre;
  static auto campos(auto& s) { return std::tie(s.nombre); }
  bool operator==(const Nombre&) const = default;
};
struct Ninguno {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Ninguno&) const = default;
};
}  // namespace destino
using Destino = std::variant<destino::Hash, destino::Nombre, destino::Ninguno>;

// The errand's error; callers tell the variants apart (no texts).
struct ErrorRecado {
  enum class Tipo : uint8_t { VersionDesconocida, NumeroCero, NombreInvalido, Codificacion };
  Tipo tipo = Tipo::Codificacion;
  uint8_t version = 0;  // the byte found, for VersionDesconocida
  bool operator==(const ErrorRecado&) const = default;
};

struct CuerpoRecado {
  static constexpr uint8_t kVersion = 1;
  uint8_t version = kVersion;
  Bytes32 hash{};
  Destino destino = destino::Ninguno{};
  std::string nombre;  // dotted: its first '.' is neither first nor last
  std::vector<uint8_t> datos;
  uint32_t numero = 1;  // never 0
  std::optional<Bytes32> hash_1;
  std::optional<Bytes32> hash_2;
  static auto campos(auto& s) {
    return std::tie(s.version, s.hash, s.destino, s.nombre, s.datos, s.numero, s.hash_1, s.hash_2);
  }
  bool operator==(const CuerpoRecado&) const = default;

  // Version, then number, then name; the first failing check decides.
  [[nodiscard]] std::expected<void, ErrorRecado> validar() const;
  // The content hash of the encoded body.
  [[nodiscard]] std::expected<Bytes32, ErrorRecado> id() const;
};

struct Recado {
  CuerpoRecado cuerpo;
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.cuerpo, s.firma); }
  bool operator==(const Recado&) const = default;

  // The body's id; the signature is not covered.
  [[nodiscard]] std::expected<Bytes32, ErrorRecado> id() const { return cuerpo.id(); }
  // The body's encoding then the signature; nothing is checked.
  [[nodiscard]] std::expected<std::vector<uint8_t>, ErrorRecado> serializar() const;
  // Decodes (any codec failure is Codificacion; bytes after the signature are ignored),
  // then the checks of `validar`.
  [[nodiscard]] static std::expected<Recado, ErrorRecado> deserializar(
      std::span<const uint8_t> datos);
};

// States of a queued errand, carried for the programs that keep a queue.
namespace estado {
struct Pendiente {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Pendiente&) const = default;
};
struct Ejecutado {
  uint64_t instante = 0;
  std::optional<Bytes32> resultado;
  static auto campos(auto& s) { return std::tie(s.instante, s.resultado); }
  bool operator==(const Ejecutado&) const = default;
};
struct Rechazado {
  std::string motivo;
  static auto campos(auto& s) { return std::tie(s.motivo); }
  bool operator==(const Rechazado&) const = default;
};
}  // namespace estado
using Estado = std::variant<estado::Pendiente, estado::Ejecutado, estado::Rechazado>;

struct RecadoEnCola {
  Recado recado;
  Estado estado = estado::Pendiente{};
  uint32_t intentos = 0;
  static auto campos(auto& s) { return std::tie(s.recado, s.estado, s.intentos); }
  bool operator==(const RecadoEnCola&) const = default;
};

[[nodiscard]] ResultadoCodec<Estado> decodificar_estado(std::span<const uint8_t> datos);
[[nodiscard]] ResultadoCodec<RecadoEnCola> decodificar_recado_en_cola(
    std::span<const uint8_t> datos);

}  // namespace format
