// The load job over stores of many objects, as after every gesture: listing, reading and
// verifying every chain with the places' rosters, then building the rows.
//
// Side by side in one run, per store and thread count:
//   BM_CargaSinMemoria   the load that verifies every chain (what every load did before
//                        the memory)
//   BM_CargaFria         the first load with a memory: verifies everything and fills it
//   BM_CargaFriaSinAvisos  the same putting no kernel watches
//   BM_RecargaTrasGesto  a take or a return on one object (untimed), then the load with
//                        the memory warm from the loads before
//   BM_RecargaTrasGestoSinAvisos  the same with no kernel watches: stamps only
//   BM_Refrescar         the same as "Refrescar" loads: every remembered file read and hashed
//                        (tmpfs: run with TMPDIR=/dev/shm for a store there)
//   BM_TomaYRecarga      the take job as the window runs it, gesture and reload both timed
// Stores: births (0.5 % of them with 20 movements), or every object with 20 movements
// ("x20"). Threads: 1, 2, and 0 = one per usable core. Each benchmark and argument set has a
// store of its own, made for it: gestures grow their chains, and a store shared with a later
// benchmark would make that one read more than its arguments say.
// BM_MemoriaDeCarga reports the heap that a warm memory holds for n objects.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vorsk-app-orbelin/memoria.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk;

struct Comun {
  std::unique_ptr<app::testing::ComunDePrueba> comun;
  std::vector<core::IdObjeto> gestos;  // where the gestures go: births, else every object
};

// Movements alternate between a take and a return by the user, ending returned.
std::string veinte_movimientos() {
  std::string movs;
  for (int i = 0; i < 20; ++i) movs += i % 2 == 0 ? "; toma ana" : "; devuelve ana en=taller";
  return movs;
}

// A store of `n` objects over a few places with rosters; every `cada`-th one carries 20
// movements (cada = 1: all of them).
Comun comun_nuevo(int64_t n, int64_t cada) {
  Comun c{std::make_unique<app::testing::ComunDePrueba>("ana"), {}};
  for (const char* p : {"plaza", "taller", "biblioteca"})
    (void)c.comun->almacen().guardar_punto(
        core::testing::punto_firmado(p, "beto", {"carla", "dora"}));
  const std::string movs = veinte_movimientos();
  for (int64_t i = 0; i < n; ++i) {
    const bool larga = i % cada == 0;
    const auto id = c.comun->poner(core::testing::cadena(
        "nace beto nombre=objeto-" + std::to_string(i) + " en=plaza" + (larga ? movs : "")));
    if (!larga || cada == 1) c.gestos.push_back(id);
  }
  // A store in use is older than the second in which a change may still go unstamped.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  return c;
}

// The store of the benchmark `nombre` with the arguments of `st`: made on its first run,
// kept for its later runs (Google Benchmark runs one several times to size it), and dropped
// when the next benchmark asks for its own.
const Comun& comun_de(const benchmark::State& st, const std::string& nombre) {
  static auto* actual = new std::pair<std::string, Comun>;
  const std::string clave = nombre + "/" + std::to_string(st.range(0)) + "/" +
                            std::to_string(st.range(1)) + "/" + std::to_string(st.range(2));
  if (actual->first != clave) {
    actual->second = Comun{};  // the last one's files go before the next one's are made
    actual->second = comun_nuevo(st.range(0), st.range(2));
    actual->first = clave;
  }
  return actual->second;
}

unsigned hilos_de(const benchmark::State& st) { return static_cast<unsigned>(st.range(1)); }

void comprobar(benchmark::State& st, const app::Modelo& m) {
  if (m.filas.size() != static_cast<size_t>(st.range(0))) st.SkipWithError("filas perdidas");
}

app::Modelo cargar(const store::Almacen& almacen, unsigned hilos, app::MemoriaDeCarga* memoria,
                   app::Repaso repaso = app::Repaso::avisos) {
  return app::cargar_en(
      almacen, {.ahora = app::ahora_unix(), .hilos = hilos, .memoria = memoria, .repaso = repaso});
}

void contadores(benchmark::State& st) {
  st.counters["objetos"] = double(st.range(0));
  st.counters["hilos"] = double(st.range(1));
}

void BM_CargaSinMemoria(benchmark::State& st) {
  const auto& almacen = comun_de(st, __func__).comun->almacen();
  for (auto _ : st) {
    auto m = cargar(almacen, hilos_de(st), nullptr);
    comprobar(st, m);
    benchmark::DoNotOptimize(m);
  }
  contadores(st);
}

void carga_fria(benchmark::State& st, const char* nombre, std::optional<size_t> avisos) {
  const auto& almacen = comun_de(st, nombre).comun->almacen();
  for (auto _ : st) {
    app::MemoriaDeCarga memoria(avisos);
    auto m = cargar(almacen, hilos_de(st), &memoria);
    comprobar(st, m);
    benchmark::DoNotOptimize(m);
  }
  contadores(st);
}
void BM_CargaFria(benchmark::State& st) { carga_fria(st, __func__, std::nullopt); }
void BM_CargaFriaSinAvisos(benchmark::State& st) { carga_fria(st, __func__, 0); }

