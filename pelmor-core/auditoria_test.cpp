/*
 * Checks verificar_registro by building small signed logs, auditing them and comparing the
 * verdict, as text from mostrar, with the expected one. Bitacora chains entries and signs them
 * with whatever key firmante holds at that moment, so a case breaks a rule by swapping the key,
 * the payload or a stored field before the audit runs. Table cases name the exact entry that must
 * fail. Further tests cover the report's totals, logs produced by Registro, random histories
 * against a plain-scan model, and the audit's running time on a very large board.
 */
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <chrono>
#include <functional>

#include "doxel-core/testing/pares.hpp"
#include "format/hash.hpp"
#include "pelmor-core/registro.hpp"
#include "pelmor-core/testing/hostil.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;
using K = ErrorRegistro::Tipo;

// A registry log written entry by entry with whichever key the test chooses.
struct Bitacora {
  fork_proof::LogFirmado log;
  doxel::Keypair firmante = par("autoridad");
  std::vector<Cabeza> cabezas;

  Bitacora() { log.autor = firmante.public_key(); }
  // Takes the position and the previous digest from the log as it stands, so the new entry chains
  // onto the last one. The payload is not checked, which lets a case append one that cannot be
  // decoded under a correct signature. The digest must be computed before the payload is moved
  // into the entry.
  void bytes(std::vector<uint8_t> carga) {
    const uint64_t n = log.entradas.size();
    const Digest prev = log.cabeza();
    const Digest d = fork_proof::resumen(n, prev, carga);
    log.entradas.push_back({std::move(carga), n, prev, firmar_hash(firmante, d)});
  }
  // The payload must be serializable: the result is dereferenced unchecked.
  void poner(const Carga& c) { bytes(*c.serializar()); }
  // Carries no guardian signatures, so it passes only while no hand-over is in force; after
  // genesis the audit would answer DelegacionSinUmbral.
  void delegar(const doxel::Keypair& k, uint64_t desde, uint64_t hasta,
               std::string registro = "x") {
    poner(Delegacion{
        .llave = k.public_key(), .registro = std::move(registro), .desde = desde, .hasta = hasta});
  }
  // Two keys are involved: k signs the act, while firmante signs the entry that holds it. Without
  // a declared date the act is subject to the anchor rule.
  void asentar(const doxel::Keypair& k, uint64_t fecha, std::string registro = "x",
               std::optional<uint64_t> declarada = std::nullopt) {
    Acto a{.registro = std::move(registro),
           .descripcion = "acto",
           .fecha = fecha,
           .fecha_declarada = declarada};
    // Signed before the act is moved into the payload below.
    const Signature f = firmar_hash(k, a.canonico());
    poner(ActoAsentado{std::move(a), k.public_key(), f});
  }
  // The audit asks nothing of a revocation beyond the entry's own signature, so revoking a key
  // that no act uses serves as filler to push later entries to a wanted position.
  void revocar(const doxel::Keypair& k, uint64_t desde, std::string registro = "x") {
    poner(Revocacion{
        .llave = k.public_key(), .registro = std::move(registro), .desde = desde, .motivo = "m"});
  }
  // "barrio" is the name that heads are matched against, separate from the registro field of the
  // acts; heads with another name have no effect.
  std::expected<InformeRegistro, ErrorRegistro> auditar() const {
    return verificar_registro(log, "barrio", cabezas);
  }
};

const doxel::Keypair& delegado() {
  static const doxel::Keypair k = par("delegado");
  return k;
}
const doxel::Keypair& g1() {
  static const doxel::Keypair k = par("g1");
  return k;
}
const doxel::Keypair& g2() {
  static const doxel::Keypair k = par("g2");
  return k;
}
const doxel::Keypair& g3() {
  static const doxel::Keypair k = par("g3");
  return k;
}

Gestion gestion(uint64_t generacion, std::vector<PublicKey> guardianes, uint32_t umbral,
                std::optional<PublicKey> entrante = std::nullopt) {
  return {.generacion = generacion,
          .guardianes = std::move(guardianes),
          .umbral = umbral,
          .llave_entrante = entrante};
}

