// Decodes arbitrary bytes as a witness request (first byte mod 3 = 0), a response (1) or a
// checkpoint (2). Whatever decodes must round-trip; a request is then handled by one
// long-lived handler, whose answer must round-trip too.
#include "fork-proof/testing/sondeo.hpp"

using namespace fork_proof;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servidor* servidor = new Servidor;  // kept across inputs, never destroyed
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      testing::sondear_peticion(b, *servidor);
      break;
    case 1:
      testing::sondear_respuesta(b);
      break;
    case 2:
      testing::sondear_checkpoint(b);
      break;
  }
  return 0;
}
