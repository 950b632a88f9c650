/*
 * Converts an escrow state to and from bytes through the header's codec, turning a codec error
 * into a WireError that records the direction and keeps the codec's text.
 */
#include "crdt/wire.hpp"

namespace crdt {

std::string WireError::texto() const {
  return (tipo == Tipo::Codificar ? "codificar estado CRDT: " : "decodificar estado CRDT: ") +
         causa;
}

std::expected<std::vector<uint8_t>, WireError> codificar(const EscrowState& s) {
  auto r = format::intentar_codificar(s);
  if (!r)
    return std::unexpected(
        WireError{WireError::Tipo::Codificar, std::string(format::texto(r.error()))});
  // Moves the value out, sparing a copy of the vector.
  return std::move(*r);
}

std::expected<EscrowState, WireError> decodificar_escrow(std::span<const uint8_t> bytes) {
  auto r = format::decodificar<EscrowState>(bytes);
  if (!r)
    return std::unexpected(
        WireError{WireError::Tipo::Decodificar, std::string(format::texto(r.error()))});
  return std::move(*r);
}

}  // namespace crdt
