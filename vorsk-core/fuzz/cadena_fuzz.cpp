// Chain bytes from anywhere: decoding fails cleanly or yields a chain whose verification,
// graph, merge and re-encoding never crash, whose re-encoding decodes to the same chain, and
// which is read, and merged, with every movement after every copy of the one it follows. The
// read that checks signatures on threads gives the same error, or the same chain with the
// checks made one by one.
//
// A libFuzzer build (clang 14, ASan + UBSan):
//   cmake -S . -B build-fuzz -G Ninja -DVORSK_FUZZ=ON -DVORSK_BENCH=OFF \
//     -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14
//   cmake --build build-fuzz --target vorsk-core-cadena_fuzz
//   build-fuzz/vorsk-core/vorsk-core-cadena_fuzz -max_total_time=60 corpus-copy/
#include <cstdint>
#include <cstdlib>
#include <set>

#include "vorsk-core/firmas.hpp"
#include "vorsk-core/grafo.hpp"

namespace {

// Every movement comes after every movement (if any) whose hash it names as `previo`.
bool sigue_sus_enlaces(const vorsk::core::CadenaCustodia& c) {
  std::multiset<vorsk::core::Bytes32> por_poner;
  for (const auto& m : c.movimientos) por_poner.insert(m.hash());
  for (const auto& m : c.movimientos) {
    if (por_poner.contains(m.core.previo)) return false;
    por_poner.erase(por_poner.find(m.hash()));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorsk::core;
  auto c = decodificar_cadena(std::span(data, size));
  Hilos hilos(3);
  const auto leida = decodificar_y_comprobar(std::span(data, size), hilos);
  if (c.has_value() != leida.has_value()) std::abort();
  if (!c) {
    if (c.error() != leida.error()) std::abort();
    return 0;
  }
  const Firmas f = comprobar_firmas(*c);
  if (!(leida->cadena == *c) || leida->firmas.nacimiento != f.nacimiento ||
      leida->firmas.validas != f.validas || leida->firmas.hashes != f.hashes)
    std::abort();
  const Informe inf = c->verificar();
  Rosters r{{c->nacimiento.core.punto, {c->nacimiento.core.autor}}};
  (void)c->verificar_con_rosters(r);
  (void)c->verificar_con_anfitriones(ConjuntoClaves{});
  GrafoCustodia g(*c);
  (void)g.nodos();
  (void)g.aristas();
  if (inf.aplicados > c->movimientos.size()) std::abort();
  if (!sigue_sus_enlaces(*c)) std::abort();
  const auto bytes = codificar(*c);
  auto otra = decodificar_cadena(bytes);
  if (!otra || !(*otra == *c)) std::abort();
  otra->fusionar(*c);
  if (!sigue_sus_enlaces(*otra)) std::abort();
  auto de_nuevo = *otra;
  de_nuevo.ordenar_canonico();
  if (!(de_nuevo == *otra)) std::abort();
  if (otra->movimientos.size() != c->movimientos.size() && !c->movimientos.empty()) {
    // Duplicates collapse; never more movements than the original.
    if (otra->movimientos.size() > c->movimientos.size()) std::abort();
  }
  return 0;
}
