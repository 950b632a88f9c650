#include "pelmor-core/merkle.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/hash.hpp"

namespace pelmor::merkle {
namespace {

// Values hashed per batch: each batch's messages are laid into zeroed slots and hashed
// side by side.
constexpr size_t kTanda = 128;

// Writes the leaf digests of the values into `salida`.
void hojas(std::span<const Digest> valores, Digest* salida) {
  constexpr size_t kRanura = format::ranura_corta(33);
  std::array<uint8_t, kTanda * kRanura> ranuras{};  // the leaf tag 0x00 and the padding stay zero
  for (size_t hecho = 0; hecho < valores.size(); hecho += kTanda) {
    const size_t k = std::min(kTanda, valores.size() - hecho);
    for (size_t j = 0; j < k; ++j)
      std::memcpy(ranuras.data() + j * kRanura + 1, valores[hecho + j].data(), 32);
    format::hash_cortos(ranuras, 33, std::span(salida + hecho, k));
  }
}

// One level up, written over the front of the level itself: pairs in order, an odd last
// digest paired with itself. Returns the new length, ceil(n / 2). Each batch's inputs are
// copied out before its outputs land, and outputs never pass the inputs still to read.
size_t subir(Digest* nivel, size_t n) {
  const size_t arriba = (n + 1) / 2;
  constexpr size_t kRanura = format::ranura_corta(65);
  std::array<uint8_t, kTanda * kRanura> ranuras{};
  for (size_t hecho = 0; hecho < arriba; hecho += kTanda) {
    const size_t k = std::min(kTanda, arriba - hecho);
    for (size_t j = 0; j < k; ++j) {
      const size_t i = 2 * (hecho + j);
      const Digest& der = i + 1 < n ? nivel[i + 1] : nivel[i];
      uint8_t* r = ranuras.data() + j * kRanura;
      r[0] = 0x01;
      std::memcpy(r + 1, nivel[i].data(), 32);
      std::memcpy(r + 33, der.data(), 32);
    }
    format::hash_cortos(ranuras, 65, std::span(nivel + hecho, k));
  }
  return arriba;
}

// The root of a level, reduced in place.
Digest reducir(Digest* nivel, size_t n) {
  while (n > 1) n = subir(nivel, n);
  return nivel[0];
}

// Long lists are rooted block by block, so no level of the whole list is ever held: a
// level's odd last digest always lies in the last block, and once that block is down to
// one digest below the block height, the whole level's length is odd there (the block
// starts at an even position), so it pairs with itself up to that height.
constexpr size_t kAlturaBloque = 12;
constexpr size_t kBloque = size_t{1} << kAlturaBloque;

}  // namespace

Digest hash_hoja(const Digest& v) {
  std::array<uint8_t, 33> b;
  b[0] = 0x00;
  std::memcpy(b.data() + 1, v.data(), 32);
  return format::hash(b);
}

Digest hash_nodo(const Digest& izquierda, const Digest& derecha) {
  std::array<uint8_t, 65> b;
  b[0] = 0x01;
  std::memcpy(b.data() + 1, izquierda.data(), 32);
  std::memcpy(b.data() + 33, derecha.data(), 32);
  return format::hash(b);
}

Digest raiz_merkle(std::span<const Digest> valores) {
  if (valores.empty()) return Digest{};
  std::vector<Digest> bloque(std::min(valores.size(), kBloque));
  if (valores.size() <= kBloque) {
    hojas(valores, bloque.data());
    return reducir(bloque.data(), bloque.size());
  }
  std::vector<Digest> raices;
  raices.reserve((valores.size() + kBloque - 1) / kBloque);
  for (size_t inicio = 0; inicio < valores.size(); inicio += kBloque) {
    size_t n = std::min(kBloque, valores.size() - inicio);
    hojas(valores.subspan(inicio, n), bloque.data());
    size_t altura = 0;
    for (; n > 1; ++altura) n = subir(bloque.data(), n);
    for (; altura < kAlturaBloque; ++altura) bloque[0] = hash_nodo(bloque[0], bloque[0]);
    raices.push_back(bloque[0]);
  }
  return reducir(raices.data(), raices.size());
}

std::optional<PruebaInclusion> prueba_inclusion(std::span<const Digest> valores, uint64_t indice) {
  if (indice >= valores.size()) return std::nullopt;
  std::vector<Digest> nivel(valores.size());
  hojas(valores, nivel.data());
  size_t n = nivel.size();
  PruebaInclusion p;
  uint64_t i = indice;
  while (n > 1) {
    const bool par = i % 2 == 0;
    const uint64_t hermano = !par ? i - 1 : (i + 1 < n ? i + 1 : i);
    p.pasos.push_back({nivel[hermano], par});
    n = subir(nivel.data(), n);
    i /= 2;
  }
  return p;
}

Digest recomputar_raiz(const Digest& valor, const PruebaInclusion& prueba) {
  Digest d = hash_hoja(valor);
  for (const PasoMerkle& paso : prueba.pasos)
    d = paso.derecha ? hash_nodo(d, paso.hermano) : hash_nodo(paso.hermano, d);
  return d;
}

std::optional<uint64_t> indice_probado(const PruebaInclusion& prueba) {
  if (prueba.pasos.size() > 64) return std::nullopt;
  uint64_t i = 0;
  for (size_t l = 0; l < prueba.pasos.size(); ++l)
    if (!prueba.pasos[l].derecha) i |= uint64_t{1} << l;
  return i;
}

}  // namespace pelmor::merkle
