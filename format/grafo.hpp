// Records of the content graph: trees of named entries, conflicted values and lists of
// desktop cells. Every object is stored by the hash of its bytes and names its children
// by their hashes; hashing and storing are the caller's business.
//
// Every reader decodes from the start of the bytes and ignores what follows the record;
// a failure is the family's fixed text, with no partial result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"
#include "format/familia.hpp"
#include "format/tipos.hpp"

namespace format {

// What a tree entry names; written as its index 0 to 4.
enum class ModoEntrada : uint8_t {
  Archivo = 0,
  Ejecutable = 1,
  Enlace = 2,
  Arbol = 3,
  Submodulo = 4
};
template <>
inline constexpr uint32_t variantes<ModoEntrada> = 5;

struct EntradaArbol {
  std::string nombre;
  ModoEntrada modo = ModoEntrada::Archivo;
  Bytes32 hash{};
  static auto campos(auto& s) { return std::tie(s.nombre, s.modo, s.hash); }
  bool operator==(const EntradaArbol&) const = default;
};

struct Arbol {
  static constexpr uint32_t kVersion = 1;
  uint32_t version = kVersion;
  std::vector<EntradaArbol> entradas;  // written in the order held
  static auto campos(auto& s) { return std::tie(s.version, s.entradas); }
  bool operator==(const Arbol&) const = default;

  // "arbol :: serializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "arbol :: deserializacion fallida", then "arbol :: version de format desconocida"; the
  // order of the entries is not examined.
  [[nodiscard]] static ResultadoFamilia<Arbol> deserializar(std::span<const uint8_t> datos);
};

// The canonical object of a tree: version 1, the entries stably sorted by name bytes, and
// their hashes in that order as children.
[[nodiscard]] ResultadoFamilia<Objeto> objeto_arbol(std::vector<EntradaArbol> entradas);

struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Archivo;
  Bytes32 hash{};
  static auto campos(auto& s) { return std::tie(s.modo, s.hash); }
  bool operator==(const TerminoConflicto&) const = default;
};

// A value after concurrent changes: one more added term than removed terms (an absent term
// counts).
struct ValorConflictuado {
  static constexpr uint32_t kVersion = 1;
  uint32_t version = kVersion;
  std::vector<std::optional<TerminoConflicto>> agregados;
  std::vector<std::optional<TerminoConflicto>> quitados;
  static auto campos(auto& s) { return std::tie(s.version, s.agregados, s.quitados); }
  bool operator==(const ValorConflictuado&) const = default;

  [[nodiscard]] bool invariante() const { return agregados.size() == quitados.size() + 1; }

  // "conflicto :: serializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "conflicto :: deserializacion fallida", then "… :: version de format desconocida",
  // then "conflicto :: invariante impar violado".
  [[nodiscard]] static ResultadoFamilia<ValorConflictuado> deserializar(
      std::span<const uint8_t> datos);
  // Added a and b, removed base.
  [[nodiscard]] static ValorConflictuado de_tres(std::optional<TerminoConflicto> base,
                                                 std::optional<TerminoConflicto> a,
                                                 std::optional<TerminoConflicto> b);
};

// The value's encoding with the hashes of its present terms, added ones first; fails with
// "conflicto :: invariante impar violado" whatever the version.
[[nodiscard]] ResultadoFamilia<Objeto> objeto_conflicto(const ValorConflictuado& v);

struct CeldaZarn {
  uint32_t indice = 0;
  Bytes32 hash{};
  std::optional<Bytes32> hash_extra;
  std::optional<int32_t> desplazamiento;
  bool marca = false;
  static auto campos(auto& s) {
    return std::tie(s.indice, s.hash, s.hash_extra, s.desplazamiento, s.marca);
  }
  bool operator==(const CeldaZarn&) const = default;
};

// A list of cells as one sequence: "celdas :: serializacion fallida" /
// "celdas :: deserializacion fallida".
[[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar_celdas(
    std::span<const CeldaZarn> celdas);
[[nodiscard]] ResultadoFamilia<std::vector<CeldaZarn>> deserializar_celdas(
    std::span<const uint8_t> datos);

}  // namespace format
