// Threshold counting of signers.
//
// A threshold is "enough distinct, valid signers agree". The counter takes each signature
// already reduced to its signer's id and whether it verified, so it knows nothing of keys
// or messages: doxel's multi-signatures count identity ids, the signed registry counts
// guardian keys. A signer that signs twice (or one key listed under two names, when the
// key is the id) is one distinct signer, however many valid signatures it has.
//
// Pure; runs on any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace umbral {

// The outcome of a count. `validas` counts repeats of a signer; `distintas` does not.
struct Conteo {
  uint64_t validas = 0;    // counted signatures that verified
  uint64_t invalidas = 0;  // counted signatures that did not
  uint64_t distintas = 0;  // distinct signer ids among the valid ones
  bool operator==(const Conteo&) const = default;
};

// One signature as the counter sees it: who signed, and whether it verified. The caller
// checks every signature, listed or not, before counting.
template <class Id>
struct Voto {
  Id id{};
  bool valida = false;
};

// Counts the votes in order. With an allow-list, a vote whose id is not in it (byte
// equality, as `==` of the id type) is ignored entirely: it is neither valid nor invalid.
// An empty allow-list therefore counts nothing, while no allow-list counts everything.
// The id type needs `==` and `<`. A threshold of `n` is met when `distintas >= n`, so a
// threshold of 0 always is. Never fails.
template <class Id>
[[nodiscard]] Conteo evaluar(
    std::span<const Voto<Id>> votos,
    std::type_identity_t<std::optional<std::span<const Id>>> permitidos = std::nullopt) {
  Conteo c;
  std::vector<Id> firmantes;
  for (const Voto<Id>& v : votos) {
    if (permitidos && std::find(permitidos->begin(), permitidos->end(), v.id) == permitidos->end())
      continue;
    if (v.valida) {
      ++c.validas;
      firmantes.push_back(v.id);
    } else {
      ++c.invalidas;
    }
  }
  std::sort(firmantes.begin(), firmantes.end());
  c.distintas =
      static_cast<uint64_t>(std::unique(firmantes.begin(), firmantes.end()) - firmantes.begin());
  return c;
}

template <class Id>
[[nodiscard]] Conteo evaluar(
    const std::vector<Voto<Id>>& votos,
    std::type_identity_t<std::optional<std::span<const Id>>> permitidos = std::nullopt) {
  return evaluar(std::span<const Voto<Id>>(votos), permitidos);
}

}  // namespace umbral
