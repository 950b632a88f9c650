// Photos and other byte content of the store, kept by content in the blob store over
// `raiz`/blobs.
//
// Each operation opens the blob store afresh; storing the same content twice stores it
// once. Failures of the blob store are errors of their own that quote its text
// ("backend de CAS: …", "blob corrupto: …") and keep nothing below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {

// Stores the whole file at `ruta` and returns its content hash. "leyendo foto {ruta}"
// (the path as given) wraps a read failure; "abriendo CAS de fotos: {}" and "guardando
// foto en el CAS: {}" carry the blob store's failures.
[[nodiscard]] Resultado<format::Bytes32> guardar_blob(const Almacen& a,
                                                      const std::filesystem::path& ruta);
// Stores the bytes and returns their content hash; "guardando contenido en el CAS: {}" on
// a blob store failure.
[[nodiscard]] Resultado<format::Bytes32> guardar_bytes(const Almacen& a,
                                                       std::span<const uint8_t> bytes);
// The blob with that content hash; none when absent. "leyendo foto del CAS: {}" for a
// failure, a blob whose bytes no longer hash to its name included.
[[nodiscard]] Resultado<std::optional<std::vector<uint8_t>>> leer_blob(const Almacen& a,
                                                                       const format::Bytes32& hash);

}  // namespace vorsk::store
