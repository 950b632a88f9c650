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

// A syntax error: a reason and a position, never input bytes.
struct ErrorSintaxis {
  std::string texto;  // e.g. "expected value at line 3 column 7"
};

// Parses one JSON value; only white space (space, tab, LF, CR) may surround it.
// Fails on any syntax error, invalid UTF-8, a lone surrogate escape, a control character
// inside a string, nesting deeper than kProfundidadMaxima, or text after the value
// ("trailing characters at line L column C").
[[nodiscard]] std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto);

// The value tree of a node; of repeated keys the later value wins.
[[nodiscard]] nlohmann::json a_arbol(const Nodo& n);
[[nodiscard]] nlohmann::json a_arbol(Nodo&& n);  // moves the texts out

// A node for a tree (keys in the tree's ascending order, no positions).
[[nodiscard]] Nodo desde_arbol(const nlohmann::json& j);

// Equality that tells number kinds apart (1, -1 and 1.0 are three kinds), deep for
// arrays and objects. nlohmann's operator== compares numbers across kinds.
[[nodiscard]] bool igual_estricto(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace zarn
