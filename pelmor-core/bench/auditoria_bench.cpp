// The audit of hostile registry logs. One board of n guardians and one delegation with n
// signatures of keys that are no guardian: the tally of that delegation as it was (the
// board scanned once per signature) and as it is (the board sorted once), then the whole
// audit of the log. And n delegations of other keys followed by acts of one delegate:
// the former scan of every delegation per act beside the whole audit, which looks them up.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "format/hash.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/testing/conteo_simple.hpp"
#include "pelmor-core/testing/hostil.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

struct Caso {
  std::vector<PublicKey> junta;
  Delegacion d;
  Bytes32 digest;
  explicit Caso(size_t n)
      : junta(testing::junta_hostil(n)),
        d(testing::delegacion_hostil(n, true)),
        digest(d.canonico()) {}
};

void BM_TallyHostilAntes(benchmark::State& st) {
  const Caso c(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(testing::conteo_simple(c.digest, c.d.firmas, c.junta));
}
BENCHMARK(BM_TallyHostilAntes)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_TallyHostil(benchmark::State& st) {
  const Caso c(static_cast<size_t>(st.range(0)));
  for (auto _ : st)
    benchmark::DoNotOptimize(gestion::verdicto_umbral(c.digest, c.d.firmas, c.junta));
}
BENCHMARK(BM_TallyHostil)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_VerificarRegistroHostil(benchmark::State& st) {
  const Registro r =
      testing::registro_hostil(static_cast<size_t>(st.range(0)), static_cast<size_t>(st.range(0)));
  size_t bytes = 0;
  for (const auto& e : r.log().entradas) bytes += e.carga.size();
  for (auto _ : st) {
    auto informe = verificar_registro(r.log(), "barrio", {});
    if (!informe) st.SkipWithError("the audit failed");
    benchmark::DoNotOptimize(informe);
  }
  st.counters["log_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_VerificarRegistroHostil)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// n delegations of keys of nobody, then the delegate's own and 2,000 of its acts.
constexpr uint64_t kActos = 2'000;
Registro registro_de_delegaciones(size_t n) {
  Registro r = Registro::nuevo("barrio", format::hash("semilla"));
  for (uint64_t i = 0; i < n; ++i) r.delegar(testing::llave_de_relleno(i, 0xC3), 0, 100);
  const auto delegado = doxel::testing::par("delegado");
  r.delegar(delegado.public_key(), 0, 1'000'000);
  for (uint64_t i = 0; i < kActos; ++i) r.asentar(delegado, Acto{.registro = "barrio", .fecha = i});
  return r;
}

// What the former audit did per act beyond its signature: every delegation compared.
void BM_DelegacionesPorActoAntes(benchmark::State& st) {
  std::vector<Delegacion> ds;
  for (uint64_t i = 0; i < static_cast<uint64_t>(st.range(0)); ++i)
    ds.push_back({.llave = testing::llave_de_relleno(i, 0xC3), .registro = "barrio", .hasta = 100});
  ds.push_back({.llave = doxel::testing::par("delegado").public_key(),
                .registro = "barrio",
                .hasta = 1'000'000});
  const PublicKey delegado = ds.back().llave;
  for (auto _ : st) {
    uint64_t en_ventana = 0;
    for (uint64_t fecha = 0; fecha < kActos; ++fecha)
      for (const Delegacion& d : ds)
        en_ventana +=
            d.llave == delegado && d.registro == "barrio" && d.desde <= fecha && fecha <= d.hasta;
    benchmark::DoNotOptimize(en_ventana);
  }
}
BENCHMARK(BM_DelegacionesPorActoAntes)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_VerificarRegistroDelegaciones(benchmark::State& st) {
  const Registro r = registro_de_delegaciones(static_cast<size_t>(st.range(0)));
  for (auto _ : st) {
    auto informe = verificar_registro(r.log(), "barrio", {});
    if (!informe || informe->num_actos != kActos) st.SkipWithError("the audit failed");
    benchmark::DoNotOptimize(informe);
  }
}
BENCHMARK(BM_VerificarRegistroDelegaciones)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmor
