/*
 * Does the arithmetic of the escrow counter and of the budgets and groups built on it. Balances
 * are summed from the state's cells in 128 bits, and only the returned answer is clamped to 64.
 * The checks that decide whether an amount may move use the exact sum, so clamping cannot sway
 * them. An accepted amount is then added to a single running total, and merging compares those
 * totals cell by cell. Sizes are tested before indexing because the vectors are public and may
 * have any shape.
 */
#include "crdt/escrow.hpp"

#include <algorithm>
#include <limits>

namespace crdt {

namespace {

using i128 = __int128;

int64_t saturar(i128 v) {
  constexpr i128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp(v, lo, hi));
}

// a += b when the sum fits 64 bits; a is left as it was otherwise.
bool sumar(int64_t& a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return false;
  a = r;
  return true;
}

}  // namespace

// The sizes come from the member `initial`, which is declared first and so already built; the
// parameter has been moved from by then.
EscrowState::EscrowState(std::vector<int64_t> initial_amounts)
    : initial(std::move(initial_amounts)),
      transfers(initial.size(), std::vector<int64_t>(initial.size(), 0)),
      spent(initial.size(), 0) {}

bool EscrowState::cuadrado() const {
  const size_t n = initial.size();
  if (transfers.size() != n || spent.size() != n) return false;
  return std::all_of(transfers.begin(), transfers.end(),
                     [n](const auto& fila) { return fila.size() == n; });
}

i128 EscrowState::avail_exacto(size_t i) const {
  const size_t n = initial.size();
  if (i >= n) return 0;
  i128 a = initial[i];
  // Column i holds what was handed to i and row i what i handed on, so a grant to oneself is added
  // and then subtracted.
  for (size_t k = 0; k < n && k < transfers.size(); ++k)
    if (i < transfers[k].size()) a += transfers[k][i];
  if (i < transfers.size())
    for (int64_t t : transfers[i]) a -= t;
  if (i < spent.size()) a -= spent[i];
  return a;
}

int64_t EscrowState::avail(size_t i) const { return saturar(avail_exacto(i)); }

bool EscrowState::grant(size_t i, size_t j, int64_t amount) {
  if (i >= initial.size() || i >= transfers.size() || j >= transfers[i].size()) return false;
  if (avail_exacto(i) < amount) return false;
  return sumar(transfers[i][j], amount);
}

bool EscrowState::spend(size_t i, int64_t amount) {
  if (i >= initial.size() || i >= spent.size()) return false;
  if (avail_exacto(i) < amount) return false;
  return sumar(spent[i], amount);
}

int64_t EscrowState::total_avail() const {
  i128 t = 0;
  for (int64_t v : initial) t += v;
  for (int64_t v : spent) t -= v;
  return saturar(t);
}

int64_t EscrowState::sum_avail() const {
  i128 t = 0;
  for (size_t i = 0; i < initial.size(); ++i) t += avail_exacto(i);
  return saturar(t);
}

EscrowState EscrowState::join(const EscrowState& otro) const {
  EscrowState r = *this;
  const size_t n = r.initial.size();
  for (size_t i = 0; i < n; ++i) {
    // Both copies may already hold the same spends, so adding would count them twice: 3 merged
    // with 3 must stay 3.
    if (i < r.spent.size() && i < otro.spent.size())
      r.spent[i] = std::max(r.spent[i], otro.spent[i]);
    if (i >= r.transfers.size() || i >= otro.transfers.size()) continue;
    auto& fila = r.transfers[i];
    const auto& suya = otro.transfers[i];
    for (size_t j = 0; j < n && j < fila.size() && j < suya.size(); ++j)
      fila[j] = std::max(fila[j], suya[j]);
  }
  return r;
}

int64_t Identity::total_avail(const EscrowState& s) const {
  i128 t = 0;
  for (uint64_t r : replicas) t += s.avail_exacto(static_cast<size_t>(r));
  return saturar(t);
}

namespace {
i128 valor_exacto(const Identity& id, const EscrowState& s) {
  i128 v = id.base;
  for (uint64_t r : id.replicas)
    if (r < s.spent.size()) v -= s.spent[static_cast<size_t>(r)];
  return v;
}
}  // namespace

int64_t Identity::value(const EscrowState& s) const { return saturar(valor_exacto(*this, s)); }

bool Identity::invariant_holds(const EscrowState& s) const {
  return valor_exacto(*this, s) >= floor;
}

int64_t Budget::value_after(const std::vector<int64_t>& spends) const {
  i128 v = total;
  for (int64_t g : spends) v -= g;
  return saturar(v);
}

bool Budget::is_valid_split(const std::vector<int64_t>& parts) const {
  i128 suma = 0;
  for (int64_t p : parts) {
    if (p < 0) return false;
    suma += p;
  }
  // Widening one operand first makes the subtraction 128-bit; the largest total minus the smallest
  // floor is 2^64 - 1, too big for int64_t.
  return suma <= static_cast<i128>(total) - floor;
}

std::vector<int64_t> Budget::split(const std::vector<uint64_t>& weights) const {
  // The headroom can reach 2^64 - 1; capped at the largest part a 64-bit amount can hold.
  const i128 holgura = static_cast<i128>(total) - floor;
  const unsigned __int128 d = holgura <= 0 ? 0
                                           : static_cast<unsigned __int128>(std::min<i128>(
                                                 holgura, std::numeric_limits<int64_t>::max()));
  unsigned __int128 w = 0;
  for (uint64_t p : weights) w += p;
  std::vector<int64_t> partes(weights.size(), 0);
  if (w == 0) return partes;
  // With d below 2^63 and a weight below 2^64 the product stays under 2^127, and no quotient
  // exceeds d. Headroom 60 with weights 1 and 2 gives 60 / 3 = 20 and 120 / 3 = 40.
  for (size_t k = 0; k < weights.size(); ++k) partes[k] = static_cast<int64_t>(weights[k] * d / w);
  return partes;
}

}  // namespace crdt
