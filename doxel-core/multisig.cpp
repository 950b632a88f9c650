/*
 * Signs a message with several keys and counts how many distinct signers did so validly. Each
 * signature becomes one vote, its signer id plus whether it checked out, and `umbral::evaluar`
 * does the counting, with or without an allow-list. The count is then held to the threshold in a
 * separate step, so revocations can reuse both halves.
 */
#include "doxel-core/multisig.hpp"

namespace doxel {

std::string texto(const MultiSigError& e) {
  return "multifirma insuficiente: " + std::to_string(e.distintas) +
         " firmantes distintos válidos, se requerían " + std::to_string(e.required);
}

MultiSignature MultiSignature::create(std::span<const Keypair> pares,
                                      std::span<const uint8_t> mensaje) {
  MultiSignature m;
  m.signatures.reserve(pares.size());
  for (const Keypair& p : pares)
    m.signatures.push_back({p.sign(mensaje), p.identity_id(), p.public_key()});
  return m;
}

bool MultiSignature::firma_valida(const SingleSig& s, std::span<const uint8_t> mensaje) {
  // The ids are compared first, so a signature under a mismatched key is rejected without running
  // the signature check.
  return IdentityId::from_public_key(s.public_key) == s.signer &&
         verify_signature(s.public_key, mensaje, s.signature).has_value();
}

namespace detail {

Conteo contar_firmas(std::span<const SingleSig> firmas, std::span<const uint8_t> mensaje,
                     std::optional<std::span<const IdentityId>> permitidos) {
  std::vector<umbral::Voto<IdentityId>> votos;
  votos.reserve(firmas.size());
  for (const SingleSig& s : firmas)
    votos.push_back({s.signer, MultiSignature::firma_valida(s, mensaje)});
  return umbral::evaluar(votos, permitidos);
}

std::expected<Conteo, MultiSigError> exigir(Conteo c, uint64_t required) {
  // A `required` of 0 is met even when there are no signatures.
  if (c.distintas >= required) return c;
  return std::unexpected(MultiSigError{required, c.distintas});
}

}  // namespace detail

Conteo MultiSignature::verdict(std::span<const uint8_t> mensaje) const {
  return detail::contar_firmas(signatures, mensaje, std::nullopt);
}

std::expected<Conteo, MultiSigError> MultiSignature::verify_threshold(
    std::span<const uint8_t> mensaje, uint64_t required) const {
  return detail::exigir(verdict(mensaje), required);
}

std::expected<Conteo, MultiSigError> MultiSignature::verify_threshold_in(
    std::span<const uint8_t> mensaje, uint64_t required,
    std::span<const IdentityId> permitidos) const {
  return detail::exigir(detail::contar_firmas(signatures, mensaje, permitidos), required);
}

}  // namespace doxel