// Takes pointers because an initializer_list would copy the key pairs; they are only read during
// the call.
std::vector<PublicKey> llaves(std::initializer_list<const doxel::Keypair*> ks) {
  std::vector<PublicKey> v;
  for (auto* k : ks) v.push_back(k->public_key());
  return v;
}

// The genesis of guardians g1 and g2 with threshold 2, duly signed.
void genesis(Bitacora& b, std::optional<PublicKey> entrante = std::nullopt) {
  // Both guardians sign because a first hand-over must reach its own threshold. When an incoming
  // key is given, the audit expects it from the next entry on, but firmante is left unchanged: the
  // caller has to switch it.
  b.poner(
      Traspaso::firmar(gestion(0, llaves({&g1(), &g2()}), 2, entrante), std::vector{g1(), g2()}));
}

struct Caso {
  const char* nombre;
  std::function<void(Bitacora&)> armar;
  std::optional<ErrorRegistro> esperado;  // none: the log passes
};

// Prints the detail fields too, so comparing two strings also checks desde, fecha and ancla. A
// passing report is reduced to "ok"; its contents need their own checks.
std::string mostrar(const std::expected<InformeRegistro, ErrorRegistro>& r) {
  if (r) return "ok";
  const ErrorRegistro& e = r.error();
  return "kind " + std::to_string(static_cast<int>(e.tipo)) + " at " + std::to_string(e.entrada) +
         " desde " + std::to_string(e.desde) + " fecha " + std::to_string(e.fecha) + " ancla " +
         std::to_string(e.ancla);
}

std::string mostrar(const std::optional<ErrorRegistro>& e) {
  return e ? mostrar(std::expected<InformeRegistro, ErrorRegistro>(std::unexpected(*e))) : "ok";
}

// Leaves desde, fecha and ancla at their defaults, so a comparison also fails if the audit fills
// them in for a kind that has none.
ErrorRegistro en(K k, uint64_t entrada) { return {.tipo = k, .entrada = entrada}; }

