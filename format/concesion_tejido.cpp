/*
 * Matches dotted names against patterns, and encodes, decodes and checks time-limited grants.
 * Bytes coming in go through `deserializar`, which decodes first and then runs `validar`, so a
 * grant it returns has passed the body checks. `id` and `serializar` encode whatever they hold,
 * and `permite` only compares fields, so a grant built in memory needs its own call to `validar`.
 */
#include "format/concesion_tejido.hpp"

#include "format/codec.hpp"
#include "format/hash.hpp"

namespace format {

namespace {
std::unexpected<ErrorConcesion> falla(ErrorConcesion::Tipo t, uint8_t version = 0) {
  return std::unexpected(ErrorConcesion{t, version});
}
bool prefijo(std::string_view patron) { return patron.size() >= 2 && patron.ends_with(".*"); }
}  // namespace

bool patron_cubre(std::string_view patron, std::string_view nombre) {
  if (patron == "*") return true;
  if (prefijo(patron)) {
    const std::string_view p = patron.substr(0, patron.size() - 2);
    // The length test must come first: it keeps the index in range and demands at least one
    // character after the dot. For "org.*" the minimum is 5, so "org." (4) fails and "org.x"
    // passes.
    return nombre.size() >= patron.size() && nombre[p.size()] == '.' && nombre.starts_with(p);
  }
  return patron == nombre;
}

bool patron_bien_formado(std::string_view patron) {
  if (patron == "*") return true;
  if (prefijo(patron)) {
    const std::string_view p = patron.substr(0, patron.size() - 2);
    return !p.empty() && p.find_first_of(".*") == std::string_view::npos;
  }
  if (patron.find('*') != std::string_view::npos) return false;
  // Only the first dot is examined, so "a.b." passes (dot at 1, length 4) while "org." fails (3 +
  // 1 equals the length).
  const size_t punto = patron.find('.');
  return punto != std::string_view::npos && punto != 0 && punto + 1 != patron.size();
}

std::expected<Bytes32, ErrorConcesion> CuerpoConcesion::id() const {
  const auto bytes = intentar_codificar(*this);
  if (!bytes) return falla(ErrorConcesion::Tipo::Codificacion);
  return format::hash(*bytes);
}

std::expected<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != kVersion) return falla(ErrorConcesion::Tipo::VersionDesconocida, version);
  if (desde >= hasta) return falla(ErrorConcesion::Tipo::VentanaVacia);
  if (!patron_bien_formado(patron)) return falla(ErrorConcesion::Tipo::PatronInvalido);
  return {};
}

bool CuerpoConcesion::permite(const Bytes32& solicitante, std::string_view nombre,
                              uint64_t t) const {
  return solicitante == beneficiario && desde <= t && t < hasta && patron_cubre(patron, nombre);
}

std::expected<std::vector<uint8_t>, ErrorConcesion> ConcesionTejido::serializar() const {
  auto bytes = intentar_codificar(*this);
  if (!bytes) return falla(ErrorConcesion::Tipo::Codificacion);
  return std::move(*bytes);
}

std::expected<ConcesionTejido, ErrorConcesion> ConcesionTejido::deserializar(
    std::span<const uint8_t> datos) {
  auto r = decodificar<ConcesionTejido>(datos);
  if (!r) return falla(ErrorConcesion::Tipo::Codificacion);
  if (auto v = r->cuerpo.validar(); !v) return std::unexpected(v.error());
  return std::move(*r);
}

}  // namespace format
