// The round-trip check of fuzz targets: whatever decodes must encode to bytes that decode
// to the same value and encode the same again, never longer than what was read (the
// writer is minimal). A failed check aborts, which the fuzzer reports.
#pragma once

#include <cstdlib>
#include <span>

#include "format/codec.hpp"

namespace format::testing {

template <class T>
void ida_y_vuelta(std::span<const uint8_t> b) {
  const auto r = decodificar<T>(b);
  if (!r) return;
  const auto bytes = codificar(*r);
  const auto otra = decodificar<T>(bytes);
  if (!otra || !(*otra == *r) || codificar(*otra) != bytes || bytes.size() > b.size()) std::abort();
}

// The same for a family's `serializar`/`deserializar`, whose errors must carry their text.
template <class T>
void familia(std::span<const uint8_t> b) {
  const auto r = T::deserializar(b);
  if (!r) {
    if (r.error().texto.empty()) std::abort();
    return;
  }
  const auto bytes = r->serializar();
  if (!bytes) std::abort();
  const auto otra = T::deserializar(*bytes);
  if (!otra || !(*otra == *r)) std::abort();
  const auto de_nuevo = otra->serializar();
  if (!de_nuevo || *de_nuevo != *bytes || bytes->size() > b.size()) std::abort();
}

}  // namespace format::testing
