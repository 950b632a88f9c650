// Record files of the store's extended folders: one record's compact encoding per file,
// read bounded and rewritten atomically.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "format/codec.hpp"

namespace vorsk::store::detail {

// The whole file; none when it does not exist. Any other failure (a folder, a FIFO, a file
// over the record limit, …) is the system error, for the caller to put in context.
[[nodiscard]] base::Resultado<std::optional<std::vector<uint8_t>>> leer_registro(
    const std::filesystem::path& ruta);

// Replaces the file atomically (mode 0644). A failure is the plain system error and leaves
// the previous file as it was.
[[nodiscard]] base::Resultado<void> escribir_registro(const std::filesystem::path& ruta,
                                                      std::span<const uint8_t> bytes);

// `e` as a failed result.
inline std::unexpected<base::Error> fallo(base::Error e) { return std::unexpected(std::move(e)); }

// A codec failure as the cause of a store error.
[[nodiscard]] base::Error error_codec(format::ErrorCodec e);

// A value that codificar_legible refused to store at `ruta`, as the cause of a store error
// (see codificar_para_guardar).
[[nodiscard]] base::Error error_codificar(const std::filesystem::path& ruta, format::ErrorCodec e,
                                          const format::Rechazo& rechazo);

// A failure to decode the file at `ruta` as the cause of a store error: the codec's error,
// beneath a text naming the file when memory ran short ("{ruta}: decodificarlo pide más
// memoria de la que su tamaño permite" over the bound, "{ruta}: sin memoria para
// decodificarlo" over ENOMEM when the allocator ran out).
[[nodiscard]] base::Error error_decodificar(const std::filesystem::path& ruta, format::ErrorCodec e,
                                            format::FaltaMemoria falta);

// The bytes to store at `ruta` for `v`, or why not, under "serializando {que}": the
// encoder's error or, when the bytes would not read back, "{ruta}: no se podría volver a
// leer" over the cause (with "decodificarlo pediría más memoria de la que su tamaño permite"
// when the memory bound refused them).
template <class T>
[[nodiscard]] base::Resultado<std::vector<uint8_t>> codificar_para_guardar(
    const std::filesystem::path& ruta, const T& v, std::string_view que) {
  format::Rechazo rechazo;
  auto bytes = format::codificar_legible(v, &rechazo);
  if (bytes) return std::move(*bytes);
  return std::unexpected(error_codificar(ruta, bytes.error(), rechazo).contexto(
      "serializando " + std::string(que)));
}

// `<raiz>/<carpeta>/<hex(id)><extension>`.
[[nodiscard]] std::filesystem::path ruta_de(const std::filesystem::path& raiz, const char* carpeta,
                                            std::span<const uint8_t, 32> id, const char* extension);

}  // namespace vorsk::store::detail
