// The escrow counter: an amount split among n replicas, each of which spends or hands on
// only what it has available; states merge by element-wise maximum.
//
// `transfers[i][j]` is the total replica i has handed to replica j so far and `spent[i]`
// the total replica i has spent; both only grow, which is what makes the maximum a merge.
// Sums are worked out in 128 bits and compared exactly, and answers that do not fit 64
// bits saturate, so a state decoded from hostile bytes can never wrap a deficit into a
// surplus. An index outside the state answers 0 (`avail`) or false (`grant`, `spend`).
// Amounts are the caller's to keep at zero or more: a negative one passes every check.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace crdt {

// A replicated type whose states merge into a new one.
template <class T>
concept JoinSemilattice = requires(const T& a, const T& b) {
  { a.join(b) } -> std::same_as<T>;
};

struct EscrowState {
  std::vector<int64_t> initial;                 // one per replica: n = initial.size()
  std::vector<std::vector<int64_t>> transfers;  // n rows of n
  std::vector<int64_t> spent;                   // one per replica

  EscrowState() = default;
  // The given initial amounts, nothing transferred or spent.
  explicit EscrowState(std::vector<int64_t> initial_amounts);

  [[nodiscard]] size_t replicas() const { return initial.size(); }
  // Whether `transfers` is n x n and `spent` has n entries.
  [[nodiscard]] bool cuadrado() const;

  // initial[i] + what i received - what i handed on - spent[i], saturated to 64 bits.
  [[nodiscard]] int64_t avail(size_t i) const;
  // Hands `amount` from i to j when i has at least that much available. False, with
  // nothing changed, when it has not, for an index outside the state, or when the
  // running total could not hold the sum.
  bool grant(size_t i, size_t j, int64_t amount);
  // Spends `amount` at i when it has at least that much available; false otherwise, on
  // the same terms as `grant`.
  bool spend(size_t i, int64_t amount);
  // Sum of `initial` minus sum of `spent` (transfers cancel out), saturated.
  [[nodiscard]] int64_t total_avail() const;
  // Sum of `avail` over the replicas, saturated; equals `total_avail` on a square state.
  [[nodiscard]] int64_t sum_avail() const;
  // The receiver's shape with the larger entry of both states in every transfer and spent
  // cell; cells the other state lacks stay as they are. `initial` is the receiver's.
  [[nodiscard]] EscrowState join(const EscrowState& otro) const;

  // The exact available amount, for callers that compare without saturating.
  [[nodiscard]] __int128 avail_exacto(size_t i) const;

  // Its encoding is in "crdt/wire.hpp".
  friend bool operator==(const EscrowState&, const EscrowState&) = default;
};
static_assert(JoinSemilattice<EscrowState>);

// A group of replicas whose spending must stay above a floor.
struct Identity {
  std::vector<uint64_t> replicas;
  int64_t base = 0;
  int64_t floor = 0;

  // Sum of `avail` over `replicas` (0 when empty), saturated.
  [[nodiscard]] int64_t total_avail(const EscrowState& s) const;
  // `base` minus what `replicas` have spent, saturated.
  [[nodiscard]] int64_t value(const EscrowState& s) const;
  // value >= floor, compared exactly.
  [[nodiscard]] bool invariant_holds(const EscrowState& s) const;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// An amount with a floor; its headroom is total - floor.
struct Budget {
  int64_t total = 0;
  int64_t floor = 0;

  // total minus the spends, saturated.
  [[nodiscard]] int64_t value_after(const std::vector<int64_t>& spends) const;
  // No part negative and their sum at most the headroom.
  [[nodiscard]] bool is_valid_split(const std::vector<int64_t>& parts) const;
  // The headroom (0 when not positive, at most 2^63 - 1) shared in proportion to the
  // weights, fractions dropped; all zeros when the weights sum to 0.
  [[nodiscard]] std::vector<int64_t> split(const std::vector<uint64_t>& weights) const;

  friend bool operator==(const Budget&, const Budget&) = default;
};

// A record for invariants over several states; it carries nothing yet.
struct GlobalInvariant {
  friend bool operator==(const GlobalInvariant&, const GlobalInvariant&) = default;
};

}  // namespace crdt
