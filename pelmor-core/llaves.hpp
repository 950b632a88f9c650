// The registry's keys: derivation from seeds, and signatures of 32-byte digests.
//
// A registry's own key pairs come from the content hash of their seed; the standard form
// uses the seed itself, so its key matches any other RFC 8032 tool. Every signature is
// deterministic Ed25519 over the 32 digest bytes; `verificar_hash` is its check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "doxel-core/identity.hpp"
#include "format/bytes.hpp"
#include "pelmor-core/verificar_hash.hpp"

namespace pelmor {

// The pair whose Ed25519 seed is BLAKE3(semilla); the intermediate is wiped.
[[nodiscard]] doxel::Keypair par_desde_semilla(std::span<const uint8_t, 32> semilla);
// The pair of the seed itself; none for 32 zero bytes.
[[nodiscard]] std::optional<doxel::Keypair> par_desde_semilla_estandar(
    std::span<const uint8_t, 32> semilla);

// Deterministic Ed25519 of the 32 digest bytes.
[[nodiscard]] doxel::Signature firmar_hash(const doxel::Keypair& par,
                                           const format::Bytes32& digest);

}  // namespace pelmor
