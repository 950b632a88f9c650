// The registry's records: the payloads of its log entries, its signed head and the
// receipt of one entry, with their compact encodings and the digests that are signed.
//
// A registry is a signed append-only log whose entries carry one `Carga` each: a
// delegation of the right to record acts, its revocation, a recorded act, or a hand-over
// of the authority. The registry publishes signed heads (`Cabeza`: a count of entries and
// the Merkle root over their digests) and receipts (`Constancia`: one entry's digest, its
// path to the root, and the head).
//
// The canonical digests are BLAKE3 of hand-laid bytes with integers as 8 bytes little-
// endian and no domain tag; a name is ended by a 0xFF byte, which never occurs in UTF-8,
// in place of a length. Decoders read from the front of the bytes and ignore what follows
// a complete record; every decoding failure is the family's one fixed text. Plain data.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "doxel-core/identity.hpp"
#include "format/codec.hpp"
#include "format/familia.hpp"
#include "pelmor-core/gestion.hpp"
#include "pelmor-core/merkle.hpp"

namespace pelmor {

// The right of a key to record acts in a registry, from `desde` to `hasta` inclusive.
struct Delegacion {
  PublicKey llave;
  std::string registro;
  uint64_t desde = 0;
  uint64_t hasta = 0;
  std::vector<FirmaGuardian> firmas;  // over `canonico()`; not covered by it
  static auto campos(auto& s) { return std::tie(s.llave, s.registro, s.desde, s.hasta, s.firmas); }
  bool operator==(const Delegacion&) const = default;

  // BLAKE3 of llave ‖ registro ‖ 0xFF ‖ desde ‖ hasta.
  [[nodiscard]] Bytes32 canonico() const;
  // The delegation with its signatures replaced by one per pair, in order; no check of
  // who signs.
  [[nodiscard]] static Delegacion firmar(Delegacion d, std::span<const doxel::Keypair> pares);
};

// The withdrawal of a delegate key from `desde` on. It has no digest of its own: the
// entry that carries it is signed.
struct Revocacion {
  PublicKey llave;
  std::string registro;
  uint64_t desde = 0;
  std::string motivo;
  static auto campos(auto& s) { return std::tie(s.llave, s.registro, s.desde, s.motivo); }
  bool operator==(const Revocacion&) const = default;
};

// One act. The audit reads `registro`, `fecha` and whether `fecha_declarada` is present;
// the rest is content covered by the digest.
struct Acto {
  std::string registro;
  std::string descripcion;
  Bytes32 documento{};
  uint64_t fecha = 0;
  std::vector<Bytes32> adjuntos;
  std::optional<Bytes32> anterior;
  std::optional<uint64_t> fecha_declarada;
  static auto campos(auto& s) {
    return std::tie(s.registro, s.descripcion, s.documento, s.fecha, s.adjuntos, s.anterior,
                    s.fecha_declarada);
  }
  bool operator==(const Acto&) const = default;

  // BLAKE3 of the act's compact encoding.
  [[nodiscard]] Bytes32 canonico() const;
};

// An act as recorded: signed by a delegate key over `Acto::canonico`.
struct ActoAsentado {
  Acto acto;
  PublicKey llave;
  Signature firma;
  static auto campos(auto& s) { return std::tie(s.acto, s.llave, s.firma); }
  bool operator==(const ActoAsentado&) const = default;
};

// The payload of one log entry; the alternative's index is its tag.
struct Carga : std::variant<Delegacion, Revocacion, ActoAsentado, Traspaso> {
  using std::variant<Delegacion, Revocacion, ActoAsentado, Traspaso>::variant;
  using Variante = std::variant<Delegacion, Revocacion, ActoAsentado, Traspaso>;

  [[nodiscard]] std::expected<std::vector<uint8_t>, format::ErrorFamilia> serializar() const;
  // Any failure, a tag of 4 or more included, is "pelmor::carga :: deserializacion fallida".
  [[nodiscard]] static std::expected<Carga, format::ErrorFamilia> deserializar(
      std::span<const uint8_t> datos);
};

// The registry's signed head over its first `cuenta` entries.
struct Cabeza {
  std::string nombre;
  uint64_t cuenta = 0;
  Bytes32 raiz{};        // Merkle root over the covered entries' digests
  Bytes32 cabeza_log{};  // digest of the last covered entry; zeros for none
  uint64_t ancla = 0;    // anchor value given when signing
  PublicKey autoridad;
  Signature firma;  // by `autoridad` over `canonico()`
  static auto campos(auto& s) {
    return std::tie(s.nombre, s.cuenta, s.raiz, s.cabeza_log, s.ancla, s.autoridad, s.firma);
  }
  // Equal when all seven fields are, the signature included.
  bool operator==(const Cabeza&) const = default;

  // BLAKE3 of nombre ‖ 0xFF ‖ cuenta ‖ raiz ‖ cabeza_log ‖ ancla ‖ autoridad.
  [[nodiscard]] Bytes32 canonico() const;
};

// The receipt that entry `numero` is in the registry, under a signed head.
struct Constancia {
  std::string registro;
  uint64_t numero = 0;
  Bytes32 hoja{};  // the entry's digest
  PruebaInclusion prueba;
  Cabeza cabeza;
  static auto campos(auto& s) { return std::tie(s.registro, s.numero, s.hoja, s.prueba, s.cabeza); }
  bool operator==(const Constancia&) const = default;

  [[nodiscard]] std::expected<std::vector<uint8_t>, format::ErrorFamilia> serializar() const;
  [[nodiscard]] static std::expected<Constancia, format::ErrorFamilia> deserializar(
      std::span<const uint8_t> datos);
};

// A list of heads: the count, then the heads.
[[nodiscard]] std::vector<uint8_t> encode_sequence(std::span<const Cabeza> cabezas);
// Reads a list of heads from the reader's position; the codec's error on failure.
[[nodiscard]] std::expected<std::vector<Cabeza>, format::ErrorCodec> decode_sequence(
    format::Lector& l);

}  // namespace pelmor

template <>
struct format::Codec<pelmor::Carga> {
  static void escribir(Escritor& e, const pelmor::Carga& v) {
    Codec<pelmor::Carga::Variante>::escribir(e, static_cast<const pelmor::Carga::Variante&>(v));
  }
  static void leer(Lector& l, pelmor::Carga& v) { Codec<pelmor::Carga::Variante>::leer(l, v); }
};
