/*
 * Signs a claim and later checks it, with create and verify both working over the claim's
 * canonical bytes. The codec at the bottom is a separate form, and its reader must take the fields
 * in the order the writer put them.
 */
#include "doxel-core/attest.hpp"

#include "format/hash.hpp"

namespace doxel {

Attestation Attestation::create(const Keypair& par, Claim claim) {
  // Signing has to come before the return, where the claim is moved into the result.
  const Signature firma = par.sign(claim.canonical_bytes());
  return {std::move(claim), par.identity_id(), par.public_key(), firma};
}

std::expected<void, DoxelError> Attestation::verify() const {
  if (IdentityId::from_public_key(public_key) != attester)
    return std::unexpected(DoxelError::AtestadorNoCorresponde);
  return verify_signature(public_key, claim.canonical_bytes(), signature);
}

format::Bytes32 Attestation::stable_hash() const {
  std::vector<uint8_t> b = claim.canonical_bytes();
  // Key and signature have fixed sizes, so they need no lengths to stay distinguishable.
  b.insert(b.end(), public_key.bytes.begin(), public_key.bytes.end());
  b.insert(b.end(), signature.bytes.begin(), signature.bytes.end());
  return format::hash(b);
}

format::ResultadoCodec<std::vector<uint8_t>> codificar(const Attestation& a) {
  return format::intentar_codificar(a);
}

format::ResultadoCodec<Attestation> decodificar_attestation(std::span<const uint8_t> bytes,
                                                            format::FaltaMemoria* falta) {
  return format::decodificar<Attestation>(bytes, falta);
}

}  // namespace doxel

void format::Codec<doxel::Attestation>::escribir(Escritor& e, const doxel::Attestation& a) {
  e.put(a.claim, a.attester, a.public_key);
  e.bytes(a.signature.bytes);
}

void format::Codec<doxel::Attestation>::leer(Lector& l, doxel::Attestation& a) {
  l.get(a.claim, a.attester, a.public_key);
  l.bytes_fijos(a.signature.bytes);
}
