/*
 * Drives the witness through logs and seals whose verdicts are known in advance, and checks after
 * refusals that the stored state has not moved. The fixed scenarios cover growth, forks, damaged
 * entries, empty logs and seal transitions. A last test shows the same pseudo-random sequence of
 * logs to the witness and to a plain model that verifies each log in full, so a verdict altered by
 * reusing stored digests would show up as a difference.
 */
#include "fork-proof/testigo.hpp"

#include <gtest/gtest.h>

#include <random>

#include "fork-proof/monotonico.hpp"
#include "fork-proof/testing/logs.hpp"

namespace fork_proof {
namespace {

using testing::kCeros;
using testing::semilla;
namespace vs = veredicto_sello;

// Going from 3 to 5 entries reports 2 added. Showing the 3-entry log again afterwards is only a
// prefix, so the longer log must remain.
TEST(TestigoLogs, VerdictSequence) {
  Testigo t;
  const LogFirmado tres = testing::log("ana", 3);
  const LogFirmado cinco = testing::log("ana", 5);
  EXPECT_EQ(t.observar_log(tres), Veredicto{veredicto::Nuevo{}});
  EXPECT_EQ(t.observar_log(tres), Veredicto{veredicto::SinNovedad{}});
  EXPECT_EQ(t.observar_log(cinco), Veredicto{veredicto::Extendido{2}});
  EXPECT_EQ(t.observar_log(tres), Veredicto{veredicto::SinNovedad{}});
  EXPECT_EQ(*t.log(cinco.autor), cinco);
  const auto c = t.checkpoint(cinco.autor);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Checkpoint{cinco.autor, 5, cinco.entradas[4].hash()}));
}

TEST(TestigoLogs, ForkKeepsTheFirstLog) {
  Testigo t;
  const LogFirmado primero = testing::log("ana", 3);
  // Shares entry 0 and then adds four of its own, so the logs first differ at position 1. It is
  // longer than the stored log, which shows that length does not win over a contradiction.
  const LogFirmado otro = testing::bifurcado("ana", 1, 4);
  ASSERT_EQ(t.observar_log(primero), Veredicto{veredicto::Nuevo{}});
  const Veredicto v = t.observar_log(otro);
  const auto* f = std::get_if<veredicto::Fork>(&v);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->prueba.a, primero.entradas[1]);
  EXPECT_EQ(f->prueba.b, otro.entradas[1]);
  EXPECT_TRUE(f->prueba.verificar());
  EXPECT_EQ(*t.log(primero.autor), primero);
  // The honest extension is still accepted afterwards.
  EXPECT_EQ(t.observar_log(testing::log("ana", 4)), Veredicto{veredicto::Extendido{1}});
}

TEST(TestigoLogs, InvalidLogsChangeNothing) {
  Testigo t;
  LogFirmado roto = testing::log("beto", 2);
  // A single flipped signature bit leaves position and link intact, so the failure has to come
  // from the signature check.
  roto.entradas[1].firma.bytes[3] ^= 1;
  EXPECT_EQ(t.observar_log(roto), Veredicto{veredicto::Invalido{ErrorLog::FirmaIncorrecta}});
  EXPECT_FALSE(t.checkpoint(roto.autor));
  // An account's spend log starts from its genesis root, so its first entry fails the link check
  // against the zero root before its signature is looked at.
  CuentaSoberana c = CuentaSoberana::nueva(semilla("ana"), 0);
  c.gastar(1);
  EXPECT_EQ(t.observar_log(c.escritor().log()),
            Veredicto{veredicto::Invalido{ErrorLog::PrevIncorrecto}});
  // A stored log stays as it was when an invalid one of its author comes.
  const LogFirmado bueno = testing::log("cora", 2);
  t.observar_log(bueno);
  LogFirmado largo_roto = testing::log("cora", 4);
  // Entries 0 and 1 match the stored ones and entry 2 is verified as new. Entry 3 fails because
  // its signature was made over the payload without the extra byte.
  largo_roto.entradas[3].carga.push_back(0);
  EXPECT_EQ(t.observar_log(largo_roto), Veredicto{veredicto::Invalido{ErrorLog::FirmaIncorrecta}});
  EXPECT_EQ(*t.log(bueno.autor), bueno);
  // An entry identical to a stored one except for its signature is checked again.
  LogFirmado firma_cambiada = bueno;
  firma_cambiada.entradas[0].firma.bytes[0] ^= 1;
  EXPECT_EQ(t.observar_log(firma_cambiada),
            Veredicto{veredicto::Invalido{ErrorLog::FirmaIncorrecta}});
}

