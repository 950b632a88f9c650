// A chain's signature checks over threads give what checking them one by one gives, the report
// and the graph built from them too.
#include "vorsk-core/firmas.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/conteo_reservas.hpp"
#include "format/codec.hpp"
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
// with another object's movements, movements naming any hash, repeated movements and forks
// put anywhere, and now and then the birth's signature spoilt.
rc::Gen<CadenaCustodia> gen_cadena_de_vecino() {
  return rc::gen::exec([] {
    CadenaCustodia c = *testing::gen_cadena(300);
    const IdObjeto otro = cadena("nace iris").nacimiento.id();
    const size_t extras = c.movimientos.empty() ? 0 : *rc::gen::inRange<size_t>(0, 8);
    for (size_t k = 0; k < extras; ++k) {
      const size_t i = *rc::gen::inRange<size_t>(0, c.movimientos.size());
      MovimientoCore core = c.movimientos[i].core;
      switch (*rc::gen::inRange(0, 4)) {
        case 0:
          core.objeto = otro;
          break;
        case 1:
          core.previo = c.movimientos[*rc::gen::inRange<size_t>(0, c.movimientos.size())].hash();
          break;
        case 2:
          core.hash_1 = *rc::gen::arbitrary<std::array<uint8_t, 32>>();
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
    return c;
  });
}

// Such chains' checks on threads, against the checks one by one.
TEST(Firmas, ComoUnaPorUnaEnCualquierCadena) {
  const bool ok = rc::check(
      [] { RC_ASSERT(diferencias(*gen_cadena_de_vecino(), *rc::gen::element(2u, 8u)) == ""); });
  EXPECT_TRUE(ok);
}

// What reading `bytes` with decodificar_y_comprobar on `hilos` threads gives that differs from
// decodificar_cadena then checks one by one, or the codec alone: the error, the chain, the
// copies left out, the checks; and a file of one copy of each movement, each after the one it
// follows, is read as stored. Empty when nothing differs.
std::string diferencias_al_leer(std::span<const uint8_t> bytes, unsigned hilos) {
  const auto crudo = format::decodificar<CadenaCustodia>(bytes);
  bool quitadas_de_una = true, quitadas = false;
  const auto de_una = decodificar_cadena(bytes, &quitadas_de_una);
  Hilos h(hilos);
  const auto leida = decodificar_y_comprobar(bytes, h, &quitadas);
  std::string d;
  if (crudo.has_value() != de_una.has_value() || (!crudo && crudo.error() != de_una.error()))
    d += " error de decodificar_cadena";
  if (!de_una) {
    if (leida || leida.error() != de_una.error()) d += " error";
    return d;
  }
  if (!leida) return d + " no se lee";
  if (leida->cadena != *de_una) d += " cadena";
  if (quitadas != quitadas_de_una) d += " quitadas";
  const Firmas ref = una_por_una(*de_una);
  if (leida->firmas.nacimiento != ref.nacimiento) d += " nacimiento";
  if (leida->firmas.validas != ref.validas) d += " validas";
  if (leida->firmas.hashes != ref.hashes) d += " hashes";
  std::set<Bytes32> distintos;
  for (const auto& m : crudo->movimientos) distintos.insert(m.hash());
  if (distintos.size() == crudo->movimientos.size() && testing::sigue_sus_enlaces(*crudo) &&
      (*de_una != *crudo || quitadas))
    d += " no como se guardó";
  return d;
}

// Where each movement of `c`'s file starts, and where the last one ends.
std::vector<size_t> inicios_de(const CadenaCustodia& c) {
  std::vector<size_t> inicios{format::codificar(c.nacimiento).size() +
                              format::codificar(uint64_t{c.movimientos.size()}).size()};
  for (const auto& m : c.movimientos)
    inicios.push_back(inicios.back() + format::codificar(m).size());
  return inicios;
}

// `bytes` with the movement count (right after the birth, `cuenta_en`) read as `cuenta`.
std::vector<uint8_t> con_cuenta(std::vector<uint8_t> bytes, size_t cuenta_en, uint64_t antes,
                                uint64_t cuenta) {
  const auto vieja = format::codificar(antes), nueva = format::codificar(cuenta);
  bytes.erase(bytes.begin() + cuenta_en, bytes.begin() + cuenta_en + vieja.size());
  bytes.insert(bytes.begin() + cuenta_en, nueva.begin(), nueva.end());
  return bytes;
}

// A long file as a neighbour's copy can hold it, read on threads as it is read on one: spoilt
// signatures at the batches' edges, another object's movement, a movement twice and spoilt
// twins of another (read without them), a return stored before its take (read after it), a
// fork, every action and actor kind; and the file cut anywhere, its count above and below the
// movements it holds, a bad tag, variant index, text or option in one movement.
TEST(Firmas, AlLeerComoUnaPorUnaEnArchivoLargo) {
  CadenaCustodia c = cadena("nace ana presta=beto nombre=taladro");
  testing::alargar(c, clave("beto"), 500);
  for (const char* g : {"falta carla nota=mango_roto", "toma ana por=hugo vence=9",
                        "devuelve ana testigo", "toma beto", "retira beto"})
    c.movimientos.push_back(testing::siguiente(c, g));
  MovimientoCore con_hash = testing::siguiente(c, "devuelve beto").core;
  con_hash.hash_1 = c.movimientos[3].hash();
  c.movimientos.push_back(Movimiento::firmar(std::move(con_hash), clave("beto")));
  testing::alargar(c, clave("beto"), 500);
  const CadenaCustodia en_fila = c;

  const IdObjeto otro = cadena("nace iris").nacimiento.id();
  for (size_t i : {0, 15, 16, 63, 64, 127, 128, 999}) c.movimientos[i].firma.bytes[i % 64] ^= 1;
  MovimientoCore ajeno = c.movimientos[200].core;
  ajeno.objeto = otro;
  c.movimientos[200] = Movimiento::firmar(std::move(ajeno), clave("beto"));
  c.movimientos.insert(c.movimientos.begin() + 700, c.movimientos[300]);
  for (const auto& m : testing::copias_estropeadas(c.movimientos[450], 3))
    c.movimientos.insert(c.movimientos.begin() + 430, m);
  std::swap(c.movimientos[800], c.movimientos[801]);
  MovimientoCore rama = c.movimientos[901].core;
  rama.previo = c.movimientos[899].hash();
  c.movimientos.push_back(Movimiento::firmar(std::move(rama), clave("beto")));

  for (const CadenaCustodia* x : {&en_fila, &std::as_const(c)}) {
    const auto bytes = codificar(*x);
    for (unsigned hilos : {1, 2, 3, 8, 64})
      EXPECT_EQ(diferencias_al_leer(bytes, hilos), "") << hilos;
  }

  const auto bytes = codificar(c);
  const auto inicios = inicios_de(c);
  ASSERT_EQ(inicios.back(), bytes.size());
  std::vector<size_t> cortes{0, 1, 72, inicios[0] - 1, inicios[0], bytes.size() - 1};
  for (size_t k : {1, 15, 16, 17, 500, 1000}) {
    cortes.push_back(inicios[k]);
    cortes.push_back(inicios[k] + 1);
    cortes.push_back(inicios[k + 1] - 64);  // in the signature
    cortes.push_back(inicios[k + 1] - 1);
  }
  for (size_t corte : cortes) {
    SCOPED_TRACE(corte);
    EXPECT_EQ(diferencias_al_leer(std::span(bytes).first(corte), 8), "");
  }
  const size_t cuenta_en = format::codificar(c.nacimiento).size();
  const uint64_t n = c.movimientos.size();
  for (uint64_t cuenta : {uint64_t{0}, uint64_t{1}, n - 1, n + 1, uint64_t{1} << 40, UINT64_MAX}) {
    SCOPED_TRACE(cuenta);
    EXPECT_EQ(diferencias_al_leer(con_cuenta(bytes, cuenta_en, n, cuenta), 8), "");
  }
  // The action's and the actor's variant indices, the optional's tag, a text's byte, each in
  // a movement between others.
  const auto nota = std::ranges::search(bytes, std::string_view("mango roto"));
  ASSERT_FALSE(nota.empty());
  // A take without a due time: the optional's tag, then the actor's index.
  size_t k = 520;
  while (!std::holds_alternative<Tomo>(c.movimientos[k].core.accion) ||
         std::get<Tomo>(c.movimientos[k].core.accion).vence)
    ++k;
  for (auto [donde, valor] : std::initializer_list<std::pair<size_t, uint8_t>>{
           {inicios[k] + 64, 4},
           {inicios[k] + 64, 0x80},
           {inicios[k] + 65, 2},
           {inicios[k] + 66, 3},
           {size_t(nota.begin() - bytes.begin()) + 1, 0xff},
           {size_t(nota.begin() - bytes.begin()) - 1, 0x7f}}) {
    SCOPED_TRACE(donde);
    auto malos = bytes;
    malos[donde] = valor;
    EXPECT_EQ(diferencias_al_leer(malos, 8), "");
  }
}

// The files of such chains, whole, cut anywhere, with any byte changed or any bytes after
// them.
TEST(Firmas, AlLeerComoUnaPorUnaEnCualquierArchivo) {
  const bool ok = rc::check([] {
    auto bytes = codificar(*gen_cadena_de_vecino());
    switch (*rc::gen::inRange(0, 4)) {
      case 0:
        break;
      case 1:
        bytes.resize(*rc::gen::inRange<size_t>(0, bytes.size()));
        break;
      case 2:
        bytes[*rc::gen::inRange<size_t>(0, bytes.size())] = *rc::gen::arbitrary<uint8_t>();
        break;
      default:
        for (uint8_t b : *rc::gen::arbitrary<std::vector<uint8_t>>()) bytes.push_back(b);
        break;
    }
    RC_ASSERT(diferencias_al_leer(bytes, *rc::gen::element(2u, 8u)) == "");
  });
  EXPECT_TRUE(ok);
}

// Reading a long file takes at most three times its size in memory, with twins to leave out
// or a count far above the movements it holds, on threads as on one: the movements are laid
// out once, not grown into (which took over three times the file on its own).
TEST(Firmas, AlLeerLaMemoriaVaConElArchivo) {
  CadenaCustodia c = cadena("nace ana");
  testing::alargar(c, clave("beto"), 4000);
  CadenaCustodia con_gemelas = c;
  for (size_t i = 0; i < con_gemelas.movimientos.size(); i += 2)
    con_gemelas.movimientos[i].firma.bytes[0] ^= 1;
  con_gemelas.movimientos.insert(con_gemelas.movimientos.end(), c.movimientos.begin(),
                                 c.movimientos.end());
  const auto tal_cual = codificar(c);
  const size_t cuenta_en = format::codificar(c.nacimiento).size();
  const auto de_mas = con_cuenta(tal_cual, cuenta_en, c.movimientos.size(), uint64_t{1} << 60);
  for (const auto& bytes : {tal_cual, de_mas, codificar(con_gemelas)}) {
    SCOPED_TRACE(bytes.size());
    const int64_t de_una = base::testing::pico_de([&] { (void)decodificar_cadena(bytes); });
    Hilos h(4);
    const int64_t en_hilos =
        base::testing::pico_de([&] { (void)decodificar_y_comprobar(bytes, h); });
    EXPECT_LE(de_una, 3 * int64_t(bytes.size()));
    EXPECT_LE(en_hilos, 3 * int64_t(bytes.size()));
  }
}

// The fuzzer's saved inputs, whole and cut at every length.
TEST(Firmas, AlLeerComoUnaPorUnaEnElCorpus) {
  size_t archivos = 0;
  for (const auto& e : std::filesystem::directory_iterator(VORSK_CORPUS_CADENA)) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    for (size_t corte = 0; corte <= bytes.size(); ++corte)
      EXPECT_EQ(diferencias_al_leer(std::span(bytes).first(corte), 3), "") << corte;
    ++archivos;
  }
  EXPECT_GT(archivos, 0u);
}

}  // namespace
}  // namespace vorsk::core
