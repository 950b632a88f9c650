// Imports and merges of copies of a chain: what reaches the file, and how a chain stored in
// the order of former merges (time, then hash, links ignored) is read and written again.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "base/testing/temp_dir.hpp"
#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/gestos.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store::fusiones {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using base::testing::TempDir;
using core::CadenaCustodia;
using store::testing::leer;

// The file's bytes and inode: a rewrite through the atomic writer always changes the inode.
struct Huella {
  std::string bytes;
  ino_t inodo = 0;
  friend bool operator==(const Huella&, const Huella&) = default;
};
Huella huella(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {leer(p), st.st_ino};
}

std::string como_texto(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// The properties write hundreds of stores: on a tmpfs, where fsync costs nothing, when
// there is one.
fs::path carpeta_rapida() {
  return ::access("/dev/shm", W_OK | X_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
}

struct Tienda {
  TempDir tmp{carpeta_rapida()};
  Almacen a = *Almacen::abrir_en(tmp.ruta() / "raiz");
  fs::path archivo(const core::IdObjeto& id) const {
    return a.raiz() / "objetos" / hex(id.bytes) / "cadena.pc";
  }
};

// A chain grown gesture by gesture, many in one second, is stored; then its prefixes, itself
// and the copy a former merge left in (time, hash) order come in by import and by merge:
// none adds a movement, so the file keeps its bytes and inode, and it verifies as the chain.
// A neighbour holding only a prefix that takes the chain in stores the chain as it is.
TEST(Fusiones, PrefijosYCopiasNoReescribenLaCadena) {
  const bool ok = rc::check([] {
    const CadenaCustodia c = *guion::gen_cadena();
    const core::IdObjeto id = c.nacimiento.id();
    const core::Informe inf = c.verificar();
    const CadenaCustodia p =
        guion::prefijo(c, *rc::gen::inRange<size_t>(0, c.movimientos.size() + 1));
    const CadenaCustodia antigua = guion::en_orden_antiguo(c);

    Tienda t;
    RC_ASSERT(t.a.guardar_cadena(id, c).has_value());
    const Huella guardada = huella(t.archivo(id));
    RC_ASSERT(guardada.bytes == como_texto(core::codificar(c)));
    for (const CadenaCustodia* otra : {&p, &c, &antigua}) {
      const auto r = t.a.importar_cadena(core::codificar(*otra));
      RC_ASSERT(r.has_value());
      RC_ASSERT(!r->nueva);
      RC_ASSERT(huella(t.archivo(id)) == guardada);
      const auto f = t.a.fusionar_cadena(id, *otra);
      RC_ASSERT(f.has_value());
      RC_ASSERT(*f == c);
      RC_ASSERT(huella(t.archivo(id)) == guardada);
    }
    RC_ASSERT(t.a.cargar_cadena(id)->verificar() == inf);

    for (const CadenaCustodia* llega : {&c, &antigua}) {
      Tienda vecino;
      RC_ASSERT(vecino.a.guardar_cadena(id, p).has_value());
      RC_ASSERT(vecino.a.importar_cadena(core::codificar(*llega)).has_value());
      RC_ASSERT(leer(vecino.archivo(id)) == guardada.bytes);
      Tienda otro;
      RC_ASSERT(otro.a.guardar_cadena(id, p).has_value());
      RC_ASSERT(otro.a.fusionar_cadena(id, *llega).has_value());
      RC_ASSERT(leer(otro.archivo(id)) == guardada.bytes);
    }
  });
  EXPECT_TRUE(ok);
}

// Two neighbours whose copies grew apart, each taking in the other's: both files end with
// the same bytes, every movement after the one it follows; taking either copy in again
// writes nothing.
TEST(Fusiones, DosVecinosQueDivergieron) {
  const bool ok = rc::check([] {
    const CadenaCustodia comun = *guion::gen_cadena(15);
    const uint64_t t = comun.movimientos.empty() ? 1765000000 : comun.movimientos.back().core.t;
    CadenaCustodia a = comun, b = comun;
    for (CadenaCustodia* copia : {&a, &b})
      for (const auto& g : *rc::gen::container<std::vector<guion::Gesto>>(
               *rc::gen::inRange<size_t>(0, 15), guion::gen_gesto()))
        copia->movimientos.push_back(guion::movimiento_de(*copia, g, t + g.dt));
    const core::IdObjeto id = comun.nacimiento.id();
    Tienda de_a, de_b;
    RC_ASSERT(de_a.a.guardar_cadena(id, a).has_value());
    RC_ASSERT(de_b.a.guardar_cadena(id, b).has_value());
    RC_ASSERT(de_a.a.importar_cadena(core::codificar(b)).has_value());
    RC_ASSERT(de_b.a.fusionar_cadena(id, a).has_value());
    const auto fusion = de_a.a.cargar_cadena(id);
    RC_ASSERT(fusion.has_value());
    RC_ASSERT(guion::sigue_sus_enlaces(*fusion));
    // Compared by hashes: a movement both copies hold keeps each receiver's signature.
    const auto hashes = [](const CadenaCustodia& x) {
      std::vector<core::Bytes32> h;
      for (const auto& m : x.movimientos) h.push_back(m.hash());
      return h;
    };
    RC_ASSERT(hashes(*fusion) == hashes(*de_b.a.cargar_cadena(id)));
    const Huella despues = huella(de_a.archivo(id));
    RC_ASSERT(despues.bytes == como_texto(core::codificar(*fusion)));
    for (const CadenaCustodia* otra :
         std::initializer_list<const CadenaCustodia*>{&a, &b, &comun}) {
      RC_ASSERT(de_a.a.importar_cadena(core::codificar(*otra)).has_value());
      RC_ASSERT(de_a.a.fusionar_cadena(id, *otra).has_value());
      RC_ASSERT(huella(de_a.archivo(id)) == despues);
    }
  });
  EXPECT_TRUE(ok);
}

// A chain written by the former merge (made with it, kept as test data): six gestures of one
// second by beto and carla, taken and returned, stored sorted by hash so that returns come
// before their takes. It reads as its links say, its graph marks nothing, an import of its
// birth (a repeated "vorsk object new") leaves the file alone, and its next gesture is
// applied and stores the whole chain in the order of its links.
TEST(Fusiones, CadenaGuardadaEnElOrdenAntiguo) {
  const std::string antiguo = leer(VORSK_STORE_TESTDATA "/cadena-orden-antiguo.pc");
  ASSERT_EQ(antiguo.size(), 1540u);
  const std::vector<uint8_t> bytes(antiguo.begin(), antiguo.end());
  const auto nacimiento = core::decodificar_cadena(bytes)->nacimiento;
  const core::IdObjeto id = nacimiento.id();
  Tienda t;
  fs::create_directories(t.archivo(id).parent_path());
  std::ofstream(t.archivo(id), std::ios::binary) << antiguo;

  const auto c = t.a.cargar_cadena(id);
  ASSERT_TRUE(c) << c.error().cadena();
  ASSERT_EQ(c->movimientos.size(), 6u);
  EXPECT_NE(como_texto(core::codificar(*c)), antiguo) << "the file was in another order";
  EXPECT_TRUE(guion::sigue_sus_enlaces(*c));
  const core::Informe inf = c->verificar();
  EXPECT_TRUE(inf.anomalias.empty());
  EXPECT_EQ(inf.aplicados, 6u);
  EXPECT_TRUE(inf.disponible);
  EXPECT_FALSE(inf.tenedor);
  const core::GrafoCustodia grafo(*c);
  for (const auto& n : grafo.nodos())
    EXPECT_EQ(n.rol, n.indice == 6 ? core::Rol::Cabeza : core::Rol::Normal) << n.indice;

  const auto r = t.a.importar_cadena(core::codificar(CadenaCustodia{nacimiento, {}}));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->nueva);
  EXPECT_EQ(leer(t.archivo(id)), antiguo);

  CadenaCustodia esperada = *c;
  auto hecho = t.a.actualizar_cadena(id, [](CadenaCustodia& x) -> Resultado<void> {
    x.movimientos.push_back(guion::siguiente(x, "toma beto t=1765000001"));
    return {};
  });
  ASSERT_TRUE(hecho);
  esperada.movimientos.push_back(hecho->movimientos.back());
  EXPECT_EQ(leer(t.archivo(id)), como_texto(core::codificar(esperada)));
  const core::Informe tras = t.a.cargar_cadena(id)->verificar();
  EXPECT_TRUE(tras.anomalias.empty());
  EXPECT_EQ(tras.aplicados, 7u);
  EXPECT_FALSE(tras.disponible);
  EXPECT_EQ(tras.tenedor, core::Actor(core::Persona{guion::publica("beto")}));
}

// The genuine movements arriving after a neighbour's copies with other signatures, by
// import and by merge: they take the spoilt copies' place in the file, and the object is
// available. Copies that swapped their signatures hold the same signatures as the genuine
// ones, and are replaced all the same.
TEST(Fusiones, LasBuenasTrasSusCopiasEstropeadas) {
  const CadenaCustodia c = guion::cadena("nace ana; toma beto; devuelve beto en=taller");
  CadenaCustodia estropeada = c;
  estropeada.movimientos[1].firma.bytes[20] ^= 0x04;
  CadenaCustodia cruzada = c;
  std::swap(cruzada.movimientos[0].firma, cruzada.movimientos[1].firma);
  const core::IdObjeto id = c.nacimiento.id();
  for (const CadenaCustodia* mala : {&estropeada, &cruzada}) {
    for (const bool por_importacion : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << (mala == &cruzada ? "cruzada, " : "estropeada, ")
                   << (por_importacion ? "importar_cadena" : "fusionar_cadena"));
      Tienda t;
      ASSERT_TRUE(t.a.importar_cadena(core::codificar(*mala)));
      ASSERT_TRUE(t.a.cargar_cadena(id)->verificar().manipulada());
      if (por_importacion) ASSERT_TRUE(t.a.importar_cadena(core::codificar(c)));
      else ASSERT_TRUE(t.a.fusionar_cadena(id, c));
      EXPECT_EQ(leer(t.archivo(id)), como_texto(core::codificar(c)));
      EXPECT_EQ(t.a.cargar_cadena(id)->verificar(), c.verificar());
    }
  }
}