TEST(VerificarRegistro, EveryKindAtItsEntry) {
  const auto extrano = par("extraño");
  const auto nueva = par("nueva");
  const Caso casos[] = {
      {"0 seq not the position",
       [](Bitacora& b) {
         b.delegar(delegado(), 0, 9);
         b.delegar(delegado(), 0, 9);
         // Altered after signing, yet the expected kind is SeqIncorrecta, because the audit
         // compares the position before it looks at prev or the signature.
         b.log.entradas[1].seq = 5;
       },
       en(K::SeqIncorrecta, 1)},
      {"1 entry 0 with a non-zero prev",
       [](Bitacora& b) {
         const std::vector<uint8_t> carga = *Carga(Delegacion{}).serializar();
         // The chain must start from the zero digest. The signature is made over this same
         // non-zero prev, so prev is the only thing wrong with the entry.
         const Digest prev = format::hash("antes");
         b.log.entradas.push_back(
             {carga, 0, prev, firmar_hash(b.firmante, fork_proof::resumen(0, prev, carga))});
       },
       en(K::PrevIncorrecto, 0)},
      {"2 signed by an unrelated key",
       [&](Bitacora& b) {
         b.delegar(delegado(), 0, 9);
         // Entry 0 is already signed by the authority, so the swap affects entry 1 alone. This key
         // was never the chain key, hence FirmaIncorrecta and not LlaveRetirada.
         b.firmante = extrano;
         b.delegar(delegado(), 0, 9);
       },
       en(K::FirmaIncorrecta, 1)},
      {"3 payload tag 4", [](Bitacora& b) { b.bytes({0x04}); }, en(K::CargaIlegible, 0)},
      {"4 act signature by another key",
       [](Bitacora& b) {
         b.delegar(delegado(), 0, 9);
         Acto a{.registro = "x", .fecha = 5};
         // The entry itself is signed correctly by the authority; only the inner signature does
         // not match the key the act names.
         b.poner(ActoAsentado{a, delegado().public_key(), firmar_hash(par("otro"), a.canonico())});
       },
       en(K::FirmaDeActoIncorrecta, 1)},
      {"5 act before any delegation", [](Bitacora& b) { b.asentar(delegado(), 5); },
       en(K::SinDelegacion, 0)},
      {"5 delegation for another registro",
       [](Bitacora& b) {
         // Delegations are looked up by key and registry together, so one for "y" gives nothing in
         // "x".
         b.delegar(delegado(), 0, 9, "y");
         b.asentar(delegado(), 5, "x");
       },
       en(K::SinDelegacion, 1)},
      {"6 delegation under threshold 2 with one guardian",
       [](Bitacora& b) {
         genesis(b);
         // g1 signs twice but counts as one guardian, which leaves the threshold of 2 unmet.
         b.poner(Delegacion::firmar({.llave = delegado().public_key(), .registro = "x", .hasta = 9},
                                    std::vector{g1(), g1()}));
       },
       en(K::DelegacionSinUmbral, 1)},
      {"7 window ends one before the act",
       [](Bitacora& b) {
         b.delegar(delegado(), 0, 4);
         b.asentar(delegado(), 5);
       },
       en(K::FueraDeVentana, 1)},
      {"8 the smaller applicable revocation is named",
       [](Bitacora& b) {
         // The act at entry 4 is dated 50. Starts 50 and 30 both apply and 51 does not; the audit
         // keeps the smallest start, so the error names 30.
         b.delegar(delegado(), 0, 100);
         b.revocar(delegado(), 50);
         b.revocar(delegado(), 30);
         b.revocar(delegado(), 51);  // after the act: does not apply
         b.asentar(delegado(), 50);
       },
       ErrorRegistro{.tipo = K::LlaveRevocada, .entrada = 4, .desde = 30}},
      {"9 act older than an earlier head's anchor",
       [](Bitacora& b) {
         // The act lands at position 5, after one delegation and four revocations. The heads of
         // count 3 and 5 both precede it, and the larger anchor rules even though it belongs to
         // the older head: 99 < 100 fails, while 50 alone would let it pass. The head named "otro"
         // is ignored.
         b.delegar(delegado(), 0, 1000);
         for (int i = 0; i < 4; ++i) b.revocar(par("nadie"), 0);
         b.asentar(delegado(), 99);
         b.cabezas.push_back({.nombre = "barrio", .cuenta = 3, .ancla = 100});
         b.cabezas.push_back({.nombre = "barrio", .cuenta = 5, .ancla = 50});
         b.cabezas.push_back({.nombre = "otro", .cuenta = 0, .ancla = 500});
       },
       ErrorRegistro{.tipo = K::Antedatado, .entrada = 5, .fecha = 99, .ancla = 100}},
      {"10 threshold 0",
       [](Bitacora& b) { b.poner(Traspaso::firmar(gestion(0, llaves({&g1()}), 0), {})); },
       en(K::GestionInvalida, 0)},
      {"10 no guardians",
       [](Bitacora& b) {
         // It has no signatures either, but validity is checked before authorization, so the kind
         // is GestionInvalida.
         b.poner(Traspaso{gestion(0, {}, 1), {}});
       },
       en(K::GestionInvalida, 0)},
      {"10 a guardian twice",
       [](Bitacora& b) {
         b.poner(Traspaso::firmar(gestion(0, llaves({&g1(), &g1()}), 1), std::vector{g1()}));
       },
       en(K::GestionInvalida, 0)},
      {"11 first hand-over of generation 1",
       [](Bitacora& b) {
         // A first hand-over must have generation 0, however well it is signed.
         b.poner(Traspaso::firmar(gestion(1, llaves({&g1()}), 1), std::vector{g1()}));
       },
       en(K::GeneracionIncorrecta, 0)},
      {"11 second hand-over repeating the generation",
       [](Bitacora& b) {
         genesis(b);
         // Generation 0 is in force, so only 1 may follow; the signatures of both guardians do not
         // excuse the repeat.
         b.poner(Traspaso::firmar(gestion(0, llaves({&g1(), &g2()}), 2), std::vector{g1(), g2()}));
       },
       en(K::GeneracionIncorrecta, 1)},
      {"12 genesis below its own threshold",
       [](Bitacora& b) {
         // g3 is not on the board being installed, so only g1 counts: one of two.
         b.poner(Traspaso::firmar(gestion(0, llaves({&g1(), &g2()}), 2), std::vector{g1(), g3()}));
       },
       en(K::TraspasoSinUmbral, 0)},
      {"12 second hand-over signed only by its new guardians",
       [](Bitacora& b) {
         genesis(b);
         // Once a board is in force its guardians g1 and g2 authorize the successor; the incoming
         // board cannot appoint itself.
         b.poner(Traspaso::firmar(gestion(1, llaves({&g3()}), 1), std::vector{g3()}));
       },
       en(K::TraspasoSinUmbral, 1)},
      {"13 old key after a rotation",
       [&](Bitacora& b) {
         // The old key may still sign the hand-over that replaces it. firmante is not switched
         // afterwards, so entry 1 carries the signature of a key already in the retired list.
         genesis(b, nueva.public_key());
         b.delegar(delegado(), 0, 9);
       },
       en(K::LlaveRetirada, 1)},
      {"2 unrelated key after a rotation",
       [&](Bitacora& b) {
         genesis(b, nueva.public_key());
         b.firmante = extrano;
         b.delegar(delegado(), 0, 9);
       },
       en(K::FirmaIncorrecta, 1)},
  };
  for (const Caso& c : casos) {
    // A fresh log per case, so that keys, entries and heads do not carry over.
    Bitacora b;
    c.armar(b);
    EXPECT_EQ(mostrar(b.auditar()), mostrar(c.esperado)) << c.nombre;
  }
}

