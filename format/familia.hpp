// The text rule of the record families' `serializar`/`deserializar`.
//
// A family's reader and writer replace every codec error by a fixed text: the family's
// name followed by " :: serializacion fallida" or " :: deserializacion fallida"; a family
// with a format version fails with " :: version de format desconocida" when a decoded
// record carries another version. Readers decode first, then check the version, then the
// family's own invariants (whose texts the family gives with `ErrorFamilia::propio`).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/codec.hpp"

namespace format {

// A family's fixed error text; no cause is attached.
struct ErrorFamilia {
  std::string texto;

  static ErrorFamilia serializacion(std::string_view familia);
  static ErrorFamilia deserializacion(std::string_view familia);
  static ErrorFamilia version(std::string_view familia);
  // "<familia> :: <detalle>", for a family's own checks.
  static ErrorFamilia propio(std::string_view familia, std::string_view detalle);

  [[nodiscard]] const std::string& mensaje() const { return texto; }
  bool operator==(const ErrorFamilia&) const = default;
};

template <class T>
using ResultadoFamilia = std::expected<T, ErrorFamilia>;

// Encodes a family record; an encoder failure becomes "<familia> :: serializacion fallida".
template <class T>
[[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar_familia(std::string_view familia,
                                                                        const T& v) {
  auto r = intentar_codificar(v);
  if (!r) return std::unexpected(ErrorFamilia::serializacion(familia));
  return std::move(*r);
}

// Decodes a family record from the front of the bytes (the rest is ignored); any codec
// error becomes "<familia> :: deserializacion fallida".
template <class T>
[[nodiscard]] ResultadoFamilia<T> deserializar_familia(std::string_view familia,
                                                       std::span<const uint8_t> datos) {
  auto r = decodificar<T>(datos);
  if (!r) return std::unexpected(ErrorFamilia::deserializacion(familia));
  return std::move(*r);
}

// As above, then the version check: `version_de(record)` must equal `esperada`, else
// "<familia> :: version de format desconocida".
template <class T, class F>
[[nodiscard]] ResultadoFamilia<T> deserializar_familia(std::string_view familia,
                                                       std::span<const uint8_t> datos,
                                                       uint32_t esperada, F&& version_de) {
  auto r = deserializar_familia<T>(familia, datos);
  if (!r) return r;
  if (static_cast<uint32_t>(version_de(*r)) != esperada)
    return std::unexpected(ErrorFamilia::version(familia));
  return r;
}

}  // namespace format
