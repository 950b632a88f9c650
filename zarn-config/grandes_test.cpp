// Big but legal settings files are read at a cost bounded by their size: the peak of bytes
// in use while a layer is read stays within a small multiple of the file, whatever its shape,
// and where the record keeps the bulk it costs no more than a value tree of the same bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/testing/conteo_reservas.hpp"
#include "base/testing/temp_dir.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/testing/ajustes_grandes.hpp"

namespace zarn {
namespace {

constexpr size_t kTamano = size_t{2} << 20;
// The file's bytes are held once while read; what the reads keep beside them is small.
constexpr double kVecesArchivo = 3;
nlohmann::json g_arbol;  // a tree is kept alive while its peak is measured

// The user's settings file in a folder of its own.
class AjustesGrandes : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", tmp_.ruta().c_str(), 1);
    std::filesystem::create_directories(tmp_.ruta() / "zarn");
  }
  void poner(const std::string& texto) {
    std::ofstream(tmp_.ruta() / "zarn" / "config.json", std::ios::binary | std::ios::trunc)
        << texto;
  }

  base::testing::TempDir tmp_;
};

TEST_F(AjustesGrandes, PeakMemoryIsBoundedByTheFile) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool con_lang;  // the record takes "lang" from it
  } casos[] = {
      {"array of tiny values", testing::arreglo_grande(kTamano), false},
      {"object of many keys", testing::objeto_de_claves(kTamano), true},
      {"legal deep nesting", testing::anidado_legal(kTamano), true},
  };
  for (const Caso& c : casos) {
    poner(c.texto);
    const double tope = kVecesArchivo * static_cast<double>(c.texto.size());
    ZarnConfig z;
    const int64_t pico_load = base::testing::pico_de([&] { z = ZarnConfig::load(); });
    EXPECT_LE(pico_load, tope) << c.nombre;
    EXPECT_EQ(z.lang, c.con_lang ? "en-GB" : "es-PE") << c.nombre;

    std::optional<ZarnConfig> capa;
    const int64_t pico_capa =
        base::testing::pico_de([&] { capa = ZarnConfig::load_layer(Layer::User); });
    EXPECT_LE(pico_capa, tope) << c.nombre;
    EXPECT_EQ(capa.has_value(), c.con_lang) << c.nombre;
  }
}

// The record keeps these whole, so the read cannot be much smaller than what it keeps; but
// it builds nothing beside it, so it stays under nlohmann's parse of the same bytes (which
// keeps the same bulk as a tree, with the text not even counted).
TEST_F(AjustesGrandes, BulkTheRecordKeepsCostsNoMoreThanATreeOfIt) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool (*leido)(const ZarnConfig&);
  } casos[] = {
      {"accents", testing::acentos_grandes(kTamano),
       [](const ZarnConfig& z) { return z.accents.size() > 50000 && z.accents[1] == "aa"; }},
      {"modules", testing::modulos_grandes(kTamano),
       [](const ZarnConfig& z) {
         return z.modules.size() > 50000 && !z.module_enabled("sintor") &&
                z.modules.at("m0000001") && !z.modules.at("m0000002");
       }},
      {"palette", testing::paleta_grande(kTamano),
       [](const ZarnConfig& z) {
         return z.palette.size() > 50000 && z.palette.at("p0000255") == "#0000FF";
       }},
  };
  for (const Caso& c : casos) {
    poner(c.texto);
    const int64_t arbol = base::testing::pico_de([&] { g_arbol = nlohmann::json::parse(c.texto); });
    g_arbol = nullptr;
    ZarnConfig z;
    EXPECT_LE(base::testing::pico_de([&] { z = ZarnConfig::load(); }), arbol) << c.nombre;
    EXPECT_TRUE(c.leido(z)) << c.nombre;
    EXPECT_EQ(z.lang, "en-GB") << c.nombre;
    EXPECT_TRUE(z.modules.contains("veyla")) << c.nombre;  // the defaults lie beneath
    std::optional<ZarnConfig> capa;
    EXPECT_LE(base::testing::pico_de([&] { capa = ZarnConfig::load_layer(Layer::User); }), arbol)
        << c.nombre;
    ASSERT_TRUE(capa) << c.nombre;
    EXPECT_TRUE(c.leido(*capa)) << c.nombre;
  }
}

}  // namespace
}  // namespace zarn
