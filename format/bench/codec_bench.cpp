// Decoding and re-encoding a record of a thousand steps (about a 1,000-movement chain), and
// decoding many byte strings.
#include <benchmark/benchmark.h>

#include "format/codec.hpp"
#include "format/testing/registro_prueba.hpp"

namespace {

using namespace format::prueba;

std::vector<uint8_t> mil_pasos() {
  Registro r;
  r.nombre = "objeto";
  for (int i = 0; i < 1000; ++i) {
    Paso p;
    p.actor.fill(static_cast<uint8_t>(i));
    p.t = 1700000000 + i;
    p.delta = -i;
    p.accion = (i % 3 == 0)   ? Accion{Tomo{p.t + 86400}}
               : (i % 3 == 1) ? Accion{Devolvio{}}
                              : Accion{Falta{"nota"}};
    r.pasos.push_back(p);
  }
  return format::codificar(r);
}

void DecodificarYCodificar(benchmark::State& st) {
  const auto bytes = mil_pasos();
  for (auto _ : st) {
    auto r = format::decodificar<Registro>(bytes);
    benchmark::DoNotOptimize(format::codificar(*r));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}
BENCHMARK(DecodificarYCodificar);

// Minutes-like records: 100,000 byte strings of 40 bytes, where each block is counted
// against the decode's memory bound.
void DecodificarEntradas(benchmark::State& st) {
  const auto bytes =
      format::codificar(std::vector<std::vector<uint8_t>>(100000, std::vector<uint8_t>(40, 0x5a)));
  for (auto _ : st)
    benchmark::DoNotOptimize(format::decodificar<std::vector<std::vector<uint8_t>>>(bytes));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}
BENCHMARK(DecodificarEntradas);

// A hostile count with three bytes left fails at once, reserving nothing.
void CuentaHostil(benchmark::State& st) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0};
  for (auto _ : st) benchmark::DoNotOptimize(format::decodificar<std::vector<int64_t>>(bytes));
}
BENCHMARK(CuentaHostil);

}  // namespace
