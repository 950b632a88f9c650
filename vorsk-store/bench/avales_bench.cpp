// Loading the trust graph from a store of many vouch files: one read, one decode and one
// signature check per file.
#include <benchmark/benchmark.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "doxel-core/attest.hpp"
#include "format/hash.hpp"
#include "vorsk-store/avales.hpp"

namespace {

using namespace vorsk;

// A store of `n` distinct vouches by 100 attesters about 1,000 subjects, built once.
const store::Almacen& almacen_de(int64_t n) {
  static auto* dir = new base::testing::TempDir();
  static auto* a = new store::Almacen(*store::Almacen::abrir_en(dir->ruta()));
  std::vector<doxel::Keypair> pares;
  for (int i = 0; i < 100; ++i)
    pares.push_back(doxel::Keypair::from_seed(format::hash(std::to_string(i))));
  for (int64_t i = 0; i < n; ++i) {
    const auto sujeto =
        doxel::IdentityId::from_public_key(pares[static_cast<size_t>(i * 7 % 100)].public_key());
    doxel::Claim c{sujeto, "vecino", "aval " + std::to_string(i), static_cast<uint64_t>(i)};
    const auto x = doxel::Attestation::create(pares[static_cast<size_t>(i % 100)], std::move(c));
    // Written plainly: the benchmark is about loading, not about synced writes.
    const auto bytes = doxel::codificar(x).value();
    std::ofstream(a->raiz() / "avales" / (store::hex(x.stable_hash()) + ".pc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  return *a;
}

void BM_CargarGrafo(benchmark::State& st) {
  const auto& a = almacen_de(st.range(0));
  for (auto _ : st) {
    auto g = store::cargar_grafo(a);
    if (!g || g->attestations().size() != static_cast<size_t>(st.range(0)))
      st.SkipWithError("carga incompleta");
    benchmark::DoNotOptimize(g);
  }
  st.counters["avales"] = double(st.range(0));
}
BENCHMARK(BM_CargarGrafo)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
