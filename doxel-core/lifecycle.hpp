// The identity life-cycle records: key rotations, revocations and retractions.
//
// A rotation moves an identity from an old key to a new one; both keys sign the same
// message, so neither can be claimed without the other agreeing. A revocation declares a
// key revoked for a reason from a time (until an optional end), signed by guardians whose
// distinct valid signers are counted against a threshold. A retraction lets an attester
// withdraw one of its own attestations, named by its stable hash.
//
// The rotation and revocation messages are the shared ones of "format/mensajes_firma.hpp";
// the retraction's is laid out here:
//
//   "doxel-retractacion" 01 attestation(32) time(u64)               -> 59 bytes
//
// These records live in memory (the trust graph); they have no encoding. All pure.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "doxel-core/identity.hpp"
#include "doxel-core/multisig.hpp"
#include "format/bytes.hpp"

namespace doxel {

struct KeyRotation {
  Signature old_signature;  // by `old_key` over the rotation message
  Signature new_signature;  // by `new_key` over the same message
  PublicKey old_key;
  PublicKey new_key;
  uint64_t time = 0;  // when the rotation takes effect
  bool operator==(const KeyRotation&) const = default;

  // The 91-byte rotation message of the two keys and the time.
  [[nodiscard]] static std::vector<uint8_t> canonical_bytes(const PublicKey& old_key,
                                                            const PublicKey& new_key,
                                                            uint64_t time);
  [[nodiscard]] static KeyRotation create(const Keypair& antigua, const Keypair& nueva,
                                          uint64_t time);
  // The old key's check first, whose failure is returned even when the new one fails too;
  // then the new key's.
  [[nodiscard]] std::expected<void, DoxelError> verify() const;
  [[nodiscard]] IdentityId old_id() const { return IdentityId::from_public_key(old_key); }
  [[nodiscard]] IdentityId new_id() const { return IdentityId::from_public_key(new_key); }
};

// Why a key is revoked; any byte is carried and signed. Only the trust graph interprets
// it, and only value 0: it ends the key's whole rotation chain while in force.
enum class RevReason : uint8_t { Compromise = 0 };

struct Revocation {
  PublicKey target;
  RevReason reason = RevReason::Compromise;
  uint64_t time = 0;                  // revoked from here on
  std::optional<uint64_t> until;      // revoked before this, when present
  std::vector<SingleSig> signatures;  // the guardians'
  bool operator==(const Revocation&) const = default;

  // The revocation message: 59 bytes, or 67 with an end.
  [[nodiscard]] static std::vector<uint8_t> canonical_bytes(const PublicKey& target,
                                                            RevReason reason, uint64_t time,
                                                            std::optional<uint64_t> until);
  // Signed by every guardian pair, in the given order.
  [[nodiscard]] static Revocation create(const PublicKey& target, RevReason reason, uint64_t time,
                                         std::optional<uint64_t> until,
                                         std::span<const Keypair> guardianes);
  // The count of valid distinct signers among the allowed guardians, when it reaches
  // `required`; otherwise the error.
  [[nodiscard]] std::expected<Conteo, MultiSigError> verify(
      uint64_t required, std::span<const IdentityId> guardianes) const;
  // Counting every signature: true when none is invalid and at least one signer is valid.
  [[nodiscard]] bool signatures_valid() const;
  [[nodiscard]] IdentityId target_id() const { return IdentityId::from_public_key(target); }

 private:
  [[nodiscard]] std::vector<uint8_t> mensaje() const {
    return canonical_bytes(target, reason, time, until);
  }
};

struct Retractacion {
  Signature signature;            // by the attester over the retraction message
  format::Bytes32 attestation{};  // the withdrawn attestation's stable hash
  IdentityId attester;            // must be the hash of `public_key`
  PublicKey public_key;
  uint64_t time = 0;
  bool operator==(const Retractacion&) const = default;

  static constexpr size_t kLargoMensaje = 59;

  [[nodiscard]] static std::vector<uint8_t> canonical_bytes(const format::Bytes32& attestation,
                                                            uint64_t time);
  [[nodiscard]] static Retractacion create(const Keypair& par, const format::Bytes32& attestation,
                                           uint64_t time);
  // Variant 2 when `attester` is not the hash of the key (the signature is not looked
  // at); otherwise `verify_signature` of the message.
  [[nodiscard]] std::expected<void, DoxelError> verify() const;
};

}  // namespace doxel
