// Verification and graph building against the cost of one signature check.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <tuple>

#include "format/codec.hpp"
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

// Reading a chain: the decoder, which hashes every movement to see that each follows its
// link, beside the bare codec (what reading cost before links were looked at).
void BM_DecodificarCadena(benchmark::State& st) {
  const auto bytes = codificar(cadena_de(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(decodificar_cadena(bytes));
}
BENCHMARK(BM_DecodificarCadena)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DecodificarCadenaSoloCodec(benchmark::State& st) {
  const auto bytes = codificar(cadena_de(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(format::decodificar<CadenaCustodia>(bytes));
}
BENCHMARK(BM_DecodificarCadenaSoloCodec)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Movements many to a second, some forks, stored in reverse: the most the order has to do.
CadenaCustodia revuelta_de(int64_t n) {
  auto c = testing::cadena("nace ana");
  for (int64_t i = 0; i < n; ++i) {
    const std::string t = " t=" + std::to_string(1765000000 + i / 8);
    const char* que = i % 2 == 0 ? "toma beto" : "devuelve beto en=taller";
    c.movimientos.push_back(testing::siguiente(c, que + t + (i % 50 == 7 ? " previo=0" : "")));
  }
  std::ranges::reverse(c.movimientos);
  return c;
}

// The canonical order (links first, then time and hash) beside the former order (time and
// hash alone, keys computed once), both over the same movements.
void BM_OrdenarCanonico(benchmark::State& st) {
  const auto c = revuelta_de(st.range(0));
  for (auto _ : st) {
    auto x = c;
    x.ordenar_canonico();
    benchmark::DoNotOptimize(x.movimientos.data());
  }
}
BENCHMARK(BM_OrdenarCanonico)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OrdenarPorTiempoYHash(benchmark::State& st) {
  const auto c = revuelta_de(st.range(0));
  for (auto _ : st) {
    auto x = c;
    std::vector<std::tuple<uint64_t, Bytes32, size_t>> claves;
    for (size_t i = 0; i < x.movimientos.size(); ++i)
      claves.emplace_back(x.movimientos[i].core.t, x.movimientos[i].hash(), i);
    std::ranges::stable_sort(claves);
    std::vector<Movimiento> ordenados;
    for (const auto& k : claves) ordenados.push_back(std::move(x.movimientos[std::get<2>(k)]));
    benchmark::DoNotOptimize(ordenados.data());
  }
}
BENCHMARK(BM_OrdenarPorTiempoYHash)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Merging a neighbour's copy of the whole chain: alike in every byte (the common import),
// and with every signature spoilt, where each held copy's signature is checked once.
void BM_FusionarCopia(benchmark::State& st) {
  const auto c = cadena_de(st.range(0));
  auto otra = c;
  if (st.range(1) != 0)
    for (auto& m : otra.movimientos) m.firma.bytes[0] ^= 0x01;
  for (auto _ : st) {
    auto x = c;
    x.fusionar(otra);
    benchmark::DoNotOptimize(x.movimientos.data());
  }
}
BENCHMARK(BM_FusionarCopia)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
