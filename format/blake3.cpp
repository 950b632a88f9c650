// BLAKE3-256: the portable compression, the chunk tree and the choice of compressor.
#include <algorithm>
#include <bit>

#include "base/panic.hpp"
#include "format/detail/blake3.hpp"
#include "format/hash.hpp"

static_assert(std::endian::native == std::endian::little, "BLAKE3 word loads assume little-endian");

namespace format::detail {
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
  uint32_t v[16] = {cv[0],
                    cv[1],
                    cv[2],
                    cv[3],
                    cv[4],
                    cv[5],
                    cv[6],
                    cv[7],
                    kIV[0],
                    kIV[1],
                    kIV[2],
                    kIV[3],
                    static_cast<uint32_t>(contador),
                    static_cast<uint32_t>(contador >> 32),
                    largo,
                    flags};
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

// A batch pays for a SIMD call from this many inputs on: below it the lanes left empty
// cost more than compressing the few inputs one by one.
constexpr size_t kMinimoSimd = 4;

// Compresses every input of `l` (any number of them), in batches of the widest path
// `via` allows.
void muchos(Via via, Lote l, Cv* salida) {
  size_t ancho = 1;
  void (*f)(const Lote&, Cv*) = lote_portable;
  if (via == Via::Avx512) ancho = kAnchoAvx512, f = lote_avx512;
  if (via == Via::Avx2) ancho = kAnchoAvx2, f = lote_avx2;
  if (via == Via::Sse41) ancho = kAnchoSse41, f = lote_sse41;
  const size_t total = l.n;
  for (size_t hecho = 0; hecho < total;) {
    Lote parte = l;
    parte.datos = l.datos + hecho * l.paso;
    parte.contador = l.contador + (l.sube ? hecho : 0);
    parte.n = std::min(total - hecho, ancho);
    (parte.n >= kMinimoSimd ? f : lote_portable)(parte, salida + hecho);
    hecho += parte.n;
  }
}

// Folds the values of `n` adjacent subtrees, level by level, until `quedan` remain: each
// level's pairs are compressed together, and an odd last value moves up unchanged. This
// is the tree whose left subtrees are always full.
size_t reducir(Via via, Cv* cvs, size_t n, size_t quedan) {
  while (n > quedan) {
    const size_t pares = n / 2;
    muchos(via,
           Lote{reinterpret_cast<const uint8_t*>(cvs), 2 * sizeof(Cv), pares, 1, 0, false, kPadre,
                0, 0},
           cvs);
    if (n % 2) std::memcpy(cvs[pares], cvs[n - 1], sizeof(Cv));
    n = pares + n % 2;
  }
  return n;
}

// Chunks are hashed in aligned groups of this many; a whole group is one subtree.
constexpr size_t kGrupo = 128;

Bytes32 hash_por(Via via, std::span<const uint8_t> datos) {
  const uint8_t* p = datos.data();
  const size_t n = datos.size();
  if (n <= kTrozo) {
    Pendiente o = ultimo_trozo(p, n, 0);
    comprimir(o.cv, o.bloque, 0, o.largo, o.flags | kRaiz);
    return a_bytes(o.cv);
  }
  // Each group's chunks, then its parents, go through the widest path; every group but
  // the last joins a stack of subtree values, merging as the group count's trailing zeros
  // say. The last group is folded into the stack from the right and the final parent is
  // the root.
  const uint64_t trozos = (n + kTrozo - 1) / kTrozo;
  const bool ultimo_entero = n % kTrozo == 0;
  uint32_t pila[64][8];
  size_t alto = 0;
  Cv cvs[kGrupo];
  for (uint64_t inicio = 0;; inicio += kGrupo) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(kGrupo, trozos - inicio));
    const bool ultimo = inicio + k == trozos;
    const size_t enteros = ultimo && !ultimo_entero ? k - 1 : k;
    muchos(via,
           Lote{p + inicio * kTrozo, kTrozo, enteros, 16, inicio, true, 0, kInicioTrozo, kFinTrozo},
           cvs);
    if (enteros < k) {
      Pendiente o = ultimo_trozo(p + (trozos - 1) * kTrozo, n - (trozos - 1) * kTrozo, trozos - 1);
      comprimir(o.cv, o.bloque, o.contador, o.largo, o.flags);
      std::memcpy(cvs[k - 1], o.cv, sizeof(Cv));
    }
    if (ultimo && inicio == 0) {
      reducir(via, cvs, k, 2);
      uint32_t raiz[8];
      padre(raiz, cvs[0], cvs[1], kRaiz);
      return a_bytes(raiz);
    }
    reducir(via, cvs, k, 1);
    uint32_t cv[8];
    std::memcpy(cv, cvs[0], sizeof(Cv));
    if (ultimo) {
      while (alto > 1) padre(cv, pila[--alto], cv, 0);
      padre(cv, pila[0], cv, kRaiz);
      return a_bytes(cv);
    }
    for (uint64_t t = inicio / kGrupo + 1; (t & 1) == 0; t >>= 1) padre(cv, pila[--alto], cv, 0);
    std::memcpy(pila[alto++], cv, sizeof(Cv));
  }
}

}  // namespace

void lote_portable(const Lote& l, Cv* salida) {
  for (size_t i = 0; i < l.n; ++i) {
    // Into a local value first: a parent's output may overwrite its own input.
    uint32_t cv[8];
    iniciar(cv);
    const uint8_t* q = l.datos + i * l.paso;
    const uint64_t contador = l.contador + (l.sube ? i : 0);
    for (size_t b = 0; b < l.bloques; ++b) {
      const uint32_t flags = l.flags | (b == 0 ? l.inicio : 0) | (b + 1 == l.bloques ? l.fin : 0);
      comprimir(cv, q + b * kBloque, contador, b + 1 == l.bloques ? l.largo_final : kBloque, flags);
    }
    std::memcpy(salida[i], cv, sizeof(Cv));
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

}  // namespace format::detail

namespace format {

Bytes32 hash(std::span<const uint8_t> datos) {
  using namespace detail;
  if (datos.size() <= kTrozo) return hash_con(Via::Portable, datos);
  return hash_con(via_detectada(), datos);
}

void hash_cortos(std::span<const uint8_t> ranuras, size_t largo, std::span<Bytes32> salida) {
  detail::hash_cortos_con(detail::via_detectada(), ranuras, largo, salida);
}

void detail::hash_cortos_con(Via via, std::span<const uint8_t> ranuras, size_t largo,
                             std::span<Bytes32> salida) {
  const size_t paso = ranura_corta(largo);
  base::invariante(largo <= kTrozo && ranuras.size() / paso >= salida.size(),
                   "hash_cortos: slots too short");
  const size_t bloques = paso / kBloque;
  const auto final = static_cast<uint32_t>(largo - (bloques - 1) * kBloque);
  Cv cvs[kGrupo];
  for (size_t hecho = 0; hecho < salida.size();) {
    const size_t k = std::min(salida.size() - hecho, kGrupo);
    muchos(via,
           Lote{ranuras.data() + hecho * paso, paso, k, bloques, 0, false, 0, kInicioTrozo,
                kFinTrozo | kRaiz, final},
           cvs);
    for (size_t j = 0; j < k; ++j) salida[hecho + j] = a_bytes(cvs[j]);
    hecho += k;
  }
}

}  // namespace format
