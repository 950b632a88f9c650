// The family error texts.
#include "format/familia.hpp"

#include <fmt/core.h>

namespace format {

ErrorFamilia ErrorFamilia::serializacion(std::string_view familia) {
  return propio(familia, "serializacion fallida");
}
ErrorFamilia ErrorFamilia::deserializacion(std::string_view familia) {
  return propio(familia, "deserializacion fallida");
}
ErrorFamilia ErrorFamilia::version(std::string_view familia) {
  return propio(familia, "version de format desconocida");
}
// The three fixed texts pass through here too, so one format string sets the separator:
// "cuaderno_firmado" with "serializacion fallida" gives "cuaderno_firmado :: serializacion
// fallida".
ErrorFamilia ErrorFamilia::propio(std::string_view familia, std::string_view detalle) {
  return {fmt::format("{} :: {}", familia, detalle)};
}

}  // namespace format
