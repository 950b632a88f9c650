// Decodes arbitrary bytes as an epoch seal, an optional seal or a sequence of seals (the
// first byte picks which): whatever decodes must encode and decode back to the same value,
// and a seal's message is always 139 bytes.
#include <cstdlib>

#include "format/sello_epoca.hpp"
#include "format/testing/ida_y_vuelta.hpp"

using format::testing::ida_y_vuelta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ida_y_vuelta<format::SelloEpoca>(b);
      if (auto s = format::decodificar<format::SelloEpoca>(b); s && s->mensaje().size() != 139)
        std::abort();
      break;
    case 1:
      ida_y_vuelta<std::optional<format::SelloEpoca>>(b);
      break;
    case 2:
      ida_y_vuelta<std::vector<format::SelloEpoca>>(b);
      break;
  }
  return 0;
}
