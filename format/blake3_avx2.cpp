// BLAKE3 compression of eight inputs at a time with AVX2: lane j of every vector belongs
// to input j, so the message words are transposed on load and the values on store.
#include <immintrin.h>

#include "format/detail/blake3.hpp"

namespace format::detail {
namespace {

// Runs up to eight BLAKE3 compressions in lockstep for muchos, which picks this path by its Via
// value. lote_avx2 holds the chaining values as eight vectors, one per state word. For each block
// it gathers the message words, runs the shared seven rounds with the local g and folds the state
// back into those vectors. A last transposition yields one chaining value per input. No state
// survives a call, and the processor must support AVX2.
#define AV2 __attribute__((target("avx2"), always_inline)) inline

AV2 __m256i suma(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
// Rotating by whole bytes needs just one shuffle: 0x11223344 becomes 0x33441122. The shuffle works
// inside each 128-bit half, so the pattern appears twice.
AV2 __m256i rot16(__m256i x) {
  return _mm256_shuffle_epi8(
      x, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8,
                         11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
// AVX2 has no 32-bit rotate and 12 is not a whole number of bytes, so two shifts are joined (12 +
// 20 = 32).
AV2 __m256i rot12(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
AV2 __m256i rot8(__m256i x) {
  return _mm256_shuffle_epi8(
      x, _mm256_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1, 12, 15, 14, 13, 8,
                         11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
AV2 __m256i rot7(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

AV2 void g(__m256i* v, int a, int b, int c, int d, __m256i x, __m256i y) {
  v[a] = suma(suma(v[a], v[b]), x);
  v[d] = rot16(_mm256_xor_si256(v[d], v[a]));
  v[c] = suma(v[c], v[d]);
  v[b] = rot12(_mm256_xor_si256(v[b], v[c]));
  v[a] = suma(suma(v[a], v[b]), y);
  v[d] = rot8(_mm256_xor_si256(v[d], v[a]));
  v[c] = suma(v[c], v[d]);
  v[b] = rot7(_mm256_xor_si256(v[b], v[c]));
}

// Transposes an 8x8 matrix of 32-bit words held as eight rows.
AV2 void transponer(__m256i* r) {
  // Unpacking stays inside 128-bit halves: t0 holds words 0 and 1 of rows 0 and 1 in its low half,
  // words 4 and 5 in its high half.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  // 0x20 joins the low halves and 0x31 the high ones, so r[0] gets word 0 of all eight rows and
  // r[4] gets word 4.
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

AV2 __m256i cargar(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AV2 __m256i uno(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }

}  // namespace

__attribute__((target("avx2"))) void lote_avx2(const Lote& l, Cv* salida) {
  constexpr size_t kAncho = kAnchoAvx2;
  const uint8_t* p[kAncho];
  // Spare lanes repeat the last input so that they read valid memory: with n = 5, lanes 5 to 7
  // read input 4. n must be at least 1.
  for (size_t j = 0; j < kAncho; ++j) p[j] = l.datos + (j < l.n ? j : l.n - 1) * l.paso;
  __m256i h[8];
  for (int i = 0; i < 8; ++i) h[i] = uno(kIV[i]);
  // The aligned loads below require this 32-byte alignment.
  alignas(32) uint32_t lo[kAncho], hi[kAncho];
  for (size_t j = 0; j < kAncho; ++j) {
    const uint64_t c = l.contador + (l.sube ? j : 0);
    lo[j] = static_cast<uint32_t>(c);
    hi[j] = static_cast<uint32_t>(c >> 32);
  }
  const __m256i ctr_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i ctr_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
  // For 1024-byte chunks this is 8 * 1024 / 16 = 512 bytes, or eight cache lines per block.
  const size_t tramo = kAncho * l.paso / 16;
  for (size_t b = 0; b < l.bloques; ++b) {
    __m256i m[16];
    // A chunk is too short a stream for the hardware prefetcher to follow: fetch a
    // sixteenth of the next batch per block. A prefetch past the input's end does not fault.
    if (l.bloques == 16) {
      const uint8_t* siguiente = l.datos + kAncho * l.paso + b * tramo;
      for (size_t x = 0; x < tramo; x += 64)
        _mm_prefetch(reinterpret_cast<const char*>(siguiente + x), _MM_HINT_T0);
    }
    // A vector holds half a block, so message words 0 to 7 and 8 to 15 are loaded and transposed
    // separately.
    for (int mitad = 0; mitad < 2; ++mitad) {
      __m256i* f = m + 8 * mitad;
      const size_t off = b * kBloque + 32 * mitad;
      for (size_t j = 0; j < kAncho; ++j) f[j] = cargar(p[j] + off);
      transponer(f);
    }
    const uint32_t flags = l.flags | (b == 0 ? l.inicio : 0) | (b + 1 == l.bloques ? l.fin : 0);
    __m256i v[16] = {h[0],        h[1],        h[2],
                     h[3],        h[4],        h[5],
                     h[6],        h[7],        uno(kIV[0]),
                     uno(kIV[1]), uno(kIV[2]), uno(kIV[3]),
                     ctr_lo,      ctr_hi,      uno(b + 1 == l.bloques ? l.largo_final : kBloque),
                     uno(flags)};
    B3_SIETE_RONDAS(g, v, m);
    for (int i = 0; i < 8; ++i) h[i] = _mm256_xor_si256(v[i], v[i + 8]);
  }
  transponer(h);
  // Spare lanes are dropped here. Storing only after every block is read lets reducir write
  // parents over their own inputs.
  for (size_t j = 0; j < l.n; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(salida[j]), h[j]);
}

}  // namespace format::detail