// A neighbour's file of K copies of one return (none that verifies, the genuine one first,
// or it last), taken in by a store that lacks the object, then again, and by a store whose
// file holds the same K copies (written by a former import): each import checks each copy
// it meets at most once, but for the incoming copy it keeps, checked once more when the
// stored copy differs; and the chain reads with the genuine copy when it was there, else
// one copy.
TEST(Fusiones, CadaImportacionCompruebaCadaFirmaALoSumoUnaVez) {
  constexpr size_t K = 1000;
  const CadenaCustodia c = guion::cadena("nace ana; toma beto; devuelve beto en=taller");
  const core::IdObjeto id = c.nacimiento.id();
  const core::Movimiento& toma = c.movimientos[0];
  const core::Movimiento& buena = c.movimientos[1];
  const auto malas = guion::copias_estropeadas(buena, K);
  const auto archivo = [&](size_t donde) {
    CadenaCustodia x{c.nacimiento, {toma}};
    x.movimientos.insert(x.movimientos.end(), malas.begin(), malas.end() - (donde < K ? 1 : 0));
    if (donde < K) x.movimientos.insert(x.movimientos.begin() + 1 + donde, buena);
    return core::codificar(x);
  };
  const struct {
    const char* nombre;
    std::vector<uint8_t> bytes;
    bool con_buena;
  } casos[] = {
      {"ninguna verifica", archivo(K), false},
      {"la buena primero", archivo(0), true},
      {"la buena al final", archivo(K - 1), true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto importar = [&](const Tienda& t, uint64_t copias_guardadas) {
      const uint64_t antes = core::firmas_de_movimiento_comprobadas();
      ASSERT_TRUE(t.a.importar_cadena(caso.bytes));
      // The take is alike in every copy: it needs no check.
      EXPECT_LE(core::firmas_de_movimiento_comprobadas() - antes, K + copias_guardadas);
      const auto x = t.a.cargar_cadena(id);
      ASSERT_TRUE(x);
      ASSERT_EQ(x->movimientos.size(), 2u);
      EXPECT_EQ(x->movimientos[0], toma);
      EXPECT_EQ(x->movimientos[1].hash(), buena.hash());
      if (caso.con_buena) {
        EXPECT_EQ(x->movimientos[1], buena);
      }
    };
    Tienda t;
    importar(t, 0);
    importar(t, 1);
    Tienda antigua;
    fs::create_directories(antigua.archivo(id).parent_path());
    std::ofstream(antigua.archivo(id), std::ios::binary) << como_texto(caso.bytes);
    importar(antigua, K);
  }
}

// A file written before merges dropped spoilt twins, with K of them beside the genuine
// return (before it, after it) or alone, meets an import and a merge that add nothing: the
// file is written again as it reads, without the twins, so the next read checks no
// signature; and an import that then adds nothing writes nothing.
TEST(Fusiones, LoQueNadaAnadeGuardaLaCadenaSinGemelas) {
  constexpr size_t K = 1000;
  const CadenaCustodia c = guion::cadena("nace ana; toma beto; devuelve beto en=taller");
  const core::IdObjeto id = c.nacimiento.id();
  const auto malas = guion::copias_estropeadas(c.movimientos[1], K);
  const CadenaCustodia nada{c.nacimiento, {}};
  const struct {
    const char* nombre;
    std::optional<size_t> buena;  // its place among the twins
  } casos[] = {{"la buena primero", 0}, {"la buena al final", K}, {"sin la buena", {}}};
  for (const auto& caso : casos) {
    CadenaCustodia antigua{c.nacimiento, {c.movimientos[0]}};
    antigua.movimientos.insert(antigua.movimientos.end(), malas.begin(), malas.end());
    if (caso.buena)
      antigua.movimientos.insert(antigua.movimientos.begin() + 1 + *caso.buena, c.movimientos[1]);
    const CadenaCustodia limpia =
        caso.buena ? c : CadenaCustodia{c.nacimiento, {c.movimientos[0], malas[0]}};
    for (const bool por_importacion : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << caso.nombre << ", "
                   << (por_importacion ? "importar_cadena" : "fusionar_cadena"));
      Tienda t;
      fs::create_directories(t.archivo(id).parent_path());
      std::ofstream(t.archivo(id), std::ios::binary) << como_texto(core::codificar(antigua));
      if (por_importacion) ASSERT_TRUE(t.a.importar_cadena(core::codificar(nada)));
      else ASSERT_TRUE(t.a.fusionar_cadena(id, nada));
      const std::string escrito = leer(t.archivo(id)),
                        esperado = como_texto(core::codificar(limpia));
      EXPECT_TRUE(escrito == esperado) << escrito.size() << " bytes, not " << esperado.size();
      const uint64_t antes = core::firmas_de_movimiento_comprobadas();
      const auto x = t.a.cargar_cadena(id);
      EXPECT_EQ(core::firmas_de_movimiento_comprobadas(), antes);
      ASSERT_TRUE(x);
      EXPECT_EQ(*x, limpia);
      const Huella escrita = huella(t.archivo(id));
      ASSERT_TRUE(t.a.importar_cadena(core::codificar(nada)));
      ASSERT_TRUE(t.a.fusionar_cadena(id, nada));
      EXPECT_EQ(huella(t.archivo(id)), escrita);
    }
  }
}