TEST(VerificarRegistro, BoundariesThatPass) {
  const auto nueva = par("nueva");
  const Caso casos[] = {
      {"act on the window's first and last instant",
       [](Bitacora& b) {
         // The window [5, 9] includes both ends.
         b.delegar(delegado(), 5, 9);
         b.asentar(delegado(), 5);
         b.asentar(delegado(), 9);
       },
       std::nullopt},
      {"a second delegation covers what the first does not",
       [](Bitacora& b) {
         // The windows [0, 4] and [10, 20] are kept apart: date 15 is found in the second, which
         // the first neither hides nor replaces.
         b.delegar(delegado(), 0, 4);
         b.delegar(delegado(), 10, 20);
         b.asentar(delegado(), 15);
       },
       std::nullopt},
      {"revocation one after the act",
       [](Bitacora& b) {
         // A revocation applies from its start onwards, so 6 leaves the act dated 5 alone, and the
         // one starting at 0 belongs to another registry.
         b.delegar(delegado(), 0, 9);
         b.revocar(delegado(), 6);
         b.revocar(delegado(), 0, "otro registro");
         b.asentar(delegado(), 5);
       },
       std::nullopt},
      {"declared date skips the anchor rule",
       [](Bitacora& b) {
         // The same layout without the declared date would fail, since the act at position 5 is
         // dated 99, behind the anchor 100 of the head of count 3.
         b.delegar(delegado(), 0, 1000);
         for (int i = 0; i < 4; ++i) b.revocar(par("nadie"), 0);
         b.asentar(delegado(), 99, "x", 1);
         b.cabezas.push_back({.nombre = "barrio", .cuenta = 3, .ancla = 100});
       },
       std::nullopt},
      {"a head that covers the act, an anchor equal to the date, a head of another name",
       [](Bitacora& b) {
         // Expected to fail at entry 4 on purpose: the audit stops at the first error, so that
         // index shows that entries 2 and 3 passed. The anchor reported is 100 and not 999, which
         // shows that the other head was left out.
         b.delegar(delegado(), 0, 1000);
         b.revocar(par("nadie"), 0);
         b.asentar(delegado(), 99);   // position 2, covered by the head of count 3
         b.asentar(delegado(), 100);  // position 3, equal to its anchor
         b.asentar(delegado(), 1);    // the other registry's head is ignored
         b.cabezas.push_back({.nombre = "barrio", .cuenta = 3, .ancla = 100});
         b.cabezas.push_back({.nombre = "otro", .cuenta = 0, .ancla = 999});
       },
       ErrorRegistro{.tipo = K::Antedatado, .entrada = 4, .fecha = 1, .ancla = 100}},
      {"delegations before any management need no signatures; signed ones pass after",
       [](Bitacora& b) {
         // The unsigned delegation comes before genesis and so needs no threshold. The later one
         // is signed in the order g2, g1, and the act in "y" depends on it.
         b.delegar(delegado(), 0, 9);
         genesis(b);
         b.poner(Delegacion::firmar({.llave = delegado().public_key(), .registro = "y", .hasta = 9},
                                    std::vector{g2(), g1()}));
         b.asentar(delegado(), 3, "y");
       },
       std::nullopt},
      {"an incoming key equal to the chain key retires nothing",
       [](Bitacora& b) {
         // The chain key stays the same, so the authority's next entry is still accepted.
         genesis(b, b.firmante.public_key());
         b.revocar(delegado(), 0);
       },
       std::nullopt},
      {"after a rotation the incoming key signs",
       [&](Bitacora& b) {
         // firmante has to change right after genesis, whose own entry the old key signs. The
         // second hand-over names no incoming key, so nueva remains the chain key; g1 and g2
         // authorize it although g3 takes over.
         genesis(b, nueva.public_key());
         b.firmante = nueva;
         b.revocar(delegado(), 0);
         b.poner(Traspaso::firmar(gestion(1, llaves({&g3()}), 1), std::vector{g1(), g2()}));
       },
       std::nullopt},
  };
  for (const Caso& c : casos) {
    Bitacora b;
    c.armar(b);
    EXPECT_EQ(mostrar(b.auditar()), mostrar(c.esperado)) << c.nombre;
  }
}

