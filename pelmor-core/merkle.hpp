// The registry's binary Merkle tree.
//
// A registry head commits to the digests of its log entries through the root of this tree,
// and a receipt carries the path from one entry to that root. Leaves and inner nodes are
// hashed with different first bytes (0x00 and 0x01) and different lengths, so a node can
// never pass for a leaf. A level of odd length pairs its last digest with itself; a root
// alone therefore does not tell [a, b, c] from [a, b, c, c], and only a root together with
// its count identifies a list. An empty list has the root of 32 zero bytes.
//
// Pure functions; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"

namespace pelmor {

using Digest = format::Bytes32;

// One step of a path: the sibling's digest and whether it is the right operand.
struct PasoMerkle {
  Digest hermano{};
  bool derecha = false;  // true when the running node is the left child
  static auto campos(auto& s) { return std::tie(s.hermano, s.derecha); }
  bool operator==(const PasoMerkle&) const = default;
};

// The steps from a leaf up to the level just below the root. It holds neither the index
// nor the number of values.
struct PruebaInclusion {
  std::vector<PasoMerkle> pasos;
  static auto campos(auto& s) { return std::tie(s.pasos); }
  bool operator==(const PruebaInclusion&) const = default;
};

namespace merkle {

// BLAKE3 of 0x00 ‖ v.
[[nodiscard]] Digest hash_hoja(const Digest& v);
// BLAKE3 of 0x01 ‖ izquierda ‖ derecha.
[[nodiscard]] Digest hash_nodo(const Digest& izquierda, const Digest& derecha);

// The root of the values in order; 32 zero bytes for none, the leaf digest for one.
[[nodiscard]] Digest raiz_merkle(std::span<const Digest> valores);

// The path of the value at `indice`; none when the index is not below the count. A list of
// one value has the empty path; every path of n ≥ 2 values has ceil(log2 n) steps.
[[nodiscard]] std::optional<PruebaInclusion> prueba_inclusion(std::span<const Digest> valores,
                                                              uint64_t indice);

// The root that the path leads to from `valor`. The path's length is not checked: the
// caller compares the result with a root it trusts.
[[nodiscard]] Digest recomputar_raiz(const Digest& valor, const PruebaInclusion& prueba);

// The index a path proves: bit l is set when step l's sibling is on the left. None for a
// path of more than 64 steps, which no list that fits in memory has.
[[nodiscard]] std::optional<uint64_t> indice_probado(const PruebaInclusion& prueba);

}  // namespace merkle
}  // namespace pelmor
