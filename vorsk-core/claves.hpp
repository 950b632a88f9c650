// The key, signature, hash and codec vocabulary that the custody records borrow from the
// shared libraries. Keys and signatures are doxel's own types, used as they are.
#pragma once

#include <array>
#include <cstdint>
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
