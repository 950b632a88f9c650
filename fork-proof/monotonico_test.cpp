/*
 * Pins the encodings of account roots, payloads and seals, then exercises spending, rebuilding and
 * seal comparison. Accounts are built from labelled seeds, so keys and signatures repeat from run
 * to run. The rebuild tests either drive CuentaSoberana or write payloads straight through
 * Escritor, which allows entries an account would not produce. The comparison tests use handmade
 * seals for the rule table and real accounts for a linked pair of epochs.
 */
#include "fork-proof/monotonico.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/hex.hpp"
#include "fork-proof/publicacion.hpp"
#include "fork-proof/testing/logs.hpp"

namespace fork_proof {
namespace {

using base::hex;
using testing::kCeros;
using testing::semilla;
namespace cs = cotejo_sello;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(CuentaGolden, GenesisRootsAndFirstSeal) {
  // Fixed hashes catch any change to the tag, field order, widths or byte order, which a round
  // trip through the same code would miss. Changing one makes existing logs unverifiable.
  EXPECT_EQ(hex(raiz_cuenta(0, 0, kCeros)),
            "78bc49bc98f4fb05aabdddf007a8eecc3ac0e1fe6f808851e99668bdf251bf01");
  EXPECT_EQ(hex(raiz_cuenta(3, 0, kCeros)),
            "780b5a73dea10c111346bbfb64c4a7f5ed7dc5d40973386f30420dbb124548e7");
  const CuentaSoberana c = CuentaSoberana::nueva(kCeros, 0);
  const SelloEpoca s = c.sellar();
  EXPECT_EQ(s.epoca, 0u);
  EXPECT_EQ(s.gastado, 0u);
  EXPECT_EQ(s.largo, 0u);
  // With no entries yet, the head is the genesis root itself.
  EXPECT_EQ(s.cabeza, raiz_cuenta(0, 0, kCeros));
  EXPECT_EQ(s.eslabon, kCeros);
  EXPECT_EQ(hex(s.cuenta), "369d9647628b53c831a9bfac7858cebe5fcc2622f60ef6bc4a79e02597edd4ba");
  EXPECT_EQ(hex(s.hash()), "6f52a6576c39a6c41f57f6e9d570d70b93fcee0f245ced4ad18ca7cde2b93522");
  EXPECT_EQ(hex(s.firma),
            "c3701cebeeb5cc1621f27afee2e7a3bce6db084a33e84c506f49fb17f180f145"
            "a952da1f413d569d5b149bd8b5938bbd2f9b5edaac56dc3801662254acea0403");
  EXPECT_TRUE(verificar_sello(s));
  // Equality covers firma too, so signing has to be deterministic.
  EXPECT_EQ(c.sellar(), s);
  EXPECT_EQ(hex(SelloEpoca{}.hash()),
            "0739ad7b41954b59505877c8e450c8d6c48463bdd6ed44b4c674721068c3d020");
}

TEST(Avance, PayloadLayout) {
  // Two different bytes in epoca reveal the byte order: 0x0102 is stored as 02 then 01.
  Avance a{.epoca = 0x0102, .monto = 7, .referencia = semilla("r")};
  const auto c = a.a_carga();
  EXPECT_EQ(c[0], 0x02);
  EXPECT_EQ(c[1], 0x01);
  EXPECT_EQ(c[8], 7);
  EXPECT_TRUE(std::equal(a.referencia.begin(), a.referencia.end(), c.begin() + 16));
  EXPECT_EQ(Avance::de_carga(c), a);
  // One byte short and one byte long, the nearest lengths that must be refused.
  const std::vector<uint8_t> corta(47), larga(49);
  EXPECT_FALSE(Avance::de_carga(corta));
  EXPECT_FALSE(Avance::de_carga(larga));
}

TEST(CuentaSoberana, SpendsSealAndRebuild) {
  const Bytes32 r = semilla("pan");
  CuentaSoberana c = CuentaSoberana::nueva(semilla("ana"), 3);
  c.gastar(5);
  c.gastar_por(r, 7);
  const auto& es = c.escritor().log().entradas;
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(Avance::de_carga(es[0].carga), (Avance{3, 5, kCeros}));
  EXPECT_EQ(Avance::de_carga(es[1].carga), (Avance{3, 7, r}));
  // The first entry links to the root, which is how the epoch and opening total become part of the
  // chain.
  EXPECT_EQ(es[0].prev, raiz_cuenta(3, 0, kCeros));
  const SelloEpoca s = c.sellar();
  EXPECT_EQ(s.gastado, 12u);
  EXPECT_EQ(s.largo, 2u);
  EXPECT_EQ(s.cabeza, es[1].hash());
  EXPECT_EQ(c.gastado_base(), 0u);
  const LogFirmado& log = c.escritor().log();
  EXPECT_EQ(reconstruir_gasto(log, 3, 0, kCeros), 12u);
  // A wrong epoch, opening total or link each yields a different root, so all three calls fail at
  // verification, before a payload is read.
  EXPECT_FALSE(reconstruir_gasto(log, 4, 0, kCeros));
  EXPECT_FALSE(reconstruir_gasto(log, 3, 1, kCeros));
  EXPECT_FALSE(reconstruir_gasto(log, 3, 0, semilla("x")));
  EXPECT_TRUE(sello_concuerda(s, 3, 12, c.escritor().log().autor));
  // Each refusal changes a single argument, so no other mismatch can hide a missing comparison.
  EXPECT_FALSE(sello_concuerda(s, 2, 12, c.escritor().log().autor));
  EXPECT_FALSE(sello_concuerda(s, 3, 11, c.escritor().log().autor));
  EXPECT_FALSE(sello_concuerda(s, 3, 13, c.escritor().log().autor));
  EXPECT_FALSE(sello_concuerda(s, 3, 12, testing::log("beto", 0).autor));
  SelloEpoca mal = s;
  // The fields still match after this flip, leaving only the signature check to refuse the seal.
  mal.firma[0] ^= 1;
  EXPECT_FALSE(sello_concuerda(mal, 3, 12, c.escritor().log().autor));
  // An empty log that verifies gives the carried total.
  const CuentaSoberana d = CuentaSoberana::reanudar(semilla("ana"), 4, 12);
  EXPECT_EQ(reconstruir_gasto(d.escritor().log(), 4, 12, kCeros), 12u);
  EXPECT_EQ(d.sellar().cabeza, raiz_cuenta(4, 12, kCeros));
  // The key depends on the seed and not on the epoch, which lets seals from different epochs be
  // compared as one account.
  EXPECT_EQ(d.escritor().log().autor, c.escritor().log().autor);
}

TEST(ReconstruirGasto, BadPayloadsAndOverflow) {
  // Writes any payload into a properly signed chain rooted at epoch 1. Verification therefore
  // passes, and a refusal comes from the payload checks in reconstruir_gasto.
  auto log_con = [](std::vector<std::vector<uint8_t>> cargas) {
    Escritor w = Escritor::desde_semilla_con_raiz(semilla("ana"), raiz_cuenta(1, 0, kCeros));
    for (auto& c : cargas) w.anexar(std::move(c));
    return w.log();
  };
  const auto bien = Avance{1, 5, kCeros}.a_carga();
  const std::vector<uint8_t> v(bien.begin(), bien.end());
  EXPECT_EQ(reconstruir_gasto(log_con({v, v}), 1, 0, kCeros), 10u);
  EXPECT_FALSE(reconstruir_gasto(log_con({v, std::vector<uint8_t>(47)}), 1, 0, kCeros));
  EXPECT_FALSE(reconstruir_gasto(log_con({std::vector<uint8_t>(49), v}), 1, 0, kCeros));
  // The root says epoch 1 but this payload says 2, so only the check on each entry can catch it.
  const auto otra = Avance{2, 5, kCeros}.a_carga();
  EXPECT_FALSE(reconstruir_gasto(log_con({v, {otra.begin(), otra.end()}}), 1, 0, kCeros));
  LogFirmado roto = log_con({v});
  // Offset 8 is the low byte of monto, changed from 5 to 9 after signing. The payload still
  // decodes, so the refusal must come from verifying the log.
  roto.entradas[0].carga[8] = 9;
  EXPECT_FALSE(reconstruir_gasto(roto, 1, 0, kCeros));

  // Opening one below the limit tests both sides of it: the first spend of 1 lands exactly on kMax
  // and is still provable.
  CuentaSoberana c = CuentaSoberana::reanudar(semilla("ana"), 1, kMax - 1);
  c.gastar(1);
  EXPECT_EQ(c.gastado(), kMax);
  EXPECT_EQ(reconstruir_gasto(c.escritor().log(), 1, kMax - 1, kCeros), kMax);
  c.gastar(1);
  EXPECT_EQ(c.gastado(), kMax);  // saturates
  // The log now adds up to 2^64, one more than fits, so there is no provable total even though the
  // account reports kMax.
  EXPECT_FALSE(reconstruir_gasto(c.escritor().log(), 1, kMax - 1, kCeros));
}

// Seals of "ana" unless the row says otherwise.
SelloEpoca de(uint64_t epoca, uint64_t gastado, uint64_t largo, std::string_view cabeza = "h",
              Bytes32 eslabon = {}, std::string_view quien = "ana") {
  // The head is a label put through semilla, so "h" and "g" give different heads without building
  // any log.
  return testing::sello(quien, {.epoca = epoca,
                                .gastado = gastado,
                                .cabeza = semilla(cabeza),
                                .largo = largo,
                                .eslabon = eslabon});
}

TEST(CotejarSello, RulesInOrder) {
  const PublicKey ana = testing::log("ana", 0).autor;
  const SelloEpoca base = de(5, 10, 3);
  // Total 12 and length 4 would make this a consistent successor of base, so the damaged signature
  // alone decides the result.
  SelloEpoca mal = de(5, 12, 4);
  mal.firma[1] ^= 1;
  SelloEpoca mal_anterior = base;
  mal_anterior.firma[1] ^= 1;
  struct Caso {
    const char* nombre;
    SelloEpoca anterior, nuevo;
    CotejoSello esperado;
  };
  // Several rows break more than one rule to fix the order of the checks. The shorter log also has
  // another link, yet must give Regresion{3, 2} and not Conflicto. The linked next epoch has
  // length 0 against 3, which is no regression because the epoch changed.
  const Caso casos[] = {
      {"other account later", base, de(5, 12, 4, "h", {}, "beto"), cs::OtraCuenta{}},
      {"other account earlier, before signatures", de(5, 10, 3, "h", {}, "beto"), mal,
       cs::OtraCuenta{}},
      {"bad later signature", base, mal, cs::FirmaIncorrecta{}},
      {"bad earlier signature", mal_anterior, de(5, 12, 4), cs::FirmaIncorrecta{}},
      {"smaller total even in a later epoch", base, de(9, 9, 9), cs::Regresion{10, 9}},
      {"earlier epoch", base, de(4, 10, 9), cs::Regresion{5, 4}},
      {"next epoch linked", base, de(6, 10, 0, "h", base.hash()), cs::Consistente{}},
      {"next epoch unlinked", base, de(6, 10, 0), cs::SiguienteSinEslabon{}},
      {"two epochs ahead, any link", base, de(7, 10, 0, "h", semilla("x")), cs::Consistente{}},
      {"shorter log", base, de(5, 10, 2, "h", semilla("x")), cs::Regresion{3, 2}},
      {"another link", base, de(5, 11, 4, "h", semilla("x")), cs::Conflicto{}},
      {"longer log, other head", base, de(5, 11, 4, "g"), cs::Consistente{}},
      {"same length, same head", base, de(5, 10, 3), cs::Consistente{}},
      {"same length, other head", base, de(5, 10, 3, "g"), cs::Conflicto{}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(cotejar_sello(c.anterior, c.nuevo, ana), c.esperado) << c.nombre;
  // The two seals agree with each other, but neither belongs to the account asked about.
  EXPECT_EQ(cotejar_sello(base, base, testing::log("beto", 0).autor),
            CotejoSello{cs::OtraCuenta{}});
}

TEST(CotejarSello, EpochsFollowedThroughAccounts) {
  CuentaSoberana e1 = CuentaSoberana::nueva(semilla("ana"), 1);
  e1.gastar(4);
  // Sealed after the spend, since this seal's total and hash are what the next epoch carries and
  // links to.
  const SelloEpoca s1 = e1.sellar();
  CuentaSoberana e2 = CuentaSoberana::reanudar_tras(semilla("ana"), 2, s1.gastado, s1.hash());
  e2.gastar(1);
  const SelloEpoca s2 = e2.sellar();
  EXPECT_EQ(s2.eslabon, s1.hash());
  EXPECT_EQ(s2.gastado, 5u);
  EXPECT_EQ(e2.eslabon(), s1.hash());
  const PublicKey cuenta{s1.cuenta};
  EXPECT_EQ(cotejar_sello(s1, s2, cuenta), CotejoSello{cs::Consistente{}});
  // The carried 4 plus the single spend of 1 gives 5; the log itself holds only the 1.
  EXPECT_EQ(reconstruir_gasto(e2.escritor().log(), 2, 4, s1.hash()), 5u);
  EXPECT_FALSE(reconstruir_gasto(e2.escritor().log(), 2, 4, kCeros));
  // Same epoch and carried total as e2 but no link, so the result differs from the linked case for
  // that reason alone.
  const SelloEpoca sin = CuentaSoberana::reanudar(semilla("ana"), 2, 4).sellar();
  EXPECT_EQ(cotejar_sello(s1, sin, cuenta), CotejoSello{cs::SiguienteSinEslabon{}});
}

TEST(ErrorPublicacion, Text) {
  EXPECT_EQ((ErrorPublicacion{"sin red"}).mostrar(), "no se pudo publicar el sello: sin red");
}

}  // namespace
}  // namespace fork_proof
