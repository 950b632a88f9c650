/*
 * Commits to bytes by hashing them behind a nonce, and opens a commitment by recomputing that
 * hash.
 */
#include "pelmor-core/compromiso.hpp"

#include "format/canonico.hpp"
#include "format/hash.hpp"

namespace pelmor::compromiso {

format::Bytes32 comprometer(std::span<const uint8_t> datos, const format::Bytes32& nonce) {
  // The nonce's fixed 32 bytes mark where the data starts.
  return format::hash(
      std::move(format::Canonico(32 + datos.size()).crudo(nonce).crudo(datos)).tomar());
}

bool abrir(const format::Bytes32& compromiso, std::span<const uint8_t> datos,
           const format::Bytes32& nonce) {
  return comprometer(datos, nonce) == compromiso;
}

}  // namespace pelmor::compromiso
