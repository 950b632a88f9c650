/*
 * Stores signed records in append-only sequences and answers queries by walking lists of positions
 * into them. Admission verifies a record, drops it if its hash is already known, then indexes and
 * appends it. Queries about a claim go through `por_coincidencia`, which filters one subject's
 * attestations and hands them to a callback that lists, collects or counts. Liveness is computed
 * at query time from revocations and retractions, so a late record changes later answers without
 * touching the attestations. Only `remove_identity` shifts positions, and it must rebuild the
 * attestation indexes when it does.
 */
#include "doxel-graph/trust_graph.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "format/canonico.hpp"
#include "format/hash.hpp"

namespace doxel::graph {

namespace {

// Fingerprints for the duplicate sets: the hash of every field, laid out so that two
// different records never give the same bytes.
format::Bytes32 huella(const Revocation& r) {
  format::Canonico c(64 + 128 * r.signatures.size());
  c.etiqueta("revocacion").crudo(r.target.bytes).u8(static_cast<uint8_t>(r.reason)).u64(r.time);
  // The presence byte tells "no end" from "end at 0", which would otherwise both write 0. The
  // signatures are hashed in their given order, so the same revocation with its signatures
  // reordered counts as a different record.
  c.u8(r.until.has_value() ? 1 : 0).u64(r.until.value_or(0)).u64(r.signatures.size());
  for (const SingleSig& s : r.signatures)
    c.crudo(s.signature.bytes).crudo(s.signer.bytes).crudo(s.public_key.bytes);
  return format::hash(std::move(c).tomar());
}

format::Bytes32 huella(const KeyRotation& r) {
  format::Canonico c(208);
  c.etiqueta("rotacion").crudo(r.old_key.bytes).crudo(r.new_key.bytes).u64(r.time);
  c.crudo(r.old_signature.bytes).crudo(r.new_signature.bytes);
  return format::hash(std::move(c).tomar());
}

format::Bytes32 huella(const Retractacion& r) {
  format::Canonico c(184);
  c.etiqueta("retractacion")
      .crudo(r.attestation)
      .crudo(r.attester.bytes)
      .crudo(r.public_key.bytes)
      .u64(r.time);
  c.crudo(r.signature.bytes);
  return format::hash(std::move(c).tomar());
}

// The end is exclusive: with start 40 and end 50 it holds at 40 and 49 but not at 50. An end equal
// to the start never holds.
bool en_vigor(const Revocation& r, uint64_t t) { return t >= r.time && (!r.until || t < *r.until); }

// Distinct ids in order of first appearance. The set answers "seen?" so that a popular
// claim does not make collecting quadratic.
class Distintos {
 public:
  void anadir(const IdentityId& id) {
    if (vistos_.insert(id).second) lista_.push_back(id);
  }
  [[nodiscard]] std::vector<IdentityId> tomar() && { return std::move(lista_); }
  [[nodiscard]] size_t size() const { return lista_.size(); }

 private:
  std::vector<IdentityId> lista_;
  std::set<IdentityId> vistos_;
};

// Builds a `Corroboration` one attestation at a time. `self_` is set only when the subject has
// also been added to the attesters, which is what lets `counted` subtract exactly one for it.
class Colector {
 public:
  void anadir(const Attestation& a) {
    attesters_.anadir(a.attester);
    if (a.attester == a.claim.subject) self_ = true;
  }
  [[nodiscard]] Corroboration tomar() && { return {std::move(attesters_).tomar(), self_}; }

