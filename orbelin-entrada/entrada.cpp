/*
 * Turns a wheel-direction name into its enum value by exact match, and computes which of `count`
 * positions a step lands on.
 */
#include "orbelin-entrada/entrada.hpp"

namespace orbelin::entrada {

std::optional<SentidoRueda> desde_id(std::string_view id) {
  for (std::string_view n : {"natural", "reverso", "invertido", "invertida"})
    if (id == n) return SentidoRueda::Natural;
  for (std::string_view c : {"clasico", "clásico", "directo", "no-reverso", "no_reverso"})
    if (id == c) return SentidoRueda::Clasico;
  return std::nullopt;
}

std::optional<size_t> destino_diente(PasoDiente paso, size_t pedido, size_t actual, size_t count) {
  if (count == 0) return std::nullopt;
  // Reduced first: the same result mod count, and no overflow for any `actual`.
  const size_t a = actual % count;
  switch (paso) {
    case PasoDiente::Siguiente:
      return (a + 1) % count;
    case PasoDiente::Anterior:
      // Adding `count` first keeps the unsigned sum from wrapping below zero: from 0 with a count
      // of 5, (0 + 5 - 1) % 5 = 4.
      return (a + count - 1) % count;
    case PasoDiente::Salto:
      return pedido < count ? pedido : count - 1;
    case PasoDiente::Ultimo:
      return count - 1;
  }
  return std::nullopt;
}

}  // namespace orbelin::entrada
