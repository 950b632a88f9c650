// The key, signature, hash and codec vocabulary that the custody records borrow.
//
// PROVISIONAL: stands in until the shared key and codec libraries land.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "format/codec.hpp"
#include "format/hash.hpp"

namespace vorsk::core {

struct PublicKey {
  std::array<uint8_t, 32> bytes{};
  friend auto operator<=>(const PublicKey&, const PublicKey&) = default;
};
struct Signature {
  std::array<uint8_t, 64> bytes{};
  friend auto operator<=>(const Signature&, const Signature&) = default;
};
class Keypair {
 public:
  static Keypair from_seed(const std::array<uint8_t, 32>& seed);
  Signature sign(std::span<const uint8_t> msg) const;
  const PublicKey& public_key() const { return pk_; }
 private:
  std::array<uint8_t, 64> sk_{};
  PublicKey pk_;
};

struct MenorClave {
  bool operator()(const PublicKey& a, const PublicKey& b) const { return a.bytes < b.bytes; }
};

using format::ErrorCodec;
using format::ResultadoCodec;
using format::texto;

inline std::span<const uint8_t, 32> bytes_de(const PublicKey& k) { return k.bytes; }
inline std::span<const uint8_t, 64> bytes_de(const Signature& s) { return s.bytes; }
inline PublicKey clave_de(std::span<const uint8_t> b) { PublicKey k; std::copy(b.begin(), b.begin()+32, k.bytes.begin()); return k; }
inline Signature firma_de(std::span<const uint8_t> b) { Signature k; std::copy(b.begin(), b.begin()+64, k.bytes.begin()); return k; }
inline const PublicKey& clave_publica(const Keypair& k) { return k.public_key(); }
inline Signature firmar_bytes(const Keypair& k, std::span<const uint8_t> m) { return k.sign(m); }
inline std::array<uint8_t, 32> hash_contenido(std::span<const uint8_t> b) { return format::hash(b); }
bool firma_valida(const PublicKey& pk, std::span<const uint8_t> msg, const Signature& s);

}  // namespace vorsk::core
