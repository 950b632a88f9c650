// The memory that decoding outside bytes may take: at most kMemoriaPorByte bytes for each
// input byte, plus kMemoriaFija. Records, chains, a peer's state and settings all keep this
// one bound, so a caller plans for the same figure whatever it reads.
#pragma once

#include <cstdint>

namespace base {

inline constexpr uint64_t kMemoriaPorByte = 16;
inline constexpr uint64_t kMemoriaFija = uint64_t{1} << 20;

// The bound for `entrada` input bytes.
constexpr uint64_t memoria_para(uint64_t entrada) {
  return entrada * kMemoriaPorByte + kMemoriaFija;
}

}  // namespace base
