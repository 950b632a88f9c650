// A strict JSON text reader that keeps document order, repeated keys and positions.
//
// Settings files are read through this parser instead of nlohmann's because read errors
// must end in " at line L column C", also for errors found after parsing (a wrong type,
// a repeated field), and must never quote the input: a settings file may hold API keys.
// It accepts exactly RFC 8259 (no BOM, no comments), checks UTF-8, and refuses nesting
// deeper than `kProfundidadMaxima`. Numbers get the three kinds of the value tree: an
// integer without sign is unsigned, one with a minus sign is signed ("-0" included), and
// a fraction, an exponent or an integer beyond 64 bits is a float.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

inline constexpr int kProfundidadMaxima = 128;

struct Miembro;

// One parsed JSON value with the position of its first byte (1-based line and byte column;
// 0 when the node was not read from text).
struct Nodo {
  enum class Tipo : uint8_t {
    nulo,
    booleano,
    sin_signo,
    con_signo,
    flotante,
    texto,
    arreglo,
    objeto
  };
  Tipo tipo = Tipo::nulo;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Nodo> elementos;
  std::vector<Miembro> miembros;  // document order, repeated keys kept
  uint32_t linea = 0;
  uint32_t columna = 0;
};

struct Miembro {
  std::string clave;
  uint32_t linea = 0;
  uint32_t columna = 0;
  Nodo valor;
};

// What a reader of the parsed value will look at, so that a parse can keep only that. Built
// from a group's field table (see grupos_json.hpp); the parse checks the whole text the same
// way whatever it keeps, so its errors never depend on the pruning.
//   escalar: a value read as a scalar; a container here is kept empty (its kind is all
//            that a read of it can report).
//   grupo:   an object keeps the members that a field selects, each pruned by its field
//            (repeated ones included); an array keeps one element per field and, when it
//            is longer, one null element at the position of the first extra one.
//            A group with no positional form keeps an array empty.
//   lista:   an array keeps every element, pruned by `elemento`; an object is kept empty.
//   mapa:    an object keeps every member, pruned by `elemento`; an array is kept empty.
struct Poda {
  enum class Forma : uint8_t { escalar, grupo, lista, mapa };
  struct Campo {
    std::string_view clave;
    const Poda* poda;
  };
  Forma forma = Forma::escalar;
  bool posicional = true;
  std::vector<Campo> campos;
  const Poda* elemento = nullptr;

  [[nodiscard]] const Poda* campo(std::string_view clave) const {
    for (const Campo& c : campos)
      if (c.clave == clave) return c.poda;
    return nullptr;
  }
};

// A syntax error: a reason and a position, never input bytes.
struct ErrorSintaxis {
  std::string texto;  // e.g. "expected value at line 3 column 7"
};

// Parses one JSON value; only white space (space, tab, LF, CR) may surround it.
// Fails on any syntax error, invalid UTF-8, a lone surrogate escape, a control character
// inside a string, nesting deeper than kProfundidadMaxima, or text after the value
// ("trailing characters at line L column C"). What a parse builds may take 16 bytes for
// each byte of text, plus 1 MiB: past that it fails ("memory limit exceeded at line L column
// C"), as it does when the allocator runs out ("out of memory").
[[nodiscard]] std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto);
// The same parse, keeping only what `poda` says a reader will look at.
[[nodiscard]] std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto, const Poda& poda);

// The same parse straight into a value tree (of repeated keys the later value wins), whole
// or pruned. Nothing is built that the tree does not keep.
[[nodiscard]] std::expected<nlohmann::json, ErrorSintaxis> parsear_arbol(
    std::string_view texto, const Poda* poda = nullptr);

// The value tree of a node; of repeated keys the later value wins.
[[nodiscard]] nlohmann::json a_arbol(const Nodo& n);
[[nodiscard]] nlohmann::json a_arbol(Nodo&& n);  // moves the texts out

// Equality that tells number kinds apart (1, -1 and 1.0 are three kinds), deep for
// arrays and objects. nlohmann's operator== compares numbers across kinds.
[[nodiscard]] bool igual_estricto(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace zarn
