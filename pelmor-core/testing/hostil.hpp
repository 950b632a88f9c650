// A registry log shaped to cost its audit the most per byte: one management of many
// guardians, then one delegation carrying many signatures of keys that are no guardian.
// Each unlisted signature is about a hundred bytes, so a few megabytes of log hold tens
// of thousands of each.
#pragma once

#include <cstdint>
#include <vector>

#include "doxel-core/testing/pares.hpp"
#include "pelmor-core/registro.hpp"

namespace pelmor::testing {

// A key that no pair made: the index in the first bytes, `marca` in the last one.
inline PublicKey llave_de_relleno(uint64_t i, uint8_t marca) {
  PublicKey k;
  for (int b = 0; b < 8; ++b) k.bytes[b] = static_cast<uint8_t>(i >> (8 * b));
  k.bytes[31] = marca;
  return k;
}

// The guardian board: "g1" and `guardianes` - 1 keys of nobody, threshold 1.
inline std::vector<PublicKey> junta_hostil(size_t guardianes) {
  std::vector<PublicKey> junta{doxel::testing::par("g1").public_key()};
  for (uint64_t i = 1; i < guardianes; ++i) junta.push_back(llave_de_relleno(i, 0xA1));
  return junta;
}

// The delegation of "delegado" to registry "barrio": `firmas` signatures of unlisted keys
// (bytes of nobody), then, when `con_guardian`, g1's genuine one.
inline Delegacion delegacion_hostil(size_t firmas, bool con_guardian) {
  Delegacion d{
      .llave = doxel::testing::par("delegado").public_key(), .registro = "barrio", .hasta = 100};
  for (uint64_t i = 0; i < firmas; ++i)
    d.firmas.push_back({llave_de_relleno(i, 0xB2), Signature{}});
  if (con_guardian)
    d.firmas.push_back(Delegacion::firmar(d, std::vector{doxel::testing::par("g1")}).firmas[0]);
  return d;
}

// Genesis of that board, the delegation, and one act of the delegate.
inline Registro registro_hostil(size_t guardianes, size_t firmas, bool con_guardian = true) {
  Registro r = Registro::nuevo("barrio", format::hash("semilla"));
  r.gestion_genesis(junta_hostil(guardianes), 1, 0, std::vector{doxel::testing::par("g1")});
  r.delegar_autorizada(delegacion_hostil(firmas, con_guardian));
  r.asentar(doxel::testing::par("delegado"), Acto{.registro = "barrio", .fecha = 10});
  return r;
}

}  // namespace pelmor::testing
