// Signing messages of key rotations, key revocations and capabilities, and a generic one.
//
// These are the bytes that the identity library's rotations and revocations sign, and that
// capability records' signatures cover. Building them cannot fail; nothing here signs or
// verifies. All integers are fixed-width little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.hpp"

namespace format {

// "doxel-key-rotation", version 0x01, the previous key, the new key, the instant: always
// 91 bytes.
[[nodiscard]] std::vector<uint8_t> mensaje_rotacion_clave(const Bytes32& previa,
                                                          const Bytes32& nueva, uint64_t instante);

// "doxel-revocation", version 0x01, the target, the reason byte, the instant, then 0x00
// when there is no end (59 bytes) or 0x01 and the end (67 bytes).
[[nodiscard]] std::vector<uint8_t> mensaje_revocacion_clave(const Bytes32& objetivo, uint8_t motivo,
                                                            uint64_t instante,
                                                            std::optional<uint64_t> hasta);

// The subject's 32 bytes, then the permissions as u32: 36 bytes, no tag, no version.
[[nodiscard]] std::array<uint8_t, 36> mensaje_capacidad(const Bytes32& sujeto, uint32_t permisos);

// The prefix unchanged, the number as u64, then the value: len(prefijo) + 40 bytes. What
// the prefix is, and which record it goes with, is the caller's choice.
[[nodiscard]] std::vector<uint8_t> mensaje_a_firmar(std::span<const uint8_t> prefijo,
                                                    uint64_t numero, const Bytes32& valor);

}  // namespace format
