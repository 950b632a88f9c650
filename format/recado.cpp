/*
 * Validates, names, writes and reads errands by handing whole values to the generic codec and
 * reducing its failures to `Codificacion`. Reading runs `validar` after decoding, but writing and
 * hashing do not, so a refused body can still be encoded and given an id. The queue readers at the
 * end return the codec's own result and skip `validar`.
 */
#include "format/recado.hpp"

#include "format/hash.hpp"

namespace format {

namespace {
std::unexpected<ErrorRecado> falla(ErrorRecado::Tipo t, uint8_t version = 0) {
  return std::unexpected(ErrorRecado{t, version});
}
}  // namespace

std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != kVersion) return falla(ErrorRecado::Tipo::VersionDesconocida, version);
  if (numero == 0) return falla(ErrorRecado::Tipo::NumeroCero);
  // Only the first dot is looked at: "a.b." passes with `punto` 1 in 4 bytes, while "a." fails
  // because `punto` + 1 equals its size, 2.
  const size_t punto = nombre.find('.');
  if (punto == std::string::npos || punto == 0 || punto + 1 == nombre.size())
    return falla(ErrorRecado::Tipo::NombreInvalido);
  return {};
}

std::expected<Bytes32, ErrorRecado> CuerpoRecado::id() const {
  const auto bytes = intentar_codificar(*this);
  if (!bytes) return falla(ErrorRecado::Tipo::Codificacion);
  return format::hash(*bytes);
}

std::expected<std::vector<uint8_t>, ErrorRecado> Recado::serializar() const {
  auto bytes = intentar_codificar(*this);
  if (!bytes) return falla(ErrorRecado::Tipo::Codificacion);
  return std::move(*bytes);
}

std::expected<Recado, ErrorRecado> Recado::deserializar(std::span<const uint8_t> datos) {
  auto r = decodificar<Recado>(datos);
  if (!r) return falla(ErrorRecado::Tipo::Codificacion);
  if (auto v = r->cuerpo.validar(); !v) return std::unexpected(v.error());
  return std::move(*r);
}

ResultadoCodec<Estado> decodificar_estado(std::span<const uint8_t> datos) {
  return decodificar<Estado>(datos);
}
ResultadoCodec<RecadoEnCola> decodificar_recado_en_cola(std::span<const uint8_t> datos) {
  return decodificar<RecadoEnCola>(datos);
}

}  // namespace format
