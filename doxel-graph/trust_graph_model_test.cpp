// The graph against a plain model of its rules: sequences scanned in order, every derived
// id recomputed, linear searches, no index. Random streams of records (good, forged,
// repeated, about few keys so that they meet) go to both; every admission answer, the
// stored sequences and every query must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "doxel-graph/testing/registros.hpp"
#include "doxel-graph/trust_graph.hpp"

namespace doxel::graph {
namespace {

using namespace testing;

// The rules as written, for the stored sequences alone.
struct Modelo {
  // Kept in order of first admission with exact duplicates left out. comparar checks the whole
  // vector against the graph, so storing order is part of what must agree.
  std::vector<Attestation> attestations;
  std::vector<Revocation> revocations;
  std::vector<KeyRotation> rotations;
  std::vector<Retractacion> retractions;
  std::vector<Identity> identities;  // at most one per id

  // Equality covers the whole record, so two records that differ only in time are both kept.
  template <class T>
  static bool esta(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }
  template <class T>
  static void anadir(std::vector<T>& v, const T& x) {
    // The first copy keeps its place and a repeat adds nothing. Attester and guardian lists use
    // the same helper, which makes them distinct and ordered by first appearance.
    if (!esta(v, x)) v.push_back(x);
  }

  void register_identity(const Identity& i) {
    // A second registration of a key replaces the first, label and kind included. The entry moves
    // to the end, which does not matter because identities are compared by id and not by position.
    std::erase_if(identities, [&](const Identity& j) { return j.id() == i.id(); });
    identities.push_back(i);
  }
  const Identity* identity(const IdentityId& id) const {
    for (const Identity& i : identities)
      if (i.id() == id) return &i;
    return nullptr;
  }
  Remocion remove_identity(const IdentityId& id) {
    Remocion r;
    r.registered = std::erase_if(identities, [&](const Identity& i) { return i.id() == id; }) > 0;
    // An attestation by the id about itself meets both conditions but is erased and counted once.
    // Revocations, rotations and retractions stay, and the attestations go even when the id was
    // not registered.
    r.attestations = std::erase_if(attestations, [&](const Attestation& a) {
      return a.claim.subject == id || a.attester == id;
    });
    return r;
  }

  std::expected<void, DoxelError> add_attestation(const Attestation& a) {
    // The check comes before the store, so a refused record leaves the sequence as it was. A
    // duplicate that verifies is a success, not an error.
    if (auto v = a.verify(); !v) return v;
    anadir(attestations, a);
    return {};
  }
  std::expected<void, MultiSigError> add_revocation(const Revocation& r, uint64_t n,
                                                    std::span<const IdentityId> l) {
    if (auto v = r.verify(n, l); !v) return std::unexpected(v.error());
    anadir(revocations, r);
    return {};
  }
  // No caller supplies the list here: the target itself or one guardian it has declared must have
  // signed. The answer depends on the attestations stored at this moment, so the same revocation
  // can be refused now and admitted later.
  std::expected<void, DoxelError> ingest_revocation(const Revocation& r) {
    // Checked apart from verify, because verify(1, ok) is content with one good listed signer.
    // Without this step a revocation with one good and one broken signature would get in.
    if (!r.signatures_valid()) return std::unexpected(DoxelError::FirmaInvalida);
    std::vector<IdentityId> ok = guardians_of(r.target_id());
    ok.push_back(r.target_id());
    if (!r.verify(1, ok)) return std::unexpected(DoxelError::FirmaInvalida);
    anadir(revocations, r);
    return {};
  }
  std::expected<void, DoxelError> add_rotation(const KeyRotation& r) {
    if (auto v = r.verify(); !v) return v;
    anadir(rotations, r);
    return {};
  }
  std::expected<void, DoxelError> add_retractacion(const Retractacion& r) {
    if (auto v = r.verify(); !v) return v;
    // Ownership can be checked only against a stored attestation. If none has this hash the
    // retraction is admitted, and retirada settles later whether it has any effect.
    for (const Attestation& a : attestations) {
      if (a.stable_hash() != r.attestation) continue;
      if (a.attester != r.attester) return std::unexpected(DoxelError::AtestadorNoCorresponde);
      break;
    }
    anadir(retractions, r);
    return {};
  }

