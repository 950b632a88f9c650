// A long chain against the cost of its signature checks: the open-chain job and the load of a
// store that holds the chain among 10 objects, beside the floor, N + 1 bare libsodium verifies
// (the movements' and the birth's) spread over the same threads.
//
// Side by side in one run, per chain length (1,000, 10,000 and 100,000 movements) and thread
// count (2, and 0 = one per usable core):
//   BM_AbrirCadena        the open-chain job: load, verify, lay out
//   BM_CargaConCadena     the first load of the store (a fresh memory): every chain verified
//   BM_PisoLibsodium      N + 1 crypto_sign_verify_detached calls over as many threads, the
//                         threads' start included
// Each is run three times; compare the medians.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format/codec.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/memoria.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk;

// A store of nine births and one object with a chain of `n` movements.
struct Comun {
  std::unique_ptr<app::testing::ComunDePrueba> comun;
  core::CadenaCustodia larga;
  core::IdObjeto id;
};

// The store for `n` movements, made once (signing 100,000 movements takes seconds) and kept
// to the end; VORSK_HOME is pointed at it, for the open-chain job.
const Comun& comun_de(int64_t n) {
  static auto* hechos = new std::map<int64_t, std::unique_ptr<Comun>>;
  auto& c = (*hechos)[n];
  if (!c) {
    c = std::make_unique<Comun>();
    c->comun = std::make_unique<app::testing::ComunDePrueba>("ana");
    for (int i = 0; i < 9; ++i)
      (void)c->comun->poner(core::testing::cadena("nace ana nombre=objeto-" + std::to_string(i)));
    c->larga = core::testing::cadena("nace ana nombre=larga");
    core::testing::alargar(c->larga, core::testing::clave("beto"), static_cast<size_t>(n));
    c->id = c->comun->poner(c->larga);
  }
  ::setenv("VORSK_HOME", c->comun->raiz().c_str(), 1);
  return *c;
}

unsigned nucleos() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned hilos_de(const benchmark::State& st) {
  return st.range(1) == 0 ? nucleos() : static_cast<unsigned>(st.range(1));
}

void contadores(benchmark::State& st) {
  st.counters["movimientos"] = double(st.range(0));
  st.counters["hilos"] = double(hilos_de(st));
}

void BM_AbrirCadena(benchmark::State& st) {
  const Comun& c = comun_de(st.range(0));
  const unsigned hilos = hilos_de(st);
  for (auto _ : st) {
    auto msg =
        std::make_unique<app::Msg>(app::abrir_cadena(c.id, app::geometria_de_widgets(), hilos));
    const auto* cargada = msg->como<app::Msg::CadenaCargada>();
    if (!cargada || !cargada->grafo) st.SkipWithError("la cadena no abre");
    benchmark::DoNotOptimize(msg);
    // The job ends when its message is made; the window frees it much later.
    st.PauseTiming();
    msg.reset();
    st.ResumeTiming();
  }
  contadores(st);
}

void BM_CargaConCadena(benchmark::State& st) {
  const Comun& c = comun_de(st.range(0));
  const unsigned hilos = hilos_de(st);
  for (auto _ : st) {
    app::MemoriaDeCarga memoria;
    auto m = app::cargar_en(c.comun->almacen(), {.ahora = app::testing::kAhora,
                                                 .hilos = hilos,
                                                 .memoria = &memoria,
                                                 .repaso = app::Repaso::avisos});
    if (m.filas.size() != 10) st.SkipWithError("filas perdidas");
    benchmark::DoNotOptimize(m);
  }
  contadores(st);
}

void BM_PisoLibsodium(benchmark::State& st) {
  if (sodium_init() < 0) st.SkipWithError("sodium_init");
  const Comun& c = comun_de(st.range(0));
  const unsigned hilos = hilos_de(st);
  // What each call checks: the birth's encoded core, then each movement's.
  struct Firma {
    std::vector<uint8_t> bytes;
    const uint8_t* firma;
    const uint8_t* clave;
  };
  std::vector<Firma> firmas;
  firmas.push_back({format::codificar(c.larga.nacimiento.core),
                    c.larga.nacimiento.firma.bytes.data(),
                    c.larga.nacimiento.core.autor.bytes.data()});
  for (const auto& m : c.larga.movimientos)
    firmas.push_back(
        {format::codificar(m.core), m.firma.bytes.data(), m.core.firmante.bytes.data()});
  for (auto _ : st) {
    std::vector<int> malas(hilos, 0);
    auto tramo = [&](unsigned k) {
      const size_t desde = firmas.size() * k / hilos, hasta = firmas.size() * (k + 1) / hilos;
      for (size_t i = desde; i < hasta; ++i)
        malas[k] += crypto_sign_verify_detached(firmas[i].firma, firmas[i].bytes.data(),
                                                firmas[i].bytes.size(), firmas[i].clave) != 0;
    };
    {
      std::vector<std::jthread> otros;
      for (unsigned k = 1; k < hilos; ++k) otros.emplace_back(tramo, k);
      tramo(0);
    }
    for (int m : malas)
      if (m != 0) st.SkipWithError("una firma no verifica");
  }
  contadores(st);
}

// Registered length by length and thread count by thread count, the three side by side, so
// that a machine shared with other work loads them alike; each run three times (medians).
const bool registrados = [] {
  for (int64_t n : {1000, 10000, 100000})
    for (int64_t hilos : {2, 0})
      for (auto [nombre, f] : {std::pair{"BM_AbrirCadena", &BM_AbrirCadena},
                               std::pair{"BM_CargaConCadena", &BM_CargaConCadena},
                               std::pair{"BM_PisoLibsodium", &BM_PisoLibsodium}})
        benchmark::RegisterBenchmark(nombre, f)
            ->Args({n, hilos})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
  return true;
}();

}  // namespace
