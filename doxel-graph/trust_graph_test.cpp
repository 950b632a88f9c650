// The trust graph: admission of each record kind, the live and retracted views, the
// corroboration and acceptance rules, guardians, the key walk and identity removal.
#include "doxel-graph/trust_graph.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "doxel-graph/testing/registros.hpp"

namespace doxel::graph {
namespace {

using namespace testing;

// Everything the graph stores, for "a refused record changed nothing".
struct Foto {
  // Vectors held by value, so the picture does not move when the graph changes. Equality includes
  // storing order. Registered identities are not part of it.
  std::vector<Attestation> attestations;
  std::vector<Revocation> revocations;
  std::vector<KeyRotation> rotations;
  std::vector<Retractacion> retractions;
  bool operator==(const Foto&) const = default;
};

Foto foto(const TrustGraph& g) {
  return {g.attestations(), g.revocations(), g.rotations(), g.retractions()};
}

// A graph holding one of each record kind, for the refusal and duplicate tables.
struct Poblado {
  // Members are built in the order they are declared: the keys must come before the records they
  // sign, and aval before the retraction that names it.
  Keypair ana = par("ana"), beto = par("beto"), caro = par("caro");
  Attestation aval = atestar(ana, beto.identity_id(), "vecino", "sí");
  // Caro signs her own revocation, so both admission paths accept it: as a listed signer with a
  // count of 1, and as the target in ingest_revocation.
  Revocation revocacion = revocar(caro, std::vector{caro}, 10, 20);
  KeyRotation rotacion = KeyRotation::create(beto, caro, 5);
  // The attestation is stored and withdrawn at once, which lets the duplicate test show that a
  // withdrawn record is not stored again either.
  Retractacion retractacion = retractar(ana, aval);
  TrustGraph g;

