// The registry's hot paths: a tree root over a million values, one receipt checked in that
// tree, a receipt issued by a large registry, and the audit of a registry of many acts.
#include <benchmark/benchmark.h>

#include "doxel-core/testing/pares.hpp"
#include "format/hash.hpp"
#include "pelmor-core/registro.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

constexpr size_t kArbol = size_t{1} << 20;

const std::vector<Digest>& valores() {
  static const std::vector<Digest> v = [] {
    std::vector<Digest> v(kArbol);
    for (size_t i = 0; i < kArbol; ++i) {
      const uint64_t x = i * 0x9E3779B97F4A7C15ull;
      for (int b = 0; b < 8; ++b) v[i][b] = static_cast<uint8_t>(x >> (8 * b));
    }
    return v;
  }();
  return v;
}

void BM_RaizMerkle2a20(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(merkle::raiz_merkle(valores()));
}
BENCHMARK(BM_RaizMerkle2a20)->Unit(benchmark::kMillisecond)->Iterations(3);

// A receipt under a signed head over 2^20 entries, and a witness that saw the head.
struct ReciboGrande {
  doxel::Keypair autoridad = doxel::testing::par("autoridad");
  Constancia recibo;
  Testigo testigo;
  ReciboGrande() {
    const uint64_t n = 777'777;
    Cabeza h{.nombre = "barrio",
             .cuenta = kArbol,
             .raiz = merkle::raiz_merkle(valores()),
             .autoridad = autoridad.public_key()};
    h.firma = firmar_hash(autoridad, h.canonico());
    recibo = Constancia{"barrio", n, valores()[n], *merkle::prueba_inclusion(valores(), n), h};
    testigo.observar(h);
  }
};
const ReciboGrande& recibo_grande() {
  static const ReciboGrande r;
  return r;
}

// The path: leaf, twenty node hashes, the index it proves.
void BM_PruebaEnArbol2a20(benchmark::State& st) {
  const Constancia& c = recibo_grande().recibo;
  for (auto _ : st) {
    const bool ok = merkle::indice_probado(c.prueba) == c.numero &&
                    merkle::recomputar_raiz(c.hoja, c.prueba) == c.cabeza.raiz;
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PruebaEnArbol2a20)->Unit(benchmark::kMicrosecond);

// The whole verdict, which also checks the head's Ed25519 signature.
void BM_VerificarConstancia2a20(benchmark::State& st) {
  const ReciboGrande& r = recibo_grande();
  for (auto _ : st)
    benchmark::DoNotOptimize(verificar_constancia(r.recibo, r.autoridad.public_key(), r.testigo));
}
BENCHMARK(BM_VerificarConstancia2a20)->Unit(benchmark::kMicrosecond);

void BM_Constancia100000(benchmark::State& st) {
  static const Registro r = [] {
    Registro r = Registro::nuevo("barrio", format::hash("semilla"));
    std::vector<uint8_t> carga(64, 0);
    for (uint32_t i = 0; i < 100'000; ++i) {
      carga[0] = static_cast<uint8_t>(i), carga[1] = static_cast<uint8_t>(i >> 8),
      carga[2] = static_cast<uint8_t>(i >> 16);
      r.anexar_bytes(carga);
    }
    return r;
  }();
  static const Cabeza h = r.anclar(1);
  for (auto _ : st) benchmark::DoNotOptimize(r.constancia(54'321, h));
}
BENCHMARK(BM_Constancia100000)->Unit(benchmark::kMillisecond);

void BM_VerificarRegistro10000Actos(benchmark::State& st) {
  static const Registro r = [] {
    Registro r = Registro::nuevo("barrio", format::hash("semilla"));
    const auto delegado = doxel::testing::par("delegado");
    r.delegar(delegado.public_key(), 0, 1'000'000);
    for (uint64_t i = 0; i < 10'000; ++i)
      r.asentar(delegado, Acto{.registro = "barrio",
                               .descripcion = "préstamo",
                               .documento = format::hash("doc"),
                               .fecha = i});
    return r;
  }();
  static const std::vector<Cabeza> cabezas{r.anclar(0)};
  for (auto _ : st) {
    auto informe = verificar_registro(r.log(), "barrio", cabezas);
    if (!informe) st.SkipWithError("the audit failed");
    benchmark::DoNotOptimize(informe);
  }
}
BENCHMARK(BM_VerificarRegistro10000Actos)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace pelmor