  // The window is half open: with time 10 and until 20 it covers 10 to 19. If until is equal to or
  // below time, no t is inside.
  static bool en_vigor(const Revocation& r, uint64_t t) {
    return t >= r.time && (!r.until || t < *r.until);
  }
  bool revocada(const IdentityId& id, uint64_t t) const {
    for (const Revocation& r : revocations)
      if (r.target_id() == id && en_vigor(r, t)) return true;
    return false;
  }
  bool retirada(const Attestation& a) const {
    // The attester is compared as well as the hash, because a stranger's retraction may have been
    // stored before the attestation arrived.
    for (const Retractacion& r : retractions)
      if (r.attestation == a.stable_hash() && r.attester == a.attester) return true;
    return false;
  }
  bool viva(const Attestation& a, uint64_t t) const {
    // The revocation is looked up at the time of the query, not at the time of the claim. A
    // retraction has no such window and counts at every t.
    return !revocada(a.attester, t) && !retirada(a);
  }
  static bool coincide(const Attestation& a, const IdentityId& s, std::string_view p,
                       std::string_view v) {
    return a.claim.subject == s && a.claim.predicate == p && a.claim.value == v;
  }

  // Without t the whole history is returned; with t, only what is live then. Both keep storing
  // order, which corroborar relies on for the order of attesters.
  std::vector<Attestation> evidence(const IdentityId& s, std::string_view p, std::string_view v,
                                    std::optional<uint64_t> t) const {
    std::vector<Attestation> out;
    for (const Attestation& a : attestations)
      if (coincide(a, s, p, v) && (!t || viva(a, *t))) out.push_back(a);
    return out;
  }
  static Corroboration corroborar(const std::vector<Attestation>& as) {
    Corroboration c;
    for (const Attestation& a : as) {
      anadir(c.attesters, a.attester);
      if (a.attester == a.claim.subject) c.self_attested = true;
    }
    return c;
  }
  // Spans all predicates and values about the subject, unlike evidence, which needs an exact match
  // of all three.
  Corroboration corroboration_of_at(const IdentityId& s, uint64_t t) const {
    std::vector<Attestation> as;
    for (const Attestation& a : attestations)
      if (a.claim.subject == s && viva(a, t)) as.push_back(a);
    return corroborar(as);
  }
  static uint64_t contados(const Corroboration& c) {
    // corroborar lists the self-attester before it sets the flag, so the list is not empty when
    // one is taken off. Three attesters, one of them the subject, count as 2.
    return c.attesters.size() - (c.self_attested ? 1 : 0);
  }
  bool is_accepted_at(const IdentityId& s, std::string_view p, std::string_view v,
                      const TrustPolicy& pol, uint64_t t) const {
    const Corroboration c = corroborar(evidence(s, p, v, t));
    if (contados(c) < pol.threshold) return false;
    // min_of_kind matters only when a kind is given. The count runs over all listed attesters, the
    // subject included, and an unregistered one adds nothing.
    if (pol.kind) {
      uint64_t n = 0;
      for (const IdentityId& id : c.attesters)
        if (const Identity* i = identity(id); i && i->kind == *pol.kind) ++n;
      if (n < pol.min_of_kind) return false;
    }
    if (pol.max_age) {
      // Starting from 0 makes the age equal to t when there is no evidence. If the newest claim is
      // later than t the age is 0, since the unsigned subtraction would wrap. With newest 90 and t
      // 100 the age is 10.
      uint64_t newest = 0;
      for (const Attestation& a : evidence(s, p, v, t)) newest = std::max(newest, a.claim.time);
      if ((newest > t ? 0 : t - newest) > *pol.max_age) return false;
    }
    return true;
  }
  Creencia le_creo(const IdentityId& s, std::string_view p, std::string_view v,
                   std::span<const IdentityId> trusted, uint64_t required, uint64_t t) const {
    std::vector<IdentityId> d;
    // Walking the attestations and not the trusted list means that a key repeated in either place
    // is one voice. A self-attestation counts here.
    for (const Attestation& a : attestations) {
      if (!coincide(a, s, p, v)) continue;
      if (std::find(trusted.begin(), trusted.end(), a.attester) != trusted.end() && viva(a, t))
        anadir(d, a.attester);
    }
    return {d.size(), required, d.size() >= required};
  }
  std::vector<IdentityId> guardians_of(const IdentityId& id) const {
    std::vector<IdentityId> out;
    // Only what the id says about itself names a guardian. Neither retractions nor revocations are
    // consulted, so a withdrawn declaration still counts.
    for (const Attestation& a : attestations) {
      if (a.claim.subject != id || a.attester != id || a.claim.predicate != "guardian" ||
          a.claim.value.size() != 64)
        continue;
      IdentityId g;
      bool ok = true;
      for (size_t i = 0; i < 32 && ok; ++i) {
        const std::string par = a.claim.value.substr(2 * i, 2);
        // Both characters are tested before stoi, which would skip a leading space, accept a sign,
        // and throw on text with no digits.
        ok = std::isxdigit(static_cast<unsigned char>(par[0])) &&
             std::isxdigit(static_cast<unsigned char>(par[1]));
        if (ok) g.bytes[i] = static_cast<uint8_t>(std::stoi(par, nullptr, 16));
      }
      // Upper and lower case spellings decode to the same bytes, so the guardian is listed once,
      // at its first declaration.
      if (ok) anadir(out, g);
    }
    return out;
  }
  // Follows rotations from id to the last key. A revocation with reason 0 in force at t ends the
  // walk at whichever key it meets; other reasons matter only for the final key. Rotation times
  // choose between rotations and are not compared with t.
  std::optional<IdentityId> current_key_at(const IdentityId& id, uint64_t t) const {
    IdentityId cur = id;
    uint64_t hops = 0;
    while (true) {
      for (const Revocation& r : revocations)
        if (static_cast<uint8_t>(r.reason) == 0 && r.target_id() == cur && en_vigor(r, t))
          return std::nullopt;
      hops = hops + 1;
      const KeyRotation* mejor = nullptr;
      // The newest rotation wins, and >= lets the later stored one win a tie.
      for (const KeyRotation& r : rotations)
        if (r.old_id() == cur && (!mejor || r.time >= mejor->time)) mejor = &r;
      // A rotation of a key to itself ends the walk here when it is the one chosen, even if older
      // ones lead elsewhere.
      if (!mejor || mejor->new_id() == cur) break;
      cur = mejor->new_id();
      // The walk gives up on taking its 1,024th rotation, so 1,023 can be followed. This also ends
      // a cycle such as a to b to a.
      if (hops == 1024) return std::nullopt;
    }
    if (revocada(cur, t)) return std::nullopt;
    return cur;
  }
};

// Draws records and queries from one seeded generator and hands each to graph and model alike. Few
// keys, texts and times are used so that records often refer to one another. It remembers what it
// issued, for replays and retractions.
class Flujo {
 public:
  explicit Flujo(uint32_t semilla) : rng_(semilla) {
    for (int i = 0; i < 6; ++i) pares_.push_back(par("modelo" + std::to_string(i)));
    for (const Keypair& p : pares_) ids_.push_back(p.identity_id());
    ids_.push_back(id_de("sin clave"));  // named by records, never signing
    predicados_ = {"guardian", "vecino", "Guardian", ""};
    // The explicit length keeps the zero byte and the z after it, which a plain literal conversion
    // would cut off.
    valores_ = {"sí", "", "x", std::string("\xff\x00z", 3)};  // texts are bytes here, UTF-8 or not
    // Lower case ids for the first three keys and upper case for the other three, so that random
    // self-attestations under "guardian" declare real guardians in both spellings.
    for (int i = 0; i < 3; ++i) {
      valores_.push_back(base::hex(ids_[i].bytes));
      std::string m = base::hex(ids_[i + 3].bytes);
      for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      valores_.push_back(m);
    }
    std::string no_hex = base::hex(ids_[0].bytes);
    // The text still has 64 characters, so it passes the length test and fails only while
    // decoding, at the sixth pair.
    no_hex[10] = 'z';
    valores_.push_back(no_hex);
  }

