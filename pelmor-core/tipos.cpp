/*
 * Turns the records into bytes in two ways: digests to be signed, and encodings that can be read
 * back. Delegations and heads are laid out by hand for hashing, while an act hashes its codec
 * encoding. `Carga` and `Constancia` are encoded under a family name; lists of heads use the plain
 * codec.
 */
#include "pelmor-core/tipos.hpp"

#include "base/panic.hpp"
#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "pelmor-core/llaves.hpp"

namespace pelmor {
namespace {

constexpr std::string_view kCarga = "pelmor::carga";
constexpr std::string_view kConstancia = "pelmor::constancia";

}  // namespace

Bytes32 Delegacion::canonico() const {
  // The fixed part is 32 key bytes, one 0xFF and two 8-byte integers: 49.
  format::Canonico c(49 + registro.size());
  c.crudo(llave.bytes).etiqueta(registro).u8(0xFF).u64(desde).u64(hasta);
  return format::hash(std::move(c).tomar());
}

Delegacion Delegacion::firmar(Delegacion d, std::span<const doxel::Keypair> pares) {
  d.firmas = gestion::firmar_guardianes(d.canonico(), pares);
  return d;
}

Bytes32 Acto::canonico() const {
  auto bytes = format::intentar_codificar(*this);
  // Stopping here means no digest is ever made from an act that failed to encode.
  if (!bytes) base::panic("acto serializa");
  return format::hash(*bytes);
}

Bytes32 Cabeza::canonico() const {
  // The fixed part is 1 + 8 + 32 + 32 + 8 + 32 = 113 bytes.
  format::Canonico c(113 + nombre.size());
  c.etiqueta(nombre)
      .u8(0xFF)
      .u64(cuenta)
      .crudo(raiz)
      .crudo(cabeza_log)
      .u64(ancla)
      .crudo(autoridad.bytes);
  return format::hash(std::move(c).tomar());
}

std::expected<std::vector<uint8_t>, format::ErrorFamilia> Carga::serializar() const {
  return format::serializar_familia(kCarga, *this);
}

std::expected<Carga, format::ErrorFamilia> Carga::deserializar(std::span<const uint8_t> datos) {
  return format::deserializar_familia<Carga>(kCarga, datos);
}

std::expected<std::vector<uint8_t>, format::ErrorFamilia> Constancia::serializar() const {
  return format::serializar_familia(kConstancia, *this);
}

std::expected<Constancia, format::ErrorFamilia> Constancia::deserializar(
    std::span<const uint8_t> datos) {
  return format::deserializar_familia<Constancia>(kConstancia, datos);
}

std::vector<uint8_t> encode_sequence(std::span<const Cabeza> cabezas) {
  format::Escritor e;
  e.longitud(cabezas.size());
  for (const Cabeza& c : cabezas) e.put(c);
  return std::move(e).tomar();
}

std::expected<std::vector<Cabeza>, format::ErrorCodec> decode_sequence(format::Lector& l) {
  auto v = l.leer<std::vector<Cabeza>>();
  // The reader records failure in its own state, so `v` means something only once `ok()` holds.
  if (!l.ok()) return std::unexpected(*l.error());
  return v;
}

}  // namespace pelmor
