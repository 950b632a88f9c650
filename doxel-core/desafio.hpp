// Challenge-response header texts: a service sends a realm and a fresh nonce, the client
// answers with its public key and a signature over realm, nonce and that key.
//
// Both texts look like an authentication header value ("Doxel" k="v", k="v"). Building
// removes only double quotes from realm and nonce; a caller that puts the text into a
// line-oriented header keeps CR and LF out of them itself. Parsers report no reason.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doxel-core/identity.hpp"

namespace doxel {

struct Desafio {
  std::string realm;
  std::string nonce;

  [[nodiscard]] std::string cabecera() const;
  [[nodiscard]] static std::optional<Desafio> de_cabecera(std::string_view texto);
  bool operator==(const Desafio&) const = default;
};

struct Respuesta {
  PublicKey cara;
  Signature sig;

  // Signs `mensaje(realm, nonce, par.public_key())`. Cannot fail.
  [[nodiscard]] static Respuesta firmar(const Keypair& par, std::string_view realm,
                                        std::string_view nonce);
  [[nodiscard]] std::string cabecera() const;
  [[nodiscard]] static std::optional<Respuesta> de_cabecera(std::string_view texto);
  // Checks `sig` under `cara` over the realm and nonce the verifier itself issued.
  [[nodiscard]] std::expected<void, DoxelError> verificar(std::string_view realm,
                                                          std::string_view nonce) const;
  bool operator==(const Respuesta&) const = default;
};

// "doxel-desafio-v1" 00 realm 1E nonce 1E key: 51 + realm + nonce bytes, no length prefixes.
[[nodiscard]] std::vector<uint8_t> mensaje(std::string_view realm, std::string_view nonce,
                                           const PublicKey& cara);

namespace detail {
// The (key, value) pairs of a parameter list, in text order; keys in ASCII lower case.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parametros(std::string_view lista);
// Pairs of hex digits (either case), or '+' and one digit; absent on any other pair.
[[nodiscard]] std::optional<std::vector<uint8_t>> de_hex(std::string_view valor);
}  // namespace detail

}  // namespace doxel
