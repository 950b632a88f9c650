// A flat open-addressing map from integer keys to positions below 2^32 − 1, for the
// per-frame lookups of layouts and cones: one small allocation, no node per entry.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/panic.hpp"

namespace widgets::nodegraph::detail {

template <class K>
class IndicePlano {
 public:
  explicit IndicePlano(size_t capacidad = 0) { reiniciar(capacidad); }

  // Empties the map for about `capacidad` keys, keeping the storage it already has.
  void reiniciar(size_t capacidad) {
    size_t n = 16;
    while (n < capacidad * 2) n <<= 1;
    mascara_ = n - 1;
    usadas_ = 0;
    ranuras_.assign(n, Ranura{});
  }

  // The later value wins for a key given twice.
  void asignar(K clave, size_t valor) {
    base::invariante(valor < kVacia, "indice plano: posicion fuera de rango");
    if ((usadas_ + 1) * 2 > ranuras_.size()) crecer();
    Ranura& r = buscar(clave);
    if (r.valor == kVacia) ++usadas_;
    r = {clave, static_cast<uint32_t>(valor)};
  }

  [[nodiscard]] std::optional<size_t> valor(K clave) const {
    for (size_t i = mezcla(clave) & mascara_;; i = (i + 1) & mascara_) {
      const Ranura& r = ranuras_[i];
      if (r.valor == kVacia) return std::nullopt;
      if (r.clave == clave) return r.valor;
    }
  }

  [[nodiscard]] size_t size() const { return usadas_; }

 private:
  static constexpr uint32_t kVacia = UINT32_MAX;
  struct Ranura {
    K clave{};
    uint32_t valor = kVacia;
  };

  static size_t mezcla(K clave) {
    uint64_t x = static_cast<uint64_t>(clave);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }

  Ranura& buscar(K clave) {
    for (size_t i = mezcla(clave) & mascara_;; i = (i + 1) & mascara_) {
      Ranura& r = ranuras_[i];
      if (r.valor == kVacia || r.clave == clave) return r;
    }
  }

  void crecer() {
    std::vector<Ranura> viejas = std::move(ranuras_);
    ranuras_.assign(viejas.size() * 2, Ranura{});
    mascara_ = ranuras_.size() - 1;
    usadas_ = 0;
    for (const Ranura& r : viejas)
      if (r.valor != kVacia) asignar(r.clave, r.valor);
  }

  std::vector<Ranura> ranuras_;
  size_t mascara_ = 0;
  size_t usadas_ = 0;
};

}  // namespace widgets::nodegraph::detail
