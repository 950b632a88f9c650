// Attestations: a claim signed by its attester.
//
// Anyone can check an attestation: the attester id must be the hash of the carried key
// (tested first, without looking at the signature), then the signature must verify over
// the claim's canonical bytes under that key. `stable_hash` names an attestation wherever
// one is referred to (stored attestation files, retractions); it leaves out the attester
// id, which follows from the key.
//
// Compact encoding: the claim, the attester id (32 raw), the key (32 raw), and the
// signature as a byte vector that must hold exactly 64 bytes (written 0x40 then the
// bytes; any other count is a custom decoding error, a short input an unexpected end).
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "doxel-core/claim.hpp"
#include "doxel-core/identity.hpp"
#include "format/bytes.hpp"
#include "format/codec.hpp"

namespace doxel {

struct Attestation {
  Claim claim;
  IdentityId attester;  // must be the hash of `public_key`
  PublicKey public_key;
  Signature signature;
  bool operator==(const Attestation&) const = default;

  // Signs the claim's canonical bytes with the pair; cannot fail.
  [[nodiscard]] static Attestation create(const Keypair& par, Claim claim);
  // Variant 2 when `attester` is not the hash of `public_key`; otherwise what
  // `verify_signature` says of the claim's canonical bytes (variant 0 or 1, or ok).
  [[nodiscard]] std::expected<void, DoxelError> verify() const;
  // The content hash of the claim's canonical bytes, the key and the signature.
  [[nodiscard]] format::Bytes32 stable_hash() const;
};

// The compact encoding; fails only for a claim whose texts are not valid UTF-8.
[[nodiscard]] format::ResultadoCodec<std::vector<uint8_t>> codificar(const Attestation& a);
// Decodes an attestation from the start of the bytes (the rest is ignored), or the codec
// error (`falta` as in format::decodificar); nothing is verified.
[[nodiscard]] format::ResultadoCodec<Attestation> decodificar_attestation(
    std::span<const uint8_t> bytes, format::FaltaMemoria* falta = nullptr);

}  // namespace doxel

template <>
struct format::Codec<doxel::Attestation> {
  static void escribir(Escritor& e, const doxel::Attestation& a);
  static void leer(Lector& l, doxel::Attestation& a);
};
