// Custody chains: verification into a report, the head, canonical order and merge.
//
// A chain is verified offline every time it is loaded. Verification walks the movements in
// stored order, checks each one, applies those that pass to a running state of the object
// and returns that state with the anomalies found. Nothing is rejected: a tampered or
// forked chain still yields a report, and callers decide what to show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vorsk-core/registros.hpp"

namespace vorsk::core {

// Anomalies, in their index order. `indice` is the movement's 0-based stored position.
struct FirmaNacimientoInvalida {
  friend bool operator==(const FirmaNacimientoInvalida&, const FirmaNacimientoInvalida&) = default;
};
struct FirmaInvalida {
  uint64_t indice = 0;
  friend bool operator==(const FirmaInvalida&, const FirmaInvalida&) = default;
};
struct ActorNoFirmante {
  uint64_t indice = 0;
  friend bool operator==(const ActorNoFirmante&, const ActorNoFirmante&) = default;
};
struct ObjetoAjeno {
  uint64_t indice = 0;
  friend bool operator==(const ObjetoAjeno&, const ObjetoAjeno&) = default;
};
struct FueraDeRoster {
  uint64_t indice = 0;
  friend bool operator==(const FueraDeRoster&, const FueraDeRoster&) = default;
};
struct Hueco {
  uint64_t indice = 0;
  Bytes32 esperado{};    // the head at that point
  Bytes32 encontrado{};  // the movement's `previo`
  friend bool operator==(const Hueco&, const Hueco&) = default;
};
struct RetiroNoAutorizado {
  uint64_t indice = 0;
  friend bool operator==(const RetiroNoAutorizado&, const RetiroNoAutorizado&) = default;
};
struct Bifurcacion {
  uint64_t indice = 0;
  friend bool operator==(const Bifurcacion&, const Bifurcacion&) = default;
};
using Anomalia = std::variant<FirmaNacimientoInvalida, FirmaInvalida, ActorNoFirmante, ObjetoAjeno,
                              FueraDeRoster, Hueco, RetiroNoAutorizado, Bifurcacion>;

// The movement position an anomaly names; absent for the birth's.
[[nodiscard]] std::optional<uint64_t> indice_de(const Anomalia& a);

struct Informe {
  IdObjeto objeto;
  std::vector<Anomalia> anomalias;  // in the order found
  uint64_t aplicados = 0;
  bool disponible = true;
  std::optional<Actor> tenedor;
  std::optional<uint64_t> vence;
  IdPunto ubicacion;
  bool retirado = false;

  // Some anomaly is neither a gap nor a fork.
  [[nodiscard]] bool manipulada() const;
  [[nodiscard]] bool tiene_huecos() const;
  [[nodiscard]] bool tiene_bifurcaciones() const;
  friend bool operator==(const Informe&, const Informe&) = default;
};

// How signers of Encargo and Testimonio movements are vetted.
struct SinRoster {};
struct ConAnfitriones {
  const ConjuntoClaves* anfitriones;  // the signer must be in it; empty (or null) fails every one
};
struct ConRosters {
  const Rosters* rosters;  // a place without an entry (or a null map) is not checked
};
using ModoRoster = std::variant<SinRoster, ConAnfitriones, ConRosters>;

struct Firmas;  // firmas.hpp

struct CadenaCustodia {
  Nacimiento nacimiento;
  std::vector<Movimiento> movimientos;  // stored order
  static auto campos(auto& s) { return std::tie(s.nacimiento, s.movimientos); }

  // Verifies the whole chain under a roster mode. Never fails: every fault becomes an
  // anomaly of the report.
  [[nodiscard]] Informe verificar_con(const ModoRoster& modo) const;
  // The same report, with each signature check and hash read from `firmas`, made for this
  // chain by `comprobar_firmas` (on several threads when the chain is long).
  [[nodiscard]] Informe verificar_con(const ModoRoster& modo, const Firmas& firmas) const;
  [[nodiscard]] Informe verificar() const { return verificar_con(SinRoster{}); }
  [[nodiscard]] Informe verificar_con_anfitriones(const ConjuntoClaves& anfitriones) const {
    return verificar_con(ConAnfitriones{&anfitriones});
  }
  [[nodiscard]] Informe verificar_con_rosters(const Rosters& rosters) const {
    return verificar_con(ConRosters{&rosters});
  }

  // What a new movement must name as `previo`: the hash of the last stored movement, or the
  // birth's id. Not the verification head when the chain has gaps or forks.
  [[nodiscard]] Bytes32 cabeza() const;

  // Canonical order: every movement after every copy of the movement it names as `previo`
  // (when the chain holds it); among movements free to come next, `t` ascending, then hash
  // (bytes ascending), then stored position. A chain whose (t, hash) order already follows
  // its links keeps that order, and a take and a return of one second never swap.
  void ordenar_canonico();

  // Appends the other copy's movements that this one lacks (by hash), then sorts into
  // canonical order. Per hash the chain keeps its held copies whose signatures verify (one
  // of each signature), and spoilt copies beside them go; a copy that verifies is never
  // replaced, nor joined by the other's. When no held copy verifies, the other's first copy
  // that verifies takes the place of the held ones: a merge adds at most one copy of a
  // movement, and none when a held copy verifies. When neither side has one, one copy stays,
  // the first held, else the first brought. Each signature met, held or brought, is checked
  // at most once in a merge, and only for movements whose copies carry more than one
  // signature. Copies of different objects leave this chain unchanged. This chain's birth
  // record is kept.
  void fusionar(const CadenaCustodia& otra);

  friend bool operator==(const CadenaCustodia&, const CadenaCustodia&) = default;
};

// Test seam: the signatures that choosing a movement's copies has asked about in this process
// (in `fusionar`, and in `decodificar_cadena` and `decodificar_y_comprobar` for a file that
// holds twins; the latter mostly answers from the checks it made while decoding), on the
// copies the chain held and on those another copy brought, so that a test can bound each side.
struct CopiasComprobadas {
  uint64_t tenidas = 0;
  uint64_t traidas = 0;
};
[[nodiscard]] CopiasComprobadas copias_comprobadas();

// The chain file: birth core, birth signature, movement count, then each movement's core and
// signature. No header, magic or version.
[[nodiscard]] std::vector<uint8_t> codificar(const CadenaCustodia& cadena);
// Decodes a chain from the start of `bytes`; trailing bytes are ignored. Fails with the codec
// error on truncation, a bad tag, bad UTF-8 or a variant index out of range. A movement held
// more than once is read with the copies that `fusionar` keeps of held ones (every one that
// verifies, one of each signature, or else the first); a chain with one copy of each
// movement pays no signature check. A movement stored before a copy of the movement it names
// as `previo` (files merged by an order that ignored links) is read after every copy; a chain
// that follows its links is read in its stored order. `quitadas`, when given, is set to
// whether copies were left out: a file worth writing back, or every read of it pays their
// checks again. Memory running out, in the decode or in these repairs, is the custom
// decoding error, which `falta` tells apart as format::decodificar does.
[[nodiscard]] ResultadoCodec<CadenaCustodia> decodificar_cadena(
    std::span<const uint8_t> bytes, bool* quitadas = nullptr,
    format::FaltaMemoria* falta = nullptr);

}  // namespace vorsk::core
