// The trust graph: signed statements about identities, and what they add up to.
//
// A graph holds attestations (an attester signs a claim about a subject), revocations of
// keys, key rotations, retractions (an attester withdrawing one of its own attestations)
// and a registry of identities. Every signed record is checked when it is admitted, so the
// queries trust what is stored; a record that fails is dropped and the graph is left as
// it was. Admitting a record equal to a stored one (every field, signatures included)
// succeeds and stores nothing.
//
// Words the queries share:
// - a revocation is in force at t when start <= t and (no end, or t < end);
// - an id is revoked at t when a stored revocation of that key is in force at t, whatever
//   its reason;
// - an attestation is retracted when a stored retraction names its stable hash and is by
//   its own attester (anybody else's retraction of it does nothing);
// - an attestation is live at t when its attester is not revoked at t and it is not
//   retracted;
// - an attestation matches (s, p, v) when its subject is s and its predicate and value
//   are p and v byte for byte.
//
// The graph is a plain value: no clock, file, thread or lock. Times are the records' own
// u64 times; every query that depends on time takes t. Queries never fail: unknown ids
// give empty or negative answers. Answers that list attestations point into the graph, in
// stored order, and stay valid until the next admission or removal.
//
// Beside the stored sequences the graph keeps indexes that change no answer: each
// record's derived ids and stable hash computed once, sets of record fingerprints for
// duplicates, and the positions of attestations per subject and per attester, of
// revocations per target and of rotations per old key. Every map is ordered by id, so no
// choice of ids can flood a bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "doxel-core/attest.hpp"
#include "doxel-core/identity.hpp"
#include "doxel-core/lifecycle.hpp"
#include "doxel-core/multisig.hpp"
#include "format/bytes.hpp"

namespace doxel::graph {

// Who corroborates a claim: the distinct attesters in order of first appearance, and
// whether one of the attestations was the subject vouching for itself.
struct Corroboration {
  std::vector<IdentityId> attesters;
  bool self_attested = false;
  bool operator==(const Corroboration&) const = default;

  // The attesters that count toward a threshold: the subject itself never does.
  [[nodiscard]] uint64_t counted() const {
    return attesters.size() - (self_attested && !attesters.empty() ? 1 : 0);
  }
};

// When a claim is accepted.
struct TrustPolicy {
  uint64_t threshold = 0;            // counted attesters needed
  std::optional<IdentityKind> kind;  // when present, attesters of this kind are counted too
  uint64_t min_of_kind = 0;          // registered attesters of `kind` needed
  std::optional<uint64_t> max_age;   // the newest live support may be at most this old
  bool operator==(const TrustPolicy&) const = default;

  // How far the corroboration goes toward the threshold: min(counted, threshold) /
  // threshold in 32-bit floats, and 1 when the threshold is 0.
  [[nodiscard]] float grado(const Corroboration& c) const;
};

// What `le_creo` found: distinct trusted attesters, the number asked for, and whether it
// was reached.
struct Creencia {
  uint64_t count = 0;
  uint64_t required = 0;
  bool ok = false;
  bool operator==(const Creencia&) const = default;
};

// What `remove_identity` did.
struct Remocion {
  uint64_t attestations = 0;  // removed, about the id or by it
  bool registered = false;    // whether the id was in the registry
  bool operator==(const Remocion&) const = default;
};

class TrustGraph {
 public:
  using Refs = std::vector<const Attestation*>;

  // An empty graph.
  TrustGraph() = default;

  // --- The registry. Identities carry no signature and are stored unchecked.

  // Stores the identity under its id, replacing one stored there.
  void register_identity(Identity identity);
  // The registered identity, or null.
  [[nodiscard]] const Identity* identity(const IdentityId& id) const;
  // Every registered identity; the order carries no meaning.
  [[nodiscard]] std::vector<const Identity*> identities() const;
  // Drops the identity and every attestation about it or by it. Revocations, rotations
  // and retractions stay.
  Remocion remove_identity(const IdentityId& id);

  // --- Admission.

  // The attestation's own check (its `DoxelError`), then appended unless stored.
  std::expected<void, DoxelError> add_attestation(Attestation a);
  // The guardian threshold with the caller's count and allow-list (its `MultiSigError`),
  // then appended unless stored. A count of 0 admits any revocation.
  std::expected<void, MultiSigError> add_revocation(Revocation r, uint64_t required,
                                                    std::span<const IdentityId> guardians);
  // A revocation from elsewhere, with no caller policy: every signature must verify, and
  // at least one valid signer must be the revoked key itself or one of the guardians it
  // declared (`guardians_of`); signers outside those count for nothing. Otherwise
  // `FirmaInvalida`, so a stranger cannot revoke anyone's key.
  std::expected<void, DoxelError> ingest_revocation(Revocation r);
  // Both keys' signatures (the rotation's `DoxelError`), then appended unless stored.
  std::expected<void, DoxelError> add_rotation(KeyRotation r);
  // The retraction's own check; then, when the attestation it names is stored, its
  // retractor must be that attestation's attester (else `AtestadorNoCorresponde`). One
  // that names an attestation not (yet) stored is admitted and takes effect when it
  // arrives.
  std::expected<void, DoxelError> add_retractacion(Retractacion r);

  // --- The stored sequences, in admission order.

