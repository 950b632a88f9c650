/*
 * Binds three signed records to the shared family encoder and decoder, each under its own fixed
 * name, so a codec error comes out as that family's text. Only the revocation list also passes an
 * expected version, which is compared once the whole record has decoded.
 */
#include "format/firma.hpp"

namespace format {

namespace {
// These names open the error texts, which the tests compare in full; renaming one changes what
// callers receive.
constexpr std::string_view kCapacidad = "concesion_capacidad";
constexpr std::string_view kCuaderno = "cuaderno_firmado";
constexpr std::string_view kOverlay = "overlay_revocacion";
}  // namespace

ResultadoFamilia<std::vector<uint8_t>> ConcesionCapacidad::serializar() const {
  return serializar_familia(kCapacidad, *this);
}
ResultadoFamilia<ConcesionCapacidad> ConcesionCapacidad::deserializar(
    std::span<const uint8_t> datos) {
  return deserializar_familia<ConcesionCapacidad>(kCapacidad, datos);
}

ResultadoFamilia<std::vector<uint8_t>> CuadernoFirmado::serializar() const {
  return serializar_familia(kCuaderno, *this);
}
ResultadoFamilia<CuadernoFirmado> CuadernoFirmado::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<CuadernoFirmado>(kCuaderno, datos);
}

ResultadoFamilia<std::vector<uint8_t>> OverlayRevocacion::serializar() const {
  return serializar_familia(kOverlay, *this);
}
ResultadoFamilia<OverlayRevocacion> OverlayRevocacion::deserializar(
    std::span<const uint8_t> datos) {
  return deserializar_familia<OverlayRevocacion>(
      kOverlay, datos, kVersion, [](const OverlayRevocacion& o) { return o.version; });
}

}  // namespace format