TEST(VerificarRegistro, Summary) {
  Bitacora vacia;
  const auto r0 = vacia.auditar();
  ASSERT_TRUE(r0);
  // An empty log is valid: no generation, zero counts, and the author's key still in force.
  // Comparing whole reports covers the fields left at their defaults too.
  EXPECT_EQ(*r0, (InformeRegistro{.generacion = std::nullopt,
                                  .nombre = "barrio",
                                  .actos_por_registro = {},
                                  .autor = vacia.log.autor,
                                  .llave_vigente = vacia.log.autor}));

  Bitacora b;
  const auto nueva = par("nueva");
  // Seven entries in all: two delegations, three acts, one revocation and one hand-over. The last
  // act relies on a delegation from before genesis, which stays valid once guardians are in force.
  b.delegar(delegado(), 0, 9, "x");
  b.delegar(delegado(), 0, 9, "y");
  b.asentar(delegado(), 1, "x");
  b.asentar(delegado(), 1, "y");
  b.revocar(par("nadie"), 0);
  genesis(b, nueva.public_key());
  b.firmante = nueva;
  b.asentar(delegado(), 2, "x");
  const auto r = b.auditar();
  ASSERT_TRUE(r) << mostrar(r);
  EXPECT_EQ(r->generacion, 0u);
  // Registries are listed in order of their first act, with "x" counted before and after the
  // rotation.
  EXPECT_EQ(r->actos_por_registro,
            (std::vector<std::pair<std::string, uint64_t>>{{"x", 2}, {"y", 1}}));
  // The author remains the key that opened the log, whatever rotation does to the key in force.
  EXPECT_EQ(r->autor, par("autoridad").public_key());
  EXPECT_EQ(r->num_entradas, 7u);
  EXPECT_EQ(r->num_actos, 3u);
  EXPECT_EQ(r->num_delegaciones, 2u);
  EXPECT_EQ(r->num_revocaciones, 1u);
  EXPECT_EQ(r->num_guardianes, 2u);
  EXPECT_EQ(r->llave_vigente, nueva.public_key());
}

