// Chain verification, head, canonical order and merge.
#include "vorsk-core/cadena.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <set>

#include <fmt/core.h>

#include "base/hex.hpp"
#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/gestos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::core {
namespace {

using testing::cadena;
using testing::publica;
using testing::punto;

std::string describir(const Anomalia& a) {
  static const char* nombres[] = {
      "FirmaNacimientoInvalida", "FirmaInvalida", "ActorNoFirmante",    "ObjetoAjeno",
      "FueraDeRoster",           "Hueco",         "RetiroNoAutorizado", "Bifurcacion"};
  auto i = indice_de(a);
  return i ? fmt::format("{}@{}", nombres[a.index()], *i) : nombres[a.index()];
}

std::vector<std::string> describir(const Informe& inf) {
  std::vector<std::string> out;
  for (const auto& a : inf.anomalias) out.push_back(describir(a));
  return out;
}

// A roster mode written as names: hosts, or place → roster.
struct Modo {
  enum { ninguno, anfitriones, rosters } tipo = ninguno;
  std::vector<std::string> hosts;
  std::vector<std::pair<std::string, std::vector<std::string>>> por_punto;
};

Informe verificar(const CadenaCustodia& c, const Modo& m) {
  if (m.tipo == Modo::anfitriones) {
    ConjuntoClaves s;
    for (const auto& h : m.hosts) s.insert(publica(h));
    return c.verificar_con_anfitriones(s);
  }
  if (m.tipo == Modo::rosters) {
    Rosters r;
    for (const auto& [p, nombres] : m.por_punto)
      for (const auto& n : nombres) r[punto(p)].insert(publica(n));
    for (const auto& [p, nombres] : m.por_punto) r[punto(p)];  // an empty roster is an entry
    return c.verificar_con_rosters(r);
  }
  return c.verificar();
}

const Modo kNinguno{};
const Modo kSinHosts{Modo::anfitriones, {}, {}};
const Modo kHostHugo{Modo::anfitriones, {"hugo"}, {}};
const Modo kTallerHugo{Modo::rosters, {}, {{"taller", {"hugo"}}}};
const Modo kTallerIris{Modo::rosters, {}, {{"taller", {"iris"}}}};

struct Caso {
  const char* nombre;
  const char* guion;
  Modo modo;
  std::vector<std::string> anomalias;
  uint64_t aplicados;
};

TEST(Verificar, TablaDeAnomalias) {
  const Caso casos[] = {
      {"sin movimientos", "nace ana", kNinguno, {}, 0},
      {"toma y devuelve",
       "nace ana; toma beto vence=1000; devuelve beto en=taller",
       kNinguno,
       {},
       2},
      {"firma de nacimiento mala",
       "nace ana mala; toma beto; devuelve beto",
       kNinguno,
       {"FirmaNacimientoInvalida"},
       2},
      {"firma mala", "nace ana; toma beto mala", kNinguno, {"FirmaInvalida@0"}, 0},
      {"tras un rechazo, hueco aplicado",
       "nace ana; toma beto mala; devuelve beto",
       kNinguno,
       {"FirmaInvalida@0", "Hueco@1"},
       1},
      {"persona firmada por otro",
       "nace ana; toma beto firma=carla",
       kNinguno,
       {"ActorNoFirmante@0"},
       0},
      {"persona firmada por otro, sin hosts",
       "nace ana; toma beto firma=carla",
       kSinHosts,
       {"ActorNoFirmante@0"},
       0},
      {"persona firmada por otro, rosters",
       "nace ana; toma beto firma=carla en=taller",
       kTallerIris,
       {"ActorNoFirmante@0"},
       0},
      {"testigo que no firma",
       "nace ana; falta beto testigo firma=carla",
       kHostHugo,
       {"ActorNoFirmante@0"},
       0},
      {"objeto ajeno con firma mala",
       "nace ana; toma beto objeto=otro mala",
       kNinguno,
       {"ObjetoAjeno@0"},
       0},
      {"encargo sin roster", "nace ana; toma beto por=hugo", kNinguno, {}, 1},
      {"encargo, hosts vacios", "nace ana; toma beto por=hugo", kSinHosts, {"FueraDeRoster@0"}, 0},
      {"encargo, host admitido", "nace ana; toma beto por=hugo", kHostHugo, {}, 1},
      {"testimonio, hosts vacios",
       "nace ana; falta beto testigo",
       kSinHosts,
       {"FueraDeRoster@0"},
       0},
      {"testimonio de un host", "nace ana; falta hugo testigo", kHostHugo, {}, 1},
      {"testimonio fuera del roster",
       "nace ana; falta hugo testigo en=taller",
       kTallerIris,
       {"FueraDeRoster@0"},
       0},
      {"encargo en punto sin entrada", "nace ana; toma beto por=hugo en=plaza", kTallerIris, {}, 1},
      {"encargo en punto con roster", "nace ana; toma beto por=hugo en=taller", kTallerHugo, {}, 1},
      {"encargo fuera del roster",
       "nace ana; toma beto por=hugo en=taller",
       kTallerIris,
       {"FueraDeRoster@0"},
       0},
      {"hueco", "nace ana; toma beto previo=fuera; devuelve beto", kNinguno, {"Hueco@0"}, 2},
      {"bifurcacion", "nace ana; toma beto; toma carla previo=0", kNinguno, {"Bifurcacion@1"}, 1},
      {"bifurcacion sobre un previo antiguo",
       "nace ana; toma beto; devuelve beto; toma carla previo=1",
       kNinguno,
       {"Bifurcacion@2"},
       2},
      {"retiro de donacion", "nace ana; retira ana", kNinguno, {"RetiroNoAutorizado@0"}, 0},
      {"retiro del prestamista", "nace ana presta=beto; retira beto", kNinguno, {}, 1},
      {"retiro de otro", "nace ana presta=beto; retira ana", kNinguno, {"RetiroNoAutorizado@0"}, 0},
      {"hueco y retiro no autorizado",
       "nace ana; retira ana previo=fuera",
       kNinguno,
       {"Hueco@0", "RetiroNoAutorizado@0"},
       0},
      {"el orden de los hallazgos",
       "nace ana mala; toma beto; falta beto mala; toma carla previo=0;"
       "devuelve beto por=hugo; retira beto",
       kSinHosts,
       {"FirmaNacimientoInvalida", "FirmaInvalida@1", "Bifurcacion@2", "FueraDeRoster@3", "Hueco@4",
        "RetiroNoAutorizado@4"},
       1},
  };
  for (const auto& c : casos) {
    const Informe inf = verificar(cadena(c.guion), c.modo);
    EXPECT_EQ(describir(inf), c.anomalias) << c.nombre;
    EXPECT_EQ(inf.aplicados, c.aplicados) << c.nombre;
  }
}

TEST(Verificar, EstadoDeTomaYDevolucion) {
  const auto c = cadena("nace ana en=plaza; toma beto vence=1000; devuelve beto en=taller");
  const auto vacia = CadenaCustodia{c.nacimiento, {}};
  const Informe inicio = vacia.verificar();
  EXPECT_TRUE(inicio.disponible);
  EXPECT_EQ(inicio.ubicacion, punto("plaza"));
  EXPECT_EQ(inicio.objeto, c.nacimiento.id());
  EXPECT_EQ(vacia.cabeza(), c.nacimiento.id().bytes);

  const auto tomada = CadenaCustodia{c.nacimiento, {c.movimientos[0]}};
  const Informe t = tomada.verificar();
  EXPECT_FALSE(t.disponible);
  EXPECT_EQ(t.tenedor, Actor(Persona{publica("beto")}));
  EXPECT_EQ(t.vence, 1000u);
  EXPECT_EQ(t.ubicacion, punto("plaza"));

  const Informe d = c.verificar();
  EXPECT_TRUE(d.disponible);
  EXPECT_FALSE(d.tenedor);
  EXPECT_FALSE(d.vence);
  EXPECT_EQ(d.ubicacion, punto("taller"));
  EXPECT_EQ(d.aplicados, 2u);
  EXPECT_TRUE(d.anomalias.empty());
}

TEST(Verificar, RetiroEsPermanente) {
  const Informe inf =
      cadena("nace ana presta=ana; toma beto; retira ana; devuelve beto en=taller").verificar();
  EXPECT_TRUE(inf.anomalias.empty());
  EXPECT_TRUE(inf.retirado);
  EXPECT_TRUE(inf.disponible);  // a return after a withdrawal is applied like any other
  EXPECT_EQ(inf.ubicacion, punto("taller"));
  const Informe solo = cadena("nace ana presta=ana; toma beto vence=5; retira ana").verificar();
  EXPECT_TRUE(solo.retirado);
  EXPECT_FALSE(solo.disponible);
  EXPECT_FALSE(solo.tenedor);
  EXPECT_FALSE(solo.vence);
}

TEST(Verificar, MovimientoRepetidoEsBifurcacion) {
  auto c = cadena("nace ana; toma beto");
  c.movimientos.push_back(c.movimientos[0]);
  EXPECT_EQ(describir(c.verificar()), (std::vector<std::string>{"Bifurcacion@1"}));
}

TEST(Verificar, ClasesDeInforme) {
  Informe inf;
  EXPECT_FALSE(inf.manipulada());
  inf.anomalias = {Hueco{0, {}, {}}, Bifurcacion{1}};
  EXPECT_FALSE(inf.manipulada());
  EXPECT_TRUE(inf.tiene_huecos());
  EXPECT_TRUE(inf.tiene_bifurcaciones());
  const Anomalia otras[] = {FirmaNacimientoInvalida{}, FirmaInvalida{2},
                            ActorNoFirmante{2},        ObjetoAjeno{2},
                            FueraDeRoster{2},          RetiroNoAutorizado{2}};
  for (const auto& a : otras) {
    Informe x = inf;
    x.anomalias.push_back(a);
    EXPECT_TRUE(x.manipulada()) << describir(a);
  }
  Informe solo_hueco;
  solo_hueco.anomalias = {Hueco{}};
  EXPECT_FALSE(solo_hueco.tiene_bifurcaciones());
}

TEST(Cabeza, TrasUnRechazoElSiguienteEsHueco) {
  auto c = cadena("nace ana; toma beto; toma carla previo=0");
  EXPECT_EQ(c.cabeza(), c.movimientos[1].hash());  // the refused fork is still the head
  c.movimientos.push_back(testing::siguiente(c, "devuelve carla"));
  const Informe inf = c.verificar();
  ASSERT_EQ(describir(inf), (std::vector<std::string>{"Bifurcacion@1", "Hueco@2"}));
  const auto& h = std::get<Hueco>(inf.anomalias[1]);
  EXPECT_EQ(h.esperado, c.movimientos[0].hash());
  EXPECT_EQ(h.encontrado, c.movimientos[1].hash());
  EXPECT_EQ(inf.aplicados, 2u);
}

// Where each movement of `despues` stood in `antes` (1-based, as the script counts them).
std::vector<size_t> posiciones(const CadenaCustodia& antes, const CadenaCustodia& despues) {
  std::vector<size_t> out;
  for (const auto& m : despues.movimientos)
    out.push_back(
        static_cast<size_t>(std::ranges::find(antes.movimientos, m) - antes.movimientos.begin()) +
        1);
  return out;
}

// The chain's movements stored in the order of script positions `guardado`.
CadenaCustodia guardada_en(const CadenaCustodia& c, const std::vector<size_t>& guardado) {
  CadenaCustodia g{c.nacimiento, {}};
  for (size_t k : guardado) g.movimientos.push_back(c.movimientos[k - 1]);
  return g;
}

TEST(Orden, EnlacesPrimeroLuegoTiempoYHash) {
  const struct {
    const char* nombre;
    const char* guion;
    std::vector<size_t> guardado;  // the stored order, by script position
    std::vector<size_t> esperado;  // 0 = whichever of the two tied movements has the lower hash
  } casos[] = {
      {"enlazada con el reloj hacia atrás",
       "nace ana; toma beto t=30; devuelve beto t=10; falta beto t=20 nota=a",
       {1, 2, 3},
       {1, 2, 3}},
      {"libres, por tiempo",
       "nace ana; toma beto t=30; toma carla t=10 previo=0; falta beto t=20 previo=0",
       {1, 2, 3},
       {2, 3, 1}},
      {"devolución guardada antes de su toma, mismo segundo",
       "nace ana; toma beto t=5; devuelve beto t=5",
       {2, 1},
       {1, 2}},
      {"bifurcación: cada rama tras su raíz",
       "nace ana; toma beto t=10; devuelve beto t=50; falta carla t=20 previo=1 nota=x; toma ana "
       "t=5 previo=2",
       {4, 3, 2, 1},
       {1, 3, 2, 4}},
      {"previo fuera de la cadena no ata",
       "nace ana; toma beto t=40; devuelve beto t=30 previo=fuera",
       {1, 2},
       {2, 1}},
      {"orden por tiempo y hash que ya sigue los enlaces",
       "nace ana; toma beto t=1; falta carla t=2 previo=0 nota=z; devuelve beto t=3 previo=1",
       {3, 2, 1},
       {1, 2, 3}},
      {"copia repetida tras su previo",
       "nace ana; toma beto t=9; devuelve beto t=9",
       {2, 1, 2},
       {1, 2, 2}},
      {"empate de tiempo, por hash",
       "nace ana; falta beto t=20 nota=a; falta beto t=20 nota=b previo=0",
       {2, 1},
       {0, 0}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto c = cadena(caso.guion);
    std::vector<size_t> esperado = caso.esperado;
    if (esperado == std::vector<size_t>{0, 0})
      esperado = c.movimientos[0].hash() < c.movimientos[1].hash() ? std::vector<size_t>{1, 2}
                                                                   : std::vector<size_t>{2, 1};
    for (bool al_reves : {false, true}) {
      CadenaCustodia guardada = guardada_en(c, caso.guardado);
      if (al_reves) std::ranges::reverse(guardada.movimientos);
      auto ordenada = guardada;
      ordenada.ordenar_canonico();
      EXPECT_EQ(posiciones(c, ordenada), esperado) << (al_reves ? "stored reversed" : "");
      auto otra_vez = ordenada;
      otra_vez.ordenar_canonico();
      EXPECT_EQ(otra_vez, ordenada);
    }
  }
}

// Reading a chain repairs only what breaks a link: a movement stored before the one it
// follows moves after it; every other movement keeps its stored place, forks included.
TEST(Orden, LecturaReparaSoloLosEnlacesRotos) {
  const auto c = cadena(
      "nace ana; toma beto t=7; devuelve beto t=7; falta carla t=3 previo=0 nota=b;"
      "toma carla t=7 previo=2");
  const struct {
    std::vector<size_t> guardado, leido;
  } casos[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
      {{1, 2, 4, 3}, {1, 2, 4, 3}},  // a fork stored out of (t, hash) order stays
      {{2, 1, 4, 3}, {1, 2, 4, 3}},
      {{4, 3, 2, 1}, {3, 1, 2, 4}},
  };
  for (const auto& caso : casos) {
    auto leida = decodificar_cadena(codificar(guardada_en(c, caso.guardado)));
    ASSERT_TRUE(leida);
    EXPECT_EQ(posiciones(c, *leida), caso.leido);
  }
}

// A copy of a take held beside the take, and the take's return, all of one second with the
// return's hash the smaller: the return waits for every copy of the take, however the three
// are stored, so ordering or reading the chain keeps it available and gapless. A spoilt copy
// is left out when the chain is read; a second one that verifies is read where it waits.
TEST(Orden, EsperaATodasLasCopiasDeSuPrevio) {
  const auto base = testing::toma_y_devuelve_en_un_segundo();
  Movimiento mala = base.movimientos[0], valida = base.movimientos[0];
  mala.firma.bytes[40] ^= 0x01;
  valida.firma = testing::otra_firma_valida(valida, "beto", std::array<uint8_t, 32>{3});
  ASSERT_TRUE(valida.verificar_firma());
  const struct {
    std::vector<size_t> guardado, ordenado, leido, leido_sin_la_mala;
  } casos[] = {
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {2, 3}},
      {{3, 2, 1}, {2, 1, 3}, {2, 1, 3}, {2, 3}},
      {{1, 3, 2}, {1, 2, 3}, {1, 2, 3}, {2, 3}},
      {{2, 3, 1}, {2, 1, 3}, {2, 1, 3}, {2, 3}},
  };
  for (const Movimiento* gemela : {&mala, &valida}) {
    const CadenaCustodia c{base.nacimiento, {*gemela, base.movimientos[0], base.movimientos[1]}};
    for (const auto& caso : casos) {
      SCOPED_TRACE(::testing::Message() << (gemela == &mala ? "mala " : "valida ")
                                        << ::testing::PrintToString(caso.guardado));
      const CadenaCustodia guardada = guardada_en(c, caso.guardado);
      auto ordenada = guardada;
      ordenada.ordenar_canonico();
      EXPECT_EQ(posiciones(c, ordenada), caso.ordenado);
      const auto leida = decodificar_cadena(codificar(guardada));
      ASSERT_TRUE(leida);
      EXPECT_EQ(posiciones(c, *leida), gemela == &mala ? caso.leido_sin_la_mala : caso.leido);
      for (const CadenaCustodia* x : {&std::as_const(ordenada), &*leida}) {
        const Informe inf = x->verificar();
        EXPECT_TRUE(inf.disponible);
        EXPECT_FALSE(inf.tiene_huecos());
        EXPECT_EQ(inf.aplicados, 2u);
      }
    }
  }
}

TEST(Fusion, CasosQueImportan) {
  const auto base = cadena("nace ana; toma beto t=100");
  // Two copies that each gained a different movement after the common take.
  auto a = base;
  a.movimientos.push_back(testing::siguiente(a, "devuelve beto t=300"));
  auto b = base;
  b.movimientos.push_back(testing::siguiente(b, "falta beto t=200 nota=rayado"));

  auto ab = a;
  ab.fusionar(b);
  ASSERT_EQ(ab.movimientos.size(), 3u);
  EXPECT_EQ(ab.movimientos[0], base.movimientos[0]);
  EXPECT_EQ(ab.movimientos[1], b.movimientos[1]);
  EXPECT_EQ(ab.movimientos[2], a.movimientos[1]);
  auto ba = b;
  ba.fusionar(a);
  EXPECT_EQ(ba, ab);  // the merge is symmetric once ordered
  // Both diverged movements name the same event: the later one is a fork.
  EXPECT_EQ(describir(ab.verificar()), (std::vector<std::string>{"Bifurcacion@2"}));

  // With nothing added the movements are still put in canonical order; links come first.
  auto desordenada = cadena("nace ana; toma beto t=50; falta carla t=20 previo=0 nota=x");
  auto consigo = desordenada;
  consigo.fusionar(desordenada);
  EXPECT_EQ(posiciones(desordenada, consigo), (std::vector<size_t>{2, 1}));
  auto enlazada = cadena("nace ana; toma beto t=50; devuelve beto t=20");
  auto con_prefijo = enlazada;
  con_prefijo.fusionar(testing::prefijo(enlazada, 1));
  EXPECT_EQ(con_prefijo, enlazada);

  auto ajena = cadena("nace carla nombre=otra; toma beto");
  auto sin_cambio = a;
  sin_cambio.fusionar(ajena);
  EXPECT_EQ(sin_cambio, a);

  // The receiving birth record is kept, even when the other copy's is signed differently.
  auto otra_firma = b;
  otra_firma.nacimiento.firma = a.movimientos[0].firma;
  ASSERT_EQ(otra_firma.nacimiento.id(), a.nacimiento.id());
  auto recibe = a;
  recibe.fusionar(otra_firma);
  EXPECT_EQ(recibe.nacimiento, a.nacimiento);
  EXPECT_EQ(recibe.movimientos.size(), 3u);
}

// Copies of one return that a receiver holds and that another copy brings: a copy that
// verifies takes the place of one that does not, wherever it comes, and nothing displaces
// a copy that verifies (a second valid signature included). Spoilt copies the receiver holds
// beside one that verifies go, and of copies none of which verifies one stays; two that
// verify both stay (a fork).
TEST(Fusion, LaCopiaQueVerificaEntraEnLugarDeLaEstropeada) {
  const auto c = cadena("nace ana; toma beto t=100; devuelve beto t=100");
  const Movimiento& buena = c.movimientos[1];
  Movimiento mala = buena, otra_mala = buena, valida = buena;
  mala.firma.bytes[3] ^= 0x20;
  otra_mala.firma = c.movimientos[0].firma;
  valida.firma = testing::otra_firma_valida(buena, "beto", std::array<uint8_t, 32>{7});
  ASSERT_TRUE(valida.verificar_firma());
  ASSERT_NE(valida.firma, buena.firma);
  const Movimiento& toma = c.movimientos[0];
  const struct {
    const char* nombre;
    std::vector<Movimiento> tiene, llega, queda;
  } casos[] = {
      {"estropeada, luego la buena", {toma, mala}, {toma, buena}, {toma, buena}},
      {"la buena tras otra estropeada", {toma, mala}, {otra_mala, buena}, {toma, buena}},
      {"la buena no cede", {toma, buena}, {mala}, {toma, buena}},
      {"otra firma válida no desplaza", {toma, valida}, {buena}, {toma, valida}},
      {"estropeada por estropeada, la primera queda", {toma, mala}, {otra_mala}, {toma, mala}},
      {"en la misma copia, la buena después", {toma}, {mala, buena}, {toma, buena}},
      {"en la misma copia, la buena antes", {toma}, {buena, mala}, {toma, buena}},
      {"dos estropeadas guardadas, la buena llega",
       {toma, mala, otra_mala},
       {buena},
       {toma, buena}},
      {"estropeadas guardadas junto a la buena", {toma, mala, buena, otra_mala}, {}, {toma, buena}},
      {"estropeadas guardadas sin la buena, queda una",
       {toma, otra_mala, mala},
       {},
       {toma, otra_mala}},
      {"la misma copia dos veces", {toma, buena, toma, buena}, {}, {toma, buena}},
      {"dos que verifican se quedan", {toma, buena, mala, valida}, {mala}, {toma, buena, valida}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    CadenaCustodia f{c.nacimiento, caso.tiene};
    f.fusionar(CadenaCustodia{c.nacimiento, caso.llega});
    EXPECT_EQ(f.movimientos, caso.queda);
  }

  // The genuine return, arriving after its spoilt copy, makes the object available again.
  CadenaCustodia vecino{c.nacimiento, {toma, mala}};
  EXPECT_FALSE(vecino.verificar().disponible);
  vecino.fusionar(c);
  EXPECT_EQ(vecino.verificar(), c.verificar());
}

// The signatures of `m`'s copies among `movs` (those with its hash), but those in `fuera`.
std::set<Signature> firmas_de_copias(const std::vector<Movimiento>& movs, const Movimiento& m,
                                     const std::set<Signature>& fuera = {}) {
  std::set<Signature> f;
  for (const auto& x : movs)
    if (x.hash() == m.hash() && !fuera.contains(x.firma)) f.insert(x.firma);
  return f;
}

// A neighbour's copy holding K copies of one return: none that verifies, the genuine one
// first, or it last. Merged into a chain that lacks the return, one that holds a copy of it,
// one that holds the same K copies (read from a file of a former merge), or each of them
// twice, or read from a file itself: the held copies' signatures are checked once each, the
// brought ones' once each but for those already checked on the held side, and the chain
// keeps the genuine copy when it is there, else one copy. A chain without twins is read with
// no check.
TEST(Fusion, CadaFirmaSeCompruebaALoSumoUnaVez) {
  constexpr size_t K = 1000;
  const auto c = cadena("nace ana; toma beto; devuelve beto en=taller");
  const Movimiento& toma = c.movimientos[0];
  const Movimiento& buena = c.movimientos[1];
  const auto malas = testing::copias_estropeadas(buena, K);
  const auto con = [&](std::vector<Movimiento> copias) {
    copias.insert(copias.begin(), toma);
    return CadenaCustodia{c.nacimiento, std::move(copias)};
  };
  std::vector<Movimiento> primera{buena}, ultima(malas.begin(), malas.end() - 1);
  primera.insert(primera.end(), malas.begin(), malas.end() - 1);
  ultima.push_back(buena);
  const struct {
    const char* nombre;
    CadenaCustodia llega;
    bool con_buena;
  } casos[] = {
      {"ninguna verifica", con(malas), false},
      {"la buena primero", con(primera), true},
      {"la buena al final", con(ultima), true},
  };
  // What the choice of copies checked on each side, and every movement check, while `f` ran.
  struct Cuenta {
    uint64_t tenidas, traidas, todas;
  };
  const auto contar = [](auto&& f) {
    const CopiasComprobadas antes = copias_comprobadas();
    const uint64_t todas = firmas_de_movimiento_comprobadas();
    f();
    const CopiasComprobadas despues = copias_comprobadas();
    return Cuenta{despues.tenidas - antes.tenidas, despues.traidas - antes.traidas,
                  firmas_de_movimiento_comprobadas() - todas};
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    ASSERT_EQ(caso.llega.movimientos.size(), K + 1);
    const auto una_copia = [&](const CadenaCustodia& x) {
      ASSERT_EQ(x.movimientos.size(), 2u);
      EXPECT_EQ(x.movimientos[0], toma);
      EXPECT_EQ(x.movimientos[1].hash(), buena.hash());
      if (caso.con_buena) {
        EXPECT_EQ(x.movimientos[1], buena);
      }
    };
    CadenaCustodia dos_veces = caso.llega;
    dos_veces.movimientos.insert(dos_veces.movimientos.end(), caso.llega.movimientos.begin() + 1,
                                 caso.llega.movimientos.end());
    const CadenaCustodia receptores[] = {con({}), con({malas[K / 2]}), caso.llega, dos_veces};
    for (const auto& recibe : receptores) {
      SCOPED_TRACE(recibe.movimientos.size());
      CadenaCustodia f = recibe;
      const Cuenta n = contar([&] { f.fusionar(caso.llega); });
      // The take is alike in both: it needs no check.
      const auto tenidas = firmas_de_copias(recibe.movimientos, buena);
      EXPECT_LE(n.tenidas, tenidas.size());
      EXPECT_LE(n.traidas, firmas_de_copias(caso.llega.movimientos, buena, tenidas).size());
      EXPECT_EQ(n.todas, n.tenidas + n.traidas);
      una_copia(f);
    }
    for (const auto& guardada : {caso.llega, dos_veces}) {
      SCOPED_TRACE(guardada.movimientos.size());
      const auto archivo = codificar(guardada);
      ResultadoCodec<CadenaCustodia> leida;
      const Cuenta n = contar([&] { leida = decodificar_cadena(archivo); });
      EXPECT_LE(n.tenidas, K);
      EXPECT_EQ(n.traidas, 0u);
      EXPECT_EQ(n.todas, n.tenidas);
      ASSERT_TRUE(leida);
      una_copia(*leida);
    }
  }

  CadenaCustodia sin_gemelas = c;
  sin_gemelas.movimientos[0].firma.bytes[7] ^= 0x02;
  const auto archivo = codificar(sin_gemelas);
  const uint64_t antes = firmas_de_movimiento_comprobadas();
  EXPECT_EQ(decodificar_cadena(archivo).value(), sin_gemelas);
  EXPECT_EQ(firmas_de_movimiento_comprobadas(), antes);
}

// A chain that holds the genuine return twice among spoilt copies of it (a file from before
// merges dropped twins) keeps it once, merged with a copy that brings nothing, with one that
// brings it again, or read from its file: a second copy would be a fork that is not there.
TEST(Fusion, LaBuenaDosVecesEntreEstropeadasQuedaUnaVez) {
  const auto c = cadena("nace ana; toma beto; devuelve beto en=taller");
  const Movimiento& toma = c.movimientos[0];
  const Movimiento& buena = c.movimientos[1];
  const auto malas = testing::copias_estropeadas(buena, 3);
  const CadenaCustodia guardada{c.nacimiento, {toma, malas[0], buena, malas[1], buena, malas[2]}};
  auto sin_nada = guardada;
  sin_nada.fusionar(CadenaCustodia{c.nacimiento, {}});
  auto con_la_buena = guardada;
  con_la_buena.fusionar(c);
  const auto leida = decodificar_cadena(codificar(guardada));
  ASSERT_TRUE(leida);
  for (const CadenaCustodia* x :
       {&std::as_const(sin_nada), &std::as_const(con_la_buena), &*leida}) {
    EXPECT_EQ(x->movimientos.size(), 2u);
    EXPECT_TRUE(x->movimientos == c.movimientos);
    EXPECT_EQ(describir(x->verificar()), std::vector<std::string>{});
  }
}

// A chain that holds two to five spoilt copies of a return (stored so by a former import)
// takes in the genuine return: the spoilt copies go, the report names no invalid signature
// and the graph draws one return, the head, not an anomaly.
TEST(Fusion, LasEstropeadasNoQuedanJuntoALaBuena) {
  const auto c = cadena("nace ana; toma beto; devuelve beto en=taller");
  for (size_t n = 2; n <= 5; ++n) {
    SCOPED_TRACE(n);
    CadenaCustodia f{c.nacimiento, {c.movimientos[0]}};
    for (const auto& m : testing::copias_estropeadas(c.movimientos[1], n))
      f.movimientos.push_back(m);
    f.fusionar(c);
    EXPECT_EQ(f, c);
    EXPECT_EQ(describir(f.verificar()), std::vector<std::string>{});
    const GrafoCustodia grafo(f);
    std::vector<std::pair<std::string, Rol>> nodos;
    for (const auto& nodo : grafo.nodos()) nodos.emplace_back(nodo.etiqueta, nodo.rol);
    ASSERT_EQ(nodos.size(), 3u);
    EXPECT_EQ(nodos[1], (std::pair<std::string, Rol>("Tomó", Rol::Normal)));
    EXPECT_EQ(nodos[2], (std::pair<std::string, Rol>("Devolvió", Rol::Cabeza)));
  }
}

TEST(Verificar, ArchivoAlteradoNuncaPasaPorBueno) {
  const auto c = cadena("nace ana presta=beto; toma carla vence=9; devuelve carla en=taller");
  const auto bytes = codificar(c);
  const size_t cuenta = codificar(c.nacimiento.core).size() + 64;  // the movement count
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (uint8_t bit : {0x01, 0x80}) {
      auto mal = bytes;
      mal[i] ^= bit;
      auto leida = decodificar_cadena(mal);
      if (!leida) continue;
      const Informe inf = leida->verificar();
      if (i == cuenta && leida->movimientos.size() < c.movimientos.size()) {
        // A smaller count reads a genuine prefix of the chain; the rest is trailing bytes.
        EXPECT_TRUE(inf.anomalias.empty());
        continue;
      }
      EXPECT_FALSE(inf.anomalias.empty()) << "byte " << i << " bit " << int(bit);
    }
  }
}

// A chain grown gesture by gesture, many in one second, merged with any prefix of itself
// or any copy (either way round, and a copy that a former merge left in (time, hash)
// order): the movements, their order and the report are the chain's; nothing becomes a gap.
TEST(Fusion, ConPrefijosYCopiasQuedaLaCadena) {
  const bool ok = rc::check([] {
    const CadenaCustodia c = *testing::gen_cadena();
    const Informe inf = c.verificar();
    const size_t k = *rc::gen::inRange<size_t>(0, c.movimientos.size() + 1);
    const CadenaCustodia p = testing::prefijo(c, k);
    const CadenaCustodia antigua = testing::en_orden_antiguo(c);
    const std::pair<const CadenaCustodia*, const CadenaCustodia*> fusiones[] = {
        {&c, &p}, {&p, &c}, {&c, &c}, {&c, &antigua}, {&antigua, &c}, {&p, &antigua}};
    for (const auto& [recibe, otra] : fusiones) {
      CadenaCustodia f = *recibe;
      f.fusionar(*otra);
      RC_ASSERT(f == c);
      RC_ASSERT(f.verificar() == inf);
    }
    // Read back from a file in the former order, it is the chain again.
    RC_ASSERT(decodificar_cadena(codificar(antigua)).value() == c);
  });
  EXPECT_TRUE(ok);
}

// Two neighbours' copies that grew apart from a common prefix: merged either way round they
// give one order, in which every movement follows its link; merging either copy again, or
// reading the result back, changes nothing; and where the (time, hash) order already
// follows the links it is that order.
TEST(Fusion, CopiasDeDosVecinos) {
  const bool ok = rc::check([] {
    const CadenaCustodia comun = *testing::gen_cadena(15);
    const auto gestos_a = *rc::gen::container<std::vector<testing::Gesto>>(
        *rc::gen::inRange<size_t>(0, 15), testing::gen_gesto());
    const auto gestos_b = *rc::gen::container<std::vector<testing::Gesto>>(
        *rc::gen::inRange<size_t>(0, 15), testing::gen_gesto());
    const uint64_t t = comun.movimientos.empty() ? 1765000000 : comun.movimientos.back().core.t;
    CadenaCustodia a = comun, b = comun;
    for (const auto& g : gestos_a) a.movimientos.push_back(testing::movimiento_de(a, g, t + g.dt));
    for (const auto& g : gestos_b) b.movimientos.push_back(testing::movimiento_de(b, g, t + g.dt));
    CadenaCustodia ab = a, ba = b;
    ab.fusionar(b);
    ba.fusionar(a);
    // One order either way round (a movement both copies hold keeps the receiver's
    // signature, so compare hashes).
    const auto hashes = [](const CadenaCustodia& x) {
      std::vector<Bytes32> h;
      for (const auto& m : x.movimientos) h.push_back(m.hash());
      return h;
    };
    RC_ASSERT(hashes(ab) == hashes(ba));
    RC_ASSERT(testing::sigue_sus_enlaces(ab));
    for (const CadenaCustodia* otra :
         std::initializer_list<const CadenaCustodia*>{&a, &b, &comun}) {
      CadenaCustodia otra_vez = ab;
      otra_vez.fusionar(*otra);
      RC_ASSERT(otra_vez == ab);
    }
    RC_ASSERT(decodificar_cadena(codificar(ab)).value() == ab);
    const CadenaCustodia por_tiempo = testing::en_orden_antiguo(ab);
    if (testing::sigue_sus_enlaces(por_tiempo)) RC_ASSERT(por_tiempo == ab);
    // The stored order it came in does not matter.
    CadenaCustodia revuelta = ab;
    for (size_t i = revuelta.movimientos.size(); i > 1; --i)
      std::swap(revuelta.movimientos[i - 1], revuelta.movimientos[*rc::gen::inRange<size_t>(0, i)]);
    revuelta.ordenar_canonico();
    RC_ASSERT(revuelta == ab);
  });
  EXPECT_TRUE(ok);
}

// A genuine history and copies of its movements carrying other signatures, dealt into
// neighbours' copies and merged in any order and grouping: once every genuine movement is
// in, the chain verifies as the genuine one (a second valid signature may stand in for the
// first); merging the genuine chain afterwards always gives it back, and with no second
// valid signature about, byte for byte.
TEST(Fusion, CopiasConOtrasFirmasNoEnvenenan) {
  const bool ok = rc::check([] {
    const CadenaCustodia g = *testing::gen_cadena_genuina(25);
    const Informe inf = g.verificar();
    const bool validas = *rc::gen::arbitrary<bool>();
    const testing::Reparto r = *testing::gen_reparto(g, validas);
    CadenaCustodia f{g.nacimiento, {}};
    for (const auto& copia : r.copias) f.fusionar(copia);
    const auto hashes = [](const CadenaCustodia& x) {
      std::vector<Bytes32> h;
      for (const auto& m : x.movimientos) h.push_back(m.hash());
      return h;
    };
    if (r.completa) {
      RC_ASSERT(hashes(f) == hashes(g));
      RC_ASSERT(f.verificar() == inf);
    }
    f.fusionar(g);
    RC_ASSERT(hashes(f) == hashes(g));
    RC_ASSERT(f.verificar() == inf);
    if (!validas) RC_ASSERT(f == g);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace vorsk::core
