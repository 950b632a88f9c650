// A chain's signature checks spread over threads.
//
// Verifying a chain is one signature check per movement and a cheap walk that applies them in
// stored order; on a long chain (a neighbour's copy can bring 100,000 movements) the checks
// are nearly all of the time. They do not depend on each other, so they are made first, on as
// many threads as the caller lets, each movement encoded once for its check and its hash; the
// walk then reads the results (`CadenaCustodia::verificar_con` with `Firmas`). The threads
// come from a `Hilos` (hilos.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vorsk-core/cadena.hpp"
#include "vorsk-core/hilos.hpp"

namespace vorsk::core {

// Below this many movements for each thread, a thread costs more than it saves.
inline constexpr size_t kFirmasPorHilo = 64;

// What the walk needs of each record, worked out beforehand.
struct Firmas {
  bool nacimiento = false;       // the birth's signature verifies
  std::vector<uint8_t> validas;  // per stored movement: 1 when it names the chain's object and
                                 // its signature verifies
  std::vector<Bytes32> hashes;   // per stored movement
};

// A chain read from its file, with its signature checks and movement hashes.
struct CadenaComprobada {
  CadenaCustodia cadena;
  Firmas firmas;
};

// `decodificar_cadena` and `comprobar_firmas` on what it reads, in one pass over threads of
// `hilos`: the file is gone through once for where each movement starts, then each movement
// is decoded, encoded once for its hash and checked, batch by batch on the threads, so that
// the checks start while the rest is decoded. The chain, the error, `quitadas`, `falta` and
// the checks are those of the two in turn.
[[nodiscard]] ResultadoCodec<CadenaComprobada> decodificar_y_comprobar(
    std::span<const uint8_t> bytes, Hilos& hilos, bool* quitadas = nullptr,
    format::FaltaMemoria* falta = nullptr);

// The chain's signature checks and movement hashes, over threads of `hilos`.
[[nodiscard]] Firmas comprobar_firmas(const CadenaCustodia& cadena, Hilos& hilos);
// The same on the calling thread alone.
[[nodiscard]] Firmas comprobar_firmas(const CadenaCustodia& cadena);

}  // namespace vorsk::core
