// A chain's signature checks over threads give what checking them one by one gives, the report
// and the graph built from them too.
#include "vorsk-core/firmas.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <string>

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

}  // namespace
}  // namespace vorsk::core
