// Decodes arbitrary bytes as a composite record; whatever decodes must encode and decode
// back to the same value, and its encoding must be stable. Reads go through the reader
// directly, as every record decoder does.
#include <cstdlib>

#include "format/testing/registro_prueba.hpp"

namespace {

using format::prueba::Registro;

bool leer(std::span<const uint8_t> b, Registro& r) {
  format::Lector l(b);
  format::Codec<Registro>::leer(l, r);
  return l.ok();
}

std::vector<uint8_t> escribir(const Registro& r) {
  format::Escritor e;
  format::Codec<Registro>::escribir(e, r);
  if (e.error()) std::abort();
  return std::move(e).tomar();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Registro r;
  if (!leer(std::span(data, size), r)) return 0;
  const auto bytes = escribir(r);
  Registro otra;
  if (!leer(bytes, otra) || !(otra == r)) std::abort();
  if (escribir(otra) != bytes) std::abort();
  // The writer is minimal, so the re-encoding is never longer than what was read.
  if (bytes.size() > size) std::abort();
  return 0;
}