  // hasta must be at least 1, because hasta - 1 wraps at 0. Code that picks from a list which may
  // be empty checks that first.
  size_t n(size_t hasta) { return std::uniform_int_distribution<size_t>(0, hasta - 1)(rng_); }
  bool moneda(int de = 2) { return n(de) == 0; }
  const Keypair& clave() { return pares_[n(pares_.size())]; }
  const IdentityId& id() { return ids_[n(ids_.size())]; }
  // Mostly 0 to 23, so that windows and ages overlap. One draw in twenty sits at the top of the
  // range, where sums and differences wrap.
  uint64_t tiempo() { return moneda(20) ? UINT64_MAX - n(2) : n(24); }
  template <class T>
  const T& de(const std::vector<T>& v) {
    return v[n(v.size())];
  }

  std::vector<Keypair> firmantes() {
    std::vector<Keypair> f;
    // Up to three signers drawn with repetition: none at all, or one key signing twice, are both
    // possible.
    for (size_t k = n(4); k > 0; --k) f.push_back(clave());
    return f;
  }
  std::vector<IdentityId> lista() {
    std::vector<IdentityId> l;
    for (size_t k = n(4); k > 0; --k) l.push_back(id());
    return l;
  }
  TrustPolicy politica() {
    TrustPolicy p;
    p.threshold = n(4);
    if (moneda()) p.kind = static_cast<IdentityKind>(n(4));
    // Set even when kind is absent, to show that both sides then ignore it.
    p.min_of_kind = n(3);
    if (moneda()) p.max_age = n(12);
    return p;
  }

