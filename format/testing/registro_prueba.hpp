// A composite record for codec tests and fuzzing: it holds every kind of field the system's
// records use (text, sequence of records, optional, enumeration with fields, enumeration
// without fields, fixed arrays, zigzag and LEB128 integers, f32, a 64-byte vector).
#pragma once

#include <cmath>
#include <cstring>

#include "format/codec_nucleo.hpp"

namespace format::prueba {

enum class Regimen { Abierto, Cerrado };

struct Tomo {
  std::optional<uint64_t> vence;
  static auto campos(auto& s) { return std::tie(s.vence); }
  bool operator==(const Tomo&) const = default;
};
struct Devolvio {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Devolvio&) const = default;
};
struct Falta {
  std::string nota;
  static auto campos(auto& s) { return std::tie(s.nota); }
  bool operator==(const Falta&) const = default;
};
using Accion = std::variant<Tomo, Devolvio, Falta>;

struct Paso {
  Bytes32 actor{};
  int64_t t = 0;
  int32_t delta = 0;
  uint16_t n16 = 0;
  Accion accion;
  static auto campos(auto& s) { return std::tie(s.actor, s.t, s.delta, s.n16, s.accion); }
  bool operator==(const Paso&) const = default;
};

struct Registro {
  uint8_t version = 0;
  std::string nombre;
  Regimen regimen = Regimen::Abierto;
  std::vector<Paso> pasos;
  std::optional<Bytes32> previo;
  Bytes8 marca{};
  Bytes20 huella{};
  uint32_t cuenta = 0;
  bool activo = false;
  float peso = 0;
  std::vector<uint8_t> datos;
  std::vector<std::string> etiquetas;
  VectorFijo<64> firma;
  Bytes64 sello{};
  static auto campos(auto& s) {
    return std::tie(s.version, s.nombre, s.regimen, s.pasos, s.previo, s.marca, s.huella, s.cuenta,
                    s.activo, s.peso, s.datos, s.etiquetas, s.firma, s.sello);
  }
  // Bitwise on the float, so a NaN that was read compares equal to itself.
  bool operator==(const Registro& o) const {
    Registro a = *this, b = o;
    a.peso = b.peso = 0;
    uint32_t x, y;
    std::memcpy(&x, &peso, 4);
    std::memcpy(&y, &o.peso, 4);
    return x == y && campos(a) == campos(b);
  }
};

}  // namespace format::prueba

template <>
inline constexpr uint32_t format::variantes<format::prueba::Regimen> = 2;
