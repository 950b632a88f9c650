/*
 * Builds the fixed-width message that a seal's signature covers and derives the seal's hash from
 * it.
 */
#include "format/sello_epoca.hpp"

#include "format/canonico.hpp"
#include "format/hash.hpp"

namespace format {

std::vector<uint8_t> SelloEpoca::mensaje() const {
  // The order is part of what is signed. Sizes: 17 + 2 + 8 + 8 + 32 + 8 + 32 + 32 = 139, which is
  // `kLargoMensaje`.
  return std::move(Canonico(kLargoMensaje)
                       .etiqueta("zarn::sello-epoca")
                       .u16(1)
                       .u64(epoca)
                       .u64(gastado)
                       .crudo(cabeza)
                       .u64(largo)
                       .crudo(eslabon)
                       .crudo(cuenta))
      .tomar();
}

Bytes32 SelloEpoca::hash() const { return format::hash(mensaje()); }

}  // namespace format
