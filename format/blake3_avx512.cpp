// BLAKE3 compression of sixteen inputs at a time with AVX-512F: lane j of every vector
// belongs to input j; the message words are transposed on load and the values on store.
// GCC 12's AVX-512 header starts its "undefined" vectors from themselves and then warns
// about them wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "format/detail/blake3.hpp"

namespace format::detail {
namespace {

#define A512 __attribute__((target("avx512f"), always_inline)) inline

A512 __m512i suma(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }

A512 void g(__m512i* v, int a, int b, int c, int d, __m512i x, __m512i y) {
  v[a] = suma(suma(v[a], v[b]), x);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 16);
  v[c] = suma(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 12);
  v[a] = suma(suma(v[a], v[b]), y);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 8);
  v[c] = suma(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 7);
}

// Transposes a 16x16 matrix of 32-bit words held as sixteen rows: first 4x4 blocks inside
// each 128-bit lane, then the 128-bit lanes across rows.
A512 void transponer(__m512i* r) {
  __m512i x[16];  // x[4 * grupo + k]: lane L holds word 4L + k of rows 4·grupo .. 4·grupo + 3
  for (int gr = 0; gr < 4; ++gr) {
    const __m512i* f = r + 4 * gr;
    const __m512i ab_lo = _mm512_unpacklo_epi32(f[0], f[1]),
                  ab_hi = _mm512_unpackhi_epi32(f[0], f[1]);
    const __m512i cd_lo = _mm512_unpacklo_epi32(f[2], f[3]),
                  cd_hi = _mm512_unpackhi_epi32(f[2], f[3]);
    x[4 * gr + 0] = _mm512_unpacklo_epi64(ab_lo, cd_lo);
    x[4 * gr + 1] = _mm512_unpackhi_epi64(ab_lo, cd_lo);
    x[4 * gr + 2] = _mm512_unpacklo_epi64(ab_hi, cd_hi);
    x[4 * gr + 3] = _mm512_unpackhi_epi64(ab_hi, cd_hi);
  }
  for (int k = 0; k < 4; ++k) {
    const __m512i p0 = _mm512_shuffle_i32x4(x[k], x[4 + k], 0x44);
    const __m512i p1 = _mm512_shuffle_i32x4(x[k], x[4 + k], 0xEE);
    const __m512i p2 = _mm512_shuffle_i32x4(x[8 + k], x[12 + k], 0x44);
    const __m512i p3 = _mm512_shuffle_i32x4(x[8 + k], x[12 + k], 0xEE);
    r[0 + k] = _mm512_shuffle_i32x4(p0, p2, 0x88);
    r[4 + k] = _mm512_shuffle_i32x4(p0, p2, 0xDD);
    r[8 + k] = _mm512_shuffle_i32x4(p1, p3, 0x88);
    r[12 + k] = _mm512_shuffle_i32x4(p1, p3, 0xDD);
  }
}

A512 __m512i uno(uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }

}  // namespace

__attribute__((target("avx512f"))) void lote_avx512(const Lote& l, Cv* salida) {
  constexpr size_t kAncho = kAnchoAvx512;
  const uint8_t* p[kAncho];
  for (size_t j = 0; j < kAncho; ++j) p[j] = l.datos + (j < l.n ? j : l.n - 1) * l.paso;
  __m512i h[16];
  for (int i = 0; i < 8; ++i) h[i] = uno(kIV[i]);
  alignas(64) uint32_t lo[kAncho], hi[kAncho];
  for (size_t j = 0; j < kAncho; ++j) {
    const uint64_t c = l.contador + (l.sube ? j : 0);
    lo[j] = static_cast<uint32_t>(c);
    hi[j] = static_cast<uint32_t>(c >> 32);
  }
  const __m512i ctr_lo = _mm512_load_si512(lo);
  const __m512i ctr_hi = _mm512_load_si512(hi);
  const size_t tramo = kAncho * l.paso / 16;
  for (size_t b = 0; b < l.bloques; ++b) {
    __m512i m[16];
    for (size_t j = 0; j < kAncho; ++j) m[j] = _mm512_loadu_si512(p[j] + b * kBloque);
    // A chunk is too short a stream for the hardware prefetcher to follow: fetch a
    // sixteenth of the next batch per block. A prefetch past the input's end does not fault.
    if (l.bloques == 16) {
      const uint8_t* siguiente = l.datos + kAncho * l.paso + b * tramo;
      for (size_t x = 0; x < tramo; x += 64)
        _mm_prefetch(reinterpret_cast<const char*>(siguiente + x), _MM_HINT_T0);
    }
    transponer(m);
    const uint32_t flags = l.flags | (b == 0 ? l.inicio : 0) | (b + 1 == l.bloques ? l.fin : 0);
    __m512i v[16] = {h[0],        h[1],        h[2],
                     h[3],        h[4],        h[5],
                     h[6],        h[7],        uno(kIV[0]),
                     uno(kIV[1]), uno(kIV[2]), uno(kIV[3]),
                     ctr_lo,      ctr_hi,      uno(b + 1 == l.bloques ? l.largo_final : kBloque),
                     uno(flags)};
    B3_SIETE_RONDAS(g, v, m);
    for (int i = 0; i < 8; ++i) h[i] = _mm512_xor_si512(v[i], v[i + 8]);
  }
  for (int i = 8; i < 16; ++i) h[i] = _mm512_setzero_si512();
  transponer(h);
  for (size_t j = 0; j < l.n; ++j)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(salida[j]), _mm512_castsi512_si256(h[j]));
}

}  // namespace format::detail
