/*
 * Carries record bytes between disk and the store's typed loaders and savers, and shapes codec
 * failures into errors. A load takes its bytes from leer_registro, decodes them itself and hands a
 * failure to error_decodificar. A save goes through codificar_para_guardar, which calls
 * error_codificar on a refusal, and then escribir_registro. No state is kept between calls.
 */
#include "vorsk-store/detail/registro.hpp"

#include <cerrno>
#include <string>

#include "base/archivo.hpp"
#include "base/hex.hpp"

namespace vorsk::store::detail {

base::Resultado<std::optional<std::vector<uint8_t>>> leer_registro(
    const std::filesystem::path& ruta) {
  auto bytes = base::leer_todo(ruta, base::kLimiteRegistro);
  if (bytes) return std::optional(std::move(*bytes));
  // Only ENOENT becomes an empty optional. A file of zero bytes is still a value, so it reaches
  // the decoder instead of passing for a missing record.
  if (bytes.error().errno_raiz() == ENOENT) return std::optional<std::vector<uint8_t>>{};
  return std::unexpected(std::move(bytes.error()));
}

base::Resultado<void> escribir_registro(const std::filesystem::path& ruta,
                                        std::span<const uint8_t> bytes) {
  return base::escribir_atomico(ruta, bytes, {.modo = 0644});
}

base::Error error_codec(format::ErrorCodec e) {
  return base::Error::causa(std::string(format::texto(e)));
}

base::Error error_decodificar(const std::filesystem::path& ruta, format::ErrorCodec e,
                              format::FaltaMemoria falta) {
  switch (falta) {
    case format::FaltaMemoria::ninguna:
      break;
    case format::FaltaMemoria::tope:
      return error_codec(e).contexto(
          ruta.string() + ": decodificarlo pide más memoria de la que su tamaño permite");
    case format::FaltaMemoria::sistema:
      // The codec's error is dropped here: the cause is the system's ENOMEM, not the contents of
      // the file.
      return base::Error::io(ENOMEM).contexto(ruta.string() + ": sin memoria para decodificarlo");
  }
  return error_codec(e);
}

base::Error error_codificar(const std::filesystem::path& ruta, format::ErrorCodec e,
                            const format::Rechazo& rechazo) {
  if (!rechazo.al_releer) return error_codec(e);
  const std::string releer = ruta.string() + ": no se podría volver a leer";
  switch (rechazo.falta) {
    case format::FaltaMemoria::ninguna:
      break;
    case format::FaltaMemoria::tope:
      // Each contexto wraps the one before, so the path ends up outermost and the codec's error
      // innermost.
      return error_codec(e)
          .contexto("decodificarlo pediría más memoria de la que su tamaño permite")
          .contexto(releer);
    case format::FaltaMemoria::sistema:
      return base::Error::io(ENOMEM).contexto("sin memoria para decodificarlo").contexto(releer);
  }
  return error_codec(e).contexto(releer);
}

std::filesystem::path ruta_de(const std::filesystem::path& raiz, const char* carpeta,
                              std::span<const uint8_t, 32> id, const char* extension) {
  return raiz / carpeta / (base::hex(id) + extension);
}

}  // namespace vorsk::store::detail
