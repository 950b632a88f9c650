// Minutes and their seed in a temporary store.
#include "vorsk-store/actas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <set>
#include <thread>

#include "base/archivo.hpp"
#include "base/hex.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
using format::Bytes32;
using testing::id_de;
using testing::leer;
using testing::plantar;
using testing::texto_error;

class Actas : public testing::AlmacenTemporal {
 protected:
  fs::path ruta_semilla(const Bytes32& id) const {
    return raiz() / "actas" / (base::hex(id) + ".seed");
  }
};

pelmor::Cabeza cabeza(std::string nombre, uint64_t cuenta) {
  pelmor::Cabeza c{.nombre = std::move(nombre), .cuenta = cuenta, .ancla = 300};
  c.raiz.fill(0x11);
  c.cabeza_log.fill(0x22);
  const auto k = core::testing::clave("autoridad");
  c.autoridad = k.public_key();
  c.firma = k.sign(c.canonico());
  return c;
}

TEST_F(Actas, GuardarYCargar) {
  const Bytes32 id = id_de(0x42);
  EXPECT_EQ(cargar_actas(a, id).value(), std::nullopt);

  store::Actas m{{{'a'}, {}, {0x00, 0xFF}}, {cabeza("r", 1), cabeza("r", 3)}};
  ASSERT_TRUE(guardar_actas(a, id, m));
  auto leidas = cargar_actas(a, id);
  ASSERT_TRUE(leidas && *leidas) << (leidas ? "" : leidas.error().cadena());
  EXPECT_EQ(**leidas, m);

  // The file, laid out by hand: the entries as byte strings, then each head's fields.
  const auto c = cabeza("r", 1);
  std::string esperado(
      "\x01\x01"
      "a",
      3);
  esperado += std::string(
      "\x01\x01"
      "r\x01",
      4);
  esperado += std::string(32, '\x11') + std::string(32, '\x22');
  esperado += std::string("\xac\x02", 2);  // ancla 300 as a varint
  esperado += std::string(testing::como_texto(c.autoridad.bytes)) +
              std::string(testing::como_texto(c.firma.bytes));
  ASSERT_TRUE(guardar_actas(a, id, store::Actas{{{'a'}}, {c}}));
  EXPECT_EQ(leer(actas_path(id)), esperado);

  // Bytes after the record are ignored; empty minutes are two zero counts.
  plantar(actas_path(id), esperado + "sobra");
  EXPECT_EQ(cargar_actas(a, id).value(), (store::Actas{{{'a'}}, {c}}));
  ASSERT_TRUE(guardar_actas(a, id, {}));
  EXPECT_EQ(leer(actas_path(id)), std::string(2, '\0'));
}

TEST_F(Actas, Errores) {
  const Bytes32 id = id_de(0x43);
  ASSERT_TRUE(guardar_actas(a, id, store::Actas{{{1, 2, 3}}, {cabeza("registro", 9)}}));
  const std::string bien = leer(actas_path(id));
  for (size_t corte : {size_t{0}, size_t{1}, size_t{4}, bien.size() - 1}) {
    plantar(actas_path(id), bien.substr(0, corte));
    EXPECT_EQ(texto_error(cargar_actas(a, id)), "deserializando actas") << corte << " bytes";
  }
  plantar(actas_path(id), std::string("\x00\x01\x01\xff", 4));  // a head's name that is not UTF-8
  EXPECT_EQ(texto_error(cargar_actas(a, id)), "deserializando actas");

  fs::remove(actas_path(id));
  fs::create_directory(actas_path(id));
  EXPECT_EQ(texto_error(cargar_actas(a, id)), "leyendo actas");

  EXPECT_EQ(texto_error(guardar_actas(a, id_de(0x44), store::Actas{{}, {cabeza("\xff", 1)}})),
            "serializando actas");
  EXPECT_FALSE(fs::exists(actas_path(id_de(0x44))));
}

