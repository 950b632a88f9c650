// The key, signature, hash and codec vocabulary that the custody records borrow from the
// shared libraries, under the names the records use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "doxel-core/identity.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"

namespace vorsk::core {

using doxel::Keypair;
using doxel::PublicKey;
using doxel::Signature;
using format::ErrorCodec;
using format::ResultadoCodec;
using format::texto;

// Keys ordered by their bytes.
using MenorClave = std::less<PublicKey>;

[[nodiscard]] inline std::span<const uint8_t, 32> bytes_de(const PublicKey& k) { return k.bytes; }
[[nodiscard]] inline std::span<const uint8_t, 64> bytes_de(const Signature& s) { return s.bytes; }
[[nodiscard]] inline PublicKey clave_de(const std::array<uint8_t, 32>& b) { return PublicKey{b}; }
[[nodiscard]] inline Signature firma_de(const std::array<uint8_t, 64>& b) { return Signature{b}; }
[[nodiscard]] inline const PublicKey& clave_publica(const Keypair& k) { return k.public_key(); }
[[nodiscard]] inline Signature firmar_bytes(const Keypair& k, std::span<const uint8_t> m) { return k.sign(m); }

// The content hash.
[[nodiscard]] inline std::array<uint8_t, 32> hash_contenido(std::span<const uint8_t> b) {
  return format::hash(b);
}

// A yes-or-no signature check: a malformed key and a wrong signature both give false.
[[nodiscard]] inline bool firma_valida(const PublicKey& pk, std::span<const uint8_t> msg,
                                       const Signature& s) {
  return doxel::verify_signature(pk, msg, s).has_value();
}

}  // namespace vorsk::core
