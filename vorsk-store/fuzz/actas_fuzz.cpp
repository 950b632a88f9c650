// Decodes arbitrary bytes as stored minutes. Whatever decodes must encode back to bytes
// that decode to the same minutes, and every head's digest must be computable.
#include <cstdlib>

#include "vorsk-store/actas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto m = format::decodificar<vorsk::store::Actas>(std::span(data, size));
  if (!m) return 0;
  const auto bytes = format::codificar_legible(*m);
  if (!bytes || format::decodificar<vorsk::store::Actas>(*bytes).value() != *m) std::abort();
  for (const auto& c : m->cabezas) (void)c.canonico();
  return 0;
}
