// Custody records: births, movements and places.
//
// An object of the common pool lives as a custody chain: a signed birth record followed by
// signed movements, each naming the hash of the event before it. A place is a signed record
// naming a location and the roster of keys that may act there on behalf of others.
//
// Every signed record is a core plus a 64-byte signature. What is hashed and signed is the
// compact encoding of the core, produced again from the decoded values, never the bytes as
// they were read: readers accept non-minimal forms that writers never produce.
//
// Each record ties its fields in encoding order (`campos`), so the compact codec lays it
// out: keys, ids and hashes as raw bytes, titles, actions and actors as a variant index
// then their fields, the signature as its 64 raw bytes after the core.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "vorsk-core/claves.hpp"

namespace vorsk::core {

using format::Bytes32;

// An object's name: its birth record's id, or the hash of the card attached to it.
struct IdObjeto {
  Bytes32 bytes{};
  static auto campos(auto& s) { return std::tie(s.bytes); }
  friend auto operator<=>(const IdObjeto&, const IdObjeto&) = default;
};

// A place's name; by convention the hash of the place's name.
struct IdPunto {
  Bytes32 bytes{};
  static auto campos(auto& s) { return std::tie(s.bytes); }
  // The content hash of the name's bytes as given (no trimming, no case folding).
  [[nodiscard]] static IdPunto desde_nombre(std::string_view nombre);
  friend auto operator<=>(const IdPunto&, const IdPunto&) = default;
};

// The object id of a card: the content hash of the card's identifier bytes.
[[nodiscard]] IdObjeto id_tarjeta_nfc(std::span<const uint8_t> identificador);

// Under what title the object entered the pool.
struct Donacion {
  static auto campos(auto&) { return std::tie(); }
  friend bool operator==(const Donacion&, const Donacion&) = default;
};
struct PrestamoPermanente {
  PublicKey prestamista;  // the only key allowed to withdraw the object
  static auto campos(auto& s) { return std::tie(s.prestamista); }
  friend bool operator==(const PrestamoPermanente&, const PrestamoPermanente&) = default;
};
using Titulo = std::variant<Donacion, PrestamoPermanente>;

// Carried and signed with the birth; nothing interprets it.
enum class Regimen : uint8_t { Abierto = 0, Reservado = 1 };

}  // namespace vorsk::core

template <>
inline constexpr uint32_t format::variantes<vorsk::core::Regimen> = 2;

namespace vorsk::core {

// What a movement does. The variant index is the encoded index.
struct Tomo {
  std::optional<uint64_t> vence;  // due time, Unix seconds
  static auto campos(auto& s) { return std::tie(s.vence); }
  friend bool operator==(const Tomo&, const Tomo&) = default;
};
struct Devolvio {
  static auto campos(auto&) { return std::tie(); }
  friend bool operator==(const Devolvio&, const Devolvio&) = default;
};
struct FaltaObservada {
  std::string nota;
  static auto campos(auto& s) { return std::tie(s.nota); }
  friend bool operator==(const FaltaObservada&, const FaltaObservada&) = default;
};
struct Retiro {
  static auto campos(auto&) { return std::tie(); }
  friend bool operator==(const Retiro&, const Retiro&) = default;
};
using Accion = std::variant<Tomo, Devolvio, FaltaObservada, Retiro>;

// On whose account a movement was made.
struct Persona {
  PublicKey clave;  // must be the signer
  static auto campos(auto& s) { return std::tie(s.clave); }
  friend bool operator==(const Persona&, const Persona&) = default;
};
struct Encargo {
  PublicKey clave;  // the person a host signs for; the signer is vetted by roster
  static auto campos(auto& s) { return std::tie(s.clave); }
  friend bool operator==(const Encargo&, const Encargo&) = default;
};
struct Testimonio {
  PublicKey testigo;  // must be the signer, who is also vetted by roster
  std::string nota;
  static auto campos(auto& s) { return std::tie(s.testigo, s.nota); }
  friend bool operator==(const Testimonio&, const Testimonio&) = default;
};
using Actor = std::variant<Persona, Encargo, Testimonio>;

struct NacimientoCore {
  PublicKey autor;  // set by Nacimiento::firmar
  Titulo titulo;
  Regimen regimen = Regimen::Abierto;
  std::string nombre;
  std::vector<Bytes32> hashes;
  std::string texto_1;
  IdPunto punto;  // the object's home place
  std::string texto_2;
  uint32_t numero_1 = 0;
  bool bandera = false;
  uint64_t numero_2 = 0;
  static auto campos(auto& s) {
    return std::tie(s.autor, s.titulo, s.regimen, s.nombre, s.hashes, s.texto_1, s.punto, s.texto_2,
                    s.numero_1, s.bandera, s.numero_2);
  }
  friend bool operator==(const NacimientoCore&, const NacimientoCore&) = default;
};

// The compact encoding of a birth core. Cannot fail.
[[nodiscard]] std::vector<uint8_t> codificar(const NacimientoCore& core);

struct Nacimiento {
  NacimientoCore core;
  Signature firma;
  static auto campos(auto& s) { return std::tie(s.core, s.firma); }

