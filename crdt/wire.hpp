// Replicated states as bytes: the compact record encoding of an escrow state, and the
// error of converting one.
//
// An `EscrowState` encodes as `initial` (a sequence of zigzag integers), `transfers` (a
// sequence of such sequences) and `spent`. Decoding also checks the shape: `transfers`
// must be n rows of n and `spent` n long, where n is the length of `initial`, so no later
// operation indexes outside what was read; a wrong shape is the codec's custom decoding
// error. The codec below lets records that hold a state (the fund) embed it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "crdt/escrow.hpp"
#include "format/codec.hpp"

namespace crdt {

struct WireError {
  enum class Tipo : uint8_t { Codificar = 0, Decodificar = 1 };
  Tipo tipo = Tipo::Codificar;
  std::string causa;  // the encoding error's text

  // "codificar estado CRDT: {}" or "decodificar estado CRDT: {}".
  [[nodiscard]] std::string texto() const;
  friend bool operator==(const WireError&, const WireError&) = default;
};

[[nodiscard]] std::expected<std::vector<uint8_t>, WireError> codificar(const EscrowState& s);
// Reads a state from the front of the bytes; what follows it is ignored.
[[nodiscard]] std::expected<EscrowState, WireError> decodificar_escrow(
    std::span<const uint8_t> bytes);

}  // namespace crdt

template <>
struct format::Codec<crdt::EscrowState> {
  static void escribir(Escritor& e, const crdt::EscrowState& s) {
    e.put(s.initial, s.transfers, s.spent);
  }
  static void leer(Lector& l, crdt::EscrowState& s) {
    if (l.get(s.initial, s.transfers, s.spent) && !s.cuadrado())
      l.fallar(ErrorCodec::DecodificacionPropia);
  }
};
