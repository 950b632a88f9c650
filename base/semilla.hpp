// A seed drawn once a process, for hashes that someone outside must not be able to aim:
// without it, a neighbour who picks names, or grinds births for their ids, cannot make them
// collide.
#pragma once

#include <cstdint>
#include <random>

namespace base {

inline uint64_t semilla_del_proceso() {
  static const uint64_t s = [] {
    std::random_device r;
    return (uint64_t{r()} << 32) ^ r();
  }();
  return s;
}

}  // namespace base
