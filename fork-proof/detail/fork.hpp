// Fork detection over digests that the caller may already hold (the witness keeps the
// digests of every stored log, so it need not hash the stored side again).
#pragma once

#include <algorithm>
#include <optional>

#include "fork-proof/log.hpp"

namespace fork_proof::detail {

// `detectar_fork` with the digest of entry i of each log given by `da(i)` and `db(i)`.
template <class DA, class DB>
std::optional<ForkProof> fork_entre(const LogFirmado& a, const LogFirmado& b, DA&& da, DB&& db) {
  if (a.autor != b.autor) return std::nullopt;
  const size_t n = std::min(a.entradas.size(), b.entradas.size());
  for (size_t i = 0; i < n; ++i) {
    if (da(i) == db(i)) continue;
    const EntradaFirmada& x = a.entradas[i];
    const EntradaFirmada& y = b.entradas[i];
    if (x.prev != y.prev) return std::nullopt;
    return ForkProof{.a = x, .b = y, .autor = a.autor, .seq = x.seq, .prev = x.prev};
  }
  return std::nullopt;
}

}  // namespace fork_proof::detail
