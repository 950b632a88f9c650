// BLAKE3 internals shared by the portable and the SIMD compressors.
//
// A chunk is 16 blocks of 64 bytes compressed in sequence from the key (here the IV), with
// CHUNK_START on its first block and CHUNK_END on its last; its counter is the chunk's
// index. Chunk chaining values are combined pairwise by PARENT compressions, left subtrees
// always full; the final compression carries ROOT. A parent is one block (the two child
// values side by side) with counter 0, so the SIMD paths compress parents the same way
// they compress chunks: many independent inputs side by side, one per vector lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "format/bytes.hpp"

namespace format::detail {

inline constexpr size_t kBloque = 64;
inline constexpr size_t kTrozo = 1024;
inline constexpr uint32_t kInicioTrozo = 1, kFinTrozo = 2, kPadre = 4, kRaiz = 8;

inline constexpr uint32_t kIV[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                    0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

inline constexpr uint8_t kPermutacion[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

// Which message word each round reads at each position: round r is the permutation
// applied r times, so no permuting happens at run time.
struct Horario {
  uint8_t p[7][16];
};
inline constexpr Horario kHorario = [] {
  Horario h{};
  for (int i = 0; i < 16; ++i) h.p[0][i] = static_cast<uint8_t>(i);
  for (int r = 1; r < 7; ++r)
    for (int i = 0; i < 16; ++i) h.p[r][i] = h.p[r - 1][kPermutacion[i]];
  return h;
}();

// The seven rounds over the state v[16] with message words m[16]: columns, then
// diagonals. `G` is the quarter-round of the caller's vector width.
#define B3_SIETE_RONDAS(G, v, m)                           \
  _Pragma("GCC unroll 7") for (int r_ = 0; r_ < 7; ++r_) { \
    const uint8_t* s_ = ::format::detail::kHorario.p[r_];  \
    G(v, 0, 4, 8, 12, m[s_[0]], m[s_[1]]);                 \
    G(v, 1, 5, 9, 13, m[s_[2]], m[s_[3]]);                 \
    G(v, 2, 6, 10, 14, m[s_[4]], m[s_[5]]);                \
    G(v, 3, 7, 11, 15, m[s_[6]], m[s_[7]]);                \
    G(v, 0, 5, 10, 15, m[s_[8]], m[s_[9]]);                \
    G(v, 1, 6, 11, 12, m[s_[10]], m[s_[11]]);              \
    G(v, 2, 7, 8, 13, m[s_[12]], m[s_[13]]);               \
    G(v, 3, 4, 9, 14, m[s_[14]], m[s_[15]]);               \
  }

// Up to one vector's width of independent inputs, each `bloques` blocks long: input l
// starts at datos + l * paso and its chaining value goes to salida[l]. Every input starts
// from the IV; its counter is `contador` (+ l when `sube`); block b carries `flags`, plus
// `inicio` on the first block and `fin` on the last. Chunks are (16 blocks, stride 1024,
// rising counters, CHUNK_START/CHUNK_END); parents are (1 block, stride 64, counter 0,
// PARENT). The SIMD forms fill unused lanes by repeating the last input and store only
// the first `n` values; every input is read before any value is stored, so parents may be
// written over the values they were made from. Short messages (`hash_cortos`) end with a
// partial block: its length is `largo_final`.
using Cv = uint32_t[8];
struct Lote {
  const uint8_t* datos;
  size_t paso;
  size_t n;
  size_t bloques;
  uint64_t contador;
  bool sube;
  uint32_t flags, inicio, fin;
  uint32_t largo_final = kBloque;  // bytes of each input's last block; the rest of it is zero
};
inline constexpr size_t kAnchoSse41 = 4, kAnchoAvx2 = 8, kAnchoAvx512 = 16;
void lote_portable(const Lote& l, Cv* salida);
void lote_sse41(const Lote& l, Cv* salida);
void lote_avx2(const Lote& l, Cv* salida);
void lote_avx512(const Lote& l, Cv* salida);

enum class Via { Portable, Sse41, Avx2, Avx512 };

// The fastest path this processor supports.
[[nodiscard]] Via via_detectada();

// The hash computed through one given path (tests compare the paths).
[[nodiscard]] Bytes32 hash_con(Via via, std::span<const uint8_t> datos);
// `format::hash_cortos` through one given path.
void hash_cortos_con(Via via, std::span<const uint8_t> ranuras, size_t largo,
                     std::span<Bytes32> salida);

inline uint32_t cargar32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the targets of this system are little-endian
}

}  // namespace format::detail
