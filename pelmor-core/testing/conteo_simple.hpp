// The guardian tally written out plainly, as a reference for the sorted one: every
// signature looked up in the allow-list by a linear search, listed ones verified, and the
// counter given the list as well. Quadratic, so for checks and benchmarks only.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "pelmor-core/gestion.hpp"
#include "pelmor-core/verificar_hash.hpp"

namespace pelmor::testing {

inline umbral::Conteo conteo_simple(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                                    std::optional<std::span<const PublicKey>> lista) {
  std::vector<umbral::Voto<PublicKey>> votos;
  for (const FirmaGuardian& f : firmas) {
    const bool listado = !lista || std::find(lista->begin(), lista->end(), f.llave) != lista->end();
    votos.push_back({f.llave, listado && verificar_hash(f.llave.bytes, digest, f.firma.bytes)});
  }
  return umbral::evaluar<PublicKey>(votos, lista);
}

}  // namespace pelmor::testing
