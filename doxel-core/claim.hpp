// Claims: that a subject has a predicate with a value, as of a time.
//
// A claim is what an attester signs (see "doxel-core/attest.hpp"). Its signing bytes are a
// hand-laid string, not its compact encoding, and put `time` before the two texts, where
// the encoding puts it last:
//
//   "doxel_app-claim" 01 subject(32) time(u64) len(predicate)(u64) predicate
//   len(value)(u64) value                                         -> 72 + p + v bytes
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doxel-core/identity.hpp"
#include "format/codec.hpp"

namespace doxel {

struct Claim {
  IdentityId subject;
  std::string predicate;  // e.g. "guardian"
  std::string value;
  uint64_t time = 0;
  bool operator==(const Claim&) const = default;

  [[nodiscard]] std::vector<uint8_t> canonical_bytes() const;
};

// The compact encoding: subject raw, predicate, value, time. Texts that are not valid
// UTF-8 could never be read back, so they are refused (custom encoding error).
[[nodiscard]] format::ResultadoCodec<std::vector<uint8_t>> codificar(const Claim& c);
// Decodes a claim from the start of the bytes (the rest is ignored), or the codec error.
[[nodiscard]] format::ResultadoCodec<Claim> decodificar_claim(std::span<const uint8_t> bytes);

}  // namespace doxel

template <>
struct format::Codec<doxel::Claim> {
  static void escribir(Escritor& e, const doxel::Claim& c);
  static void leer(Lector& l, doxel::Claim& c);
};
