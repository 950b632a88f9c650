/*
 * Keeps the non-exempt data with two or more writer entries, repeats included, and answers the
 * yes-or-no question through that same search.
 */
#include "crdt/advisor.hpp"

namespace crdt {

std::optional<std::vector<Knot>> analyze(const std::vector<SharedData>& datos) {
  std::vector<Knot> nudos;
  for (const SharedData& d : datos)
    if (!d.exempt && d.writers.size() >= 2) nudos.push_back(Knot{d.name, d.writers});
  if (nudos.empty()) return std::nullopt;
  return nudos;
}

bool is_coordination_free(const std::vector<SharedData>& datos) {
  return !analyze(datos).has_value();
}

}  // namespace crdt
