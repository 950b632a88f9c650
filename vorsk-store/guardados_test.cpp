// Crash safety of every save: a fault injected at each step of the write keeps the
// previous file byte for byte, or leaves the new one once the rename has happened, and no
// temporary stays behind.
#include <gtest/gtest.h>

#include <functional>

#include "base/archivo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/actas.hpp"
#include "vorsk-store/avales.hpp"
#include "vorsk-store/fondos.hpp"
#include "vorsk-store/fotos.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using testing::leer;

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

pelmor::Cabeza cabeza(uint64_t cuenta) {
  const auto k = guion::clave("autoridad");
  pelmor::Cabeza c{.nombre = "registro", .cuenta = cuenta, .autoridad = k.public_key()};
  c.firma = k.sign(c.canonico());
  return c;
}

doxel::Attestation aval() {
  const auto sujeto = doxel::IdentityId::from_public_key(guion::publica("beto"));
  return doxel::Attestation::create(guion::clave("ana"), {sujeto, "vecino", "sí", 1});
}

std::vector<Guardado> guardados() {
  const Bytes32 fondo{1, 2, 3};
  const Bytes32 actas{4, 5, 6};
  return {
      {"fondo", [=](const Almacen& a) { return fondo_path(a, fondo); },
       [=](const Almacen& a, int v) {
         return guardar_fondo(a, fondo, mutual::Fondo::nuevo(100 * v, 1));
       }},
      {"propuesta",
       [](const Almacen& a) { return propuesta_path(a, propuesta_firmada(0).reposicion.id()); },
       [](const Almacen& a, int v) { return guardar_propuesta(a, propuesta_firmada(v)); }},
      {"actas", [=](const Almacen& a) { return a.raiz() / "actas" / (hex(actas) + ".pc"); },
       [=](const Almacen& a, int v) {
         return guardar_actas(
             a, actas,
             store::Actas{{{static_cast<uint8_t>(v)}}, {cabeza(static_cast<uint64_t>(v))}});
       }},
      // A vouch's file is named by its content, so the older file stands in as the same
      // vouch followed by bytes that loading ignores.
      {"aval",
       [](const Almacen& a) { return a.raiz() / "avales" / (hex(aval().stable_hash()) + ".pc"); },
       [](const Almacen& a, int v) -> Resultado<void> {
         if (v == 2) return guardar_aval(a, aval());
         auto bytes = doxel::codificar(aval()).value();
         bytes.push_back(0xEE);
         return base::escribir_atomico(a.raiz() / "avales" / (hex(aval().stable_hash()) + ".pc"),
                                       bytes);
       }},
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
    int paso = 0;
    for (; !completo; ++paso) {
      ASSERT_TRUE(g.guardar(a, 1));
      auto r = [&] {
        testing::FalloEnPaso f(paso);
        return g.guardar(a, 2);
      }();
      completo = testing::FalloEnPaso::completo();
      // Failed: the old bytes exactly. Succeeded (the folder sync may have failed after the
      // rename): the new ones.
      EXPECT_EQ(leer(ruta), r ? nuevo : viejo) << g.nombre << ", paso " << paso;
      if (!r) {
        EXPECT_EQ(r.error().errno_raiz(), EIO) << g.nombre;
      }
      for (const auto& e : fs::directory_iterator(ruta.parent_path()))
        EXPECT_FALSE(base::es_temporal(e.path().filename().string()))
            << g.nombre << ", paso " << paso;
    }
    EXPECT_GE(paso, 5) << g.nombre;  // open, write, fsync, rename and folder sync were each hit
  }
}

// A blob is new or already whole: a failed put leaves no file under its name.
TEST_F(Guardados, BlobConFalloEnCadaPaso) {
  const std::string contenido = "foto de la bici";
  const auto bytes =
      std::span(reinterpret_cast<const uint8_t*>(contenido.data()), contenido.size());
  bool completo = false;
  int paso = 0;
  for (; !completo; ++paso) {
    fs::remove_all(raiz() / "blobs");
    auto r = [&] {
      testing::FalloEnPaso f(paso);
      return guardar_bytes(a, bytes);
    }();
    completo = testing::FalloEnPaso::completo();
    auto leido = leer_blob(a, format::hash(bytes));
    ASSERT_TRUE(leido) << leido.error().cadena();
    EXPECT_EQ(leido->has_value(), r.has_value()) << "paso " << paso;
  }
}

}  // namespace
}  // namespace vorsk::store
