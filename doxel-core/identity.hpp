// Keys, signatures and identity ids.
//
// An Ed25519 key pair is made from a 32-byte seed (RFC 8032); signing is pure Ed25519 and
// deterministic. An identity id is the content hash of a public key. `verify_signature` is
// the system's one signature check. It is strict: besides RFC 8032's decoding of the key,
// it refuses the eight public keys of small order (any signature would pass under them)
// and signatures whose R has small order. That removes the small-order cases only: a key
// or an R of mixed order (a main-subgroup point plus a torsion component) still passes or
// fails as libsodium's cofactorless equation says, and a verifier with the cofactored
// equation could answer otherwise. Everything here is pure and may run on any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "format/bytes.hpp"

namespace doxel {

// The compressed Edwards point of an Ed25519 public key, exactly as RFC 8032 encodes it.
// Compared byte for byte and ordered lexicographically; encoded as its 32 raw bytes.
struct PublicKey {
  format::Bytes32 bytes{};
  static auto campos(auto& s) { return std::tie(s.bytes); }
  auto operator<=>(const PublicKey&) const = default;
};

// An Ed25519 signature, R then S; encoded as its 64 raw bytes.
struct Signature {
  format::Bytes64 bytes{};
  static auto campos(auto& s) { return std::tie(s.bytes); }
  auto operator<=>(const Signature&) const = default;
};

// The content hash of a public key; encoded as its 32 raw bytes, ordered by byte.
struct IdentityId {
  format::Bytes32 bytes{};
  static auto campos(auto& s) { return std::tie(s.bytes); }
  auto operator<=>(const IdentityId&) const = default;

  [[nodiscard]] static IdentityId from_public_key(const PublicKey& pk);
  // The first 6 bytes as lowercase hex followed by "…" (15 bytes of UTF-8).
  [[nodiscard]] std::string mostrar() const;
};

// An Ed25519 signing key: the seed, libsodium's secret key (seed ‖ public key) and the
// public key. Its memory is wiped when it goes away; it is never encoded or printed.
class Keypair {
 public:
  // RFC 8032 key generation with the seed as the secret key. Cannot fail.
  [[nodiscard]] static Keypair from_seed(std::span<const uint8_t, 32> seed);

  Keypair(const Keypair& o);
  Keypair& operator=(const Keypair& o);
  ~Keypair();

  // Pure Ed25519 of the message (no context, no pre-hash); deterministic. Cannot fail; a
  // failure of the library is a broken invariant (panic).
  [[nodiscard]] Signature sign(std::span<const uint8_t> mensaje) const;
  [[nodiscard]] Signature sign(std::string_view mensaje) const {
    return sign(std::span(reinterpret_cast<const uint8_t*>(mensaje.data()), mensaje.size()));
  }
  [[nodiscard]] const PublicKey& public_key() const { return pk_; }
  [[nodiscard]] IdentityId identity_id() const { return IdentityId::from_public_key(pk_); }

 private:
  Keypair() = default;
  uint8_t sk_[64]{};  // seed ‖ public key
  PublicKey pk_;
};

// What an identity stands for; carried, not interpreted here. One byte, 0 to 3.
enum class IdentityKind : uint8_t { Persona = 0, Organizacion = 1, Dispositivo = 2, Servicio = 3 };

// A registered identity; its id is the hash of its public key.
struct Identity {
  std::string label;
  PublicKey public_key;
  IdentityKind kind = IdentityKind::Persona;

  [[nodiscard]] IdentityId id() const { return IdentityId::from_public_key(public_key); }
  bool operator==(const Identity&) const = default;
};

// The error of signature checks.
enum class DoxelError : uint8_t {
  ClavePublicaInvalida = 0,    // the 32 bytes are not a usable public key
  FirmaInvalida = 1,           // the signature does not verify for this message and key
  AtestadorNoCorresponde = 2,  // a record's declared id is not the hash of its key
};

// The fixed display text of a variant.
[[nodiscard]] std::string_view texto(DoxelError e);

// Checks an Ed25519 signature of `mensaje` under `pk`:
// - variant 0 when the key does not decode as RFC 8032 §5.1.3 says (y ≥ p, no square
//   root, x = 0 with the sign bit set) or is one of the eight small-order points;
// - variant 1 when the signature does not verify (S ≥ L, R of small order, another
//   message or key);
// - ok otherwise.
[[nodiscard]] std::expected<void, DoxelError> verify_signature(const PublicKey& pk,
                                                               std::span<const uint8_t> mensaje,
                                                               const Signature& sig);

}  // namespace doxel