// What the writer produces under guardian control passes the audit.
TEST(VerificarRegistro, WriterLogsPass) {
  // The log ends up with the genesis at 0, the delegation at 1, an act at 2, the rotation at 3 and
  // an act at 4; the last act of the test is therefore entry 5.
  Registro r = Registro::nuevo("barrio", format::hash("semilla"));
  r.gestion_genesis(llaves({&g1(), &g2()}), 2, 0, std::vector{g1(), g2()});
  r.delegar_autorizada(
      Delegacion::firmar({.llave = delegado().public_key(), .registro = "barrio", .hasta = 100},
                         std::vector{g1(), g2()}));
  r.asentar(delegado(), Acto{.registro = "barrio", .fecha = 10});
  const Cabeza h = r.anclar(10);
  // Derived from the same seed that is passed to traspasar_rotando below: the key the hand-over
  // announces must be the one that signs the entries after it.
  const PublicKey nueva = par_desde_semilla(format::hash("siguiente")).public_key();
  ASSERT_TRUE(r.traspasar_rotando(
      Traspaso::firmar(gestion(1, llaves({&g1(), &g2()}), 2, nueva), std::vector{g1(), g2()}),
      format::hash("siguiente")));
  // Dated exactly at the anchor of the head issued earlier, which is still allowed.
  r.asentar(delegado(), Acto{.registro = "barrio", .fecha = 10});
  const std::vector<Cabeza> cabezas{h};
  const auto informe = verificar_registro(r.log(), "barrio", cabezas);
  ASSERT_TRUE(informe) << mostrar(informe);
  EXPECT_EQ(informe->generacion, 1u);
  EXPECT_EQ(informe->llave_vigente, nueva);
  EXPECT_EQ(informe->llave_vigente, llave_vigente_del_log(r.log()));
  // The log witness's plain rule refuses it after the rotation; the audit follows the keys.
  EXPECT_EQ(r.log().verificar(), std::unexpected(fork_proof::ErrorLog::FirmaIncorrecta));

  // A delegate that dates an act behind an issued head fails.
  r.asentar(delegado(), Acto{.registro = "barrio", .fecha = 9});
  EXPECT_EQ(mostrar(verificar_registro(r.log(), "barrio", cabezas)),
            mostrar(ErrorRegistro{.tipo = K::Antedatado, .entrada = 5, .fecha = 9, .ancla = 10}));
}

