// Key pairs for tests, made from a name so that each test reads as who signs what.
#pragma once

#include <array>
#include <string_view>

#include "doxel-core/identity.hpp"
#include "format/hash.hpp"

namespace doxel::testing {

// The pair whose seed is the hash of the name.
inline Keypair par(std::string_view nombre) {
  const auto seed = format::hash(nombre);
  return Keypair::from_seed(seed);
}

// A signature that no key made: every byte flipped.
inline Signature estropeada(Signature s) {
  for (auto& b : s.bytes) b ^= 0xFF;
  return s;
}

}  // namespace doxel::testing