  Poblado() {
    // The attestation goes in first, so that the retraction is checked against its stored
    // attester. EXPECT is used because the fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(g.add_attestation(aval));
    EXPECT_TRUE(g.add_revocation(revocacion, 1, std::vector{caro.identity_id()}));
    EXPECT_TRUE(g.add_rotation(rotacion));
    EXPECT_TRUE(g.add_retractacion(retractacion));
  }
};

TEST(Admision, CadaRegistroDosVecesGuardaUnaCopia) {
  Poblado p;
  const Foto antes = foto(p.g);
  EXPECT_EQ(antes.attestations.size(), 1u);
  EXPECT_EQ(antes.revocations.size(), 1u);
  EXPECT_EQ(antes.rotations.size(), 1u);
  EXPECT_EQ(antes.retractions.size(), 1u);
  EXPECT_TRUE(p.g.add_attestation(p.aval));
  // The count and list differ from the first admission, yet the record is the same. They decide
  // whether it enters and are not part of what is stored.
  EXPECT_TRUE(p.g.add_revocation(p.revocacion, 0, {}));
  // Both ways of admitting a revocation feed one sequence, so a record that came in by the other
  // path is also a duplicate.
  EXPECT_TRUE(p.g.ingest_revocation(p.revocacion));
  EXPECT_TRUE(p.g.add_rotation(p.rotacion));
  EXPECT_TRUE(p.g.add_retractacion(p.retractacion));
  EXPECT_EQ(foto(p.g), antes);

  // Equal means every field: the same claim signed at another time is another record, and
  // so is the same revocation with one more signature.
  EXPECT_TRUE(p.g.add_attestation(atestar(p.ana, p.beto.identity_id(), "vecino", "sí", 101)));
  EXPECT_TRUE(p.g.add_revocation(revocar(p.caro, std::vector{p.caro, p.ana}, 10, 20), 0, {}));
  // Two, not three: the first attestation and the one at time 101. Repeats of the first added
  // nothing.
  EXPECT_EQ(p.g.attestations().size(), 2u);
  EXPECT_EQ(p.g.revocations().size(), 2u);
}

TEST(Admision, RegistroRechazadoNoCambiaNada) {
  Poblado p;
  const Keypair dani = par("dani");
  // A key whose y coordinate is 2^255 - 19 + 1 > p does not decode.
  PublicKey indescifrable;
  indescifrable.bytes.fill(0xFF);
  // The last byte leaves its top bit clear, so the other 255 bits are all set.
  indescifrable.bytes[31] = 0x7F;

  struct Caso {
    const char* nombre;
    // Builds one bad record and offers it to the graph it is given. Each forgery breaks one thing,
    // so that the expected error names the check that refused it.
    std::function<std::expected<void, DoxelError>(TrustGraph&)> admitir;
    DoxelError esperado;
  } casos[] = {
      {"aval con firma estropeada",
       [&](TrustGraph& g) {
         Attestation a = atestar(dani, p.ana.identity_id(), "vecino", "sí");
         a.signature = doxel::testing::estropeada(a.signature);
         return g.add_attestation(a);
       },
       DoxelError::FirmaInvalida},
      {"aval de otro atestador",
       [&](TrustGraph& g) {
         Attestation a = atestar(dani, p.ana.identity_id(), "vecino", "sí");
         // Only the id changes; key and signature remain dani's. The id no longer follows from the
         // key, which gives a different error from a bad signature.
         a.attester = p.ana.identity_id();
         return g.add_attestation(a);
       },
       DoxelError::AtestadorNoCorresponde},
      {"aval con clave indescifrable",
       [&](TrustGraph& g) {
         Attestation a = atestar(dani, p.ana.identity_id(), "vecino", "sí");
         a.public_key = indescifrable;
         // The id is derived again from the bad key so that the two agree. Otherwise the mismatch
         // could be reported and the decoding of the key would go untested.
         a.attester = IdentityId::from_public_key(indescifrable);
         return g.add_attestation(a);
       },
       DoxelError::ClavePublicaInvalida},
      {"rotación sin la firma de la antigua",
       [&](TrustGraph& g) {
         KeyRotation r = KeyRotation::create(p.ana, dani, 7);
         r.old_signature = doxel::testing::estropeada(r.old_signature);
         return g.add_rotation(r);
       },
       DoxelError::FirmaInvalida},
      {"rotación sin la firma de la nueva",
       [&](TrustGraph& g) {
         KeyRotation r = KeyRotation::create(p.ana, dani, 7);
         // A genuine signature of the old key put in the place of the new one. Both keys must sign
         // a rotation, so nobody can rotate to a key whose holder has not agreed.
         r.new_signature = r.old_signature;
         return g.add_rotation(r);
       },
       DoxelError::FirmaInvalida},
      {"retractación con firma estropeada",
       [&](TrustGraph& g) {
         Retractacion r = retractar(dani, p.aval);
         // Dani is not the attester of aval either, yet the error is about the signature: the
         // record is verified on its own before it is compared with stored attestations.
         r.signature = doxel::testing::estropeada(r.signature);
         return g.add_retractacion(r);
       },
       DoxelError::FirmaInvalida},
      {"retractación con id ajeno",
       [&](TrustGraph& g) {
         Retractacion r = retractar(dani, p.aval);
         // Ana is the attester of aval, so the comparison with the stored attestation would pass.
         // What refuses the record is that her id does not follow from dani's key.
         r.attester = p.ana.identity_id();
         return g.add_retractacion(r);
       },
       DoxelError::AtestadorNoCorresponde},
      {"retractación de un aval ajeno almacenado",
       [&](TrustGraph& g) { return g.add_retractacion(retractar(dani, p.aval)); },
       DoxelError::AtestadorNoCorresponde},
      {"revocación sin firmas",
       [&](TrustGraph& g) { return g.ingest_revocation(revocar(p.ana, {}, 0)); },
       DoxelError::FirmaInvalida},
  };
  // One picture serves the whole table, because no case may change the graph. All cases run
  // against the same graph in turn.
  const Foto antes = foto(p.g);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = c.admitir(p.g);
    // Fatal on purpose: calling error() on an expected that holds a value is undefined behaviour.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.esperado);
    EXPECT_EQ(foto(p.g), antes);
  }
}

// add_revocation trusts the count and the list the caller passes, not the guardians declared in
// the graph. A signature counts if it is valid and its signer is listed, each signer once; others
// are passed over without refusing the record.
TEST(Admision, RevocacionConCuentaYListaDelLlamador) {
  const Keypair vic = par("vic"), g1 = par("g1"), g2 = par("g2"), otro = par("otro");
  const std::vector<IdentityId> lista{g1.identity_id(), g2.identity_id()};
  Revocation estropeada = revocar(vic, std::vector{g1}, 10);
  estropeada.signatures[0].signature =
      doxel::testing::estropeada(estropeada.signatures[0].signature);

  struct Caso {
    const char* nombre;
    Revocation r;
    // At 0 nothing is asked of the signatures, so an unsigned or badly signed revocation is
    // admitted. Many tests below use this to revoke a key without signing.
    uint64_t required;
    std::vector<IdentityId> guardianes;
    // Empty when the record must be admitted. Otherwise it holds the number required and the
    // number reached: one guardian listed and signing twice against a count of 2 gives {2, 1}.
    std::optional<MultiSigError> error;
  } casos[] = {
      {"cuenta 0 sin firmas", revocar(vic, {}, 10), 0, {}, std::nullopt},
      {"cuenta 0 con firma inválida", estropeada, 0, {}, std::nullopt},
      {"cuenta 1 y lista vacía", revocar(vic, std::vector{g1}, 11), 1, {}, MultiSigError{1, 0}},
      {"cuenta 1 con un guardián listado", revocar(vic, std::vector{g1}, 12), 1, lista,
       std::nullopt},
      {"firmante fuera de la lista", revocar(vic, std::vector{otro}, 13), 1, lista,
       MultiSigError{1, 0}},
      {"firma inválida del listado", estropeada, 1, lista, MultiSigError{1, 0}},
      // One key listed twice and signing twice is one signer.
      {"un guardián dos veces",
       revocar(vic, std::vector{g1, g1}, 14),
       2,
       {g1.identity_id(), g1.identity_id()},
       MultiSigError{2, 1}},
      {"dos guardianes", revocar(vic, std::vector{g2, otro, g1}, 15), 2, lista, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A fresh graph for each case, so that the stored sequence can be compared with exactly one
    // record.
    TrustGraph g;
    const auto r = g.add_revocation(c.r, c.required, c.guardianes);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_TRUE(g.revocations().empty());
    } else {
      EXPECT_TRUE(r);
      // The whole record is stored, including signatures that did not count toward the
      // requirement.
      EXPECT_EQ(g.revocations(), std::vector{c.r});
    }
  }
}

TEST(Admision, RevocacionAjenaSoloDelObjetivoOSusGuardianes) {
  const Keypair vic = par("vic"), guardiana = par("guardiana"), extrano = par("extraño"),
                ajena = par("ajena");
  TrustGraph previo;
  // Vic names the guardian in a self-attestation, which is the only form ingest_revocation takes
  // into account when it looks for guardians.
  ASSERT_TRUE(previo.add_attestation(declarar_guardian(vic, guardiana.identity_id())));
  // Someone else naming a guardian for vic declares nothing for vic.
  ASSERT_TRUE(previo.add_attestation(
      atestar(ajena, vic.identity_id(), "guardian", base::hex(extrano.identity_id().bytes))));
  // A retracted declaration still names its guardian.
  const Keypair retirado = par("retirado");
  const Attestation decl = declarar_guardian(vic, retirado.identity_id());
  ASSERT_TRUE(previo.add_attestation(decl));
  ASSERT_TRUE(previo.add_retractacion(retractar(vic, decl)));

  // Vic's own signature stays good and would be enough by itself. Only the stranger's is broken,
  // which shows that one invalid signature refuses the whole record. A valid signature from a
  // stranger does not, as another case shows.
  Revocation con_mala = revocar(vic, std::vector{vic, extrano}, 10);
  con_mala.signatures[1].signature = doxel::testing::estropeada(con_mala.signatures[1].signature);

  struct Caso {
    const char* nombre;
    Revocation r;
    bool admitida;
  } casos[] = {
      {"del extraño", revocar(vic, std::vector{extrano}, 10), false},
      {"de quien nombró guardián a otro", revocar(vic, std::vector{ajena}, 10), false},
      {"sin firmas", revocar(vic, {}, 10), false},
      {"de la propia clave", revocar(vic, std::vector{vic}, 10), true},
      {"de la guardiana declarada", revocar(vic, std::vector{guardiana}, 10, 50, 3), true},
      {"del guardián de declaración retirada", revocar(vic, std::vector{retirado}, 10), true},
      {"del extraño y la guardiana", revocar(vic, std::vector{extrano, guardiana}, 10), true},
      {"de la propia clave con una firma inválida", con_mala, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case starts from a copy, because a revocation admitted by one case would make vic
    // revoked in the next.
    TrustGraph g = previo;
    const auto r = g.ingest_revocation(c.r);
    EXPECT_EQ(r.has_value(), c.admitida);
    // All the windows start at 10, so this asks at the first instant in force. Vic has no other
    // revocation, so the answer follows the admission.
    EXPECT_EQ(g.is_revoked_at(vic.identity_id(), 10), c.admitida);
    if (!c.admitida) {
      EXPECT_EQ(r.error(), DoxelError::FirmaInvalida);
      // The attestations and the retraction put in beforehand must also be intact, not only the
      // list of revocations.
      EXPECT_EQ(foto(g), foto(previo));
    }
  }
}

TEST(Admision, RetractacionAntesDeSuAval) {
  const Keypair ana = par("ana"), beto = par("beto");
  const Attestation aval = atestar(ana, beto.identity_id(), "vecino", "sí");
  TrustGraph g;
  // Admitted before the attestation, by its attester and by someone else.
  ASSERT_TRUE(g.add_retractacion(retractar(ana, aval)));
  // With no stored attestation to compare, the graph cannot tell that beto is not the attester.
  // Had the attestation come first, this would be refused.
  ASSERT_TRUE(g.add_retractacion(retractar(beto, aval)));
  EXPECT_TRUE(g.esta_retirada(aval));
  ASSERT_TRUE(g.add_attestation(aval));
  // The earlier retraction takes effect as soon as the attestation arrives. The record is stored
  // all the same, but the live view leaves it out.
  EXPECT_TRUE(g.evidence_for_at(beto.identity_id(), "vecino", "sí", 100).empty());

  // Only the attester's own retraction withdraws it.
  TrustGraph h;
  ASSERT_TRUE(h.add_retractacion(retractar(beto, aval)));
  ASSERT_TRUE(h.add_attestation(aval));
  // Beto's retraction remains stored and matches by hash, but its attester differs from that of
  // the attestation, so it withdraws nothing.
  EXPECT_FALSE(h.esta_retirada(aval));
  EXPECT_EQ(h.evidence_for_at(beto.identity_id(), "vecino", "sí", 100).size(), 1u);
}

// --- Time windows and the live view.

TEST(Ventana, InicioIncluidoFinExcluido) {
  const Keypair vic = par("vic"), ana = par("ana");
  struct Caso {
    uint64_t desde;
    // Empty means that the revocation has no end. When it equals desde the window holds no
    // instant, so {10, 10} does not revoke even at 10.
    std::optional<uint64_t> hasta;
    uint64_t t;
    bool revocada;
  } casos[] = {
      {10, std::nullopt, 9, false},
      {10, std::nullopt, 10, true},
      {10, std::nullopt, UINT64_MAX, true},
      {10, 20, 10, true},
      {10, 20, 19, true},
      {10, 20, 20, false},
      {10, 10, 9, false},
      {10, 10, 10, false},
      {10, 10, 11, false},
      {0, std::nullopt, 0, true},
  };
  for (const Caso& c : casos) {
    // An open window prints as ending at 0, in the trace only.
    SCOPED_TRACE(::testing::Message() << c.desde << ".." << c.hasta.value_or(0) << " t=" << c.t);
    TrustGraph g;
    ASSERT_TRUE(g.add_revocation(revocar(vic, {}, c.desde, c.hasta), 0, {}));
    // Vic is the attester here and ana the subject. Revoking a key silences what it says about
    // others, so the live evidence is empty exactly when vic is revoked.
    ASSERT_TRUE(g.add_attestation(atestar(vic, ana.identity_id(), "vecino", "sí")));
    EXPECT_EQ(g.is_revoked_at(vic.identity_id(), c.t), c.revocada);
    EXPECT_EQ(g.evidence_for_at(ana.identity_id(), "vecino", "sí", c.t).empty(), c.revocada);
    // The same size for every t: evidence_for takes no time and does not look at revocations.
    EXPECT_EQ(g.evidence_for(ana.identity_id(), "vecino", "sí").size(), 1u);
  }
}

TEST(Vista, RetiradaFueraDeLoVivoDentroDeLoHistorico) {
  const Keypair ana = par("ana"), beto = par("beto"), caro = par("caro");
  const IdentityId sujeto = beto.identity_id();
  TrustGraph g;
  // Four attestations about beto follow: ana's "sí", beto's own guardian declaration, caro's "sí"
  // and ana's "no". The first two are then withdrawn by those who made them.
  const Attestation retirada = atestar(ana, sujeto, "vecino", "sí");
  const Attestation guardia = declarar_guardian(beto, caro.identity_id());
  const Attestation viva = atestar(caro, sujeto, "vecino", "sí");
  for (const Attestation& a : {retirada, guardia, viva}) ASSERT_TRUE(g.add_attestation(a));
  ASSERT_TRUE(g.add_attestation(atestar(ana, sujeto, "vecino", "no")));
  ASSERT_TRUE(g.add_retractacion(retractar(ana, retirada)));
  ASSERT_TRUE(g.add_retractacion(retractar(beto, guardia)));

  EXPECT_TRUE(g.esta_retirada(retirada));
  EXPECT_TRUE(g.esta_retirada(guardia));
  EXPECT_FALSE(g.esta_retirada(viva));

  // Withdrawn ones are left out here...
  EXPECT_EQ(copias(g.evidence_for_at(sujeto, "vecino", "sí", 100)), std::vector{viva});
  EXPECT_EQ(g.corroboration_at(sujeto, "vecino", "sí", 100).attesters,
            std::vector{caro.identity_id()});
  // Ana is still listed because her "no" is live and corroboration_of_at takes any predicate and
  // value. She comes second, since her first live attestation was stored after caro's.
  const std::vector<IdentityId> de{caro.identity_id(), ana.identity_id()};
  EXPECT_EQ(g.corroboration_of_at(sujeto, 100).attesters, de);
  // Beto's guardian declaration was the only self-attestation, and it has been withdrawn.
  EXPECT_FALSE(g.corroboration_of_at(sujeto, 100).self_attested);
  const std::vector<IdentityId> todos{ana.identity_id(), beto.identity_id(), caro.identity_id()};
  // All three are trusted, but ana's "sí" is withdrawn and beto did not attest to this claim, so
  // only caro counts.
  EXPECT_EQ(g.le_creo(sujeto, "vecino", "sí", todos, 1, 100), (Creencia{1, 1, true}));
  EXPECT_EQ(g.palabra_vigente_de(ana.identity_id()).size(), 1u);
  EXPECT_EQ(g.palabra_vigente_de(ana.identity_id())[0]->claim.value, "no");
  EXPECT_TRUE(g.palabra_vigente_de(beto.identity_id()).empty());

  // ...and kept here.
  EXPECT_EQ(copias(g.evidence_for(sujeto, "vecino", "sí")), (std::vector{retirada, viva}));
  EXPECT_EQ(g.corroboration(sujeto, "vecino", "sí").attesters,
            (std::vector{ana.identity_id(), caro.identity_id()}));
  EXPECT_EQ(g.attestations_by(ana.identity_id()).size(), 2u);
  EXPECT_EQ(g.attestations_about(sujeto).size(), 4u);
  // Withdrawing the declaration does not remove the guardian. ingest_revocation depends on this
  // when it accepts a guardian's signature.
  EXPECT_EQ(g.guardians_of(sujeto), std::vector{caro.identity_id()});

  // Revocations are not consulted by `palabra_vigente_de`.
  ASSERT_TRUE(g.add_revocation(revocar(ana, {}, 0), 0, {}));
  EXPECT_EQ(g.palabra_vigente_de(ana.identity_id()).size(), 1u);
  EXPECT_TRUE(g.corroboration_of_at(sujeto, 100).attesters == std::vector{caro.identity_id()});
}

// --- Corroboration, acceptance and belief.

TEST(Corroboracion, DistintosEnOrdenYAutoaval) {
  const Keypair ana = par("ana"), beto = par("beto"), caro = par("caro");
  const IdentityId s = beto.identity_id();
  TrustGraph g;
  // Caro's first record fixes her place in the list, and her second, at time 3, does not move it.
  // Attesters come out in storing order, not sorted by name or id.
  ASSERT_TRUE(g.add_attestation(atestar(caro, s, "vecino", "sí", 1)));
  ASSERT_TRUE(g.add_attestation(atestar(beto, s, "vecino", "sí", 2)));
  ASSERT_TRUE(g.add_attestation(atestar(caro, s, "vecino", "sí", 3)));  // one key, two records
  ASSERT_TRUE(g.add_attestation(atestar(ana, s, "vecino", "sí", 4)));
  // Predicate and value are compared byte by byte: a capital letter or a trailing space makes
  // another claim.
  ASSERT_TRUE(g.add_attestation(atestar(ana, s, "Vecino", "sí", 5)));   // other predicate
  ASSERT_TRUE(g.add_attestation(atestar(ana, s, "vecino", "sí ", 6)));  // other value
  const Corroboration c = g.corroboration(s, "vecino", "sí");
  EXPECT_EQ(c.attesters, (std::vector{caro.identity_id(), beto.identity_id(), ana.identity_id()}));
  EXPECT_TRUE(c.self_attested);
  // Three attesters are listed and one of them is the subject, so 3 - 1 = 2 count.
  EXPECT_EQ(c.counted(), 2u);
  // Evidence holds records, not attesters, so caro's two attestations both appear: those at times
  // 1 to 4.
  EXPECT_EQ(g.evidence_for(s, "vecino", "sí").size(), 4u);

  // A claim without evidence gives an empty result, equal to a default one, and not an error.
  EXPECT_EQ(g.corroboration(s, "vecino", "no"), Corroboration{});
  EXPECT_EQ(g.corroboration(ana.identity_id(), "vecino", "sí"), Corroboration{});
}

TEST(Corroboracion, AutoavalNoAlcanzaUmbral) {
  const Keypair beto = par("beto");
  const IdentityId s = beto.identity_id();
  TrustGraph g;
  ASSERT_TRUE(g.add_attestation(atestar(beto, s, "vecino", "sí")));
  const Corroboration c = g.corroboration(s, "vecino", "sí");
  // The subject is listed as an attester like the others. Only the count toward a threshold leaves
  // it out, so it is 0 here.
  EXPECT_EQ(c.attesters, std::vector{s});
  EXPECT_TRUE(c.self_attested);
  const TrustPolicy uno{.threshold = 1};
  EXPECT_FALSE(g.is_accepted(s, "vecino", "sí", uno));
  EXPECT_FALSE(g.is_accepted_at(s, "vecino", "sí", uno, 100));
  EXPECT_EQ(uno.grado(c), 0.0f);
  // A default policy accepts even with nobody counted, since its threshold is 0.
  EXPECT_TRUE(g.is_accepted(s, "vecino", "sí", TrustPolicy{}));
  // The self-attestation counts for belief, though.
  EXPECT_EQ(g.le_creo(s, "vecino", "sí", std::vector{s}, 1, 100), (Creencia{1, 1, true}));
}

TEST(Corroboracion, Grado) {
  // Builds the value by hand, without a graph: n different attesters and the flag. With the flag
  // set, one of the n is taken off, so corr(3, true) counts 2.
  const auto corr = [](size_t n, bool self) {
    Corroboration c;
    for (size_t i = 0; i < n; ++i) c.attesters.push_back(id_de("a" + std::to_string(i)));
    c.self_attested = self;
    return c;
  };
  struct Caso {
    uint64_t k;
    Corroboration c;
    // The counted attesters over the threshold, limited to 1. A threshold of 0 gives 1 whatever
    // the count, and an enormous threshold gives a tiny grade that is still above 0.
    float esperado;
  } casos[] = {
      {0, corr(0, false), 1.0f},
      {0, corr(5, true), 1.0f},
      {3, corr(2, false), 2.0f / 3.0f},
      {3, corr(3, true), 2.0f / 3.0f},
      {3, corr(7, false), 1.0f},
      {1, corr(1, true), 0.0f},
      {UINT64_MAX, corr(1, false), 1.0f / static_cast<float>(UINT64_MAX)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.k);
    // Compared without tolerance, so the expected values must come from the same float division
    // that grado makes.
    EXPECT_EQ(TrustPolicy{.threshold = c.k}.grado(c.c), c.esperado);
  }
  // A hand-made corroboration flagged self-attested with nobody listed counts nobody.
  EXPECT_EQ((Corroboration{{}, true}).counted(), 0u);
}

// Three attesters are live at 100: org at 50, per at 80 and suelto at 90. Rev's attestation at 95
// is the newest but is left out because its attester is revoked, which is why ages are measured
// from 90.
TEST(Aceptacion, PoliticaEnElTiempo) {
  const Keypair s = par("sujeto"), org = par("org"), per = par("per"), suelto = par("suelto"),
                rev = par("rev");
  const IdentityId sid = s.identity_id();
  TrustGraph g;
  g.register_identity({"org", org.public_key(), IdentityKind::Organizacion});
  g.register_identity({"per", per.public_key(), IdentityKind::Persona});
  g.register_identity({"rev", rev.public_key(), IdentityKind::Organizacion});
  // The subject is registered as an organization so that its self-attestation, added after the
  // table, can be seen to count toward the kind.
  g.register_identity({"sujeto", s.public_key(), IdentityKind::Organizacion});
  ASSERT_TRUE(g.add_attestation(atestar(org, sid, "socio", "sí", 50)));
  ASSERT_TRUE(g.add_attestation(atestar(per, sid, "socio", "sí", 80)));
  ASSERT_TRUE(g.add_attestation(atestar(suelto, sid, "socio", "sí", 90)));  // not registered
  ASSERT_TRUE(g.add_attestation(atestar(rev, sid, "socio", "sí", 95)));
  ASSERT_TRUE(g.add_revocation(revocar(rev, {}, 0), 0, {}));  // rev's word is never live
  const auto org_k = IdentityKind::Organizacion;

  struct Caso {
    const char* nombre;
    // The kind, its minimum and the age each restrict further once the threshold is met. Only org
    // is a live organization, so a minimum of 2 fails although three attesters count toward the
    // threshold.
    TrustPolicy p;
    // At 60 the claims from 80 and 90 lie in the future. They still count, and the age is taken as
    // 0 instead of wrapping, so a limit of 0 is met.
    uint64_t t;
    bool aceptada;
  } casos[] = {
      {"umbral 3 vivos", {.threshold = 3}, 100, true},
      {"umbral 4: el revocado no cuenta", {.threshold = 4}, 100, false},
      {"una organización viva", {.threshold = 1, .kind = org_k, .min_of_kind = 1}, 100, true},
      {"dos organizaciones: rev está revocada",
       {.threshold = 1, .kind = org_k, .min_of_kind = 2},
       100,
       false},
      {"kind ausente ignora min_of_kind", {.threshold = 1, .min_of_kind = 9}, 100, true},
      {"edad 10 desde el aval de 90", {.threshold = 1, .max_age = 10}, 100, true},
      {"edad 9 desde el aval de 90", {.threshold = 1, .max_age = 9}, 100, false},
      {"aval más nuevo que t", {.threshold = 1, .max_age = 0}, 60, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(g.is_accepted_at(sid, "socio", "sí", c.p, c.t), c.aceptada);
  }

  // The self-attester counts toward the kind (it is listed), never toward the threshold.
  ASSERT_TRUE(g.add_attestation(atestar(s, sid, "socio", "sí", 99)));
  // Org, per and suelto reach the threshold of 3, and the two organizations are org and the
  // subject itself.
  EXPECT_TRUE(
      g.is_accepted_at(sid, "socio", "sí", {.threshold = 3, .kind = org_k, .min_of_kind = 2}, 100));
  // Four attesters are listed as live, but the subject is taken off, which leaves 3.
  EXPECT_FALSE(g.is_accepted_at(sid, "socio", "sí", {.threshold = 4}, 100));
  // is_accepted counts the revoked attester: it looks at nothing but the threshold.
  EXPECT_TRUE(g.is_accepted(sid, "socio", "sí",
                            {.threshold = 4, .kind = org_k, .min_of_kind = 9, .max_age = 0}));
}

TEST(Aceptacion, SinEvidenciaLaEdadSeMideDesdeCero) {
  const TrustGraph g;
  const IdentityId s = id_de("nadie");
  // A threshold of 0 passes with no evidence, so only the age decides. With no claim to start from
  // the age is t itself: 100 is within the limit and 101 is not.
  const TrustPolicy p{.threshold = 0, .max_age = 100};
  EXPECT_TRUE(g.is_accepted_at(s, "p", "v", p, 0));
  EXPECT_TRUE(g.is_accepted_at(s, "p", "v", p, 100));
  EXPECT_FALSE(g.is_accepted_at(s, "p", "v", p, 101));
  // Without an age limit not even the largest time matters.
  EXPECT_TRUE(g.is_accepted_at(s, "p", "v", TrustPolicy{}, UINT64_MAX));
}

TEST(Creencia, CuentaConfiablesDistintosVivos) {
  const Keypair s = par("s"), a = par("a"), b = par("b"), c = par("c"), d = par("d");
  const IdentityId sid = s.identity_id();
  TrustGraph g;
  ASSERT_TRUE(g.add_attestation(atestar(a, sid, "p", "v", 1)));
  ASSERT_TRUE(g.add_attestation(atestar(a, sid, "p", "v", 2)));
  ASSERT_TRUE(g.add_attestation(atestar(b, sid, "p", "v")));
  ASSERT_TRUE(g.add_attestation(atestar(c, sid, "p", "v")));
  ASSERT_TRUE(g.add_attestation(atestar(d, sid, "p", "otro")));
  // Caro is not involved here: the revoked key is the third attester, silent from 50 to 59. The
  // queries at 10 and 55 fall outside and inside that window.
  ASSERT_TRUE(g.add_revocation(revocar(c, {}, 50, 60), 0, {}));

  // One key under two labels of the trusted list, with two attestations, is one voice.
  const std::vector<IdentityId> confio{a.identity_id(), a.identity_id(), c.identity_id(),
                                       d.identity_id()};
  // The result holds the voices counted, the number required and whether they suffice. At 10 the
  // voices are a and c; at 55 only a is left.
  EXPECT_EQ(g.le_creo(sid, "p", "v", confio, 2, 10), (Creencia{2, 2, true}));
  EXPECT_EQ(g.le_creo(sid, "p", "v", confio, 2, 55), (Creencia{1, 2, false}));
  // Requiring 0 is met by any count, even with an empty trusted list as in the next case, and the
  // true count is still reported.
  EXPECT_EQ(g.le_creo(sid, "p", "v", confio, 0, 55), (Creencia{1, 0, true}));
  EXPECT_EQ(g.le_creo(sid, "p", "v", {}, 0, 10), (Creencia{0, 0, true}));
  EXPECT_EQ(g.le_creo(sid, "p", "v", {}, 1, 10), (Creencia{0, 1, false}));
  EXPECT_EQ(g.le_creo(sid, "p", "v", confio, UINT64_MAX, 10), (Creencia{2, UINT64_MAX, false}));
}

// --- The registry.

TEST(Registro, UnaClaveDosEtiquetasEsUnaIdentidad) {
  const Keypair ana = par("ana");
  TrustGraph g;
  EXPECT_EQ(g.identity(ana.identity_id()), nullptr);
  g.register_identity({"ana", ana.public_key(), IdentityKind::Persona});
  // The id comes from the key alone, so a new label does not make a new identity. The second
  // registration replaces both label and kind.
  g.register_identity({"Ana de la plaza", ana.public_key(), IdentityKind::Organizacion});
  g.register_identity({"beto", par("beto").public_key(), IdentityKind::Servicio});
  ASSERT_NE(g.identity(ana.identity_id()), nullptr);
  EXPECT_EQ(g.identity(ana.identity_id())->label, "Ana de la plaza");
  // Ana's two registrations make one entry and beto's makes the other.
  EXPECT_EQ(std::ranges::distance(g.identities()), 2);

  // Counted once toward the kind, however the attestations are labelled.
  const IdentityId s = id_de("s");
  ASSERT_TRUE(g.add_attestation(atestar(ana, s, "p", "v", 1)));
  ASSERT_TRUE(g.add_attestation(atestar(ana, s, "p", "v", 2)));
  // Ana is an organization by her latest registration and has attested twice, but she is one
  // attester, so a minimum of two of that kind is not met.
  const TrustPolicy dos{.threshold = 1, .kind = IdentityKind::Organizacion, .min_of_kind = 2};
  EXPECT_FALSE(g.is_accepted_at(s, "p", "v", dos, 10));
  EXPECT_EQ(g.corroboration_at(s, "p", "v", 10).counted(), 1u);
}

TEST(Registro, RemoveIdentity) {
  const Keypair ana = par("ana"), beto = par("beto"), caro = par("caro");
  TrustGraph g;
  g.register_identity({"ana", ana.public_key(), IdentityKind::Persona});
  // Neither by ana nor about her, so it must survive her removal. Of the other three, one is by
  // her, one is about her and one is both.
  const Attestation queda = atestar(beto, caro.identity_id(), "p", "v");
  const Attestation sobre = atestar(beto, ana.identity_id(), "p", "v");
  ASSERT_TRUE(g.add_attestation(atestar(ana, caro.identity_id(), "p", "v")));
  ASSERT_TRUE(g.add_attestation(sobre));
  ASSERT_TRUE(g.add_attestation(queda));
  ASSERT_TRUE(g.add_attestation(atestar(ana, ana.identity_id(), "p", "v")));
  ASSERT_TRUE(g.add_revocation(revocar(ana, {}, 0), 0, {}));
  ASSERT_TRUE(g.add_rotation(KeyRotation::create(ana, beto, 1)));
  // ana withdraws an attestation of hers that the graph never saw; she cannot withdraw beto's.
  ASSERT_TRUE(g.add_retractacion(retractar(ana, atestar(ana, beto.identity_id(), "p", "v"))));
  ASSERT_FALSE(g.add_retractacion(retractar(ana, queda)));

  // Three attestations go, her self-attestation counted once although she is both its attester and
  // its subject. The flag says that she was registered.
  EXPECT_EQ(g.remove_identity(ana.identity_id()), (Remocion{3, true}));
  EXPECT_EQ(g.identity(ana.identity_id()), nullptr);
  EXPECT_EQ(g.attestations(), std::vector{queda});
  // Removal touches only the registry and the attestations. Ana stays revoked and her rotation to
  // beto is still followed.
  EXPECT_EQ(g.revocations().size(), 1u);
  EXPECT_EQ(g.rotations().size(), 1u);
  EXPECT_EQ(g.retractions().size(), 1u);
  // The indexes follow: what is left is still found, what is gone is not.
  EXPECT_EQ(copias(g.evidence_for(caro.identity_id(), "p", "v")), std::vector{queda});
  EXPECT_EQ(g.attestations_by(beto.identity_id()).size(), 1u);
  EXPECT_TRUE(g.attestations_about(ana.identity_id()).empty());
  EXPECT_TRUE(g.attestations_by(ana.identity_id()).empty());

  // An unregistered id still loses its attestations; a removed record may come back.
  EXPECT_EQ(g.remove_identity(beto.identity_id()), (Remocion{1, false}));
  EXPECT_EQ(g.remove_identity(beto.identity_id()), (Remocion{0, false}));
  // Removal leaves no mark against the record. It also has to leave the duplicate check, or this
  // admission would succeed without storing anything.
  ASSERT_TRUE(g.add_attestation(queda));
  EXPECT_EQ(g.attestations(), std::vector{queda});
}

// --- Guardians.

TEST(Guardianes, ValoresDeclarados) {
  const Keypair vic = par("vic");
  const IdentityId g1 = id_de("g1"), g2 = id_de("g2");
  std::string mayusculas = base::hex(g2.bytes);
  for (char& ch : mayusculas) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string mezcla = base::hex(g1.bytes);
  // If the first character is a digit it stays as it is, and the text equals the lower case one.
  // The case holds either way, because the two declarations differ in time.
  mezcla[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mezcla[0])));
  std::string no_hex = base::hex(id_de("g3").bytes);
  // The bad character is the last one, so a decoder that stops early or checks only the beginning
  // would miss it.
  no_hex[63] = 'g';
  // Still 64 characters long, so the length test does not catch it. A lenient number parser would
  // skip the space and accept the first pair.
  std::string con_espacio = " " + base::hex(id_de("g4").bytes).substr(1);

  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::string>> declaraciones;  // predicate, value
    // Each guardian once, in the order of the first declaration that can be decoded. Declarations
    // that cannot be decoded are skipped without affecting the others, although the graph admits
    // them all as attestations.
    std::vector<IdentityId> guardianes;
  } casos[] = {
      {"minúsculas", {{"guardian", base::hex(g1.bytes)}}, {g1}},
      {"mayúsculas", {{"guardian", mayusculas}}, {g2}},
      {"dos veces, una en mezcla", {{"guardian", base::hex(g1.bytes)}, {"guardian", mezcla}}, {g1}},
      {"orden de primera declaración", {{"guardian", mayusculas}, {"guardian", mezcla}}, {g2, g1}},
      {"63 dígitos", {{"guardian", base::hex(g1.bytes).substr(1)}}, {}},
      {"65 dígitos", {{"guardian", base::hex(g1.bytes) + "0"}}, {}},
      {"64 caracteres no todos hex", {{"guardian", no_hex}}, {}},
      {"espacio delante", {{"guardian", con_espacio}}, {}},
      {"otro predicado",
       {{"Guardian", base::hex(g1.bytes)}, {"guardian ", base::hex(g1.bytes)}},
       {}},
      {"malo y bueno", {{"guardian", no_hex}, {"guardian", mayusculas}}, {g2}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TrustGraph g;
    uint64_t t = 0;
    for (const auto& [p, v] : c.declaraciones)
      ASSERT_TRUE(g.add_attestation(atestar(vic, vic.identity_id(), p, v, ++t)));
    // Declarations about vic by others, and vic's about others, name no guardian of vic.
    ASSERT_TRUE(g.add_attestation(
        atestar(par("otra"), vic.identity_id(), "guardian", base::hex(g2.bytes))));
    // These extra declarations are added in every case and name g1 and g2, so taking either one
    // into account would show up in the cases that expect an empty list.
    ASSERT_TRUE(g.add_attestation(atestar(vic, id_de("otra"), "guardian", base::hex(g1.bytes))));
    EXPECT_EQ(g.guardians_of(vic.identity_id()), c.guardianes);
  }
  EXPECT_TRUE(TrustGraph{}.guardians_of(vic.identity_id()).empty());
}

// --- The key walk.

struct Cadena {
  std::vector<Keypair> claves;
  // The graph holds n rotations and claves holds n + 1 keys, so id(i) is valid from 0 to n.
  TrustGraph g;
  // Rotations k0 -> k1 -> ... -> k(n), at time 10 each.
  explicit Cadena(size_t n) {
    for (size_t i = 0; i <= n; ++i) claves.push_back(par("k" + std::to_string(i)));
    for (size_t i = 0; i < n; ++i)
      EXPECT_TRUE(g.add_rotation(KeyRotation::create(claves[i], claves[i + 1], 10)));
  }
  IdentityId id(size_t i) const { return claves[i].identity_id(); }
};

TEST(ClaveVigente, SigueRotacionesYRevocaciones) {
  // Two rotations over three keys. The chain is shared and not modified: each case works on its
  // own copy of the graph.
  const Cadena abc(2);
  const auto A = abc.id(0), B = abc.id(1), C = abc.id(2);
  const auto nada = [](TrustGraph&) {};
  // A revocation of key i with no signatures, admitted with a count of 0.
  const auto revoca = [&](size_t i, uint64_t desde, std::optional<uint64_t> hasta, uint8_t motivo) {
    // The numbers are captured by value because the returned function runs after revoca has ended.
    // The chain is captured by reference and outlives the table.
    return [&abc, i, desde, hasta, motivo](TrustGraph& g) {
      ASSERT_TRUE(g.add_revocation(revocar(abc.claves[i], {}, desde, hasta, motivo), 0, {}));
    };
  };
  struct Caso {
    const char* nombre;
    std::function<void(TrustGraph&)> preparar;
    uint64_t t;
    // Empty when there is no valid key. For B revoked with reason 0 from 5 to 15, a walk from A at
    // 7 stops at B with nothing, while at 15 the window is over and it reaches C.
    std::optional<IdentityId> clave;
    // Where the walk begins. Reason 1 on C gives nothing whether one starts at A or at C, because
    // the final key must be free of revocations of every reason.
    IdentityId inicio;
  } casos[] = {
      {"A -> B -> C", nada, 0, C, A},
      {"desde B", nada, 0, C, B},
      {"desde C", nada, 0, C, C},
      {"motivo 0 de B en vigor", revoca(1, 5, 15, 0), 7, std::nullopt, A},
      {"motivo 0 de B fuera de vigor", revoca(1, 5, 15, 0), 15, C, A},
      {"motivo 1 de B en vigor", revoca(1, 0, std::nullopt, 1), 7, C, A},
      {"motivo 1 de C en vigor", revoca(2, 0, std::nullopt, 1), 7, std::nullopt, A},
      {"motivo 1 de C, desde C", revoca(2, 0, std::nullopt, 1), 7, std::nullopt, C},
      {"motivo 0 de A en vigor", revoca(0, 0, std::nullopt, 0), 7, std::nullopt, A},
      {"motivo 2 de A: solo cuenta al final", revoca(0, 0, std::nullopt, 2), 7, C, A},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TrustGraph g = abc.g;
    c.preparar(g);
    EXPECT_EQ(g.current_key_at(c.inicio, c.t), c.clave);
  }
  // Rotation times are not compared with t.
  EXPECT_EQ(abc.g.current_key_at(A, 0), C);
  // An id no record names is its own key.
  EXPECT_EQ(abc.g.current_key_at(id_de("nadie"), 0), id_de("nadie"));
}

TEST(ClaveVigente, EleccionEntreRotaciones) {
  const Keypair a = par("a"), b = par("b"), c = par("c"), d = par("d");
  // Refers to the keys declared above, which live as long as the table.
  struct Rotacion {
    const Keypair& de;
    const Keypair& a;
    uint64_t t;
  };
  struct Caso {
    const char* nombre;
    std::vector<Rotacion> rotaciones;  // in storing order
    // With c and d both newer in storing order than b, the tie at 10 goes to c, and d, stored last
    // but at time 9, loses. Time decides first and storing order only breaks ties.
    std::optional<IdentityId> clave;   // from a
  } casos[] = {
      {"la más nueva gana, sea cual sea el orden", {{a, c, 20}, {a, b, 10}}, c.identity_id()},
      {"de tiempos iguales, la última guardada",
       {{a, b, 10}, {a, c, 10}, {a, d, 9}},
       c.identity_id()},
      {"A -> A termina en A", {{a, a, 10}}, a.identity_id()},
      {"A -> A más nueva que A -> B", {{a, b, 10}, {a, a, 11}}, a.identity_id()},
      {"un ciclo agota los pasos", {{a, b, 10}, {b, a, 10}}, std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TrustGraph g;
    for (const Rotacion& r : caso.rotaciones)
      ASSERT_TRUE(g.add_rotation(KeyRotation::create(r.de, r.a, r.t)));
    EXPECT_EQ(g.current_key_at(a.identity_id(), 0), caso.clave);
  }
}

TEST(ClaveVigente, ComoMuchoMilVeintitresRotaciones) {
  // The limit counts the steps of one query, not the length of the stored chain: 1,024 rotations
  // are stored without trouble, and a start one key further on still reaches the end.
  const Cadena larga(1024);
  EXPECT_EQ(larga.g.current_key_at(larga.id(1), 0), larga.id(1024));  // 1,023 rotations
  EXPECT_EQ(larga.g.current_key_at(larga.id(0), 0), std::nullopt);    // 1,024
  // Only 24 rotations lie between this key and the last.
  EXPECT_EQ(larga.g.current_key_at(larga.id(1000), 0), larga.id(1024));
}

// --- Bad input.

TEST(EntradaMala, ConsultasSobreGrafoVacioNuncaFallan) {
  // Declared const, so the queries below must work without changing the graph.
  const TrustGraph g;
  const IdentityId x = id_de("x");
  EXPECT_TRUE(g.evidence_for(x, "", "").empty());
  EXPECT_TRUE(g.evidence_for_at(x, "", "", 0).empty());
  EXPECT_TRUE(g.attestations_by(x).empty());
  EXPECT_TRUE(g.attestations_about(x).empty());
  EXPECT_TRUE(g.palabra_vigente_de(x).empty());
  EXPECT_FALSE(g.is_revoked_at(x, UINT64_MAX));
  // The record is valid but was not stored. esta_retirada only looks for a matching retraction and
  // needs no stored attestation.
  EXPECT_FALSE(g.esta_retirada(atestar(par("x"), x, "", "")));
  EXPECT_EQ(g.corroboration_of_at(x, 0), Corroboration{});
  EXPECT_FALSE(g.is_accepted(x, "p", "v", {.threshold = 1}));
  EXPECT_EQ(g.le_creo(x, "p", "v", std::vector{x}, 1, 0), (Creencia{0, 1, false}));
  EXPECT_TRUE(g.guardians_of(x).empty());
  // With no rotation and no revocation the walk ends where it began, so the answer is the id
  // itself and not an empty one.
  EXPECT_EQ(g.current_key_at(x, 0), x);
  EXPECT_EQ(std::ranges::distance(g.identities()), 0);
}

}  // namespace
}  // namespace doxel::graph
