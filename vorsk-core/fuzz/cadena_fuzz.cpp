// Chain bytes from anywhere: decoding fails cleanly or yields a chain whose verification,
// graph, merge and re-encoding never crash, and whose re-encoding decodes to the same chain.
//
// A libFuzzer build (clang 14, ASan + UBSan):
//   cmake -S . -B build-fuzz -G Ninja -DVORSK_FUZZ=ON -DVORSK_BENCH=OFF \
//     -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14
//   cmake --build build-fuzz --target vorsk-core-cadena_fuzz
//   build-fuzz/vorsk-core/vorsk-core-cadena_fuzz -max_total_time=60 corpus-copy/
#include <cstdint>
#include <cstdlib>

#include "vorsk-core/grafo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorsk::core;
  auto c = decodificar_cadena(std::span(data, size));
  if (!c) return 0;
  const Informe inf = c->verificar();
  Rosters r{{c->nacimiento.core.punto, {c->nacimiento.core.autor}}};
  (void)c->verificar_con_rosters(r);
  (void)c->verificar_con_anfitriones(ConjuntoClaves{});
  GrafoCustodia g(*c);
  (void)g.nodos();
  (void)g.aristas();
  if (inf.aplicados > c->movimientos.size()) std::abort();
  const auto bytes = codificar(*c);
  auto otra = decodificar_cadena(bytes);
  if (!otra || !(*otra == *c)) std::abort();
  otra->fusionar(*c);
  if (otra->movimientos.size() != c->movimientos.size() && !c->movimientos.empty()) {
    // Duplicates collapse; never more movements than the original.
    if (otra->movimientos.size() > c->movimientos.size()) std::abort();
  }
  return 0;
}
