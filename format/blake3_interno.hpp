// BLAKE3 internals shared by the portable and the SIMD chunk hashers.
//
// A chunk is 16 blocks of 64 bytes compressed in sequence from the key (here the IV), with
// CHUNK_START on its first block and CHUNK_END on its last; its counter is the chunk's
// index. Chunk chaining values are combined pairwise by PARENT compressions, left subtrees
// always full; the final compression carries ROOT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "format/bytes.hpp"

namespace format::blake3 {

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
#define B3_SIETE_RONDAS(G, v, m)                                \
  _Pragma("GCC unroll 7") for (int r_ = 0; r_ < 7; ++r_) {      \
    const uint8_t* s_ = ::format::blake3::kHorario.p[r_];       \
    G(v, 0, 4, 8, 12, m[s_[0]], m[s_[1]]);                      \
    G(v, 1, 5, 9, 13, m[s_[2]], m[s_[3]]);                      \
    G(v, 2, 6, 10, 14, m[s_[4]], m[s_[5]]);                     \
    G(v, 3, 7, 11, 15, m[s_[6]], m[s_[7]]);                     \
    G(v, 0, 5, 10, 15, m[s_[8]], m[s_[9]]);                     \
    G(v, 1, 6, 11, 12, m[s_[10]], m[s_[11]]);                   \
    G(v, 2, 7, 8, 13, m[s_[12]], m[s_[13]]);                    \
    G(v, 3, 4, 9, 14, m[s_[14]], m[s_[15]]);                    \
  }

// Chaining values of `n` whole chunks starting at `datos`, the first with counter
// `contador`; cvs[i] gets chunk i's value. The SIMD forms need n to be a multiple of 4 / 8 / 16.
using Cv = uint32_t[8];
void trozos_portable(const uint8_t* datos, size_t n, uint64_t contador, Cv* cvs);
void trozos_sse41(const uint8_t* datos, size_t n, uint64_t contador, Cv* cvs);
void trozos_avx2(const uint8_t* datos, size_t n, uint64_t contador, Cv* cvs);
void trozos_avx512(const uint8_t* datos, size_t n, uint64_t contador, Cv* cvs);

enum class Via { Portable, Sse41, Avx2, Avx512 };

// The fastest path this processor supports.
[[nodiscard]] Via via_detectada();

// The hash computed through one given path (tests compare the paths).
[[nodiscard]] Bytes32 hash_con(Via via, std::span<const uint8_t> datos);

inline uint32_t cargar32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the targets of this system are little-endian
}

}  // namespace format::blake3
