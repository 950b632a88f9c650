// Verification and graph building against the cost of one signature check.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk::core;

CadenaCustodia cadena_de(int64_t n) {
  std::string guion = "nace ana";
  for (int64_t i = 0; i < n; ++i) guion += i % 2 == 0 ? "; toma beto" : "; devuelve beto en=taller";
  return testing::cadena(guion);
}

// The floor: one libsodium verify of a movement's encoded core.
void BM_VerificacionLibsodium(benchmark::State& st) {
  const auto c = cadena_de(1);
  const auto& m = c.movimientos[0];
  const auto bytes = codificar(m.core);
  if (sodium_init() < 0) st.SkipWithError("sodium_init");
  for (auto _ : st)
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        m.firma.bytes.data(), bytes.data(), bytes.size(), m.core.firmante.bytes.data()));
}
BENCHMARK(BM_VerificacionLibsodium);

// The system's signature check (key decoding and small-order refusal on top of libsodium).
void BM_UnaVerificacion(benchmark::State& st) {
  const auto c = cadena_de(1);
  const auto& m = c.movimientos[0];
  const auto bytes = codificar(m.core);
  for (auto _ : st) benchmark::DoNotOptimize(firma_valida(m.core.firmante, bytes, m.firma));
}
BENCHMARK(BM_UnaVerificacion);

void BM_Verificar(benchmark::State& st) {
  const auto c = cadena_de(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(c.verificar());
  st.counters["por_movimiento"] =
      benchmark::Counter(double(st.iterations()) * double(st.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Verificar)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_VerificarConRosters(benchmark::State& st) {
  std::string guion = "nace ana";
  for (int64_t i = 0; i < st.range(0); ++i) guion += "; falta beto por=hugo en=taller";
  const auto c = testing::cadena(guion);
  Rosters r{{testing::punto("taller"), {testing::publica("hugo")}}};
  for (auto _ : st) benchmark::DoNotOptimize(c.verificar_con_rosters(r));
}
BENCHMARK(BM_VerificarConRosters)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_GrafoCustodia(benchmark::State& st) {
  const auto c = cadena_de(st.range(0));
  for (auto _ : st) {
    GrafoCustodia g(c);
    benchmark::DoNotOptimize(g.nodos());
    benchmark::DoNotOptimize(g.aristas());
  }
}
BENCHMARK(BM_GrafoCustodia)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DecodificarCadena(benchmark::State& st) {
  const auto bytes = codificar(cadena_de(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(decodificar_cadena(bytes));
}
BENCHMARK(BM_DecodificarCadena)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