// The gesture of iteration k goes to object k (mod their number), so no chain grows long:
// a take on the first round, a return on the next.
core::Accion accion_de(size_t k, size_t n) {
  if ((k / n) % 2 == 0) return core::Tomo{.vence = std::nullopt};
  return core::Devolvio{};
}

void recarga_tras_gesto(benchmark::State& st, const char* nombre, std::optional<size_t> avisos,
                        app::Repaso repaso) {
  const Comun& c = comun_de(st, nombre);
  const auto& almacen = c.comun->almacen();
  app::MemoriaDeCarga memoria(avisos);
  (void)cargar(almacen, 0, &memoria);
  size_t k = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const size_t i = k % c.gestos.size();
    if (!app::gesto_en(almacen, c.gestos[i], accion_de(k, c.gestos.size())))
      st.SkipWithError("gesto");
    ++k;
    st.ResumeTiming();
    auto m = cargar(almacen, hilos_de(st), &memoria, repaso);
    comprobar(st, m);
    benchmark::DoNotOptimize(m);
  }
  if (memoria.cifras().cadenas_verificadas != 1)
    st.SkipWithError("verificó más que la cadena cambiada");
  st.counters["leidas"] = double(memoria.cifras().cadenas_leidas);
  st.counters["miradas"] = double(memoria.cifras().cadenas_miradas);
  contadores(st);
}
void BM_RecargaTrasGesto(benchmark::State& st) {
  recarga_tras_gesto(st, __func__, std::nullopt, app::Repaso::avisos);
}
// Without kernel watches: every file's stamp is looked at.
void BM_RecargaTrasGestoSinAvisos(benchmark::State& st) {
  recarga_tras_gesto(st, __func__, 0, app::Repaso::avisos);
}
// "Refrescar": with watches, and every remembered file read all the same.
void BM_Refrescar(benchmark::State& st) {
  recarga_tras_gesto(st, __func__, std::nullopt, app::Repaso::archivos);
}

// Gesture and reload, as the take and return jobs run them (with the memory, or without).
void toma_y_recarga(benchmark::State& st, const char* nombre, bool con_memoria) {
  const Comun& c = comun_de(st, nombre);
  const auto& almacen = c.comun->almacen();
  app::MemoriaDeCarga memoria;
  if (con_memoria) (void)cargar(almacen, 0, &memoria);
  size_t k = 0;
  for (auto _ : st) {
    const size_t i = k % c.gestos.size();
    if (!app::gesto_en(almacen, c.gestos[i], accion_de(k, c.gestos.size())))
      st.SkipWithError("gesto");
    ++k;
    auto m = cargar(almacen, hilos_de(st), con_memoria ? &memoria : nullptr);
    comprobar(st, m);
    benchmark::DoNotOptimize(m);
  }
  contadores(st);
}
void BM_TomaYRecarga(benchmark::State& st) { toma_y_recarga(st, __func__, true); }
void BM_TomaYRecargaSinMemoria(benchmark::State& st) { toma_y_recarga(st, __func__, false); }

void tamanos(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1000, 10000})
    for (int64_t hilos : {1, 2, 0}) b->Args({n, hilos, 200});
}
void tamanos_x20(benchmark::internal::Benchmark* b) {
  for (int64_t hilos : {2, 0}) b->Args({10000, hilos, 1});
}

BENCHMARK(BM_CargaSinMemoria)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CargaFria)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CargaFriaSinAvisos)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecargaTrasGesto)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecargaTrasGestoSinAvisos)
    ->Apply(tamanos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Refrescar)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TomaYRecargaSinMemoria)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TomaYRecarga)->Apply(tamanos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CargaSinMemoria)
    ->Apply(tamanos_x20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CargaFria)
    ->Apply(tamanos_x20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RecargaTrasGesto)->Apply(tamanos_x20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap held by a memory warm over `n` births: measured around one load, after the model
// it returned is gone.
void BM_MemoriaDeCarga(benchmark::State& st) {
  const auto& almacen = comun_de(st, __func__).comun->almacen();
  for (auto _ : st) {
    const size_t antes = mallinfo2().uordblks;
    auto memoria = std::make_unique<app::MemoriaDeCarga>();
    {
      auto m = cargar(almacen, 0, memoria.get());
      comprobar(st, m);
    }
    ::malloc_trim(0);
    const size_t despues = mallinfo2().uordblks;
    st.counters["bytes"] = double(despues - antes);
    st.counters["bytes_por_objeto"] = double(despues - antes) / double(st.range(0));
    st.counters["cadenas"] = double(memoria->cifras().cadenas);
    st.counters["avisos"] = double(memoria->cifras().avisos);  // kernel watches, outside the heap
  }
  contadores(st);
}
BENCHMARK(BM_MemoriaDeCarga)
    ->Args({10000, 0, 200})
    ->Args({100000, 0, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
