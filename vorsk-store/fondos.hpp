// Replacement funds and replacement proposals kept in the store.
//
//   fondos/<hex>.pc         one fund, under an id its caller chooses
//   reposiciones/<hex>.pc   one proposal, under the id of its request
//
// A proposal's file is named by its request alone, not by the signatures gathered on it:
// saving a proposal again replaces the earlier file, so the last save wins. A caller that
// gathers signatures loads the stored proposal, adds its own and saves it back.
//
// Files are rewritten atomically (the old record or the new one after a crash) and read
// up to the store's record limit; a write failure is the plain system error.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "vorsk-mutual/fondo.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {

using format::Bytes32;

// `raiz`/fondos/<hex(id)>.pc.
[[nodiscard]] std::filesystem::path fondo_path(const Almacen& a, const Bytes32& id);
// None when the file does not exist; "leyendo fondo" wraps another read failure and
// "deserializando fondo" a decode failure (a fund of the wrong shape included).
[[nodiscard]] Resultado<std::optional<mutual::Fondo>> cargar_fondo(const Almacen& a,
                                                                   const Bytes32& id);
// A fund that would not decode again fails with "serializando fondo" and writes nothing.
[[nodiscard]] Resultado<void> guardar_fondo(const Almacen& a, const Bytes32& id,
                                            const mutual::Fondo& f);
// The ids of "fondos" in directory order: regular files (or links to them) whose names end
// in ".pc" with a stem that, trimmed, is 64 hex digits of either case; others are skipped. Empty
// when the folder does not exist. An id listed from an upper-case or padded name does not open with
// `cargar_fondo`, which looks for the lowercase name.
[[nodiscard]] Resultado<std::vector<Bytes32>> listar_fondos(const Almacen& a);

// `raiz`/reposiciones/<hex(id)>.pc.
[[nodiscard]] std::filesystem::path propuesta_path(const Almacen& a, const Bytes32& id);
// "no conozco la propuesta {hex}" for any read failure, a missing file included;
// "deserializando propuesta" wraps a decode failure.
[[nodiscard]] Resultado<mutual::Propuesta> cargar_propuesta(const Almacen& a, const Bytes32& id);
// Stores under the request's id, replacing any earlier proposal for that request. A
// proposal that would not decode again fails with "serializando propuesta".
[[nodiscard]] Resultado<void> guardar_propuesta(const Almacen& a, const mutual::Propuesta& p);

}  // namespace vorsk::store
