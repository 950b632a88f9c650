// The coordination advisor: which shared data several writers change, and so need
// coordination beyond merging.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crdt {

struct SharedData {
  std::string name;
  std::vector<uint64_t> writers;
  bool exempt = false;
  friend bool operator==(const SharedData&, const SharedData&) = default;
};

// Shared data with two or more writers that is not exempt.
struct Knot {
  std::string name;
  std::vector<uint64_t> writers;
  friend bool operator==(const Knot&, const Knot&) = default;
};

// The knots in input order; nothing when there is none.
[[nodiscard]] std::optional<std::vector<Knot>> analyze(const std::vector<SharedData>& datos);
// True exactly when `analyze` finds nothing.
[[nodiscard]] bool is_coordination_free(const std::vector<SharedData>& datos);

}  // namespace crdt
