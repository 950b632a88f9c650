// The mutual replacement fund.
//
// The neighbours keep a common fund from which an object is replaced once its custody
// chain records an observed fault. A request (`Reposicion`) names the object, the amount
// and the reason; board members sign its canonical bytes; the signed request travels as a
// `Propuesta`. Executing it pays out of the fund only when the chain proves the loss,
// enough distinct board members signed and the fund holds enough. The balance is an
// escrow counter whose replica 0 is the fund's one account.
//
// Execution records nothing: the same signed request pays again each time it is executed,
// so a caller must keep its own record of what it has paid.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "crdt/escrow.hpp"
#include "crdt/wire.hpp"
#include "doxel-core/identity.hpp"
#include "format/codec.hpp"
#include "vorsk-core/cadena.hpp"

namespace vorsk::mutual {

using core::CadenaCustodia;
using core::IdObjeto;
using doxel::PublicKey;
using doxel::Signature;
using format::Bytes32;

struct Reposicion {
  IdObjeto objeto;
  int64_t monto = 0;
  std::string motivo;
  uint64_t t = 0;  // enters the canonical bytes and so the id; nothing interprets it

  // What board members sign, 73 + len(motivo) bytes: "vorsk-reposicion", version 0x01,
  // objeto, monto (i64 LE), len(motivo) (u64 LE), motivo, t (u64 LE).
  [[nodiscard]] std::vector<uint8_t> canonico() const;
  // The content hash of the canonical bytes; proposal files are named by it.
  [[nodiscard]] Bytes32 id() const;
  friend bool operator==(const Reposicion&, const Reposicion&) = default;
};

// A board member's signature over a request's canonical bytes.
struct FirmaDirectiva {
  PublicKey clave;
  Signature firma;
  friend bool operator==(const FirmaDirectiva&, const FirmaDirectiva&) = default;
};

struct Propuesta {
  Reposicion reposicion;
  std::vector<FirmaDirectiva> firmas;  // at most one per key

  // Appends the signature unless one by the same key is held. Not verified here.
  void firmar(const FirmaDirectiva& f);
  friend bool operator==(const Propuesta&, const Propuesta&) = default;
};

struct Fondo {
  crdt::EscrowState escrow;  // replica 0 is the account
  uint64_t umbral = 0;       // distinct board signatures required

  // One account holding max(saldo, 0).
  [[nodiscard]] static Fondo nuevo(int64_t saldo, uint64_t umbral);
  // The escrow state's total available amount.
  [[nodiscard]] int64_t disponible() const;
  friend bool operator==(const Fondo&, const Fondo&) = default;
};

// Outcomes of an execution.
struct Pago {
  uint64_t firmantes = 0;  // distinct valid board signers
  int64_t disponible = 0;  // the fund's total available after paying
  friend bool operator==(const Pago&, const Pago&) = default;
};
struct SinSiniestro {  // the chain does not prove a loss of this object
  friend bool operator==(const SinSiniestro&, const SinSiniestro&) = default;
};
struct QuorumInsuficiente {
  uint64_t firmantes = 0;
  uint64_t requeridos = 0;
  friend bool operator==(const QuorumInsuficiente&, const QuorumInsuficiente&) = default;
};
struct FondosInsuficientes {
  int64_t pedido = 0;
  int64_t disponible = 0;  // what the account has available, saturated
  friend bool operator==(const FondosInsuficientes&, const FondosInsuficientes&) = default;
};
// A negative amount would lower the account's spent total, adding money that a later
// merge with any older replica takes away again; it is refused.
struct MontoInvalido {
  int64_t monto = 0;
  friend bool operator==(const MontoInvalido&, const MontoInvalido&) = default;
};
using Resultado =
    std::variant<Pago, SinSiniestro, QuorumInsuficiente, FondosInsuficientes, MontoInvalido>;

// True when the chain's birth is `objeto` and some movement naming `objeto` records an
// observed fault under a valid signature of its own.
[[nodiscard]] bool hay_siniestro(const CadenaCustodia& cadena, const IdObjeto& objeto);

// Pays `r.monto` from account `cuenta` of `estado` when, in this order: the chain proves
// the loss (else SinSiniestro); at least `requeridos` distinct board keys signed validly
// (else QuorumInsuficiente; other signatures are skipped); the amount is not negative
// (else MontoInvalido); the account has at least the amount available (else
// FondosInsuficientes, also for an account outside the state). Only a payment changes
// `estado`.
[[nodiscard]] Resultado ejecutar_reposicion(const Reposicion& r, const CadenaCustodia& cadena,
                                            std::span<const PublicKey> directiva,
                                            uint64_t requeridos,
                                            std::span<const FirmaDirectiva> firmas,
                                            crdt::EscrowState& estado, size_t cuenta);

// The proposal's request and signatures against the fund: its `umbral`, account 0.
[[nodiscard]] Resultado ejecutar_propuesta(const Propuesta& p, const CadenaCustodia& cadena,
                                           std::span<const PublicKey> directiva, Fondo& fondo);

// Record encodings. A fund is its escrow state, whose shape the decoder checks, then
// `umbral`; a fund without a replica is refused (custom decoding error). `falta` is as in
// format::decodificar.
[[nodiscard]] std::vector<uint8_t> codificar(const Fondo& f);
[[nodiscard]] std::vector<uint8_t> codificar(const Propuesta& p);
[[nodiscard]] format::ResultadoCodec<Fondo> decodificar_fondo(
    std::span<const uint8_t> bytes, format::FaltaMemoria* falta = nullptr);
[[nodiscard]] format::ResultadoCodec<Propuesta> decodificar_propuesta(
    std::span<const uint8_t> bytes, format::FaltaMemoria* falta = nullptr);

}  // namespace vorsk::mutual

template <>
struct format::Codec<vorsk::mutual::Reposicion> {
  static void escribir(Escritor& e, const vorsk::mutual::Reposicion& r) {
    e.crudo(r.objeto.bytes);
    e.put(r.monto, r.motivo, r.t);
  }
  static void leer(Lector& l, vorsk::mutual::Reposicion& r) {
    l.crudo(r.objeto.bytes);
    l.get(r.monto, r.motivo, r.t);
  }
};

template <>
struct format::Codec<vorsk::mutual::FirmaDirectiva> {
  static void escribir(Escritor& e, const vorsk::mutual::FirmaDirectiva& f) {
    e.put(f.clave, f.firma);
  }
  static void leer(Lector& l, vorsk::mutual::FirmaDirectiva& f) { l.get(f.clave, f.firma); }
};

template <>
struct format::Codec<vorsk::mutual::Propuesta> {
  static void escribir(Escritor& e, const vorsk::mutual::Propuesta& p) {
    e.put(p.reposicion, p.firmas);
  }
  static void leer(Lector& l, vorsk::mutual::Propuesta& p) { l.get(p.reposicion, p.firmas); }
};

template <>
struct format::Codec<vorsk::mutual::Fondo> {
  static void escribir(Escritor& e, const vorsk::mutual::Fondo& f) { e.put(f.escrow, f.umbral); }
  static void leer(Lector& l, vorsk::mutual::Fondo& f) {
    if (l.get(f.escrow, f.umbral) && f.escrow.replicas() == 0)
      l.fallar(ErrorCodec::DecodificacionPropia);
  }
};
