// Builders of signed records for the trust graph's tests and benchmarks: key pairs named
// by a word, claims, guardian declarations, revocations and retractions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "doxel-core/attest.hpp"
#include "doxel-core/lifecycle.hpp"
#include "doxel-core/testing/pares.hpp"

namespace doxel::graph::testing {

using doxel::testing::par;

inline IdentityId id_de(std::string_view nombre) { return par(nombre).identity_id(); }

// `atestador` says of `sujeto` that `predicado` is `valor`, as of `t`.
inline Attestation atestar(const Keypair& atestador, const IdentityId& sujeto,
                           std::string predicado, std::string valor, uint64_t t = 100) {
  return Attestation::create(atestador, Claim{sujeto, std::move(predicado), std::move(valor), t});
}

// The identity declares `guardian` its guardian (its own attestation about itself).
inline Attestation declarar_guardian(const Keypair& quien, const IdentityId& guardian,
                                     uint64_t t = 100) {
  return atestar(quien, quien.identity_id(), "guardian", base::hex(guardian.bytes), t);
}

// A revocation of `objetivo`'s key signed by each of `firmantes`.
inline Revocation revocar(const Keypair& objetivo, std::span<const Keypair> firmantes,
                          uint64_t desde, std::optional<uint64_t> hasta = std::nullopt,
                          uint8_t motivo = 0) {
  return Revocation::create(objetivo.public_key(), static_cast<RevReason>(motivo), desde, hasta,
                            firmantes);
}

inline Retractacion retractar(const Keypair& quien, const Attestation& a, uint64_t t = 200) {
  return Retractacion::create(quien, a.stable_hash(), t);
}

// Copies of the attestations that a query answer points at.
inline std::vector<Attestation> copias(const std::vector<const Attestation*>& refs) {
  std::vector<Attestation> out;
  for (const Attestation* a : refs) out.push_back(*a);
  return out;
}

}  // namespace doxel::graph::testing
