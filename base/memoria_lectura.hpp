// The memory that decoding outside bytes may take: at most kMemoriaPorByte bytes for each
// byte of the whole input, plus kMemoriaFija. Records, chains, a peer's state and settings
// all keep this one bound, so a caller plans for the same figure whatever it reads.
//
// The bound is set by the input's size before anything is read. A read counts what it holds
// at each moment: a block is counted as the allocator will hand it out (`bloque`), before it
// is made, and a counted block that the read hands back stops counting (a vector that grows
// holds its old block beside the new one until the move, so both count then). So the bound
// meets a read's peak, not its history: a file whose values fit within it reads, whatever
// the order of its parts, and a read that would pass it fails at that point instead. A value
// read into again (a settings key that repeats, a vector decoded into a second time) is the
// exception: what its earlier value counted stays counted, though that memory is gone.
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
// less than its smallest chunk. (A large block that it maps on its own is rounded up to a
// page besides: under 4 KiB on at least 128 KiB, which the bound leaves out.)
constexpr uint64_t bloque(uint64_t n) {
  return std::max<uint64_t>(32, (n + 8 + 15) & ~uint64_t{15});
}

// The memory one read of one input holds, against that input's bound.
class Cupo {
 public:
  explicit Cupo(uint64_t entrada) : tope_(memoria_para(entrada)) {}

  // Counts `n` bytes about to be held; false, and `excedido`, when they would pass the bound.
  bool tomar(uint64_t n) {
    // Both sides stay below the bound, so neither sum nor difference wraps.
    if (n <= tope_ - tomado_) [[likely]] {
      tomado_ += n;
      return true;
    }
    excedido_ = true;
    return false;
  }
  // `n` counted bytes handed back.
  void devolver(uint64_t n) { tomado_ -= std::min(tomado_, n); }
  // A vector's block of `antes` elements of `tamano` bytes moved into one of `despues`: the
  // new block counts beside the old one while both are held, then the old one is handed back.
  bool mover_bloque(uint64_t antes, uint64_t despues, uint64_t tamano) {
    if (despues > tope_ / tamano) return tomar(tope_ + 1);  // would not fit, nor multiply
    if (!tomar(bloque(despues * tamano))) return false;
    if (antes > 0) devolver(bloque(antes * tamano));
    return true;
  }

  [[nodiscard]] bool excedido() const { return excedido_; }
  [[nodiscard]] uint64_t libre() const { return tope_ - tomado_; }
  [[nodiscard]] uint64_t tomado() const { return tomado_; }

 private:
  uint64_t tope_;
  uint64_t tomado_ = 0;
  bool excedido_ = false;
};

}  // namespace base