  // Sets `autor` to the key pair's public key and signs the encoded core.
  [[nodiscard]] static Nacimiento firmar(NacimientoCore core, const Keypair& clave);
  // The object's id: the content hash of the encoded core (the signature is not part of it).
  [[nodiscard]] IdObjeto id() const;
  // True when `firma` is a valid signature of the encoded core under `autor`; a malformed
  // key and a wrong signature both give false.
  [[nodiscard]] bool verificar_firma() const;
  friend bool operator==(const Nacimiento&, const Nacimiento&) = default;
};

struct MovimientoCore {
  IdObjeto objeto;
  Bytes32 previo{};  // birth id for the first movement, else the previous movement's hash
  Accion accion;
  Actor actor;
  IdPunto punto;  // where it happened; a return moves the object here
  std::optional<Bytes32> hash_1;
  uint64_t t = 0;      // Unix seconds
  PublicKey firmante;  // set by Movimiento::firmar
  static auto campos(auto& s) {
    return std::tie(s.objeto, s.previo, s.accion, s.actor, s.punto, s.hash_1, s.t, s.firmante);
  }
  friend bool operator==(const MovimientoCore&, const MovimientoCore&) = default;
};

// The compact encoding of a movement core. Cannot fail.
[[nodiscard]] std::vector<uint8_t> codificar(const MovimientoCore& core);

struct Movimiento {
  MovimientoCore core;
  Signature firma;
  static auto campos(auto& s) { return std::tie(s.core, s.firma); }

  // Sets `firmante` to the key pair's public key and signs the encoded core.
  [[nodiscard]] static Movimiento firmar(MovimientoCore core, const Keypair& clave);
  // The content hash of the encoded core.
  [[nodiscard]] Bytes32 hash() const;
  // True when `firma` verifies over the encoded core under `firmante`.
  [[nodiscard]] bool verificar_firma() const;
  friend bool operator==(const Movimiento&, const Movimiento&) = default;
};

// Test seam: how many times Movimiento::verificar_firma has run in this process, so that a
// test can bound the checks an operation makes on hostile copies.
[[nodiscard]] uint64_t firmas_de_movimiento_comprobadas();

// Keys ordered by their bytes.
using ConjuntoClaves = std::set<PublicKey>;
// A roster per place, as verification takes it.
using Rosters = std::map<IdPunto, ConjuntoClaves>;

struct PuntoCore {
  IdPunto id;
  std::string nombre;
  PublicKey firmante;
  std::vector<PublicKey> roster;
  std::string texto_1;
  uint64_t numero_1 = 0;
  std::optional<Bytes32> hash_1;
  static auto campos(auto& s) {
    return std::tie(s.id, s.nombre, s.firmante, s.roster, s.texto_1, s.numero_1, s.hash_1);
  }
  friend bool operator==(const PuntoCore&, const PuntoCore&) = default;
};

// The compact encoding of a place core. Cannot fail.
[[nodiscard]] std::vector<uint8_t> codificar(const PuntoCore& core);

struct Punto {
  PuntoCore core;
  Signature firma;
  static auto campos(auto& s) { return std::tie(s.core, s.firma); }

  // True when `firma` verifies over the encoded core under `firmante`. It proves only that
  // the record was signed by the key it names.
  [[nodiscard]] bool verificar_firma() const;
  // The roster keys as a set, duplicates merged.
  [[nodiscard]] ConjuntoClaves roster() const;
  friend bool operator==(const Punto&, const Punto&) = default;
};

// A place file: the encoded core followed by the raw signature.
[[nodiscard]] std::vector<uint8_t> codificar(const Punto& punto);
// Decodes a place from the start of `bytes`; trailing bytes are ignored. Fails with the
// codec error (truncation, bad tags, bad UTF-8, a variant index out of range, memory
// running out, which `falta` tells apart as format::decodificar does).
[[nodiscard]] ResultadoCodec<Punto> decodificar_punto(std::span<const uint8_t> bytes,
                                                      format::FaltaMemoria* falta = nullptr);

}  // namespace vorsk::core