// Delegations, revocations and acts of two keys in two registries over six dates, against the rules
// for acts written out as plain scans of everything seen so far: whichever way the audit
// indexes them, it must fail at the same entry for the same reason, or count the same.
TEST(VerificarRegistro, PropertyActsFollowTheirDelegationsAndRevocations) {
  const doxel::Keypair ks[] = {par("k0"), par("k1")};
  // Five bytes make a step: its kind, the key, the registry and two numbers. Each is reduced by a
  // modulus, so whatever bytes are generated form a valid step, and the small ranges make keys,
  // registries and dates collide often.
  const bool ok = rc::check([&](const std::vector<std::array<uint8_t, 5>>& pasos) {
    struct Visto {
      size_t k;
      std::string registro;
      uint64_t desde, hasta;
    };
    std::vector<Visto> delegaciones, revocaciones;
    std::vector<std::pair<std::string, uint64_t>> cuentas;
    std::optional<ErrorRegistro> esperado;
    Bitacora b;
    // Stops once a failure is expected, because the audit reports only the first one.
    for (size_t i = 0; i < std::min<size_t>(pasos.size(), 60) && !esperado; ++i) {
      const auto& p = pasos[i];
      const size_t k = p[1] % 2;
      const std::string registro = p[2] % 2 ? "y" : "x";
      // y may be smaller than x. A delegation over [4, 2] covers no date but still counts as a
      // delegation, so an act under it must fail as FueraDeVentana and not as SinDelegacion.
      const uint64_t x = p[3] % 6, y = p[4] % 6;
      // Read from the log and not from i, since skipped steps add no entry.
      const uint64_t entrada = b.log.entradas.size();
      switch (p[0] % 3) {
        case 0:
          b.delegar(ks[k], x, y, registro);
          delegaciones.push_back({k, registro, x, y});
          break;
        case 1:
          b.revocar(ks[k], x, registro);
          revocaciones.push_back({k, registro, x, 0});
          break;
        default: {
          bool delegada = false, en_ventana = false;
          for (const Visto& d : delegaciones) {
            if (d.k != k || d.registro != registro) continue;
            delegada = true;
            en_ventana = en_ventana || (d.desde <= x && x <= d.hasta);
          }
          // The smallest start at or before the act's date, the one the audit has to name.
          std::optional<uint64_t> revocada;
          for (const Visto& r : revocaciones)
            if (r.k == k && r.registro == registro && r.desde <= x)
              revocada = std::min(revocada.value_or(r.desde), r.desde);
          std::optional<ErrorRegistro> falla;
          // The kinds are tried in the audit's order, so an act that breaks several rules is
          // expected to fail for the same one.
          if (!delegada) {
            falla = en(K::SinDelegacion, entrada);
          } else if (!en_ventana) {
            falla = en(K::FueraDeVentana, entrada);
          } else if (revocada) {
            falla = ErrorRegistro{.tipo = K::LlaveRevocada, .entrada = entrada, .desde = *revocada};
          }
          // Most failing acts are left out, so that logs grow long before one fails.
          if (falla && y % 4 != 0) break;
          b.asentar(ks[k], x, registro);
          esperado = falla;
          // A failing act is not counted; neither does the audit count it.
          if (falla) break;
          auto c = std::find_if(cuentas.begin(), cuentas.end(),
                                [&](const auto& e) { return e.first == registro; });
          if (c == cuentas.end()) {
            cuentas.emplace_back(registro, 1);
          } else {
            ++c->second;
          }
        }
      }
    }
    const auto r = b.auditar();
    RC_ASSERT(mostrar(r) == mostrar(esperado));
    // Compared as ordered lists: both sides add a registry at its first accepted act.
    if (r) RC_ASSERT(r->actos_por_registro == cuentas);
  });
  // rc::check only returns whether the property held; this turns a counterexample into a test
  // failure.
  EXPECT_TRUE(ok);
}

// A board of 60,000 guardians and a delegation with 60,000 unlisted signatures: about
// 8 MB of log over which an audit that scans the board once per signature makes
// 3.6·10^9 key comparisons (15 s here); with the board sorted once it takes a tenth of a
// second. The bound leaves a loaded machine a wide margin either way.
TEST(VerificarRegistro, HostileBoardAndSignaturesAuditInLinearTime) {
  constexpr size_t n = 60'000;
  for (const bool con_guardian : {true, false}) {
    const Registro r = testing::registro_hostil(n, n, con_guardian);
    // The clock starts once the log is built, so only the audit is timed.
    const auto antes = std::chrono::steady_clock::now();
    const auto informe = verificar_registro(r.log(), "barrio", {});
    const std::chrono::duration<double> tardo = std::chrono::steady_clock::now() - antes;
    // EXPECT and not ASSERT, so that a slow run still has its verdict checked.
    EXPECT_LT(tardo.count(), 2.0) << con_guardian;
    if (con_guardian) {
      ASSERT_TRUE(informe) << mostrar(informe);
      EXPECT_EQ(informe->num_guardianes, n);
      EXPECT_EQ(informe->num_delegaciones, 1u);
      EXPECT_EQ(informe->num_actos, 1u);
    } else {
      // Unlisted signatures never count towards the threshold, however many there are.
      EXPECT_EQ(mostrar(informe), mostrar(en(K::DelegacionSinUmbral, 1)));
    }
  }
}

}  // namespace
}  // namespace pelmor
