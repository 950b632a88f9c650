// The epoch seal: an account's signed statement of where its signed log stood when an
// epoch was closed (head and length), how much it had spent, and the hash of the seal
// before, so that seals can be followed epoch to epoch.
//
// The signature covers the 139-byte `mensaje`, not the encoding; `hash` is the content hash
// of that message, so the signature is not part of a seal's name and the next seal's
// `eslabon` does not depend on it. Making and checking seals belongs to the account and the
// witness; this is the record, its message and its encoding.
//
// Encoding, in field order, no framing: `epoca`, `gastado` varints, `cabeza` raw 32,
// `largo` varint, `eslabon` and `cuenta` raw 32, `firma` raw 64 (163 to 190 bytes). An
// optional seal and a sequence of seals use the generic codecs: `codificar` /
// `decodificar<std::optional<SelloEpoca>>` and `<std::vector<SelloEpoca>>`. Decoding
// fails with the codec's error (a cut anywhere, the signature included, is an unexpected
// end) and returns nothing partial.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"
#include "format/codec.hpp"

namespace format {

struct SelloEpoca {
  uint64_t epoca = 0;
  uint64_t gastado = 0;  // as the account reports it
  Bytes32 cabeza{};      // the log's head when sealed
  uint64_t largo = 0;    // entries in that log
  Bytes32 eslabon{};     // `hash` of the previous seal; zeros when there is none
  Bytes32 cuenta{};      // the account's Ed25519 public key
  Bytes64 firma{};       // by `cuenta` over `mensaje`; not checked here

  static constexpr size_t kLargoMensaje = 139;

  static auto campos(auto& s) {
    return std::tie(s.epoca, s.gastado, s.cabeza, s.largo, s.eslabon, s.cuenta, s.firma);
  }
  bool operator==(const SelloEpoca&) const = default;

  // "zarn::sello-epoca", version 1 as a 16-bit word, then every field but the signature
  // as fixed-width little-endian: 139 bytes.
  [[nodiscard]] std::vector<uint8_t> mensaje() const;
  // The content hash of `mensaje`.
  [[nodiscard]] Bytes32 hash() const;
};

}  // namespace format
