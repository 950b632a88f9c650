// Who governs a registry: the guardian board, its threshold and the hand-over of the
// authority key.
//
// A management record (`Gestion`) names the guardians, how many of them must agree, and,
// when the registry's chain key changes, the incoming key. A hand-over (`Traspaso`) is a
// management plus guardian signatures over its digest; it is written into the registry's
// log and honoured when enough distinct guardians signed it. The first hand-over of a log
// is authorised by its own guardians, every later one by the guardians in force. A
// guardian is its public key itself.
//
// Nothing here refuses a record when it is built or signed: validity and thresholds are
// questions asked of the records. Counting distinct valid signers is `umbral::evaluar`.
//
// The digest carries no domain tag and no guardian count, so a management with guardians
// [G…, X] and no incoming key can hash like [G…] with an incoming key; never let one key
// sign in two roles (guardian, delegate, authority, witness).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "doxel-core/identity.hpp"
#include "format/bytes.hpp"
#include "umbral/evaluar.hpp"

namespace pelmor {

using doxel::PublicKey;
using doxel::Signature;
using format::Bytes32;

struct Gestion {
  uint64_t generacion = 0;  // 0 for the genesis, then one more per hand-over
  std::vector<PublicKey> guardianes;
  uint32_t umbral = 0;  // distinct guardians needed
  uint64_t marca = 0;   // carried, never interpreted
  std::optional<PublicKey> llave_entrante;
  static auto campos(auto& s) {
    return std::tie(s.generacion, s.guardianes, s.umbral, s.marca, s.llave_entrante);
  }
  bool operator==(const Gestion&) const = default;

  // At least one guardian, 1 ≤ umbral ≤ guardians, no guardian listed twice.
  [[nodiscard]] bool valida() const;
  // BLAKE3 of generacion, umbral (widened), marca as 8 bytes LE each, the guardian keys,
  // then 0x00, or 0x01 and the incoming key.
  [[nodiscard]] Bytes32 canonico() const;
};

struct FirmaGuardian {
  PublicKey llave;
  Signature firma;  // over a 32-byte digest
  static auto campos(auto& s) { return std::tie(s.llave, s.firma); }
  bool operator==(const FirmaGuardian&) const = default;
};

struct Traspaso {
  Gestion gestion;
  std::vector<FirmaGuardian> firmas;  // in the order they were added
  static auto campos(auto& s) { return std::tie(s.gestion, s.firmas); }
  bool operator==(const Traspaso&) const = default;

  // The management signed by each pair in order; no check of who signs.
  [[nodiscard]] static Traspaso firmar(Gestion gestion, std::span<const doxel::Keypair> pares);
  // The tally of `firmas` over the management's digest.
  [[nodiscard]] umbral::Conteo verdicto(std::optional<std::span<const PublicKey>> permitidos) const;
  // Whether the distinct valid signers reach `requerido`.
  [[nodiscard]] bool autorizado_por(std::optional<std::span<const PublicKey>> permitidos,
                                    uint32_t requerido) const;
};

namespace gestion {

// One signature of the digest per pair, in order (deterministic Ed25519).
[[nodiscard]] std::vector<FirmaGuardian> firmar_guardianes(const Bytes32& digest,
                                                           std::span<const doxel::Keypair> pares);

// An allow-list of guardian keys, sorted once: a board asked about many signatures (a
// hostile record may carry tens of thousands) answers each in logarithmic time.
class Permitidos {
 public:
  explicit Permitidos(std::span<const PublicKey> llaves);
  [[nodiscard]] bool contiene(const PublicKey& llave) const;

 private:
  std::vector<PublicKey> orden_;
};

// Tallies the signatures over the digest: each one valid when it verifies under its own
// key. With an allow-list, signatures of unlisted keys are ignored altogether.
[[nodiscard]] umbral::Conteo verdicto_umbral(const Bytes32& digest,
                                             std::span<const FirmaGuardian> firmas,
                                             std::optional<std::span<const PublicKey>> permitidos);
// The same against a list already sorted; none counts every signature.
[[nodiscard]] umbral::Conteo verdicto_umbral(const Bytes32& digest,
                                             std::span<const FirmaGuardian> firmas,
                                             const Permitidos* permitidos);

// Whether the tally's distinct valid signers are at least `requerido` (0 is always met).
[[nodiscard]] bool umbral_alcanzado(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                                    std::optional<std::span<const PublicKey>> permitidos,
                                    uint32_t requerido);
[[nodiscard]] bool umbral_alcanzado(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                                    const Permitidos* permitidos, uint32_t requerido);

// Who authorises `propuesta`: the guardians and threshold of the management in force, or,
// with none in force, the proposal's own (a genesis authorises itself).
[[nodiscard]] std::pair<std::vector<PublicKey>, uint32_t> autorizantes_de(
    const std::optional<Gestion>& vigente, const Gestion& propuesta);

}  // namespace gestion
}  // namespace pelmor
