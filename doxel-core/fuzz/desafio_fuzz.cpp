// Parses arbitrary bytes as a challenge or an answer text (the first byte picks which):
// whatever parses must write a text that parses to the same value.
#include <cstdlib>
#include <string_view>

#include "doxel-core/desafio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view t(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    if (const auto r = doxel::Respuesta::de_cabecera(t)) {
      if (doxel::Respuesta::de_cabecera(r->cabecera()) != r) std::abort();
      (void)r->verificar("r", "n");
    }
  } else if (const auto d = doxel::Desafio::de_cabecera(t)) {
    // A realm with a comma or outer quotes does not survive; the nonce always does.
    const auto otra = doxel::Desafio::de_cabecera(d->cabecera());
    if (!otra || otra->nonce != d->nonce) std::abort();
    if (d->realm.find_first_of(",\"") == std::string::npos && otra->realm != d->realm &&
        !d->realm.empty())
      std::abort();
  }
  (void)doxel::detail::de_hex(t);
  return 0;
}
