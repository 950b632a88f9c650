#include "vorsk-store/avales.hpp"

#include "base/archivo.hpp"
#include "vorsk-store/detail/carpeta.hpp"
#include "vorsk-store/detail/registro.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;

Resultado<void> guardar_aval(const Almacen& a, const doxel::Attestation& aval) {
  const fs::path ruta = detail::ruta_de(a.raiz(), "avales", aval.stable_hash(), ".pc");
  auto bytes = detail::codificar_para_guardar(ruta, aval, "aval");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return detail::escribir_registro(ruta, *bytes);
}

Resultado<doxel::graph::TrustGraph> cargar_grafo(const Almacen& a) {
  doxel::graph::TrustGraph grafo;
  auto r =
      detail::recorrer_carpeta(a.raiz() / "avales", [&](const fs::path& ruta) -> Resultado<void> {
        auto bytes = base::leer_todo(ruta, base::kLimiteRegistro);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        // One that does not decode or verify is left out, but not for want of memory: the
        // graph would read as if the vouch were not there.
        format::FaltaMemoria falta;
        auto aval = doxel::decodificar_attestation(*bytes, &falta);
        if (aval) (void)grafo.add_attestation(std::move(*aval));
        if (falta == format::FaltaMemoria::sistema)
          return std::unexpected(detail::error_decodificar(ruta, aval.error(), falta));
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return grafo;
}

}  // namespace vorsk::store
