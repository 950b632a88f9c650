/*
 * Writes and reads the record families by passing each value, with its family's name, to the
 * shared family helpers. `Manifiesto`, `Canal` and `Configuracion` also pass their expected
 * version and a way to read it from the decoded record, so the version is checked on reading but
 * not on writing. `Canal` alone adds a rule of its own, a bound on its name in both directions.
 * The service-class lookups are separate and share one table.
 */
#include "format/tipos.hpp"

#include <utility>

namespace format {

namespace {
// These names open the error texts, as in "canal :: nombre demasiado largo", so changing one
// changes what callers see.
constexpr std::string_view kSuperBloque = "superbloque";
constexpr std::string_view kManifiesto = "manifiesto";
constexpr std::string_view kManifiestoFirmado = "manifiesto_firmado";
constexpr std::string_view kCanal = "canal";
constexpr std::string_view kConfiguracion = "configuracion";
constexpr std::string_view kObjeto = "objeto";

// Serves both lookups, which return the first match, so bits and names must each stay unique.
constexpr std::pair<uint32_t, std::string_view> kClases[] = {
    {0x100, "dns"}, {0x200, "tls-certs"}, {0x400, "random"}, {0x800, "tz"}, {0x1000, "syslog"},
};
}  // namespace

ResultadoFamilia<std::vector<uint8_t>> SuperBloque::serializar() const {
  return serializar_familia(kSuperBloque, *this);
}
ResultadoFamilia<SuperBloque> SuperBloque::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<SuperBloque>(kSuperBloque, datos);
}

// The version goes out as held: a manifest set to version 6 is written here but refused by
// `deserializar`, which expects 7.
ResultadoFamilia<std::vector<uint8_t>> Manifiesto::serializar() const {
  return serializar_familia(kManifiesto, *this);
}
ResultadoFamilia<Manifiesto> Manifiesto::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<Manifiesto>(kManifiesto, datos, kVersion,
                                          [](const Manifiesto& m) { return m.version; });
}

ResultadoFamilia<std::vector<uint8_t>> ManifiestoFirmado::serializar() const {
  return serializar_familia(kManifiestoFirmado, *this);
}
ResultadoFamilia<ManifiestoFirmado> ManifiestoFirmado::deserializar(
    std::span<const uint8_t> datos) {
  return deserializar_familia<ManifiestoFirmado>(kManifiestoFirmado, datos);
}

ResultadoFamilia<std::vector<uint8_t>> Canal::serializar() const {
  // `size()` counts bytes, not characters: 33 letters "ñ" take 66 bytes in UTF-8 and are refused,
  // while exactly 64 bytes pass.
  if (nombre.size() > kNombreMax)
    return std::unexpected(ErrorFamilia::propio(kCanal, "nombre demasiado largo"));
  return serializar_familia(kCanal, *this);
}
ResultadoFamilia<Canal> Canal::deserializar(std::span<const uint8_t> datos) {
  auto r = deserializar_familia<Canal>(kCanal, datos, kVersion,
                                       [](const Canal& c) { return c.version; });
  // Runs last, so a decoding or version failure is reported first. Testing `r` before the name
  // keeps such a failure from being dereferenced, and it is returned unchanged below.
  if (r && r->nombre.size() > kNombreMax)
    return std::unexpected(ErrorFamilia::propio(kCanal, "nombre excede el techo"));
  return r;
}

ResultadoFamilia<std::vector<uint8_t>> Configuracion::serializar() const {
  return serializar_familia(kConfiguracion, *this);
}
ResultadoFamilia<Configuracion> Configuracion::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<Configuracion>(kConfiguracion, datos, kVersion,
                                             [](const Configuracion& c) { return c.version; });
}

ResultadoFamilia<std::vector<uint8_t>> Objeto::serializar() const {
  return serializar_familia(kObjeto, *this);
}
ResultadoFamilia<Objeto> Objeto::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<Objeto>(kObjeto, datos);
}

std::optional<std::string_view> nombre_de_clase_servicio(uint32_t mascara) {
  // Compares the whole mask instead of testing bits: 0x100 gives "dns", but 0x300, which joins two
  // classes, and 0 give nothing.
  for (const auto& [bit, nombre] : kClases)
    if (mascara == bit) return nombre;
  return std::nullopt;
}

std::optional<uint32_t> clase_servicio_desde_nombre(std::string_view nombre) {
  // The match is exact, so "DNS" finds nothing.
  for (const auto& [bit, n] : kClases)
    if (n == nombre) return bit;
  return std::nullopt;
}

}  // namespace format
