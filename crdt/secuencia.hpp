// A text held as a replicated sequence of lines.
//
// Every line is an element with an identifier unique across writers (a counter and the
// writer's replica number) and the identifier of the element it was inserted after.
// Deleting a line only marks its identifier, so the element keeps anchoring the lines
// inserted after it. The elements form a tree under the head; the text is its pre-order
// walk with siblings by descending identifier and the deleted ones left out. A new version
// of the text is applied as a line diff, so unchanged lines keep their identifiers.
//
// Only the text use is built: values are lines. Pure data: no files, threads or errors.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace crdt {

// Ordered by `contador`, then by `replica`.
struct Id {
  uint64_t contador = 0;
  uint64_t replica = 0;
  friend auto operator<=>(const Id&, const Id&) = default;
};

struct Elemento {
  std::optional<Id> despues;  // absent: inserted at the head
  std::string valor;          // the line, without its terminator
  friend bool operator==(const Elemento&, const Elemento&) = default;
};

// The lines of a text: a line ends at each LF, which also drops one CR just before it;
// the piece after the last LF is a line only when not empty, and keeps a trailing CR.
[[nodiscard]] std::vector<std::string_view> lineas(std::string_view texto);

struct Secuencia {
  std::map<Id, Elemento> elementos;
  std::set<Id> borrados;  // deleted identifiers; their elements stay in `elementos`

  // One more than the largest counter held in `elementos` or `borrados`; 0 when both are
  // empty. A counter already at 2^64 - 1 has no successor: that is a broken invariant and
  // stops the process, since wrapping would hand out a used identifier.
  [[nodiscard]] uint64_t siguiente() const;

  // Stores a new element after `despues` under (siguiente(), replica) and returns that id.
  // The anchor is not checked: after an absent anchor the element is unreachable.
  Id insertar_despues(std::optional<Id> despues, std::string valor, uint64_t replica);

  // Every element reachable from the head, deleted ones included, in sequence order.
  // Iterative, O(n log n): deep insertion chains cannot exhaust the stack.
  [[nodiscard]] std::vector<Id> orden_completo() const;
  // `orden_completo` without the deleted identifiers.
  [[nodiscard]] std::vector<Id> orden() const;
  // The visible lines, in order, as references into `elementos`.
  [[nodiscard]] std::vector<std::reference_wrapper<const std::string>> valores() const;
  // Each visible line followed by one LF (also the last); empty when nothing is visible.
  [[nodiscard]] std::string a_texto() const;

  // A sequence of the text's lines, each inserted after the one before, with counters
  // 0, 1, 2, ... in text order.
  [[nodiscard]] static Secuencia desde_texto(std::string_view texto, uint64_t replica);

  // Brings the sequence to `texto`: the longest common subsequence of lines is kept (while
  // both sides have at most 4000 lines; above that only the common prefix and suffix),
  // every other visible line is deleted and the new lines are inserted in place. Kept
  // lines keep their identifiers.
  void aplicar_texto(std::string_view texto, uint64_t replica);

  friend bool operator==(const Secuencia&, const Secuencia&) = default;
};

}  // namespace crdt
