// Big but legal settings files, read the way the program reads them before its first frame
// (ZarnConfig::load over the layers), the way a single layer is read (load_layer) and the way
// a save reads the whole effective tree (efectiva_hasta, unpruned), beside
// nlohmann::json::parse of the same bytes from memory. Counters: the file's size, the peak
// of bytes in use during one read (pico_x_archivo: that peak over the file's size), and for
// the reads of ours their time over that of nlohmann's parse run before each of them
// (x_nlohmann) and their peak over nlohmann's (pico_x_nlohmann).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/archivo.hpp"
#include "base/testing/conteo_reservas.hpp"
#include "base/testing/temp_dir.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/testing/ajustes_grandes.hpp"

namespace {

using Reloj = std::chrono::steady_clock;
constexpr size_t kTamano = base::kLimiteAjustes - 4096;  // just under the settings limit

// The last three put their bulk under keys the record reads whole.
enum class Forma { arreglo, claves, anidado, acentos, modulos, paleta };
// efectiva_hasta: the whole effective tree, unpruned, as a save reads it.
enum class Lectura { nlohmann, load, load_layer, efectiva_hasta };

std::string texto_de(Forma f) {
  switch (f) {
    case Forma::arreglo:
      return zarn::testing::arreglo_grande(kTamano);
    case Forma::claves:
      return zarn::testing::objeto_de_claves(kTamano);
    case Forma::anidado:
      return zarn::testing::anidado_legal(kTamano);
    case Forma::acentos:
      return zarn::testing::acentos_grandes(kTamano);
    case Forma::modulos:
      return zarn::testing::modulos_grandes(kTamano);
    case Forma::paleta:
      return zarn::testing::paleta_grande(kTamano);
  }
  return {};
}

void BM_Grande(benchmark::State& state) {
  const auto forma = static_cast<Forma>(state.range(0));
  const auto lectura = static_cast<Lectura>(state.range(1));
  base::testing::TempDir tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.ruta().c_str(), 1);
  std::filesystem::create_directories(tmp.ruta() / "zarn");
  const std::string t = texto_de(forma);
  std::ofstream(tmp.ruta() / "zarn" / "config.json", std::ios::binary) << t;

  auto leer = [&] {
    switch (lectura) {
      case Lectura::nlohmann:
        benchmark::DoNotOptimize(nlohmann::json::parse(t));
        break;
      case Lectura::load:
        benchmark::DoNotOptimize(zarn::ZarnConfig::load());
        break;
      case Lectura::load_layer:
        benchmark::DoNotOptimize(zarn::ZarnConfig::load_layer(zarn::Layer::User));
        break;
      case Lectura::efectiva_hasta:
        benchmark::DoNotOptimize(zarn::efectiva_hasta(std::nullopt));
        break;
    }
  };
  const double pico = static_cast<double>(base::testing::pico_de(leer));
  const double pico_base = static_cast<double>(
      base::testing::pico_de([&] { benchmark::DoNotOptimize(nlohmann::json::parse(t)); }));

  // nlohmann's parse runs before each read of ours, untimed, so that a busy machine slows
  // both alike.
  double total = 0, total_base = 0;
  for (auto _ : state) {
    Reloj::time_point t0;
    if (lectura != Lectura::nlohmann) {
      state.PauseTiming();
      t0 = Reloj::now();
      benchmark::DoNotOptimize(nlohmann::json::parse(t));
      total_base += std::chrono::duration<double>(Reloj::now() - t0).count();
      state.ResumeTiming();
    }
    t0 = Reloj::now();
    leer();
    total += std::chrono::duration<double>(Reloj::now() - t0).count();
  }
  state.counters["archivo_MiB"] = static_cast<double>(t.size()) / (1 << 20);
  state.counters["pico_MiB"] = pico / (1 << 20);
  state.counters["pico_x_archivo"] = pico / static_cast<double>(t.size());
  if (total_base > 0) {
    state.counters["x_nlohmann"] = total / total_base;
    state.counters["pico_x_nlohmann"] = pico / pico_base;
  }
}
BENCHMARK(BM_Grande)
    ->ArgNames({"forma", "lectura"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
