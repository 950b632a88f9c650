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

// A neighbour's file of `n` copies of one return, none of which verifies, already taken in
// once: the store holds the object with one copy of the return.
struct Copias {
  std::unique_ptr<base::testing::TempDir> dir;
  store::Almacen a;
  std::vector<uint8_t> bytes;
  core::CadenaCustodia tal_cual;  // the chain as the file holds it, every copy
};

const Copias& copias_de(int64_t n) {
  static std::map<int64_t, Copias> hechas;
  if (auto it = hechas.find(n); it != hechas.end()) return it->second;
  auto c = core::testing::cadena("nace ana; toma beto; devuelve beto en=taller");
  auto malas = core::testing::copias_estropeadas(c.movimientos[1], size_t(n));
  c.movimientos.pop_back();
  c.movimientos.insert(c.movimientos.end(), malas.begin(), malas.end());
  auto dir = std::make_unique<base::testing::TempDir>();
  auto a = *store::Almacen::abrir_en(dir->ruta());
  auto bytes = core::codificar(c);
  if (!a.importar_cadena(bytes)) std::abort();
  return hechas.emplace(n, Copias{std::move(dir), a, std::move(bytes), std::move(c)}).first->second;
}

void por_copia(benchmark::State& st) {
  st.counters["por_copia"] =
      benchmark::Counter(double(st.iterations()) * double(st.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Taking the file in again, beside one verification of the chain it holds.
void BM_ImportarCopiasOtraVez(benchmark::State& st) {
  const auto& c = copias_de(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(c.a.importar_cadena(c.bytes));
  por_copia(st);
}
BENCHMARK(BM_ImportarCopiasOtraVez)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_VerificarCopias(benchmark::State& st) {
  const auto& c = copias_de(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(c.tal_cual.verificar());
  por_copia(st);
}
BENCHMARK(BM_VerificarCopias)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
