// The audit of hostile registry logs: one board of n guardians and one delegation with n
// signatures of keys that are no guardian. The tally of that delegation is measured as it
// was (the board scanned once per signature) and as it is (the board sorted once), then
// the whole audit of the log.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "pelmor-core/llaves.hpp"
#include "pelmor-core/testing/hostil.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

// The former tally: a linear search of the board per signature, once to skip the
// verification of unlisted keys and once more inside the counter.
umbral::Conteo tally_por_busqueda(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                                  std::span<const PublicKey> permitidos) {
  std::vector<umbral::Voto<PublicKey>> votos;
  for (const FirmaGuardian& f : firmas) {
    const bool listado = std::find(permitidos.begin(), permitidos.end(), f.llave) != permitidos.end();
    votos.push_back({f.llave, listado && verificar_hash(f.llave.bytes, digest, f.firma.bytes)});
  }
  return umbral::evaluar<PublicKey>(votos, permitidos);
}

struct Caso {
  std::vector<PublicKey> junta;
  Delegacion d;
  Bytes32 digest;
  explicit Caso(size_t n)
      : junta(testing::junta_hostil(n)), d(testing::delegacion_hostil(n, true)), digest(d.canonico()) {}
};

void BM_TallyHostilAntes(benchmark::State& st) {
  const Caso c(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(tally_por_busqueda(c.digest, c.d.firmas, c.junta));
}
BENCHMARK(BM_TallyHostilAntes)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TallyHostil(benchmark::State& st) {
  const Caso c(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(gestion::verdicto_umbral(c.digest, c.d.firmas, c.junta));
}
BENCHMARK(BM_TallyHostil)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_VerificarRegistroHostil(benchmark::State& st) {
  const Registro r = testing::registro_hostil(static_cast<size_t>(st.range(0)), static_cast<size_t>(st.range(0)));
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

}  // namespace
}  // namespace pelmor
