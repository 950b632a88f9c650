// Private: a settings text decoded as it is read, from memory or straight from its file.
//
// Two passes over the same bytes: the first checks the whole syntax and counts the
// elements of every list the group reads; the second decodes, sizing each list once. No
// tree of the text is built, and a file is never held whole. A file's second pass decodes
// only what its first pass saw (see tramos.hpp), so a file rewritten in place meanwhile
// gives a `cambio`, not the start of one version with the rest of another.
//
// Every read here keeps what it builds within the memory its input allows (cupo.hpp); a
// read that would take more, or that runs the allocator out, fails as `tope` or
// `sin_memoria`, which the callers report as a read failure of the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zarn {
struct Poda;
}

namespace zarn::detail {

// The bytes: a text in memory, or a file opened by base::abrir_acotado (at its start) and
// read up to `limite`.
struct Origen {
  std::string_view texto;
  int fd = -1;
  size_t limite = 0;
  const std::filesystem::path* ruta = nullptr;
};

// Why a text did not decode: a read error, a syntax error, a failed decoding, a file that
// changed while it was read (to be read again), or memory: more than the input allows
// (`tope`) or more than the allocator had (`sin_memoria`).
struct Falla {
  enum class Tipo : uint8_t { io, sintaxis, lectura, cambio, tope, sin_memoria };
  Tipo tipo = Tipo::lectura;
  std::string texto;      // the io error's text, or the JSON reader's; none for a cambio
  int errnum = 0;         // io and sin_memoria only
  bool a_medias = false;  // it came while decoding: the destination may hold part of the text
};

// The allocator ran out; `a_medias` as in Falla. Its text fits a string without allocating.
inline Falla falla_sin_memoria(bool a_medias = false) {
  return Falla{Falla::Tipo::sin_memoria, "out of memory", ENOMEM, a_medias};
}

// Decodes the text into `g`: as `leer_texto` reads it (from the group's missing-key value,
// the first failure with its position), or with `encima` as a layer over what `g` holds
// (objects merge into it; a failure, a repeated field key or a positional group is a
// `lectura` failure, as this cannot merge them).
template <class G>
[[nodiscard]] std::expected<void, Falla> decodificar_texto(const Origen& o, G& g, bool encima);

// The read of leer_arbol into `g`, taking memory by `entrada` bytes: those of the files the
// tree was read from.
template <class G>
[[nodiscard]] std::expected<void, Falla> decodificar_arbol(const nlohmann::json& j, G& g,
                                                           uint64_t entrada);

// parsear_arbol's tree, whole or pruned, within the text's memory bound.
[[nodiscard]] std::expected<nlohmann::json, Falla> arbol_de_texto(std::string_view texto,
                                                                  const Poda* poda);

}  // namespace zarn::detail
