// Crash safety of every save: a fault injected at each step of the write keeps the
// previous file byte for byte, or leaves the new one once the rename has happened, and no
// temporary stays behind.
#include <gtest/gtest.h>

#include <functional>

#include "base/archivo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/fondos.hpp"
#include "vorsk-store/fotos.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using testing::leer;

int g_fallar_en = -1;
int g_paso = 0;
int inyector(base::PasoEscritura) { return g_paso++ == g_fallar_en ? EIO : 0; }

// One save: `guardar(i)` writes version i of a record at `ruta()`.
struct Guardado {
  const char* nombre;
  std::function<fs::path(const Almacen&)> ruta;
  std::function<Resultado<void>(const Almacen&, int)> guardar;
};

mutual::Propuesta propuesta_firmada(int version) {
  mutual::Propuesta p{{guion::cadena("nace ana").nacimiento.id(), 40, "bici", 9}, {}};
  const auto k = guion::clave("j" + std::to_string(version));
  p.firmar({k.public_key(), k.sign(p.reposicion.canonico())});
  return p;
}

std::vector<Guardado> guardados() {
  const Bytes32 fondo{1, 2, 3};
  return {
      {"fondo", [=](const Almacen& a) { return fondo_path(a, fondo); },
       [=](const Almacen& a, int v) { return guardar_fondo(a, fondo, mutual::Fondo::nuevo(100 * v, 1)); }},
      {"propuesta", [](const Almacen& a) { return propuesta_path(a, propuesta_firmada(0).reposicion.id()); },
       [](const Almacen& a, int v) { return guardar_propuesta(a, propuesta_firmada(v)); }},
  };
}

class Guardados : public testing::AlmacenTemporal {};

TEST_F(Guardados, FalloEnCadaPasoConservaElArchivoAnterior) {
  for (const auto& g : guardados()) {
    const fs::path ruta = g.ruta(a);
    ASSERT_TRUE(g.guardar(a, 1)) << g.nombre;
    const std::string viejo = leer(ruta);
    ASSERT_TRUE(g.guardar(a, 2)) << g.nombre;
    const std::string nuevo = leer(ruta);
    ASSERT_NE(viejo, nuevo) << g.nombre;

    bool completo = false;
    for (g_fallar_en = 0; !completo; ++g_fallar_en) {
      ASSERT_TRUE(g.guardar(a, 1));
      g_paso = 0;
      base::inyectar_fallos_escritura(inyector);
      auto r = g.guardar(a, 2);
      base::inyectar_fallos_escritura(nullptr);
      completo = g_paso <= g_fallar_en;
      // Failed: the old bytes exactly. Succeeded (the folder sync may have failed after the
      // rename): the new ones.
      EXPECT_EQ(leer(ruta), r ? nuevo : viejo) << g.nombre << ", paso " << g_fallar_en;
      if (!r) {
        EXPECT_EQ(r.error().errno_raiz(), EIO) << g.nombre;
      }
      for (const auto& e : fs::directory_iterator(ruta.parent_path()))
        EXPECT_FALSE(base::es_temporal(e.path().filename().string())) << g.nombre << ", paso " << g_fallar_en;
    }
    EXPECT_GE(g_fallar_en, 5) << g.nombre;  // open, write, fsync, rename and folder sync were each hit
  }
}

// A blob is new or already whole: a failed put leaves no file under its name.
TEST_F(Guardados, BlobConFalloEnCadaPaso) {
  const std::string contenido = "foto de la bici";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(contenido.data()), contenido.size());
  bool completo = false;
  for (g_fallar_en = 0; !completo; ++g_fallar_en) {
    fs::remove_all(raiz() / "blobs");
    g_paso = 0;
    base::inyectar_fallos_escritura(inyector);
    auto r = guardar_bytes(a, bytes);
    base::inyectar_fallos_escritura(nullptr);
    completo = g_paso <= g_fallar_en;
    auto leido = leer_blob(a, format::hash(bytes));
    ASSERT_TRUE(leido) << leido.error().cadena();
    EXPECT_EQ(leido->has_value(), r.has_value()) << "paso " << g_fallar_en;
  }
}

}  // namespace
}  // namespace vorsk::store
