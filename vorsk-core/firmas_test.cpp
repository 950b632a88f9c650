// A chain's signature checks over threads give what checking them one by one gives, the report
// and the graph built from them too; the work is shared out once per index, on no more
// threads than the task allows, and short work stays on the calling thread.
#include "vorsk-core/firmas.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/gestos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::core {
namespace {

using testing::cadena;
using testing::clave;
using testing::publica;
using testing::punto;

// Each record checked on its own, as verification did before it had threads.
Firmas una_por_una(const CadenaCustodia& c) {
  Firmas f;
  f.nacimiento = c.nacimiento.verificar_firma();
  for (const auto& m : c.movimientos) {
    f.validas.push_back(m.core.objeto == c.nacimiento.id() && m.verificar_firma());
    f.hashes.push_back(m.hash());
  }
  return f;
}

// The edges as the graph names them: from the later node of the id a movement names.
std::vector<std::pair<uint64_t, uint64_t>> aristas_de(const CadenaCustodia& c) {
  std::vector<Bytes32> ids{c.nacimiento.id().bytes};
  for (const auto& m : c.movimientos) ids.push_back(m.hash());
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (uint64_t i = 0; i < c.movimientos.size(); ++i)
    for (uint64_t j = ids.size(); j-- > 0;)
      if (ids[j] == c.movimientos[i].core.previo) {
        out.emplace_back(j, i + 1);
        break;
      }
  return out;
}

// What, built from the checks made on `hilos` threads, differs from it built from checks
// made one by one; empty when nothing does.
std::string diferencias(const CadenaCustodia& c, unsigned hilos) {
  const Firmas ref = una_por_una(c);
  Hilos h(hilos);
  const Firmas f = comprobar_firmas(c, h);
  std::string d;
  if (f.nacimiento != ref.nacimiento) d += " nacimiento";
  if (f.validas != ref.validas) d += " validas";
  if (f.hashes != ref.hashes) d += " hashes";
  const ConjuntoClaves hosts{publica("hugo")};
  const Rosters rosters{{punto("plaza"), {publica("ana"), publica("hugo")}}, {punto("taller"), {}}};
  for (const ModoRoster& modo : {ModoRoster{SinRoster{}}, ModoRoster{ConAnfitriones{&hosts}},
                                 ModoRoster{ConRosters{&rosters}}})
    if (c.verificar_con(modo, f) != c.verificar_con(modo, ref)) d += " informe";
  if (c.verificar_con(SinRoster{}, f) != c.verificar()) d += " verificar";
  const GrafoCustodia g(c, f), sin_hilos(c);
  if (g.nodos() != sin_hilos.nodos() || g.bifurcada() != sin_hilos.bifurcada()) d += " nodos";
  if (g.aristas() != aristas_de(c) || sin_hilos.aristas() != aristas_de(c)) d += " aristas";
  return d;
}

// A long chain with what a neighbour's copy can bring at the batches' edges: spoilt
// signatures, another object's movements, a movement twice, forks off an earlier movement
// and off the birth, a key that is no curve point; and the birth's signature spoilt.
TEST(Firmas, ComoUnaPorUnaEnCadenaLarga) {
  CadenaCustodia c = cadena("nace ana nombre=taladro");
  testing::alargar(c, clave("beto"), 1000);
  const IdObjeto otro = cadena("nace iris").nacimiento.id();
  for (size_t i : {0, 15, 16, 63, 64, 127, 128, 999}) c.movimientos[i].firma.bytes[i % 64] ^= 1;
  for (size_t i : {200, 513}) {
    MovimientoCore ajeno = c.movimientos[i].core;
    ajeno.objeto = otro;
    c.movimientos[i] = Movimiento::firmar(std::move(ajeno), clave("beto"));
  }
  c.movimientos.insert(c.movimientos.begin() + 700, c.movimientos[300]);
  for (const Bytes32& previo : {c.movimientos[400].hash(), c.nacimiento.id().bytes}) {
    MovimientoCore rama = c.movimientos[401].core;
    rama.previo = previo;
    rama.t += 5;
    c.movimientos.push_back(Movimiento::firmar(std::move(rama), clave("beto")));
  }
  c.movimientos[850].core.firmante.bytes.fill(0xff);
  for (unsigned hilos : {1, 2, 3, 8, 64}) EXPECT_EQ(diferencias(c, hilos), "") << hilos;
  c.nacimiento.firma.bytes[3] ^= 0x80;
  EXPECT_EQ(diferencias(c, 8), "");
  // Birth alone, one movement.
  EXPECT_EQ(diferencias(cadena("nace ana mala"), 8), "");
  EXPECT_EQ(diferencias(cadena("nace ana; toma beto mala"), 8), "");
}

// Chains of any history (every action and actor kind, spoilt signatures, clocks anywhere)
// with another object's movements, repeated movements and forks put anywhere.
TEST(Firmas, ComoUnaPorUnaEnCualquierCadena) {
  const bool ok = rc::check([] {
    CadenaCustodia c = *testing::gen_cadena(300);
    const IdObjeto otro = cadena("nace iris").nacimiento.id();
    const size_t extras = c.movimientos.empty() ? 0 : *rc::gen::inRange<size_t>(0, 8);
    for (size_t k = 0; k < extras; ++k) {
      const size_t i = *rc::gen::inRange<size_t>(0, c.movimientos.size());
      MovimientoCore core = c.movimientos[i].core;
      switch (*rc::gen::inRange(0, 3)) {
        case 0:
          core.objeto = otro;
          break;
        case 1:
          core.previo = c.movimientos[*rc::gen::inRange<size_t>(0, c.movimientos.size())].hash();
          break;
        default:
          c.movimientos.insert(c.movimientos.begin() + *rc::gen::inRange<size_t>(0, i + 1),
                               c.movimientos[i]);
          continue;
      }
      c.movimientos.insert(c.movimientos.begin() + i,
                           Movimiento::firmar(std::move(core), clave(testing::kGente[k % 3])));
    }
    if (*rc::gen::weightedElement<bool>({{9, false}, {1, true}})) c.nacimiento.firma.bytes[0] ^= 1;
    RC_ASSERT(diferencias(c, *rc::gen::element(2u, 8u)) == "");
  });
  EXPECT_TRUE(ok);
}

// Each index once, on the calling thread alone when the work is short, and never more threads
// at once than the task's places, even when work inside work asks for helpers too.
TEST(Repartir, CadaIndiceUnaVezYNoMasHilosQueLosDados) {
  const auto yo = std::this_thread::get_id();
  for (const unsigned maximo : {1u, 2u, 8u})
    for (const size_t lote : {size_t{1}, size_t{16}})
      for (const size_t n : {0, 1, 15, 16, 17, 63, 64, 127, 128, 129, 1000}) {
        SCOPED_TRACE(std::to_string(maximo) + " hilos, lote " + std::to_string(lote) + ", " +
                     std::to_string(n));
        Hilos hilos(maximo);
        std::vector<std::atomic<int>> veces(n);
        std::mutex mu;
        std::set<std::thread::id> quienes;
        repartir(n, hilos, lote, 64, [&](size_t i) {
          veces[i].fetch_add(1);
          std::lock_guard l(mu);
          quienes.insert(std::this_thread::get_id());
        });
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(veces[i].load(), 1) << i;
        EXPECT_LE(quienes.size(), maximo);
        if (n < 128) {
          EXPECT_TRUE(quienes.empty() || quienes == std::set{yo});
        }
        // Every place is back: a task's places do not leak.
        int libres = 0;
        while (hilos.tomar()) ++libres;
        EXPECT_EQ(libres, int(maximo) - 1);
      }

  Hilos hilos(3);
  std::atomic<int> activos{0}, maximo_visto{0};
  std::mutex mu;
  std::set<std::thread::id> quienes;
  repartir(12, hilos, 1, 1, [&](size_t) {
    repartir(40, hilos, 1, 1, [&](size_t) {
      const int a = activos.fetch_add(1) + 1;
      int m = maximo_visto.load();
      while (a > m && !maximo_visto.compare_exchange_weak(m, a)) {}
      {
        std::lock_guard l(mu);
        quienes.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      activos.fetch_sub(1);
    });
  });
  EXPECT_LE(maximo_visto.load(), 3);
  EXPECT_GT(quienes.size(), 1u);
}

// Two threads, two objects: the calling thread is done with the first (short, but long enough
// for the helper to take the second) and waits for the helper, whose object is a long chain;
// the waiting thread's place goes to that chain.
TEST(Repartir, UnHiloQueEsperaPrestaSuPlazaALaCadenaLarga) {
  for (int vez = 0; vez < 5; ++vez) {
    Hilos hilos(2);
    std::mutex mu;
    std::set<std::thread::id> en_la_larga;
    repartir(2, hilos, 1, 1, [&](size_t objeto) {
      if (objeto == 0) return std::this_thread::sleep_for(std::chrono::milliseconds(5));
      repartir(400, hilos, 1, 1, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::lock_guard l(mu);
        en_la_larga.insert(std::this_thread::get_id());
      });
    });
    EXPECT_EQ(en_la_larga.size(), 2u) << vez;
    int libres = 0;
    while (hilos.tomar()) ++libres;
    EXPECT_EQ(libres, 1);
  }
}

}  // namespace
}  // namespace vorsk::core
