// Decodes arbitrary bytes as a claim or an attestation (the first byte picks which):
// whatever decodes must encode back to a stable encoding that decodes to the same value,
// and its stable hash and check must run on it.
#include <cstdlib>

#include "doxel-core/attest.hpp"

namespace {

template <class T, class Decodificar>
void ida_y_vuelta(std::span<const uint8_t> b, Decodificar decodificar) {
  const auto r = decodificar(b);
  if (!r) return;
  const auto bytes = doxel::codificar(*r);
  if (!bytes) std::abort();  // decoded texts are valid UTF-8
  const auto otra = decodificar(*bytes);
  if (!otra || !(*otra == *r)) std::abort();
  const auto de_nuevo = doxel::codificar(*otra);
  if (!de_nuevo || *de_nuevo != *bytes) std::abort();
  if (bytes->size() > b.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  if (data[0] & 1) {
    ida_y_vuelta<doxel::Attestation>(b, [](auto d) { return doxel::decodificar_attestation(d); });
    if (auto a = doxel::decodificar_attestation(b)) {
      (void)a->stable_hash();
      (void)a->verify();
    }
  } else {
    ida_y_vuelta<doxel::Claim>(b, doxel::decodificar_claim);
  }
  return 0;
}
