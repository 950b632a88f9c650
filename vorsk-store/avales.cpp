#include "vorsk-store/avales.hpp"

#include <sys/stat.h>

#include "base/archivo.hpp"
#include "vorsk-store/detail/registro.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;

Resultado<void> guardar_aval(const Almacen& a, const doxel::Attestation& aval) {
  auto bytes = format::codificar_legible(aval);
  if (!bytes) return std::unexpected(detail::error_codec(bytes.error()).contexto("serializando aval"));
  return detail::escribir_registro(detail::ruta_de(a.raiz(), "avales", aval.stable_hash(), ".pc"), *bytes);
}

Resultado<doxel::graph::TrustGraph> cargar_grafo(const Almacen& a) {
  doxel::graph::TrustGraph grafo;
  const fs::path dir = a.raiz() / "avales";
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return grafo;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(Error::io(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A save killed before its rename leaves a temporary: not a vouch of the store.
    if (base::es_temporal(it->path().filename().string())) continue;
    auto bytes = base::leer_todo(it->path(), base::kLimiteRegistro);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto aval = doxel::decodificar_attestation(*bytes);
    if (!aval) continue;
    (void)grafo.add_attestation(std::move(*aval));  // one that does not verify is left out
  }
  if (ec) return std::unexpected(Error::io(ec.value()));
  return grafo;
}

}  // namespace vorsk::store
