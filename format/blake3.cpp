// BLAKE3-256: the portable compression, the chunk tree and the choice of chunk hasher.
#include <algorithm>
#include <bit>

#include "format/blake3_interno.hpp"
#include "format/hash.hpp"

static_assert(std::endian::native == std::endian::little, "BLAKE3 word loads assume little-endian");

namespace format::blake3 {
namespace {

#define B3_INLINE inline __attribute__((always_inline))

B3_INLINE uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

B3_INLINE void g(uint32_t* v, int a, int b, int c, int d, uint32_t x, uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 7);
}

// Compresses one block into the chaining value (the first half of the output, which is
// all that a 32-byte hash and every interior node need).
B3_INLINE void comprimir(uint32_t cv[8], const uint8_t* bloque, uint64_t contador, uint32_t largo,
                         uint32_t flags) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = cargar32(bloque + 4 * i);
  uint32_t v[16] = {cv[0],   cv[1],   cv[2],   cv[3],   cv[4],   cv[5],
                    cv[6],   cv[7],   kIV[0],  kIV[1],  kIV[2],  kIV[3],
                    static_cast<uint32_t>(contador), static_cast<uint32_t>(contador >> 32), largo, flags};
  B3_SIETE_RONDAS(g, v, m);
  for (int i = 0; i < 8; ++i) cv[i] = v[i] ^ v[i + 8];
}

B3_INLINE void iniciar(uint32_t cv[8]) { std::memcpy(cv, kIV, 32); }

B3_INLINE Bytes32 a_bytes(const uint32_t cv[8]) {
  Bytes32 out;
  std::memcpy(out.data(), cv, 32);
  return out;
}

// The last (or only) chunk: all blocks but its last are compressed; the last block is left
// for the caller, which adds ROOT when the chunk is the whole input.
struct Pendiente {
  uint32_t cv[8];
  uint8_t bloque[kBloque];
  uint32_t largo;
  uint32_t flags;
  uint64_t contador;
};

Pendiente ultimo_trozo(const uint8_t* p, size_t n, uint64_t contador) {
  Pendiente o;
  iniciar(o.cv);
  uint32_t flags = kInicioTrozo;
  while (n > kBloque) {
    comprimir(o.cv, p, contador, kBloque, flags);
    flags = 0;
    p += kBloque;
    n -= kBloque;
  }
  std::memset(o.bloque, 0, kBloque);
  if (n) std::memcpy(o.bloque, p, n);
  o.largo = static_cast<uint32_t>(n);
  o.flags = flags | kFinTrozo;
  o.contador = contador;
  return o;
}

void padre(uint32_t out[8], const uint32_t izq[8], const uint32_t der[8], uint32_t flags) {
  uint8_t bloque[kBloque];
  std::memcpy(bloque, izq, 32);
  std::memcpy(bloque + 32, der, 32);
  iniciar(out);
  comprimir(out, bloque, 0, kBloque, kPadre | flags);
}

using Hasher = void (*)(const uint8_t*, size_t, uint64_t, Cv*);

// The widest chunk hasher allowed by `via` that fits `quedan` chunks, and how many chunks
// (at most 16) it takes in one call.
struct Paso {
  Hasher f;
  size_t k;
};
Paso paso(Via via, uint64_t quedan) {
  const size_t tope = static_cast<size_t>(std::min<uint64_t>(quedan, 16));
  if (via == Via::Avx512 && tope == 16) return {trozos_avx512, 16};
  if ((via == Via::Avx2 || via == Via::Avx512) && tope >= 8) return {trozos_avx2, tope - tope % 8};
  if (via != Via::Portable && tope >= 4) return {trozos_sse41, tope - tope % 4};
  return {trozos_portable, tope};
}

Bytes32 hash_por(Via via, std::span<const uint8_t> datos) {
  const uint8_t* p = datos.data();
  const size_t n = datos.size();
  if (n <= kTrozo) {
    Pendiente o = ultimo_trozo(p, n, 0);
    comprimir(o.cv, o.bloque, 0, o.largo, o.flags | kRaiz);
    return a_bytes(o.cv);
  }
  // Every chunk but the last joins the stack of subtree values as soon as it is hashed;
  // after chunk number t (counting from 1) as many merges happen as t has trailing zeros.
  const uint64_t trozos = (n + kTrozo - 1) / kTrozo;
  const uint64_t previos = trozos - 1;
  uint32_t pila[64][8];
  size_t alto = 0;
  Cv lote[16];
  uint64_t hecho = 0;
  while (hecho < previos) {
    const auto [f, k] = paso(via, previos - hecho);
    f(p + hecho * kTrozo, k, hecho, lote);
    for (size_t i = 0; i < k; ++i) {
      uint32_t cv[8];
      std::memcpy(cv, lote[i], 32);
      uint64_t t = hecho + i + 1;
      while ((t & 1) == 0) {
        padre(cv, pila[--alto], cv, 0);
        t >>= 1;
      }
      std::memcpy(pila[alto++], cv, 32);
    }
    hecho += k;
  }
  Pendiente o = ultimo_trozo(p + previos * kTrozo, n - previos * kTrozo, previos);
  uint32_t cv[8];
  std::memcpy(cv, o.cv, 32);
  comprimir(cv, o.bloque, o.contador, o.largo, o.flags);
  // Fold the stack from the right; the last parent is the root.
  while (alto > 1) padre(cv, pila[--alto], cv, 0);
  padre(cv, pila[0], cv, kRaiz);
  return a_bytes(cv);
}

}  // namespace

void trozos_portable(const uint8_t* datos, size_t n, uint64_t contador, Cv* cvs) {
  for (size_t t = 0; t < n; ++t) {
    uint32_t* cv = cvs[t];
    iniciar(cv);
    const uint8_t* p = datos + t * kTrozo;
    for (size_t b = 0; b < 16; ++b) {
      const uint32_t flags = (b == 0 ? kInicioTrozo : 0) | (b == 15 ? kFinTrozo : 0);
      comprimir(cv, p + b * kBloque, contador + t, kBloque, flags);
    }
  }
}

Via via_detectada() {
  static const Via via = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Via::Avx512;
    if (__builtin_cpu_supports("avx2")) return Via::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return Via::Sse41;
    return Via::Portable;
  }();
  return via;
}

Bytes32 hash_con(Via via, std::span<const uint8_t> datos) { return hash_por(via, datos); }

}  // namespace format::blake3

namespace format {

Bytes32 hash(std::span<const uint8_t> datos) {
  using namespace blake3;
  if (datos.size() <= kTrozo) return hash_con(Via::Portable, datos);
  return hash_con(via_detectada(), datos);
}

}  // namespace format
