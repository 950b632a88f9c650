/*
 * Builds and checks three signed records: the rotation of a key, its revocation by several
 * signers, and the retraction of an attestation. In each, canonical_bytes fixes the message and
 * create signs it. Rotations and retractions are verified by rebuilding that message from the
 * record's own fields, so a change to a covered field breaks the signature. Any change to a layout
 * therefore also invalidates records signed before it.
 */
#include "doxel-core/lifecycle.hpp"

#include "format/canonico.hpp"
#include "format/mensajes_firma.hpp"

namespace doxel {

std::vector<uint8_t> KeyRotation::canonical_bytes(const PublicKey& old_key,
                                                  const PublicKey& new_key, uint64_t time) {
  return format::mensaje_rotacion_clave(old_key.bytes, new_key.bytes, time);
}

KeyRotation KeyRotation::create(const Keypair& antigua, const Keypair& nueva, uint64_t time) {
  // Both keys sign the same message, which names both of them, so neither signature can be reused
  // for a rotation between other keys.
  const auto m = canonical_bytes(antigua.public_key(), nueva.public_key(), time);
  return {antigua.sign(m), nueva.sign(m), antigua.public_key(), nueva.public_key(), time};
}

std::expected<void, DoxelError> KeyRotation::verify() const {
  const auto m = canonical_bytes(old_key, new_key, time);
  // The old key is checked first, so when both signatures are bad the error concerns the old one.
  if (auto r = verify_signature(old_key, m, old_signature); !r) return r;
  return verify_signature(new_key, m, new_signature);
}

std::vector<uint8_t> Revocation::canonical_bytes(const PublicKey& target, RevReason reason,
                                                 uint64_t time, std::optional<uint64_t> until) {
  return format::mensaje_revocacion_clave(target.bytes, static_cast<uint8_t>(reason), time, until);
}

Revocation Revocation::create(const PublicKey& target, RevReason reason, uint64_t time,
                              std::optional<uint64_t> until, std::span<const Keypair> guardianes) {
  const auto m = canonical_bytes(target, reason, time, until);
  return {target, reason, time, until, MultiSignature::create(guardianes, m).signatures};
}

std::expected<Conteo, MultiSigError> Revocation::verify(
    uint64_t required, std::span<const IdentityId> guardianes) const {
  return detail::exigir(detail::contar_firmas(signatures, mensaje(), guardianes), required);
}

bool Revocation::signatures_valid() const {
  // No guardian list is given, so a true result says nothing about who signed. One invalid
  // signature is enough for false, however many others are good.
  const Conteo c = detail::contar_firmas(signatures, mensaje(), std::nullopt);
  return c.invalidas == 0 && c.distintas >= 1;
}

std::vector<uint8_t> Retractacion::canonical_bytes(const format::Bytes32& attestation,
                                                   uint64_t time) {
  // The order of the calls is the order of the bytes, so swapping two of them changes what is
  // signed.
  return std::move(format::Canonico(kLargoMensaje)
                       .etiqueta("doxel-retractacion")
                       .u8(0x01)
                       .crudo(attestation)
                       .u64(time))
      .tomar();
}

Retractacion Retractacion::create(const Keypair& par, const format::Bytes32& attestation,
                                  uint64_t time) {
  return {par.sign(canonical_bytes(attestation, time)), attestation, par.identity_id(),
          par.public_key(), time};
}

std::expected<void, DoxelError> Retractacion::verify() const {
  // The signed bytes hold only the attestation and the time. Without this comparison, a record
  // could declare another identity's id and still pass the signature check.
  if (IdentityId::from_public_key(public_key) != attester)
    return std::unexpected(DoxelError::AtestadorNoCorresponde);
  return verify_signature(public_key, canonical_bytes(attestation, time), signature);
}

}  // namespace doxel
