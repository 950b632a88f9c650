// Big but legal settings files are read at a cost bounded by their size: the peak of bytes
// in use while a layer is read stays within a small multiple of the file, whatever its shape.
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

TEST(AjustesGrandes, PeakMemoryIsBoundedByTheFile) {
  base::testing::TempDir tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.ruta().c_str(), 1);
  const auto dir = tmp.ruta() / "zarn";
  std::filesystem::create_directories(dir);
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
    std::ofstream(dir / "config.json", std::ios::binary | std::ios::trunc) << c.texto;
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

}  // namespace
}  // namespace zarn
