// The load job over stores of many objects: listing, loading and verifying every chain with
// the places' rosters, as after every gesture.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk;

// One store per size, built once: `n` objects of 20 movements each, over a few places
// with rosters.
const app::testing::ComunDePrueba& comun_de(int64_t n) {
  static auto* comunes = new std::map<int64_t, std::unique_ptr<app::testing::ComunDePrueba>>;
  if (auto it = comunes->find(n); it != comunes->end()) return *it->second;
  auto comun = std::make_unique<app::testing::ComunDePrueba>("ana");
  for (const char* p : {"plaza", "taller", "biblioteca"})
    (void)comun->almacen().guardar_punto(core::testing::punto_firmado(p, "beto", {"carla", "dora"}));
  std::string movs;
  for (int i = 0; i < 20; ++i) movs += i % 2 == 0 ? "; toma ana" : "; devuelve ana en=taller";
  for (int64_t i = 0; i < n; ++i)
    comun->poner(core::testing::cadena("nace beto nombre=objeto-" + std::to_string(i) + " en=plaza" + movs));
  return *comunes->emplace(n, std::move(comun)).first->second;
}

// Args: objects, threads (0: one per usable core, as the program runs it).
void BM_Cargar(benchmark::State& st) {
  const auto& comun = comun_de(st.range(0));
  const auto hilos = static_cast<unsigned>(st.range(1));
  for (auto _ : st) {
    auto almacen = store::Almacen::abrir_en(comun.raiz());
    auto m = app::cargar_en(*almacen, {.ahora = app::ahora_unix(), .hilos = hilos});
    if (m.filas.size() != static_cast<size_t>(st.range(0))) st.SkipWithError("filas perdidas");
    benchmark::DoNotOptimize(m);
  }
  st.counters["objetos"] = double(st.range(0));
}
BENCHMARK(BM_Cargar)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // every thread's CPU: the work that the cores share
    ->UseRealTime();

}  // namespace
