// The custody graph, read by graph widgets through the navigable-graph interface
// (navegable.hpp).
//
// One node for the birth and one per movement in stored order, an edge from each event to the
// movement that names it as `previo`, and marks for the head, for forks and for anomalous
// events. Building it verifies the chain again, without rosters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorsk-core/cadena.hpp"
#include "vorsk-core/detail/cadena.hpp"
#include "vorsk-core/navegable.hpp"

namespace vorsk::core {

// The actions the custody graph offers.
inline constexpr Verbo kVerboAbrir = 0;     // offered on every node
inline constexpr Verbo kVerboComparar = 3;  // offered on every node of a forked chain

// How many characters of the birth's name and of a missing item's note a node's label keeps.
inline constexpr size_t kEtiquetaNombre = 24;
inline constexpr size_t kEtiquetaNota = 18;

class GrafoCustodia final : public GrafoNavegable {
 public:
  // Builds the graph of a chain, which must outlive it. Never fails.
  explicit GrafoCustodia(const CadenaCustodia& cadena);
  // The same graph, from the chain's signature checks and hashes made beforehand
  // (`comprobar_firmas`, firmas.hpp): nothing is checked or hashed again.
  GrafoCustodia(const CadenaCustodia& cadena, const Firmas& firmas);
  explicit GrafoCustodia(CadenaCustodia&&) = delete;  // would refer to a dead chain
  GrafoCustodia(CadenaCustodia&&, const Firmas&) = delete;

  // Labels are "★ {name}" for the birth (trimmed, cut to 24 characters; "★ nacimiento"
  // when blank) and the action's label for a movement.
  [[nodiscard]] std::vector<Nodo> nodos() const override;
  [[nodiscard]] std::vector<std::pair<uint64_t, uint64_t>> aristas() const override;
  // [0], or [0, 3] when the chain is forked; the node does not matter.
  [[nodiscard]] std::vector<Verbo> acciones(const Nodo& nodo) const override;

  [[nodiscard]] const std::vector<Bytes32>& ids() const { return nodos_; }
  [[nodiscard]] bool bifurcada() const { return bifurcada_; }
  [[nodiscard]] Rol rol_de(const Bytes32& id) const;

 private:
  std::vector<Bytes32> nodos_;  // birth id, then each movement's hash
  const CadenaCustodia* cadena_;
  // Each id's position (the later one for a repeated id), when some movement does not name
  // the node before it: a long chain has a node per movement, and a tree of them costs more
  // to build and to search.
  std::unordered_map<Bytes32, uint64_t, detail::Dispersion> indices_;
  std::vector<bool> ultimo_;      // per node: no later node has its id
  std::map<Bytes32, Rol> roles_;  // roles other than Normal
  bool bifurcada_ = false;
};

}  // namespace vorsk::core
