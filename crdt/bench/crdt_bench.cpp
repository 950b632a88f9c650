// The line sequence's diff, a replayed edit trace and the ordering walk, with the peak
// resident memory of the diff (its matching table is up to 64 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crdt/secuencia.hpp"

namespace {

using crdt::Id;
using crdt::Secuencia;

// Resets the process's peak resident size (Linux); false when the kernel refuses.
bool reiniciar_pico() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f.flush());
}

double pico_mb() {
  std::ifstream f("/proc/self/status");
  std::string l;
  while (std::getline(f, l))
    if (l.rfind("VmHWM:", 0) == 0) return std::stod(l.substr(6)) / 1024.0;
  return 0;
}

// 4000 lines of program-like text and a version with about 5 % of them changed:
// 100 rewritten, 50 deleted, 50 added, at random places.
std::pair<std::string, std::string> versiones() {
  std::mt19937_64 rng(11);
  std::vector<std::string> ls;
  for (int i = 0; i < 4000; ++i)
    ls.push_back("    let valor_" + std::to_string(i) + " = calcular(" +
                 std::to_string(rng() % 1000) + ");");
  std::vector<std::string> otras = ls;
  for (int k = 0; k < 100; ++k) otras[rng() % otras.size()] += " // cambiado";
  for (int k = 0; k < 50; ++k) otras.erase(otras.begin() + static_cast<long>(rng() % otras.size()));
  for (int k = 0; k < 50; ++k)
    otras.insert(otras.begin() + static_cast<long>(rng() % otras.size()),
                 "    nueva(" + std::to_string(k) + ");");
  auto unir = [](const std::vector<std::string>& v) {
    std::string t;
    for (const auto& l : v) t += l + "\n";
    return t;
  };
  return {unir(ls), unir(otras)};
}

void AplicarTexto4000(benchmark::State& st) {
  const auto [antes, despues] = versiones();
  const Secuencia base = Secuencia::desde_texto(antes, 1);
  for (auto _ : st) {
    st.PauseTiming();
    Secuencia s = base;
    st.ResumeTiming();
    s.aplicar_texto(despues, 2);
    benchmark::DoNotOptimize(s.elementos.size());
  }
  Secuencia s = base;
  if (reiniciar_pico()) {
    s.aplicar_texto(despues, 2);
    st.counters["pico_MB"] = pico_mb();
  }
}
BENCHMARK(AplicarTexto4000)->Unit(benchmark::kMillisecond);

// 100,000 edits by four writers: 70 % insertions after a random line seen so far, 30 %
// deletions of a random line; the text is rendered once at the end.
void Traza100k(benchmark::State& st) {
  struct Edicion {
    bool borrar;
    size_t objetivo;
  };
  std::mt19937_64 rng(5);
  std::vector<Edicion> traza;
  for (size_t k = 0; k < 100000; ++k)
    traza.push_back({k > 0 && rng() % 10 < 3, static_cast<size_t>(rng())});
  for (auto _ : st) {
    Secuencia s;
    std::vector<Id> ids;
    ids.reserve(traza.size());
    for (size_t k = 0; k < traza.size(); ++k) {
      const Edicion& e = traza[k];
      if (e.borrar) {
        s.borrados.insert(ids[e.objetivo % ids.size()]);
      } else {
        const std::optional<Id> ancla =
            ids.empty() ? std::nullopt : std::optional(ids[e.objetivo % ids.size()]);
        ids.push_back(s.insertar_despues(ancla, "l", k % 4));
      }
    }
    benchmark::DoNotOptimize(s.a_texto());
  }
}
BENCHMARK(Traza100k)->Unit(benchmark::kMillisecond);

void OrdenCompleto100k(benchmark::State& st) {
  std::mt19937_64 rng(3);
  Secuencia s;
  std::vector<Id> ids;
  for (int k = 0; k < 100000; ++k) {
    const std::optional<Id> ancla =
        ids.empty() || rng() % 8 == 0 ? std::nullopt : std::optional(ids[rng() % ids.size()]);
    ids.push_back(s.insertar_despues(ancla, "l", k % 3));
  }
  for (auto _ : st) benchmark::DoNotOptimize(s.orden_completo());
}
BENCHMARK(OrdenCompleto100k)->Unit(benchmark::kMillisecond);

}  // namespace
