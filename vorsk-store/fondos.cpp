/*
 * Keeps funds and proposals as one encoded record per file, at a path built from a 32-byte id.
 * Loading reads the file and then decodes it; saving encodes first and writes only what the
 * encoder accepted, so a refused value leaves an earlier file untouched. A fund's id comes from
 * the caller, while a proposal's is computed from its request. The listing goes by name and file
 * type without decoding, so an id it returns can still fail to load.
 */
#include "vorsk-store/fondos.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "vorsk-store/detail/carpeta.hpp"
#include "vorsk-store/detail/registro.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;
using detail::fallo;

fs::path fondo_path(const Almacen& a, const Bytes32& id) {
  return detail::ruta_de(a.raiz(), "fondos", id, ".pc");
}

Resultado<std::optional<mutual::Fondo>> cargar_fondo(const Almacen& a, const Bytes32& id) {
  const fs::path ruta = fondo_path(a, id);
  auto bytes = detail::leer_registro(ruta);
  if (!bytes) return fallo(std::move(bytes.error()).contexto("leyendo fondo"));
  // Two levels: the outer result was a read failure, this inner one is absence, which is a success
  // with no fund.
  if (!*bytes) return std::optional<mutual::Fondo>{};
  format::FaltaMemoria falta;
  auto f = mutual::decodificar_fondo(**bytes, &falta);
  if (!f)
    return fallo(
        detail::error_decodificar(ruta, f.error(), falta).contexto("deserializando fondo"));
  return std::optional(std::move(*f));
}

Resultado<void> guardar_fondo(const Almacen& a, const Bytes32& id, const mutual::Fondo& f) {
  const fs::path ruta = fondo_path(a, id);
  auto bytes = detail::codificar_para_guardar(ruta, f, "fondo");
  if (!bytes) return fallo(std::move(bytes.error()));
  return detail::escribir_registro(ruta, *bytes);
}

Resultado<std::vector<Bytes32>> listar_fondos(const Almacen& a) {
  std::vector<Bytes32> ids;
  auto r =
      detail::recorrer_carpeta(a.raiz() / "fondos", [&](const fs::path& ruta) -> Resultado<void> {
        const std::string nombre = base::utf8_lossy(ruta.filename().string());
        if (!nombre.ends_with(".pc")) return {};
        // Dropping the 3 characters of ".pc" leaves the stem: a plain 67-character name gives 64
        // hex digits, hence 32 bytes. A stem that doesn't parse gives no id and the entry is
        // skipped without ending the walk.
        const auto id = base::deshex32(std::string_view(nombre).substr(0, nombre.size() - 3));
        // A folder or a FIFO with a fund's name holds no fund; a link to a file does.
        struct stat st {};
        if (id && ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ids.push_back(*id);
        return {};
      });
  if (!r) return fallo(std::move(r.error()));
  return ids;
}

fs::path propuesta_path(const Almacen& a, const Bytes32& id) {
  return detail::ruta_de(a.raiz(), "reposiciones", id, ".pc");
}

Resultado<mutual::Propuesta> cargar_propuesta(const Almacen& a, const Bytes32& id) {
  const fs::path ruta = propuesta_path(a, id);
  auto bytes = detail::leer_registro(ruta);
  // Unlike cargar_fondo, absence is an error here, and a read failure's own cause is discarded.
  if (!bytes || !*bytes)
    return fallo(Error::mensaje(fmt::format("no conozco la propuesta {}", base::hex(id))));
  format::FaltaMemoria falta;
  auto p = mutual::decodificar_propuesta(**bytes, &falta);
  if (!p)
    return fallo(
        detail::error_decodificar(ruta, p.error(), falta).contexto("deserializando propuesta"));
  return std::move(*p);
}

Resultado<void> guardar_propuesta(const Almacen& a, const mutual::Propuesta& p) {
  const fs::path ruta = propuesta_path(a, p.reposicion.id());
  auto bytes = detail::codificar_para_guardar(ruta, p, "propuesta");
  if (!bytes) return fallo(std::move(bytes.error()));
  return detail::escribir_registro(ruta, *bytes);
}

}  // namespace vorsk::store
