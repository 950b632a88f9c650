// Multi-signatures: several keys sign one message, and a threshold asks how many distinct
// signers did so validly.
//
// A signature counts as valid when its signer id is the hash of its key and it verifies
// under that key (strictly, as `verify_signature` does). Counting is `umbral::evaluar`
// over signer ids: repeats of a signer add to `validas` but not to `distintas`. These
// values live in memory only; they have no encoding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doxel-core/identity.hpp"
#include "umbral/evaluar.hpp"

namespace doxel {

using umbral::Conteo;

struct SingleSig {
  Signature signature;
  IdentityId signer;  // must be the hash of `public_key`
  PublicKey public_key;
  bool operator==(const SingleSig&) const = default;
};

// A threshold that was not met.
struct MultiSigError {
  uint64_t required = 0;
  uint64_t distintas = 0;
  bool operator==(const MultiSigError&) const = default;
};

// "multifirma insuficiente: {distintas} firmantes distintos válidos, se requerían {required}".
[[nodiscard]] std::string texto(const MultiSigError& e);

struct MultiSignature {
  std::vector<SingleSig> signatures;  // in signing order
  bool operator==(const MultiSignature&) const = default;

  // One signature of the message per pair, in the given order. Cannot fail.
  [[nodiscard]] static MultiSignature create(std::span<const Keypair> pares,
                                             std::span<const uint8_t> mensaje);
  // True when `signer` is the hash of the key and the signature verifies over the message.
  [[nodiscard]] static bool firma_valida(const SingleSig& s, std::span<const uint8_t> mensaje);

  // Counts every signature, no allow-list.
  [[nodiscard]] Conteo verdict(std::span<const uint8_t> mensaje) const;
  // The count when at least `required` distinct signers are valid, else the error.
  [[nodiscard]] std::expected<Conteo, MultiSigError> verify_threshold(
      std::span<const uint8_t> mensaje, uint64_t required) const;
  // The same, counting only signers in `permitidos` (the others count neither way).
  [[nodiscard]] std::expected<Conteo, MultiSigError> verify_threshold_in(
      std::span<const uint8_t> mensaje, uint64_t required,
      std::span<const IdentityId> permitidos) const;
};

namespace detail {
// The count of `firmas` over the message, optionally limited to an allow-list, and a
// count held to a threshold; shared by multi-signatures and revocations.
[[nodiscard]] Conteo contar_firmas(std::span<const SingleSig> firmas,
                                   std::span<const uint8_t> mensaje,
                                   std::optional<std::span<const IdentityId>> permitidos);
[[nodiscard]] std::expected<Conteo, MultiSigError> exigir(Conteo c, uint64_t required);
}  // namespace detail

}  // namespace doxel