TEST(TestigoLogs, EmptyLogAndCotejar) {
  Testigo t;
  // An empty log has nothing to verify but is still stored, which makes its author known: a
  // checkpoint of length 0 then exists, with a zero head.
  const LogFirmado vacio{.autor = testing::log("ana", 0).autor};
  EXPECT_EQ(t.observar_log(vacio), Veredicto{veredicto::Nuevo{}});
  EXPECT_EQ(t.checkpoint(vacio.autor), (Checkpoint{vacio.autor, 0, kCeros}));
  const LogFirmado l = testing::log("beto", 3);
  t.observar_log(l);
  const PublicKey desconocido = testing::log("nadie", 0).autor;
  struct Caso {
    const char* nombre;
    Checkpoint c;
    Cotejo esperado;
  };
  // The log of `l` has three entries, so length 4 is ahead whatever its head, while length 2 is
  // compared with the digest of entry 1. An empty stored log is already behind at length 1.
  const Caso casos[] = {
      {"unknown author", {desconocido, 0, kCeros}, Cotejo::Desconocido},
      {"empty, zero head", {l.autor, 0, kCeros}, Cotejo::Coincide},
      {"empty, other head", {l.autor, 0, l.cabeza()}, Cotejo::Difiere},
      {"one past the end", {l.autor, 4, l.cabeza()}, Cotejo::Adelantado},
      {"whole log", {l.autor, 3, l.cabeza()}, Cotejo::Coincide},
      {"a prefix", {l.autor, 2, l.entradas[1].hash()}, Cotejo::Coincide},
      {"a prefix with another head", {l.autor, 2, l.cabeza()}, Cotejo::Difiere},
      {"empty log known, zero", {vacio.autor, 0, kCeros}, Cotejo::Coincide},
      {"empty log known, ahead", {vacio.autor, 1, kCeros}, Cotejo::Adelantado},
  };
  for (const auto& c : casos) EXPECT_EQ(t.cotejar(c.c), c.esperado) << c.nombre;
}

TEST(TestigoSellos, VerdictSequence) {
  Testigo t;
  CuentaSoberana c = CuentaSoberana::nueva(semilla("ana"), 1);
  // The totals to follow are 3 in `s1` and 10 in `s2`: the advance is 7, and showing `s1` again
  // goes back from 10 to 3.
  c.gastar(3);
  const SelloEpoca s1 = c.sellar();
  const PublicKey cuenta{s1.cuenta};
  EXPECT_EQ(t.observar_sello(s1), VeredictoSello{vs::Primero{}});
  EXPECT_EQ(t.observar_sello(s1), VeredictoSello{vs::Igual{}});
  c.gastar(7);
  const SelloEpoca s2 = c.sellar();
  EXPECT_EQ(t.observar_sello(s2), VeredictoSello{vs::Avanza{7}});
  EXPECT_EQ(t.observar_sello(s1), (VeredictoSello{vs::Retrocede{10, 3}}));
  EXPECT_EQ(*t.sello(cuenta), s2);
  // Same epoch, length and link, another head, a total not below.
  SelloEpoca otro = s2;
  otro.cabeza = semilla("otra");
  // Signed again with the account's own key; otherwise the changed head would end in `Invalido`
  // and never reach the comparison.
  otro = testing::sello("ana", otro);
  EXPECT_EQ(t.observar_sello(otro), VeredictoSello{vs::Conflicto{}});
  EXPECT_EQ(*t.sello(cuenta), s2);
  SelloEpoca mal = c.sellar();
  mal.gastado = 11;  // the signature no longer covers it
  EXPECT_EQ(t.observar_sello(mal), VeredictoSello{vs::Invalido{}});
  EXPECT_EQ(*t.sello(cuenta), s2);
  // An unlinked next epoch is taken but marked, and the next seal is compared with it.
  CuentaSoberana e2 = CuentaSoberana::reanudar(semilla("ana"), 2, s2.gastado);
  const SelloEpoca s3 = e2.sellar();
  EXPECT_EQ(t.observar_sello(s3), VeredictoSello{vs::AvanzaSinEslabon{0}});
  EXPECT_EQ(*t.sello(cuenta), s3);
  e2.gastar(2);
  EXPECT_EQ(t.observar_sello(e2.sellar()), VeredictoSello{vs::Avanza{2}});
  // A first seal with a bad signature is not stored.
  SelloEpoca ajeno = CuentaSoberana::nueva(semilla("beto"), 0).sellar();
  ajeno.firma[0] ^= 1;
  EXPECT_EQ(t.observar_sello(ajeno), VeredictoSello{vs::Invalido{}});
  EXPECT_FALSE(t.sello(PublicKey{ajeno.cuenta}));
}

