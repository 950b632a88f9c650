/*
 * Stores and fetches content in a blob store under the store's root, addressed by hash. Both
 * savers end in poner, which differs between them only in the text of its failure; guardar_blob
 * first reads the file into memory. Each call opens its own blob store, so nothing is shared
 * between calls.
 */
#include "vorsk-store/fotos.hpp"

#include <fmt/core.h>

#include "base/archivo.hpp"
#include "vorsk-cas/cas.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;
namespace {

using CasFotos = cas::Cas<cas::FsBackend>;

// The template arrives as a parameter, so fmt can't check it at compile time and needs
// fmt::runtime. It must hold a single {} for the blob store's text.
std::unexpected<Error> fallo_cas(const char* plantilla, const cas::CasError& e) {
  return std::unexpected(Error::mensaje(fmt::format(fmt::runtime(plantilla), e.texto())));
}

Resultado<CasFotos> abrir_cas(const Almacen& a) {
  auto backend = cas::FsBackend::abrir(a.raiz() / "blobs");
  if (!backend) return fallo_cas("abriendo CAS de fotos: {}", backend.error());
  return CasFotos(std::move(*backend));
}

Resultado<format::Bytes32> poner(const Almacen& a, std::span<const uint8_t> bytes,
                                 const char* plantilla) {
  auto c = abrir_cas(a);
  if (!c) return std::unexpected(std::move(c.error()));
  auto h = c->put(bytes);
  if (!h) return fallo_cas(plantilla, h.error());
  return *h;
}

}  // namespace

Resultado<format::Bytes32> guardar_blob(const Almacen& a, const fs::path& ruta) {
  // The record limit bounds photos read from a file; guardar_bytes applies no such limit here.
  auto bytes = base::leer_todo(ruta, base::kLimiteRegistro);
  if (!bytes)
    return std::unexpected(
        std::move(bytes.error()).contexto(fmt::format("leyendo foto {}", ruta.string())));
  return poner(a, *bytes, "guardando foto en el CAS: {}");
}

Resultado<format::Bytes32> guardar_bytes(const Almacen& a, std::span<const uint8_t> bytes) {
  return poner(a, bytes, "guardando contenido en el CAS: {}");
}

Resultado<std::optional<std::vector<uint8_t>>> leer_blob(const Almacen& a,
                                                         const format::Bytes32& hash) {
  auto c = abrir_cas(a);
  if (!c) return std::unexpected(std::move(c.error()));
  auto r = c->get(hash);
  if (!r) return fallo_cas("leyendo foto del CAS: {}", r.error());
  // An absent blob passes through as an empty optional, distinct from a stored blob of zero bytes.
  return std::move(*r);
}

}  // namespace vorsk::store