  // One step: a new or repeated record to both, or a registry change.
  void paso(TrustGraph& g, Modelo& m) {
    // A draw of 8 does nothing. An ASSERT that fails here only leaves this method, so the caller
    // has to check for a fatal failure.
    switch (n(9)) {
      case 0:
      case 1: {
        const Keypair& k = clave();
        Attestation a =
            atestar(k, moneda(3) ? k.identity_id() : id(), de(predicados_), de(valores_), tiempo());
        if (moneda(10)) a.signature = doxel::testing::estropeada(a.signature);
        if (moneda(12)) a.attester = id();
        // Remembered whether admitted or not, so that later steps also retract and replay refused
        // records.
        emitidos_.push_back(a);
        ASSERT_EQ(g.add_attestation(a), m.add_attestation(a));
        break;
      }
      case 2: {
        const auto motivo = static_cast<uint8_t>(moneda(10) ? 255 : n(3));
        Revocation r = revocar(clave(), firmantes(), tiempo(), std::nullopt, motivo);
        if (moneda())
          r = Revocation::create(r.target, r.reason, r.time, r.time + n(8), firmantes());
        if (!r.signatures.empty() && moneda(8))
          r.signatures[0].signature = doxel::testing::estropeada(r.signatures[0].signature);
        revocaciones_.push_back(r);
        if (moneda()) {
          ASSERT_EQ(g.ingest_revocation(r), m.ingest_revocation(r));
        } else {
          const uint64_t required = n(3);
          const auto l = lista();
          ASSERT_EQ(g.add_revocation(r, required, l), m.add_revocation(r, required, l));
        }
        break;
      }
      case 3: {
        // Both keys may turn out the same, and times run only from 0 to 3, so self-rotations,
        // cycles and ties come up.
        KeyRotation r = KeyRotation::create(clave(), clave(), n(4));
        if (moneda(10)) r.new_signature = doxel::testing::estropeada(r.new_signature);
        ASSERT_EQ(g.add_rotation(r), m.add_rotation(r));
        break;
      }
      case 4: {
        const Keypair& k = clave();
        format::Bytes32 h = format::hash(std::to_string(n(1000)));
        // The signer is drawn apart from the attestation, so many retractions come from someone
        // other than the attester. They are refused or stored depending on whether the attestation
        // is in the graph.
        if (!emitidos_.empty() && !moneda(5)) h = de(emitidos_).stable_hash();
        Retractacion r = Retractacion::create(k, h, tiempo());
        if (moneda(10)) r.signature = doxel::testing::estropeada(r.signature);
        ASSERT_EQ(g.add_retractacion(r), m.add_retractacion(r));
        break;
      }
      case 5: {  // something seen before, again
        if (!emitidos_.empty()) {
          const Attestation& a = de(emitidos_);
          ASSERT_EQ(g.add_attestation(a), m.add_attestation(a));
        }
        if (!revocaciones_.empty()) {
          const Revocation& r = de(revocaciones_);
          ASSERT_EQ(g.ingest_revocation(r), m.ingest_revocation(r));
          // With a count of 0 no listed signer is needed, so a revocation that ingest_revocation
          // has just refused can enter here.
          ASSERT_EQ(g.add_revocation(r, 0, {}), m.add_revocation(r, 0, {}));
        }
        break;
      }
      case 6: {
        const Keypair& k = clave();
        const Identity i{"etiqueta " + std::to_string(n(3)), k.public_key(),
                         static_cast<IdentityKind>(n(4))};
        g.register_identity(i);
        m.register_identity(i);
        break;
      }
      case 7:
        if (moneda(4)) {
          const IdentityId& x = id();
          ASSERT_EQ(g.remove_identity(x), m.remove_identity(x));
        }
        break;
      default:
        break;
    }
  }

