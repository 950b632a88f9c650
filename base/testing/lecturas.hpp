// Test support: how many bytes this process has read, by any thread and any read call
// (procfs "rchar"), to bound what an operation reads.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace base::testing {

// Each count includes reading the count itself (a hundred bytes or so).
inline uint64_t bytes_leidos() {
  std::ifstream io("/proc/self/io");
  std::string campo;
  uint64_t n = 0;
  io >> campo >> n;
  return campo == "rchar:" ? n : UINT64_MAX;
}

}  // namespace base::testing