// The witness's verdicts without the identical-entry shortcut, straight from its rules.
Veredicto ingenuo(std::map<PublicKey, LogFirmado>& guardados, const LogFirmado& log) {
  // Verifies every entry and passes no stored digests. The steps keep the witness's order, because
  // a log can satisfy more than one rule.
  if (auto r = log.verificar(); !r) return veredicto::Invalido{r.error()};
  auto it = guardados.find(log.autor);
  if (it == guardados.end()) {
    guardados.emplace(log.autor, log);
    return veredicto::Nuevo{};
  }
  if (auto p = detectar_fork(it->second, log)) return veredicto::Fork{*p};
  if (it->second.entradas.size() >= log.entradas.size()) return veredicto::SinNovedad{};
  const uint64_t n = log.entradas.size() - it->second.entradas.size();
  it->second = log;
  return veredicto::Extendido{n};
}

TEST(TestigoLogs, SameVerdictsAsTheRulesOnRandomShows) {
  // The fixed seed repeats the same sequence on each run, so the step number printed on failure is
  // enough to find the case again.
  std::mt19937_64 rng(20261215);
  const char* autores[] = {"ana", "beto", "cora"};
  std::vector<Escritor> honestos;
  for (const char* a : autores) honestos.push_back(Escritor::desde_semilla(semilla(a)));
  Testigo t;
  std::map<PublicKey, LogFirmado> ref;
  for (int paso = 0; paso < 400; ++paso) {
    const size_t quien = rng() % 3;
    Escritor& w = honestos[quien];
    // Writers grow on about one step in three, so many shows repeat or shorten a log already seen,
    // which is where stored digests get reused.
    if (rng() % 3 == 0) w.anexar(testing::carga("p" + std::to_string(paso)));
    LogFirmado l = w.log();
    switch (rng() % 6) {
      case 0:
        // The modulus is the size plus one, so the cut ranges from an empty log to the whole one.
        l.entradas.resize(rng() % (l.entradas.size() + 1));
        break;   // a prefix
      case 1: {  // the author equivocates from a random position
        LogFirmado pre = l;
        // A cut that keeps the whole log makes a valid extension here. If the witness stores it,
        // the honest writer's own next entry conflicts with it later.
        pre.entradas.resize(rng() % (l.entradas.size() + 1));
        auto r = Escritor::reanudar(semilla(autores[quien]), pre);
        r->anexar(testing::carga("x" + std::to_string(paso)));
        if (rng() % 2) r->anexar(testing::carga("y"));
        l = r->log();
        break;
      }
      case 2:  // one byte changed somewhere
        if (!l.entradas.empty()) {
          auto& e = l.entradas[rng() % l.entradas.size()];
          switch (rng() % 4) {
            case 0:
              e.firma.bytes[rng() % 64] ^= 1;
              break;
            case 1:
              e.prev[rng() % 32] ^= 1;
              break;
            case 2:
              // Flipping the lowest bit swaps neighbours, 0 with 1 or 2 with 3, so the number
              // cannot match its position.
              e.seq ^= 1;
              break;
            default:
              e.carga.push_back(1);
              break;
          }
        }
        break;
      case 3:
        // Entries signed by one author fail under the other's key, but an empty log has no
        // signatures and is valid for the other author.
        l.autor = honestos[(quien + 1) % 3].log().autor;
        break;  // shown under another key
      default:
        break;
    }
    const Veredicto esperado = ingenuo(ref, l);
    ASSERT_EQ(t.observar_log(l), esperado) << "paso " << paso;
  }
  // Compares the final states as well as the verdicts. The head check covers the digests kept
  // beside each log, and the equal sizes rule out extra authors in the witness.
  for (const auto& [autor, log] : ref) {
    EXPECT_EQ(*t.log(autor), log);
    EXPECT_EQ(t.checkpoint(autor)->cabeza, log.cabeza());
  }
  EXPECT_EQ(t.logs().size(), ref.size());
}

}  // namespace
}  // namespace fork_proof
