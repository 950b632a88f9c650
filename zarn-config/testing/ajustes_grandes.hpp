// Test support: settings files that are legal but big, of the shapes that cost most per
// byte: one array of tiny values, one object of many short keys, deep nesting; and the same
// bulk under keys the record reads whole (its list of accents, its maps of modules and of
// palette slots). `repeticion` lays out any other shape of many small entries.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "zarn-config/json_texto.hpp"

namespace zarn::testing {

// One array of small scalars, about `bytes` long. It stands where the record is due, so it
// is read positionally (and is far too long).
inline std::string arreglo_grande(size_t bytes) {
  std::string t = "[";
  t.reserve(bytes + 8);
  static constexpr const char* kValores[] = {"0", "1", "7", "0"};
  for (size_t k = 0; t.size() + 2 < bytes; ++k) {
    t += kValores[k % 4];
    t += ',';
  }
  t += "0]";
  return t;
}

// One object of short distinct keys ("k0000001": 1, no blanks), about `bytes` long; a few
// of them are the record's own keys, so the read has something to take.
inline std::string objeto_de_claves(size_t bytes) {
  std::string t = R"({"lang":"en-GB","theme_drift_hours":12)";
  t.reserve(bytes + 32);
  for (unsigned k = 0; t.size() + 16 < bytes; ++k) t += fmt::format(",\"k{:07}\":{}", k, k % 10);
  t += "}";
  return t;
}

// An object whose unlisted key holds many chains of objects and arrays that reach the
// deepest nesting the reader accepts, about `bytes` long.
inline std::string anidado_legal(size_t bytes) {
  std::string bloque;
  const int pares = (kProfundidadMaxima - 2) / 2;  // the root object and the outer array
  for (int k = 0; k < pares; ++k) bloque += "{\"a\":[";
  bloque += "0";
  for (int k = 0; k < pares; ++k) bloque += "]}";
  std::string t = R"({"lang":"en-GB","x":[)";
  t.reserve(bytes + bloque.size() + 8);
  t += bloque;
  while (t.size() + bloque.size() + 3 < bytes) {
    t += ',';
    t += bloque;
  }
  t += "]}";
  return t;
}

// The record's "accents" list of `bytes` or so, of one- and two-letter texts.
inline std::string acentos_grandes(size_t bytes) {
  std::string t = R"({"lang":"en-GB","accents":["#6E8CDC")";
  t.reserve(bytes + 8);
  for (unsigned k = 0; t.size() + 8 < bytes; ++k) {
    t += ",\"";
    t += static_cast<char>('a' + k % 26);
    if (k % 3 == 0) t += static_cast<char>('a' + k / 26 % 26);
    t += '"';
  }
  t += "]}";
  return t;
}

// The record's "modules" map of `bytes` or so: distinct short names, each on or off.
inline std::string modulos_grandes(size_t bytes) {
  std::string t = R"({"lang":"en-GB","modules":{"sintor":false)";
  t.reserve(bytes + 32);
  for (unsigned k = 0; t.size() + 24 < bytes; ++k)
    t += fmt::format(",\"m{:07}\":{}", k, k % 2 ? "true" : "false");
  t += "}}";
  return t;
}

// The record's "palette" map of `bytes` or so: distinct short slot names with colours.
inline std::string paleta_grande(size_t bytes) {
  std::string t = R"({"lang":"en-GB","palette":{"bg_app":"#112233")";
  t.reserve(bytes + 32);
  for (unsigned k = 0; t.size() + 28 < bytes; ++k)
    t += fmt::format(",\"p{:07}\":\"#{:06X}\"", k, k);
  t += "}}";
  return t;
}

// `abre`, then `entrada(0)`, `entrada(1)`, … separated by commas, then `cierra`: about
// `bytes` long.
template <class F>
std::string repeticion(std::string_view abre, F&& entrada, std::string_view cierra, size_t bytes) {
  std::string t(abre);
  t.reserve(bytes + 64);
  for (unsigned k = 0; t.size() + cierra.size() + 32 < bytes; ++k) {
    if (k > 0) t += ',';
    t += entrada(k);
  }
  t += cierra;
  return t;
}

// A key of its own for each `k`, of as few letters and digits as that takes.
inline std::string clave_corta(unsigned k) {
  static constexpr std::string_view kSignos =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string c;
  do {
    c += kSignos[k % kSignos.size()];
    k /= kSignos.size();
  } while (k > 0);
  return c;
}

}  // namespace zarn::testing
