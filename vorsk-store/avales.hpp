// Vouches (attestations) kept in the store, and the trust graph rebuilt from them.
//
//   avales/<hex>.pc   one attestation, named by its stable hash
//
// Saving checks nothing: the graph checks every vouch when it is loaded, and skips what
// does not decode or verify, so a foreign or forged file never reaches the graph.
#pragma once

#include "doxel-core/attest.hpp"
#include "doxel-graph/trust_graph.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {

// Writes the attestation to avales/<hex(stable hash)>.pc, replacing the file there. A
// claim that would not decode again fails with "serializando aval"; a write failure is the
// plain system error.
[[nodiscard]] Resultado<void> guardar_aval(const Almacen& a, const doxel::Attestation& aval);

// A graph of every vouch in "avales", offered in directory order whatever the file names
// (the writer's temporaries aside); empty when the folder does not exist. A file that does
// not decode, or whose attestation does not verify, is skipped. An entry that cannot be
// read (a folder, a FIFO, a file over the record limit, …) fails the whole load with the
// system error, and so does memory running out while one is decoded (naming the file).
// Only attestations are loaded.
[[nodiscard]] Resultado<doxel::graph::TrustGraph> cargar_grafo(const Almacen& a);

}  // namespace vorsk::store
