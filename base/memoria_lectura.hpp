// The memory that decoding outside bytes may take: at most kMemoriaPorByte bytes for each
// byte of the whole input, plus kMemoriaFija. Records, chains, a peer's state and settings
// all keep this one bound, so a caller plans for the same figure whatever it reads.
//
// The bound is set by the input's size before anything is read, and what a read builds is
// counted against it as the allocator will hand it out (`bloque`), before it is made. A read
// passes or fails on its total, so the order in which an input lays out its parts never
// decides whether it reads.
#pragma once

#include <algorithm>
#include <cstdint>

namespace base {

inline constexpr uint64_t kMemoriaPorByte = 16;
inline constexpr uint64_t kMemoriaFija = uint64_t{1} << 20;

// The bound for `entrada` input bytes.
constexpr uint64_t memoria_para(uint64_t entrada) {
  return entrada * kMemoriaPorByte + kMemoriaFija;
}

// The bytes glibc's malloc takes for a block of `n`: its header, rounded up to 16, and never
// less than its smallest chunk.
constexpr uint64_t bloque(uint64_t n) {
  return std::max<uint64_t>(32, (n + 8 + 15) & ~uint64_t{15});
}

// The memory counted so far against the bound of one input.
class Cupo {
 public:
  explicit Cupo(uint64_t entrada) : tope_(memoria_para(entrada)) {}

  // Counts `n` bytes; false, and `excedido`, when they would pass the bound.
  bool tomar(uint64_t n) {
    // Both sides stay below the bound, so neither sum nor difference wraps.
    if (n <= tope_ - tomado_) [[likely]] {
      tomado_ += n;
      return true;
    }
    excedido_ = true;
    return false;
  }
  [[nodiscard]] bool excedido() const { return excedido_; }
  [[nodiscard]] uint64_t libre() const { return tope_ - tomado_; }

 protected:
  uint64_t tope_;
  uint64_t tomado_ = 0;
  bool excedido_ = false;
};

}  // namespace base
