// BLAKE3 compression of four inputs at a time with SSE4.1: lane j of every vector belongs
// to input j, so the message words are transposed on load and the values on store.
#include <immintrin.h>

#include "format/detail/blake3.hpp"

namespace format::detail {
namespace {

// Compresses four BLAKE3 inputs side by side, all with the same number of blocks. lote_sse41 keeps
// one vector per chaining word, updates the eight of them block after block through g and the
// shared seven rounds, and turns them back into one value per input at the end. Since a register
// holds four words, a block arrives in four square transpositions and the result leaves in two.
// muchos sends batches of fewer than four inputs to lote_portable instead.
#define S41 __attribute__((target("sse4.1"), always_inline)) inline

S41 __m128i suma(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
S41 __m128i rot16(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
S41 __m128i rot12(__m128i x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
// Moves each word's lowest byte to the top, so 0x11223344 becomes 0x44112233.
S41 __m128i rot8(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
S41 __m128i rot7(__m128i x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

// B3_SIETE_RONDAS calls this with state indices and two message vectors. Each step uses the value
// just computed, so their order is fixed.
S41 void g(__m128i* v, int a, int b, int c, int d, __m128i x, __m128i y) {
  v[a] = suma(suma(v[a], v[b]), x);
  v[d] = rot16(_mm_xor_si128(v[d], v[a]));
  v[c] = suma(v[c], v[d]);
  v[b] = rot12(_mm_xor_si128(v[b], v[c]));
  v[a] = suma(suma(v[a], v[b]), y);
  v[d] = rot8(_mm_xor_si128(v[d], v[a]));
  v[c] = suma(v[c], v[d]);
  v[b] = rot7(_mm_xor_si128(v[b], v[c]));
}

// Works in place: t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1, so a ends as a0 b0 c0 d0.
S41 void transponer(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

S41 __m128i cargar(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

__attribute__((target("sse4.1"))) void lote_sse41(const Lote& l, Cv* salida) {
  constexpr size_t kAncho = kAnchoSse41;
  const uint8_t* p[kAncho];
  // A lane without an input of its own rereads the last one, which keeps its loads in bounds; n =
  // 0 would make l.n - 1 wrap around.
  for (size_t j = 0; j < kAncho; ++j) p[j] = l.datos + (j < l.n ? j : l.n - 1) * l.paso;
  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm_set1_epi32(static_cast<int>(kIV[i]));
  alignas(16) uint32_t lo[kAncho], hi[kAncho];
  for (size_t j = 0; j < kAncho; ++j) {
    // Chunks take consecutive counters, while parents and short hashes share one, so sube decides
    // whether the lane number is added.
    const uint64_t c = l.contador + (l.sube ? j : 0);
    lo[j] = static_cast<uint32_t>(c);
    hi[j] = static_cast<uint32_t>(c >> 32);
  }
  const __m128i ctr_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i ctr_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  const size_t tramo = kAncho * l.paso / 16;  // what to prefetch of the next inputs per block
  for (size_t b = 0; b < l.bloques; ++b) {
    __m128i m[16];
    // A chunk is too short a stream for the hardware prefetcher to follow: fetch a
    // sixteenth of the next batch per block. A prefetch past the input's end does not fault.
    if (l.bloques == 16) {
      const uint8_t* siguiente = l.datos + kAncho * l.paso + b * tramo;
      for (size_t x = 0; x < tramo; x += 64)
        _mm_prefetch(reinterpret_cast<const char*>(siguiente + x), _MM_HINT_T0);
    }
    // Each pass takes 16 bytes from every input: at q = 2 in the first block, offset 32 supplies
    // message words 8 to 11.
    for (int q = 0; q < 4; ++q) {
      const size_t off = b * kBloque + 16 * q;
      m[4 * q + 0] = cargar(p[0] + off);
      m[4 * q + 1] = cargar(p[1] + off);
      m[4 * q + 2] = cargar(p[2] + off);
      m[4 * q + 3] = cargar(p[3] + off);
      transponer(m[4 * q + 0], m[4 * q + 1], m[4 * q + 2], m[4 * q + 3]);
    }
    // A single-block input is both first and last, so it gets both inicio and fin; reducir passes
    // 0 for both because parents carry only kPadre.
    const uint32_t flags = l.flags | (b == 0 ? l.inicio : 0) | (b + 1 == l.bloques ? l.fin : 0);
    __m128i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm_set1_epi32(static_cast<int>(kIV[0])),
                     _mm_set1_epi32(static_cast<int>(kIV[1])),
                     _mm_set1_epi32(static_cast<int>(kIV[2])),
                     _mm_set1_epi32(static_cast<int>(kIV[3])),
                     ctr_lo,
                     ctr_hi,
                     _mm_set1_epi32(static_cast<int>(b + 1 == l.bloques ? l.largo_final : kBloque)),
                     _mm_set1_epi32(static_cast<int>(flags))};
    B3_SIETE_RONDAS(g, v, m);
    // The xor of the two state halves becomes the chaining value that the next block starts from.
    for (int i = 0; i < 8; ++i) h[i] = _mm_xor_si128(v[i], v[i + 8]);
  }
  // Afterwards h[j] holds words 0 to 3 of input j and h[j + 4] its words 4 to 7, hence the two
  // stores per input.
  transponer(h[0], h[1], h[2], h[3]);
  transponer(h[4], h[5], h[6], h[7]);
  for (size_t j = 0; j < l.n; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(salida[j]), h[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(salida[j] + 4), h[j + 4]);
  }
}

}  // namespace format::detail
