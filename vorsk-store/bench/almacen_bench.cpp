// Listing and loading a store of many objects, as the application does after every gesture.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>

#include "base/testing/temp_dir.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"

namespace {

using namespace vorsk;

// One store per size, built once: `n` objects of 20 movements each.
const store::Almacen& almacen_de(int64_t n) {
  static std::map<int64_t, std::unique_ptr<base::testing::TempDir>> dirs;
  static std::map<int64_t, store::Almacen> almacenes;
  if (auto it = almacenes.find(n); it != almacenes.end()) return it->second;
  auto dir = std::make_unique<base::testing::TempDir>();
  auto a = *store::Almacen::abrir_en(dir->ruta());
  std::string movs;
  for (int i = 0; i < 20; ++i) movs += i % 2 == 0 ? "; toma beto" : "; devuelve beto";
  for (int64_t i = 0; i < n; ++i) {
    auto c = core::testing::cadena("nace ana nombre=objeto-" + std::to_string(i) + movs);
    // Written plainly: the benchmark is about reading, not about synced writes.
    auto d = a.raiz() / "objetos" / store::hex(c.nacimiento.id().bytes);
    std::filesystem::create_directories(d);
    auto b = core::codificar(c);
    std::ofstream(d / "cadena.pc", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  dirs[n] = std::move(dir);
  return almacenes.emplace(n, a).first->second;
}

void BM_ListarYCargar(benchmark::State& st) {
  const auto& a = almacen_de(st.range(0));
  for (auto _ : st) {
    auto ids = *a.listar_objetos();
    size_t movs = 0;
    for (const auto& id : ids) movs += a.cargar_cadena(id)->movimientos.size();
    benchmark::DoNotOptimize(movs);
  }
  st.counters["objetos"] = double(st.range(0));
}
BENCHMARK(BM_ListarYCargar)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListarCargarYVerificar(benchmark::State& st) {
  const auto& a = almacen_de(st.range(0));
  for (auto _ : st) {
    auto rosters = *a.rosters();
    for (const auto& id : *a.listar_objetos())
      benchmark::DoNotOptimize(a.cargar_cadena(id)->verificar_con_rosters(rosters));
  }
}
BENCHMARK(BM_ListarCargarYVerificar)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
