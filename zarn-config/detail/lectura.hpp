// Private: a settings text decoded as it is read, from memory or straight from its file.
//
// Two passes over the same bytes: the first checks the whole syntax and counts the
// elements of every list the group reads; the second decodes, sizing each list once. No
// tree of the text is built, and a file is never held whole. A file's second pass decodes
// only what its first pass saw (see tramos.hpp), so a file rewritten in place meanwhile
// gives a `cambio`, not the start of one version with the rest of another.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::detail {

// The bytes: a text in memory, or a file opened by base::abrir_acotado (at its start) and
// read up to `limite`.
struct Origen {
  std::string_view texto;
  int fd = -1;
  size_t limite = 0;
  const std::filesystem::path* ruta = nullptr;
};

// Why a text did not decode: a read error, a syntax error, a failed decoding, or a file
// that changed while it was read (to be read again).
struct Falla {
  enum class Tipo : uint8_t { io, sintaxis, lectura, cambio };
  Tipo tipo = Tipo::lectura;
  std::string texto;      // the io error's text, or the JSON reader's; none for a cambio
  int errnum = 0;         // io only
  bool a_medias = false;  // it came while decoding: the destination may hold part of the text
};

// Decodes the text into `g`: as `leer_texto` reads it (from the group's missing-key value,
// the first failure with its position), or with `encima` as a layer over what `g` holds
// (objects merge into it; a failure, a repeated field key or a positional group is a
// `lectura` failure, as this cannot merge them).
template <class G>
[[nodiscard]] std::expected<void, Falla> decodificar_texto(const Origen& o, G& g, bool encima);

}  // namespace zarn::detail