TEST_F(Actas, SemillaHechaUnaVezYGuardada) {
  auto s = semilla_actas(a, id_de(1));
  ASSERT_TRUE(s) << s.error().cadena();
  EXPECT_NE(*s, (std::array<uint8_t, 32>{}));
  EXPECT_EQ(semilla_actas(a, id_de(1)).value(), *s);
  // The file is the 32 raw bytes, private to the owner.
  EXPECT_EQ(leer(ruta_semilla(id_de(1))), testing::como_texto(*s));
  struct stat st {};
  ASSERT_EQ(::stat(ruta_semilla(id_de(1)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Other minutes get a seed of their own.
  EXPECT_NE(semilla_actas(a, id_de(2)).value(), *s);
  // A seed planted by hand is taken as it is.
  const std::string plantada(32, '\x5a');
  plantar(ruta_semilla(id_de(3)), plantada);
  ASSERT_EQ(::chmod(ruta_semilla(id_de(3)).c_str(), 0644), 0);
  EXPECT_EQ(testing::como_texto(semilla_actas(a, id_de(3)).value()), plantada);
  // ...and made private again when others could read it.
  ASSERT_EQ(::stat(ruta_semilla(id_de(3)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Actas, SemillaCorrupta) {
  for (size_t n : {0, 1, 31, 33, 64}) {
    plantar(ruta_semilla(id_de(7)), std::string(n, '\x01'));
    auto r = semilla_actas(a, id_de(7));
    EXPECT_EQ(texto_error(r), "semilla de actas corrupta") << n << " bytes";
    EXPECT_EQ(r.error().capas().size(), 1u);
  }
  // Something that is not a file is a read error, and it does not hang on a FIFO.
  fs::remove(ruta_semilla(id_de(7)));
  fs::create_directory(ruta_semilla(id_de(7)));
  EXPECT_EQ(semilla_actas(a, id_de(7)).error().errno_raiz(), EISDIR);
  ASSERT_EQ(::mkfifo(ruta_semilla(id_de(8)).c_str(), 0600), 0);
  EXPECT_FALSE(semilla_actas(a, id_de(8)));
}

// Eight threads making the first call at once all get the one seed that landed.
TEST_F(Actas, PrimeraLlamadaConcurrente) {
  constexpr int kHilos = 8;
  for (uint8_t ronda = 0; ronda < 20; ++ronda) {
    const Bytes32 id = id_de(0x80 + ronda);
    std::barrier salida(kHilos);
    std::vector<Resultado<std::array<uint8_t, 32>>> res(kHilos,
                                                        std::unexpected(Error::mensaje("")));
    std::vector<std::thread> hilos;
    for (int i = 0; i < kHilos; ++i)
      hilos.emplace_back([&, i] {
        salida.arrive_and_wait();
        res[i] = semilla_actas(a, id);
      });
    for (auto& h : hilos) h.join();
    std::set<std::array<uint8_t, 32>> distintas;
    for (const auto& r : res) {
      ASSERT_TRUE(r) << r.error().cadena();
      distintas.insert(*r);
    }
    EXPECT_EQ(distintas.size(), 1u) << "ronda " << int(ronda);
    EXPECT_EQ(leer(ruta_semilla(id)), testing::como_texto(*res[0]));
  }
  // The losers' temporaries are gone.
  for (const auto& e : fs::directory_iterator(raiz() / "actas"))
    EXPECT_FALSE(base::es_temporal(e.path().filename().string()));
}

// A fault at any step of making the seed leaves no seed or the whole one, and the next
// call agrees with what is on disk.
TEST_F(Actas, SemillaConFalloEnCadaPaso) {
  bool completo = false;
  int paso = 0;
  for (; !completo; ++paso) {
    const Bytes32 id = id_de(static_cast<uint8_t>(paso));
    auto r = [&] {
      testing::FalloEnPaso f(paso);
      return semilla_actas(a, id);
    }();
    completo = testing::FalloEnPaso::completo();
    if (r) {
      EXPECT_EQ(leer(ruta_semilla(id)), testing::como_texto(*r)) << "paso " << paso;
    } else {
      EXPECT_EQ(r.error().errno_raiz(), EIO);
      EXPECT_FALSE(fs::exists(ruta_semilla(id))) << "paso " << paso;
    }
    auto otra = semilla_actas(a, id);
    ASSERT_TRUE(otra);
    if (r) {
      EXPECT_EQ(*otra, *r);
    }
    for (const auto& e : fs::directory_iterator(raiz() / "actas"))
      EXPECT_FALSE(base::es_temporal(e.path().filename().string())) << "paso " << paso;
  }
  EXPECT_GE(paso, 5);
}

}  // namespace
}  // namespace vorsk::store