  [[nodiscard]] const std::vector<Attestation>& attestations() const { return attestations_; }
  [[nodiscard]] const std::vector<Revocation>& revocations() const { return revocations_; }
  [[nodiscard]] const std::vector<KeyRotation>& rotations() const { return rotations_; }
  [[nodiscard]] const std::vector<Retractacion>& retractions() const { return retractions_; }

  // --- Queries.

  // Every matching attestation, live or not.
  [[nodiscard]] Refs evidence_for(const IdentityId& s, std::string_view p,
                                  std::string_view v) const;
  // Every matching attestation that is live at t.
  [[nodiscard]] Refs evidence_for_at(const IdentityId& s, std::string_view p, std::string_view v,
                                     uint64_t t) const;
  [[nodiscard]] Refs attestations_by(const IdentityId& attester) const;
  [[nodiscard]] Refs attestations_about(const IdentityId& subject) const;
  // The attester's attestations that it has not retracted; revocations are not looked at.
  [[nodiscard]] Refs palabra_vigente_de(const IdentityId& attester) const;

  [[nodiscard]] bool is_revoked_at(const IdentityId& id, uint64_t t) const;
  // Whether the attestation (stored or not) is retracted by its attester.
  [[nodiscard]] bool esta_retirada(const Attestation& a) const;

  [[nodiscard]] Corroboration corroboration(const IdentityId& s, std::string_view p,
                                            std::string_view v) const;
  [[nodiscard]] Corroboration corroboration_at(const IdentityId& s, std::string_view p,
                                               std::string_view v, uint64_t t) const;
  // Over every live attestation about the subject, whatever its predicate and value.
  [[nodiscard]] Corroboration corroboration_of_at(const IdentityId& s, uint64_t t) const;

  // The counted attesters of `corroboration` reach the threshold; nothing else of the
  // policy is consulted.
  [[nodiscard]] bool is_accepted(const IdentityId& s, std::string_view p, std::string_view v,
                                 const TrustPolicy& policy) const;
  // At t: the counted live attesters reach the threshold; when `kind` is given, at least
  // `min_of_kind` of the live attesters (the subject included) are registered with that
  // kind; when `max_age` is given, the newest live matching claim is at most that old
  // (measured from time 0 when there is none, and 0 old when it is newer than t).
  [[nodiscard]] bool is_accepted_at(const IdentityId& s, std::string_view p, std::string_view v,
                                    const TrustPolicy& policy, uint64_t t) const;
  // How many distinct ids of `trusted` attest the claim live at t; the subject vouching
  // for itself counts here.
  [[nodiscard]] Creencia le_creo(const IdentityId& s, std::string_view p, std::string_view v,
                                 std::span<const IdentityId> trusted, uint64_t required,
                                 uint64_t t) const;
  // The guardians that the identity declared itself: its own attestations about itself
  // with predicate "guardian" and a value of exactly 64 hex digits (either case), each
  // guardian once, in order of first declaration. Retractions and revocations are not
  // looked at: a withdrawn declaration still names its guardian.
  [[nodiscard]] std::vector<IdentityId> guardians_of(const IdentityId& id) const;
  // The key the identity uses at t, following its rotations (the newest rotation from
  // each key, the last stored among equal times; rotation times are not compared with t)
  // for at most 1,023 steps. None when a reason-0 revocation of any key on the way is in
  // force at t, when the key reached is revoked at t for any reason, or when the walk
  // would take a 1,024th step.
  [[nodiscard]] std::optional<IdentityId> current_key_at(const IdentityId& id, uint64_t t) const;

  // The longest rotation walk that `current_key_at` follows.
  static constexpr uint64_t kMaxRotaciones = 1023;

 private:
  using Posiciones = std::vector<size_t>;

  [[nodiscard]] bool revocada_en(const IdentityId& id, uint64_t t, bool solo_motivo_0) const;
  [[nodiscard]] bool retirada(size_t i) const;
  [[nodiscard]] bool viva_en(size_t i, uint64_t t) const;
  [[nodiscard]] bool coincide(size_t i, std::string_view p, std::string_view v) const;
  // The subject's matching attestations, live at t when t is given, in stored order.
  template <class F>
  void por_coincidencia(const IdentityId& s, std::string_view p, std::string_view v,
                        std::optional<uint64_t> t, F&& f) const;
  // Appends a checked revocation unless an equal one is stored.
  void guardar_revocacion(Revocation r);
  void indexar_attestation(size_t i);
  void reindexar_attestations();

  std::vector<Attestation> attestations_;
  std::vector<Revocation> revocations_;
  std::vector<KeyRotation> rotations_;
  std::vector<Retractacion> retractions_;
  std::map<IdentityId, Identity> identities_;

  // Indexes; none changes an answer.
  std::vector<format::Bytes32> hash_attestation_;  // stable hash of each attestation
  std::map<format::Bytes32, size_t> attestation_por_hash_;
  std::map<IdentityId, Posiciones> por_sujeto_;
  std::map<IdentityId, Posiciones> por_atestador_;
  std::set<format::Bytes32> huellas_revocacion_;
  std::map<IdentityId, Posiciones> revocaciones_de_;
  std::set<format::Bytes32> huellas_rotacion_;
  std::map<IdentityId, Posiciones> rotaciones_desde_;
  std::vector<IdentityId> destino_rotacion_;  // new key id of each rotation
  std::set<format::Bytes32> huellas_retractacion_;
  std::set<std::pair<format::Bytes32, IdentityId>> retiradas_;  // (attestation hash, retractor)
};

}  // namespace doxel::graph
