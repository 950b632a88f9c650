// Minutes and their seed in a temporary store.
#include "vorsk-store/actas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <set>
#include <thread>

#include "base/archivo.hpp"
#include "base/hex.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
using format::Bytes32;
using testing::leer;
using testing::plantar;
using testing::texto_error;

Bytes32 id_de(uint8_t b) {
  Bytes32 id;
  id.fill(b);
  return id;
}

class Actas : public testing::AlmacenTemporal {
 protected:
  fs::path semilla_path(const Bytes32& id) const { return raiz() / "actas" / (base::hex(id) + ".seed"); }
};

TEST_F(Actas, SemillaHechaUnaVezYGuardada) {
  auto s = semilla_actas(a, id_de(1));
  ASSERT_TRUE(s) << s.error().cadena();
  EXPECT_NE(*s, (std::array<uint8_t, 32>{}));
  EXPECT_EQ(semilla_actas(a, id_de(1)).value(), *s);
  // The file is the 32 raw bytes, private to the owner.
  EXPECT_EQ(leer(semilla_path(id_de(1))), testing::como_texto(*s));
  struct stat st{};
  ASSERT_EQ(::stat(semilla_path(id_de(1)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Other minutes get a seed of their own.
  EXPECT_NE(semilla_actas(a, id_de(2)).value(), *s);
  // A seed planted by hand is taken as it is.
  const std::string plantada(32, '\x5a');
  plantar(semilla_path(id_de(3)), plantada);
  EXPECT_EQ(testing::como_texto(semilla_actas(a, id_de(3)).value()), plantada);
}

TEST_F(Actas, SemillaCorrupta) {
  for (size_t n : {0, 1, 31, 33, 64}) {
    plantar(semilla_path(id_de(7)), std::string(n, '\x01'));
    auto r = semilla_actas(a, id_de(7));
    EXPECT_EQ(texto_error(r), "semilla de actas corrupta") << n << " bytes";
    EXPECT_EQ(r.error().capas().size(), 1u);
  }
  // Something that is not a file is a read error, and it does not hang on a FIFO.
  fs::remove(semilla_path(id_de(7)));
  fs::create_directory(semilla_path(id_de(7)));
  EXPECT_EQ(semilla_actas(a, id_de(7)).error().errno_raiz(), EISDIR);
  ASSERT_EQ(::mkfifo(semilla_path(id_de(8)).c_str(), 0600), 0);
  EXPECT_FALSE(semilla_actas(a, id_de(8)));
}

// Eight threads making the first call at once all get the one seed that landed.
TEST_F(Actas, PrimeraLlamadaConcurrente) {
  constexpr int kHilos = 8;
  for (uint8_t ronda = 0; ronda < 20; ++ronda) {
    const Bytes32 id = id_de(0x80 + ronda);
    std::barrier salida(kHilos);
    std::vector<Resultado<std::array<uint8_t, 32>>> res(kHilos, std::unexpected(Error::mensaje("")));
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
    EXPECT_EQ(leer(semilla_path(id)), testing::como_texto(*res[0]));
  }
  // The losers' temporaries are gone.
  for (const auto& e : fs::directory_iterator(raiz() / "actas"))
    EXPECT_FALSE(base::es_temporal(e.path().filename().string()));
}

int g_fallar_en = -1;
int g_paso = 0;
int inyector(base::PasoEscritura) { return g_paso++ == g_fallar_en ? EIO : 0; }

// A fault at any step of making the seed leaves no seed or the whole one, and the next
// call agrees with what is on disk.
TEST_F(Actas, SemillaConFalloEnCadaPaso) {
  bool completo = false;
  for (g_fallar_en = 0; !completo; ++g_fallar_en) {
    const Bytes32 id = id_de(static_cast<uint8_t>(g_fallar_en));
    g_paso = 0;
    base::inyectar_fallos_escritura(inyector);
    auto r = semilla_actas(a, id);
    base::inyectar_fallos_escritura(nullptr);
    completo = g_paso <= g_fallar_en;
    if (r) {
      EXPECT_EQ(leer(semilla_path(id)), testing::como_texto(*r)) << "paso " << g_fallar_en;
    } else {
      EXPECT_EQ(r.error().errno_raiz(), EIO);
      EXPECT_FALSE(fs::exists(semilla_path(id))) << "paso " << g_fallar_en;
    }
    auto otra = semilla_actas(a, id);
    ASSERT_TRUE(otra);
    if (r) {
      EXPECT_EQ(*otra, *r);
    }
    for (const auto& e : fs::directory_iterator(raiz() / "actas"))
      EXPECT_FALSE(base::es_temporal(e.path().filename().string())) << "paso " << g_fallar_en;
  }
  EXPECT_GE(g_fallar_en, 5);
}

}  // namespace
}  // namespace vorsk::store
