// The one set of rules by which every settings group, and the settings record, is read
// from JSON and written back.
//
// A group reads from an object (by key) or from an array (by position, in declaration
// order); unlisted keys are skipped, a field key repeated in JSON text is an error, missing
// keys take the group's missing-key defaults, null is a wrong type except for optional
// fields, integers must be integers in range, and the first failure ends the whole read.
// Writing always gives the key form, with keys in ascending byte order (the value tree's
// own order) and the group's omissions. Reading from text reports " at line L column C";
// no error text ever quotes a value from the input.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zarn-config/grupos.hpp"

namespace zarn {

struct Nodo;
struct Poda;

// A failed read: the JSON reader's text, e.g. "invalid type: string, expected u32 at line 2
// column 9". It names kinds, never values.
struct ErrorLectura {
  std::string texto;
};

// Writing a group: an object with its keys (minus its omissions). Cannot fail.
// Reading: the group or the first error. Defined for every group in grupos.hpp and for
// ZarnConfig; `leer_texto` reports positions and repeated field keys.
template <class G>
[[nodiscard]] nlohmann::json escribir(const G& g);
template <class G>
[[nodiscard]] std::expected<G, ErrorLectura> leer_arbol(const nlohmann::json& j);
template <class G>
[[nodiscard]] std::expected<G, ErrorLectura> leer_texto(std::string_view texto);

// The read of `leer_texto` from a node already parsed from text, whole or pruned by
// poda_de<G>(): both give the same group or the same error.
template <class G>
[[nodiscard]] std::expected<G, ErrorLectura> leer_nodo(const Nodo& n);

// What a read of G looks at in a JSON value, for a parse that keeps only that.
template <class G>
[[nodiscard]] const Poda& poda_de();

}  // namespace zarn