  // Draws policies, lists and times from the same generator as paso. An added draw or comparison
  // therefore changes the later steps of that seed.
  void comparar(const TrustGraph& g, const Modelo& m) {
    ASSERT_EQ(g.attestations(), m.attestations);
    ASSERT_EQ(g.revocations(), m.revocations);
    ASSERT_EQ(g.rotations(), m.rotations);
    ASSERT_EQ(g.retractions(), m.retractions);
    // The order of identities is not compared. Equal sizes plus a match for each id show that both
    // hold the same set.
    ASSERT_EQ(static_cast<size_t>(std::ranges::distance(g.identities())), m.identities.size());
    for (const Identity& i : m.identities) {
      ASSERT_NE(g.identity(i.id()), nullptr);
      ASSERT_EQ(*g.identity(i.id()), i);
    }
    // Includes attestations that were refused or removed, since the question can be asked of a
    // record that is not stored.
    for (const Attestation& a : emitidos_) ASSERT_EQ(g.esta_retirada(a), m.retirada(a));
    // Ordinary windows start by 23 and end by 30 at the latest, so at 30 those with an end are
    // closed. UINT64_MAX reaches the ones that start at the top of the range.
    const uint64_t tiempos[] = {0, 3, 9, 17, 30, UINT64_MAX};
    for (const IdentityId& s : ids_) {
      ASSERT_EQ(g.guardians_of(s), m.guardians_of(s));
      for (const uint64_t t : tiempos) {
        ASSERT_EQ(g.is_revoked_at(s, t), m.revocada(s, t));
        ASSERT_EQ(g.current_key_at(s, t), m.current_key_at(s, t));
        ASSERT_EQ(g.corroboration_of_at(s, t), m.corroboration_of_at(s, t));
      }
      std::vector<Attestation> por, sobre, vigente;
      for (const Attestation& a : m.attestations) {
        if (a.attester == s) por.push_back(a);
        if (a.claim.subject == s) sobre.push_back(a);
        // Retractions are taken into account here and revocations are not.
        if (a.attester == s && !m.retirada(a)) vigente.push_back(a);
      }
      ASSERT_EQ(copias(g.attestations_by(s)), por);
      ASSERT_EQ(copias(g.attestations_about(s)), sobre);
      ASSERT_EQ(copias(g.palabra_vigente_de(s)), vigente);
      for (const std::string& p : predicados_) {
        for (const std::string& v : valores_) {
          const auto todas = m.evidence(s, p, v, std::nullopt);
          ASSERT_EQ(copias(g.evidence_for(s, p, v)), todas);
          ASSERT_EQ(g.corroboration(s, p, v), Modelo::corroborar(todas));
          const TrustPolicy pol = politica();
          ASSERT_EQ(g.is_accepted(s, p, v, pol),
                    Modelo::contados(Modelo::corroborar(todas)) >= pol.threshold);
          // Compared for exact equality, so the expected value does the same float division as
          // grado. Two counted of 3 give 2/3, more than the threshold gives 1, and a threshold of
          // 0 gives 1 without dividing.
          ASSERT_EQ(pol.grado(g.corroboration(s, p, v)),
                    pol.threshold == 0
                        ? 1.0f
                        : static_cast<float>(std::min(Modelo::contados(Modelo::corroborar(todas)),
                                                      pol.threshold)) /
                              static_cast<float>(pol.threshold));
          const uint64_t t = tiempos[n(std::size(tiempos))];
          const auto vivas = m.evidence(s, p, v, t);
          ASSERT_EQ(copias(g.evidence_for_at(s, p, v, t)), vivas);
          ASSERT_EQ(g.corroboration_at(s, p, v, t), Modelo::corroborar(vivas));
          ASSERT_EQ(g.is_accepted_at(s, p, v, pol, t), m.is_accepted_at(s, p, v, pol, t));
          const auto confio = lista();
          const uint64_t req = n(3);
          ASSERT_EQ(g.le_creo(s, p, v, confio, req, t), m.le_creo(s, p, v, confio, req, t));
        }
      }
    }
  }

 private:
  std::mt19937 rng_;
  std::vector<Keypair> pares_;
  std::vector<IdentityId> ids_;
  std::vector<std::string> predicados_, valores_;
  std::vector<Attestation> emitidos_;
  std::vector<Revocation> revocaciones_;
};

TEST(Modelo, GrafoYReglasLlanasCoinciden) {
  for (uint32_t semilla = 1; semilla <= 30; ++semilla) {
    SCOPED_TRACE(::testing::Message() << "semilla " << semilla);
    Flujo f(semilla);
    TrustGraph g;
    Modelo m;
    for (int i = 0; i < 120; ++i) {
      ASSERT_NO_FATAL_FAILURE(f.paso(g, m));
      // Compares after steps 40, 80 and 120, so a divergence is caught within 40 steps even if the
      // admission answers agreed.
      if (i % 40 == 39) {
        ASSERT_NO_FATAL_FAILURE(f.comparar(g, m));
      }
    }
    // A copy answers as the original does (the indexes travel with it).
    const TrustGraph copia = g;
    // Fresh policies and times are drawn here, so the copy gets other questions than the last
    // comparison asked.
    ASSERT_NO_FATAL_FAILURE(f.comparar(copia, m));
  }
}

}  // namespace
}  // namespace doxel::graph