// A new object's chain arrives with two to five spoilt copies of its return, and the genuine
// return comes later, by import or by merge; or the file was written so by a former import,
// with the genuine return among the spoilt copies or not: the chain reads without the
// spoilt copies, its report names no invalid signature and its graph draws one return, the
// head, not an anomaly.
TEST(Fusiones, LasEstropeadasNoQuedanTrasLaBuena) {
  const CadenaCustodia c = guion::cadena("nace ana; toma beto; devuelve beto en=taller");
  const core::IdObjeto id = c.nacimiento.id();
  const auto como_la_buena = [&](const Tienda& t) {
    const auto x = t.a.cargar_cadena(id);
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, c);
    EXPECT_EQ(x->verificar(), c.verificar());
    const core::GrafoCustodia grafo(*x);
    const auto nodos = grafo.nodos();
    ASSERT_EQ(nodos.size(), 3u);
    EXPECT_EQ(nodos[2].etiqueta, "Devolvió");
    EXPECT_EQ(nodos[2].rol, core::Rol::Cabeza);
  };
  for (size_t n = 2; n <= 5; ++n) {
    SCOPED_TRACE(n);
    CadenaCustodia estropeada{c.nacimiento, {c.movimientos[0]}};
    for (const auto& m : guion::copias_estropeadas(c.movimientos[1], n))
      estropeada.movimientos.push_back(m);
    for (const bool por_importacion : {true, false}) {
      SCOPED_TRACE(por_importacion ? "importar_cadena" : "fusionar_cadena");
      Tienda t;
      ASSERT_TRUE(t.a.importar_cadena(core::codificar(estropeada)));
      if (por_importacion) ASSERT_TRUE(t.a.importar_cadena(core::codificar(c)));
      else ASSERT_TRUE(t.a.fusionar_cadena(id, c));
      EXPECT_EQ(leer(t.archivo(id)), como_texto(core::codificar(c)));
      como_la_buena(t);
    }
    for (size_t donde = 1; donde <= n + 1; ++donde) {
      SCOPED_TRACE(donde);
      CadenaCustodia guardada = estropeada;
      guardada.movimientos.insert(guardada.movimientos.begin() + donde, c.movimientos[1]);
      Tienda t;
      fs::create_directories(t.archivo(id).parent_path());
      std::ofstream(t.archivo(id), std::ios::binary) << como_texto(core::codificar(guardada));
      como_la_buena(t);
    }
    Tienda sin_la_buena;
    fs::create_directories(sin_la_buena.archivo(id).parent_path());
    std::ofstream(sin_la_buena.archivo(id), std::ios::binary)
        << como_texto(core::codificar(estropeada));
    const auto x = sin_la_buena.a.cargar_cadena(id);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->movimientos, (std::vector<core::Movimiento>{estropeada.movimientos[0],
                                                             estropeada.movimientos[1]}));
  }
}

