// Imports arbitrary bytes as an exported log (first byte mod 3 = 0), a fork proof (1) or a
// witness (2). Whatever imports must export and import back to itself; a rebuilt witness
// holds only logs that verify.
#include "fork-proof/testing/sondeo.hpp"

using namespace fork_proof;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      testing::sondear_log(b);
      break;
    case 1:
      testing::sondear_prueba(b);
      break;
    case 2:
      testing::sondear_testigo(b);
      break;
  }
  return 0;
}
