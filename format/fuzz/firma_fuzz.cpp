// Decodes arbitrary bytes as each signed record of "format/firma.hpp" (the first byte
// picks which): whatever decodes must encode and decode back to the same value, with a
// stable encoding no longer than what was read.
#include <cstdlib>

#include "format/firma.hpp"
#include "format/testing/ida_y_vuelta.hpp"

using format::testing::familia;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      familia<format::ConcesionCapacidad>(b);
      break;
    case 1:
      familia<format::CuadernoFirmado>(b);
      break;
    case 2:
      familia<format::OverlayRevocacion>(b);
      format::testing::ida_y_vuelta<format::OverlayRevocacion>(b);  // any version
      break;
    case 3:
      format::testing::ida_y_vuelta<format::RevocacionFirmada>(b);
      break;  // read only inside others
    case 4:
      format::testing::ida_y_vuelta<format::RaizFirmada>(b);
      break;
  }
  return 0;
}