// What the list shows for a chain just taken in, or stored by an older merge, is what it
// shows once a neighbour's copy with one more note comes in: a spoilt copy of a take held
// before it, then its return, all of one second (the return's hash the smaller); and a new
// object's chain whose return is stored before the take, both naming the birth.
TEST(Fusiones, UnaNotaMasNoCambiaElEstado) {
  const CadenaCustodia un_segundo = guion::toma_y_devuelve_en_un_segundo();
  CadenaCustodia gemela = un_segundo;
  core::Movimiento mala = un_segundo.movimientos[0];
  mala.firma.bytes[50] ^= 0x08;
  gemela.movimientos.insert(gemela.movimientos.begin(), mala);
  CadenaCustodia al_reves = guion::cadena("nace ana; toma beto t=5; devuelve beto t=9 previo=0");
  std::ranges::reverse(al_reves.movimientos);
  const struct {
    const char* nombre;
    CadenaCustodia cadena;
    bool guardada_tal_cual;  // written by an older merge, not imported
    bool disponible;
  } casos[] = {
      {"copia estropeada de la toma", gemela, true, true},
      {"devolución antes de la toma", al_reves, false, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const core::IdObjeto id = caso.cadena.nacimiento.id();
    Tienda t;
    if (caso.guardada_tal_cual) ASSERT_TRUE(t.a.guardar_cadena(id, caso.cadena));
    else ASSERT_TRUE(t.a.importar_cadena(core::codificar(caso.cadena)));
    const CadenaCustodia guardada = *t.a.cargar_cadena(id);
    const core::Informe antes = guardada.verificar();
    EXPECT_EQ(antes.disponible, caso.disponible);
    CadenaCustodia con_nota = caso.cadena;
    con_nota.movimientos.push_back(guion::siguiente(guardada, "falta carla nota=rayado"));
    ASSERT_TRUE(t.a.importar_cadena(core::codificar(con_nota)));
    const core::Informe despues = t.a.cargar_cadena(id)->verificar();
    EXPECT_EQ(despues.disponible, antes.disponible);
    EXPECT_EQ(despues.tenedor, antes.tenedor);
    EXPECT_EQ(despues.aplicados, antes.aplicados + 1);
  }
}

// A genuine history and copies of its movements with other signatures, dealt into
// neighbours' copies that come in one after another by import or merge (the first one new
// to the store): the file holds one copy of each movement, or only copies that verify (a
// fork), so no invalid signature is reported for a movement that has a copy that verifies.
// Once every genuine movement is in, the object reads as the genuine chain says, with no gap
// of its own, and without its twins the chain is the genuine one; taking the genuine chain
// in afterwards gives it back, and taking it in again writes nothing.
TEST(Fusiones, CopiasConOtrasFirmasNoEnvenenan) {
  const bool ok = rc::check([] {
    const CadenaCustodia g = *guion::gen_cadena_genuina(12);
    const core::IdObjeto id = g.nacimiento.id();
    const core::Informe inf = g.verificar();
    const bool validas = *rc::gen::arbitrary<bool>();
    const guion::Reparto r = *guion::gen_reparto(g, validas);
    Tienda t;
    const auto una_por_movimiento = [&] {
      // As stored, not as read: reading leaves twins out by itself.
      const std::string bytes = leer(t.archivo(id));
      const auto guardada = format::decodificar<CadenaCustodia>(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      RC_ASSERT(guardada.has_value());
      std::map<core::Bytes32, std::vector<core::Signature>> copias;
      for (const auto& m : guardada->movimientos) copias[m.hash()].push_back(m.firma);
      for (const auto& m : guardada->movimientos) {
        auto firmas = copias[m.hash()];
        if (firmas.size() == 1) continue;
        RC_ASSERT(m.verificar_firma());
        std::ranges::sort(firmas);
        RC_ASSERT(std::ranges::adjacent_find(firmas) == firmas.end());
      }
      std::set<core::Bytes32> con_valida;
      for (const auto& m : guardada->movimientos)
        if (m.verificar_firma()) con_valida.insert(m.hash());
      for (const CadenaCustodia& x : {*guardada, *t.a.cargar_cadena(id)})
        for (const auto& a : x.verificar().anomalias)
          if (const auto* f = std::get_if<core::FirmaInvalida>(&a))
            RC_ASSERT(!con_valida.contains(x.movimientos[f->indice].hash()));
    };
    const auto tomar = [&](const CadenaCustodia& copia) {
      if (*rc::gen::arbitrary<bool>() || !fs::exists(t.archivo(id)))
        RC_ASSERT(t.a.importar_cadena(core::codificar(copia)).has_value());
      else RC_ASSERT(t.a.fusionar_cadena(id, copia).has_value());
      una_por_movimiento();
    };
    const auto hashes = [](const CadenaCustodia& x) {
      std::vector<core::Bytes32> h;
      for (const auto& m : x.movimientos) h.push_back(m.hash());
      return h;
    };
    const auto como_la_genuina = [&] {
      const CadenaCustodia x = *t.a.cargar_cadena(id);
      RC_ASSERT(guion::estado_y_huecos(x.verificar()) == guion::estado_y_huecos(inf));
      const CadenaCustodia sin = guion::sin_gemelos(x);
      RC_ASSERT(hashes(sin) == hashes(g));
      RC_ASSERT(sin.verificar() == inf);
      if (!validas) RC_ASSERT(sin == g);
    };
    for (const auto& copia : r.copias) tomar(copia);
    if (r.completa) como_la_genuina();
    tomar(g);
    como_la_genuina();
    const Huella antes = huella(t.archivo(id));
    tomar(g);
    RC_ASSERT(huella(t.archivo(id)) == antes);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace vorsk::store::fusiones