 private:
  Distintos attesters_;
  bool self_ = false;
};

// Shared empty list that lets `posiciones` return a reference for an unknown id without inserting
// anything into the map.
const std::vector<size_t> kNinguna;

const std::vector<size_t>& posiciones(const std::map<IdentityId, std::vector<size_t>>& m,
                                      const IdentityId& id) {
  const auto it = m.find(id);
  return it == m.end() ? kNinguna : it->second;
}

}  // namespace

float TrustPolicy::grado(const Corroboration& c) const {
  // Also keeps the division below from dividing by zero. The minimum caps the result at 1: with
  // threshold 4, one counted attester gives 0.25 and six give 1.
  if (threshold == 0) return 1.0f;
  return static_cast<float>(std::min(c.counted(), threshold)) / static_cast<float>(threshold);
}

// --- Registry.

void TrustGraph::register_identity(Identity identity) {
  // The id is read before the identity is moved from.
  const IdentityId id = identity.id();
  identities_.insert_or_assign(id, std::move(identity));
}

std::vector<const Identity*> TrustGraph::identities() const {
  std::vector<const Identity*> out;
  out.reserve(identities_.size());
  // The pointers lead into map nodes, so they survive other registrations; registering the same id
  // again changes the object they point at.
  for (const auto& [id, identidad] : identities_) out.push_back(&identidad);
  return out;
}

const Identity* TrustGraph::identity(const IdentityId& id) const {
  const auto it = identities_.find(id);
  return it == identities_.end() ? nullptr : &it->second;
}

Remocion TrustGraph::remove_identity(const IdentityId& id) {
  Remocion r;
  r.registered = identities_.erase(id) > 0;
  const auto fuera = [&](const Attestation& a) {
    return a.claim.subject == id || a.attester == id;
  };
  // The stable hashes run beside the attestations, so both lose the same positions.
  size_t escrito = 0;
  // Compacts both vectors in place, keeping the order. With four attestations and the second one
  // dropped, positions 2 and 3 move to 1 and 2, `escrito` ends at 3 and one removal is reported.
  // The test `escrito != i` avoids moving an element onto itself.
  for (size_t i = 0; i < attestations_.size(); ++i) {
    if (fuera(attestations_[i])) continue;
    if (escrito != i) {
      attestations_[escrito] = std::move(attestations_[i]);
      hash_attestation_[escrito] = hash_attestation_[i];
    }
    ++escrito;
  }
  r.attestations = attestations_.size() - escrito;
  // Nothing moved, so the stored positions still hold and the rebuild can be skipped.
  if (r.attestations == 0) return r;
  attestations_.resize(escrito);
  hash_attestation_.resize(escrito);
  reindexar_attestations();
  return r;
}

// --- Admission.

void TrustGraph::indexar_attestation(size_t i) {
  // Needs `hash_attestation_[i]` already in place. Calls must come with rising `i`, because the
  // position lists are only appended to and queries rely on them being in stored order.
  const Attestation& a = attestations_[i];
  attestation_por_hash_.emplace(hash_attestation_[i], i);
  por_sujeto_[a.claim.subject].push_back(i);
  por_atestador_[a.attester].push_back(i);
}

void TrustGraph::reindexar_attestations() {
  // Every position after the first removed one has shifted, so the three indexes are rebuilt
  // whole. Retractions are keyed by hash rather than position and need no update: an attestation
  // removed and admitted again is still retracted.
  attestation_por_hash_.clear();
  por_sujeto_.clear();
  por_atestador_.clear();
  for (size_t i = 0; i < attestations_.size(); ++i) indexar_attestation(i);
}

std::expected<void, DoxelError> TrustGraph::add_attestation(Attestation a) {
  if (auto v = a.verify(); !v) return v;
  // A verified attester is the hash of the key, and the stable hash covers the claim,
  // the key and the signature: equal stable hashes are equal attestations.
  const format::Bytes32 h = a.stable_hash();
  // A duplicate counts as success, so admitting the same record again is harmless.
  if (attestation_por_hash_.contains(h)) return {};
  attestations_.push_back(std::move(a));
  // Both vectors must grow before indexing, which reads the same position in each.
  hash_attestation_.push_back(h);
  indexar_attestation(attestations_.size() - 1);
  return {};
}

void TrustGraph::guardar_revocacion(Revocation r) {
  if (!huellas_revocacion_.insert(huella(r)).second) return;
  // The current size is the position the record is about to take, and the target id must be read
  // before `r` is moved.
  revocaciones_de_[r.target_id()].push_back(revocations_.size());
  revocations_.push_back(std::move(r));
}

std::expected<void, MultiSigError> TrustGraph::add_revocation(
    Revocation r, uint64_t required, std::span<const IdentityId> guardians) {
  if (auto v = r.verify(required, guardians); !v) return std::unexpected(v.error());
  guardar_revocacion(std::move(r));
  return {};
}

std::expected<void, DoxelError> TrustGraph::ingest_revocation(Revocation r) {
  // The threshold check below asks for just one authorised signer, so the demand that all
  // signatures verify is made separately here.
  if (!r.signatures_valid()) return std::unexpected(DoxelError::FirmaInvalida);
  const IdentityId objetivo = r.target_id();
  // Authority is judged by the guardian declarations stored at this moment. A revocation refused
  // because its signer's declaration has not arrived is not kept, so it must be offered again
  // afterwards.
  std::vector<IdentityId> autorizados = guardians_of(objetivo);
  autorizados.push_back(objetivo);
  if (!r.verify(1, autorizados)) return std::unexpected(DoxelError::FirmaInvalida);
  guardar_revocacion(std::move(r));
  return {};
}

std::expected<void, DoxelError> TrustGraph::add_rotation(KeyRotation r) {
  if (auto v = r.verify(); !v) return v;
  if (!huellas_rotacion_.insert(huella(r)).second) return {};
  rotaciones_desde_[r.old_id()].push_back(rotations_.size());
  // `destino_rotacion_` runs parallel to `rotations_`: both grow once per admitted rotation, after
  // the duplicate test. Several rotations away from one key are all kept, and `current_key_at`
  // chooses among them.
  destino_rotacion_.push_back(r.new_id());
  rotations_.push_back(std::move(r));
  return {};
}

std::expected<void, DoxelError> TrustGraph::add_retractacion(Retractacion r) {
  if (auto v = r.verify(); !v) return v;
  // The retractor can be compared only when the attestation is already here. Otherwise the pair
  // stored below carries the retractor's id, and `retirada` looks it up with the real attester, so
  // a stranger's early retraction never takes effect.
  if (const auto it = attestation_por_hash_.find(r.attestation);
      it != attestation_por_hash_.end() && attestations_[it->second].attester != r.attester)
    return std::unexpected(DoxelError::AtestadorNoCorresponde);
  if (!huellas_retractacion_.insert(huella(r)).second) return {};
  // Retractions that differ only in time have different fingerprints and are all stored, yet they
  // share a single pair here.
  retiradas_.emplace(r.attestation, r.attester);
  retractions_.push_back(std::move(r));
  return {};
}

// --- Predicates.

bool TrustGraph::revocada_en(const IdentityId& id, uint64_t t, bool solo_motivo_0) const {
  for (const size_t i : posiciones(revocaciones_de_, id)) {
    const Revocation& r = revocations_[i];
    // `solo_motivo_0` narrows the search to reason-0 revocations; `current_key_at` uses it for the
    // keys it passes through.
    if (solo_motivo_0 && static_cast<uint8_t>(r.reason) != 0) continue;
    if (en_vigor(r, t)) return true;
  }
  return false;
}

bool TrustGraph::retirada(size_t i) const {
  return retiradas_.contains({hash_attestation_[i], attestations_[i].attester});
}

bool TrustGraph::viva_en(size_t i, uint64_t t) const {
  // Only the revocation depends on `t`. A retraction has no start: one made at time 200 also
  // silences its attestation for queries at 100.
  return !revocada_en(attestations_[i].attester, t, false) && !retirada(i);
}

bool TrustGraph::coincide(size_t i, std::string_view p, std::string_view v) const {
  const Claim& c = attestations_[i].claim;
  return c.predicate == p && c.value == v;
}

template <class F>
void TrustGraph::por_coincidencia(const IdentityId& s, std::string_view p, std::string_view v,
                                  std::optional<uint64_t> t, F&& f) const {
  for (const size_t i : posiciones(por_sujeto_, s))
    if (coincide(i, p, v) && (!t || viva_en(i, *t))) f(attestations_[i]);
}

bool TrustGraph::is_revoked_at(const IdentityId& id, uint64_t t) const {
  return revocada_en(id, t, false);
}

bool TrustGraph::esta_retirada(const Attestation& a) const {
  // The hash is computed afresh because the attestation need not be stored and may have no
  // position.
  return retiradas_.contains({a.stable_hash(), a.attester});
}

// --- Sequence queries.

TrustGraph::Refs TrustGraph::evidence_for(const IdentityId& s, std::string_view p,
                                          std::string_view v) const {
  Refs out;
  por_coincidencia(s, p, v, std::nullopt, [&](const Attestation& a) { out.push_back(&a); });
  return out;
}

TrustGraph::Refs TrustGraph::evidence_for_at(const IdentityId& s, std::string_view p,
                                             std::string_view v, uint64_t t) const {
  Refs out;
  por_coincidencia(s, p, v, t, [&](const Attestation& a) { out.push_back(&a); });
  return out;
}

TrustGraph::Refs TrustGraph::attestations_by(const IdentityId& attester) const {
  Refs out;
  for (const size_t i : posiciones(por_atestador_, attester)) out.push_back(&attestations_[i]);
  return out;
}

TrustGraph::Refs TrustGraph::attestations_about(const IdentityId& subject) const {
  Refs out;
  for (const size_t i : posiciones(por_sujeto_, subject)) out.push_back(&attestations_[i]);
  return out;
}

TrustGraph::Refs TrustGraph::palabra_vigente_de(const IdentityId& attester) const {
  Refs out;
  for (const size_t i : posiciones(por_atestador_, attester))
    if (!retirada(i)) out.push_back(&attestations_[i]);
  return out;
}

// --- Corroboration and acceptance.

Corroboration TrustGraph::corroboration(const IdentityId& s, std::string_view p,
                                        std::string_view v) const {
  Colector c;
  // Without a time, attestations by revoked attesters and retracted ones count too.
  por_coincidencia(s, p, v, std::nullopt, [&](const Attestation& a) { c.anadir(a); });
  return std::move(c).tomar();
}

Corroboration TrustGraph::corroboration_at(const IdentityId& s, std::string_view p,
                                           std::string_view v, uint64_t t) const {
  Colector c;
  por_coincidencia(s, p, v, t, [&](const Attestation& a) { c.anadir(a); });
  return std::move(c).tomar();
}

Corroboration TrustGraph::corroboration_of_at(const IdentityId& s, uint64_t t) const {
  Colector c;
  for (const size_t i : posiciones(por_sujeto_, s))
    if (viva_en(i, t)) c.anadir(attestations_[i]);
  return std::move(c).tomar();
}

bool TrustGraph::is_accepted(const IdentityId& s, std::string_view p, std::string_view v,
                             const TrustPolicy& policy) const {
  return corroboration(s, p, v).counted() >= policy.threshold;
}

bool TrustGraph::is_accepted_at(const IdentityId& s, std::string_view p, std::string_view v,
                                const TrustPolicy& policy, uint64_t t) const {
  // One walk gives both the corroboration and the newest live claim.
  Colector col;
  // Stays 0 when nothing matches, so under a threshold of 0 the claim's age becomes `t` itself.
  uint64_t newest = 0;
  por_coincidencia(s, p, v, t, [&](const Attestation& a) {
    col.anadir(a);
    newest = std::max(newest, a.claim.time);
  });
  const Corroboration c = std::move(col).tomar();
  // The threshold leaves the subject out, but the loop below runs over all attesters, so a
  // registered subject of the right kind counts toward `min_of_kind`.
  if (c.counted() < policy.threshold) return false;
  if (policy.kind) {
    uint64_t del_tipo = 0;
    for (const IdentityId& id : c.attesters)
      if (const Identity* reg = identity(id); reg && reg->kind == *policy.kind) ++del_tipo;
    if (del_tipo < policy.min_of_kind) return false;
  }
  if (policy.max_age) {
    // A claim dated after `t` has age 0; subtracting would wrap around to a huge unsigned number.
    // With the newest at 100 and a maximum age of 50, the claim passes at 150 and fails at 151.
    const uint64_t age = newest > t ? 0 : t - newest;
    if (age > *policy.max_age) return false;
  }
  return true;
}

Creencia TrustGraph::le_creo(const IdentityId& s, std::string_view p, std::string_view v,
                             std::span<const IdentityId> trusted, uint64_t required,
                             uint64_t t) const {
  // A sorted copy answers "is it trusted?" the way the list's first equal entry would.
  std::vector<IdentityId> confiables(trusted.begin(), trusted.end());
  std::sort(confiables.begin(), confiables.end());
  // Counts people rather than attestations: an attester with several matching ones counts once,
  // and so does an id repeated in `trusted`.
  Distintos vistos;
  por_coincidencia(s, p, v, t, [&](const Attestation& a) {
    if (std::binary_search(confiables.begin(), confiables.end(), a.attester))
      vistos.anadir(a.attester);
  });
  const uint64_t count = vistos.size();
  return {count, required, count >= required};
}

// --- Guardians and keys.

std::vector<IdentityId> TrustGraph::guardians_of(const IdentityId& id) const {
  Distintos out;
  for (const size_t i : posiciones(por_sujeto_, id)) {
    const Attestation& a = attestations_[i];
    // Only the identity's own word about itself counts, so nobody can name guardians for another.
    // A value of the right length that is not valid hex is skipped below without an error.
    if (a.attester != id || a.claim.predicate != "guardian" || a.claim.value.size() != 64) continue;
    if (const auto g = base::deshex32(a.claim.value)) out.anadir(IdentityId{*g});
  }
  return std::move(out).tomar();
}

std::optional<IdentityId> TrustGraph::current_key_at(const IdentityId& id, uint64_t t) const {
  IdentityId cur = id;
  for (uint64_t hops = 1;; ++hops) {
    // Runs before each step, starting with `id` itself. Only reason 0 breaks the chain here; a key
    // on the way that was revoked for another reason can still hand over to its successor.
    if (revocada_en(cur, t, true)) return std::nullopt;
    // The newest rotation away from `cur`; `>=` keeps the last stored of equal times.
    const KeyRotation* siguiente = nullptr;
    size_t pos = 0;
    for (const size_t i : posiciones(rotaciones_desde_, cur)) {
      if (!siguiente || rotations_[i].time >= siguiente->time) {
        siguiente = &rotations_[i];
        pos = i;
      }
    }
    // A rotation to the same key ends the walk. Only the newest rotation is considered, so an
    // older one leading elsewhere is not tried.
    if (!siguiente || destino_rotacion_[pos] == cur) break;
    cur = destino_rotacion_[pos];
    // `hops` is the number of the step just taken, so the 1,023rd passes and the 1,024th gives
    // none. This limit also ends cycles such as A to B and back to A.
    if (hops > kMaxRotaciones) return std::nullopt;
  }
  // The key finally reached is the one in use, so a revocation for any reason rules it out, not
  // just reason 0.
  if (revocada_en(cur, t, false)) return std::nullopt;
  return cur;
}

}  // namespace doxel::graph
