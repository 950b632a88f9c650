// Keys for tests that only need them to differ: every byte the same.
#pragma once

#include <cstdint>

#include "pelmor-core/gestion.hpp"

namespace pelmor::testing {

inline PublicKey llena(uint8_t b) {
  PublicKey k;
  k.bytes.fill(b);
  return k;
}

}  // namespace pelmor::testing
