#include "pelmor-core/merkle.hpp"

#include <array>
#include <cstring>

#include "format/hash.hpp"

namespace pelmor::merkle {
namespace {

// One level up: pairs in order, an odd last digest paired with itself. Written into a
// fresh list of ceil(n / 2) digests.
std::vector<Digest> subir(std::span<const Digest> nivel) {
  std::vector<Digest> arriba;
  arriba.reserve((nivel.size() + 1) / 2);
  for (size_t i = 0; i < nivel.size(); i += 2) {
    const Digest& der = i + 1 < nivel.size() ? nivel[i + 1] : nivel[i];
    arriba.push_back(hash_nodo(nivel[i], der));
  }
  return arriba;
}

std::vector<Digest> hojas(std::span<const Digest> valores) {
  std::vector<Digest> nivel;
  nivel.reserve(valores.size());
  for (const Digest& v : valores) nivel.push_back(hash_hoja(v));
  return nivel;
}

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
  std::vector<Digest> nivel = hojas(valores);
  while (nivel.size() > 1) nivel = subir(nivel);
  return nivel[0];
}

std::optional<PruebaInclusion> prueba_inclusion(std::span<const Digest> valores, uint64_t indice) {
  if (indice >= valores.size()) return std::nullopt;
  std::vector<Digest> nivel = hojas(valores);
  PruebaInclusion p;
  uint64_t i = indice;
  while (nivel.size() > 1) {
    const bool par = i % 2 == 0;
    const uint64_t hermano = !par ? i - 1 : (i + 1 < nivel.size() ? i + 1 : i);
    p.pasos.push_back({nivel[hermano], par});
    nivel = subir(nivel);
    i /= 2;
  }
  return p;
}

Digest recomputar_raiz(const Digest& valor, const PruebaInclusion& prueba) {
  Digest d = hash_hoja(valor);
  for (const PasoMerkle& paso : prueba.pasos) d = paso.derecha ? hash_nodo(d, paso.hermano) : hash_nodo(paso.hermano, d);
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
