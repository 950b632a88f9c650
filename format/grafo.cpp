/*
 * Encodes and decodes trees, conflicts and cell lists through shared family helpers, giving each
 * kind a tag that starts its error texts. The two object builders pair a record's bytes with the
 * child hashes taken from that same record. The odd-count rule of conflicts is checked by their
 * builder and their reader but not by the plain writer.
 */
#include "format/grafo.hpp"

#include <algorithm>
#include <utility>

namespace format {

namespace {
constexpr std::string_view kArbol = "arbol";
constexpr std::string_view kConflicto = "conflicto";
constexpr std::string_view kCeldas = "celdas";

ErrorFamilia impar() { return ErrorFamilia::propio(kConflicto, "invariante impar violado"); }
}  // namespace

ResultadoFamilia<std::vector<uint8_t>> Arbol::serializar() const {
  return serializar_familia(kArbol, *this);
}
ResultadoFamilia<Arbol> Arbol::deserializar(std::span<const uint8_t> datos) {
  return deserializar_familia<Arbol>(kArbol, datos, kVersion,
                                     [](const Arbol& a) { return a.version; });
}

ResultadoFamilia<Objeto> objeto_arbol(std::vector<EntradaArbol> entradas) {
  // std::string compares as unsigned bytes, a prefix first.
  std::ranges::stable_sort(entradas, {}, &EntradaArbol::nombre);
  Objeto o;
  o.hijos.reserve(entradas.size());
  // Runs after the sort and before the move below, so child i is the hash of encoded entry i;
  // repeated hashes stay repeated.
  for (const auto& e : entradas) o.hijos.push_back(e.hash);
  auto bytes = Arbol{Arbol::kVersion, std::move(entradas)}.serializar();
  if (!bytes) return std::unexpected(bytes.error());
  o.datos = std::move(*bytes);
  return o;
}

ResultadoFamilia<std::vector<uint8_t>> ValorConflictuado::serializar() const {
  return serializar_familia(kConflicto, *this);
}
ResultadoFamilia<ValorConflictuado> ValorConflictuado::deserializar(
    std::span<const uint8_t> datos) {
  auto r = deserializar_familia<ValorConflictuado>(
      kConflicto, datos, kVersion, [](const ValorConflictuado& v) { return v.version; });
  // Reached only when the version was accepted, so a record wrong in both ways reports its
  // version.
  if (r && !r->invariante()) return std::unexpected(impar());
  return r;
}

ValorConflictuado ValorConflictuado::de_tres(std::optional<TerminoConflicto> base,
                                             std::optional<TerminoConflicto> a,
                                             std::optional<TerminoConflicto> b) {
  // Absent arguments still take a slot, so 2 == 1 + 1 holds even for three nullopt.
  return ValorConflictuado{kVersion, {a, b}, {base}};
}

ResultadoFamilia<Objeto> objeto_conflicto(const ValorConflictuado& v) {
  if (!v.invariante()) return std::unexpected(impar());
  Objeto o;
  // Absent terms give no child but are still encoded, so there may be fewer children than terms.
  for (const auto* lista : {&v.agregados, &v.quitados})
    for (const auto& t : *lista)
      if (t) o.hijos.push_back(t->hash);
  auto bytes = v.serializar();
  if (!bytes) return std::unexpected(bytes.error());
  o.datos = std::move(*bytes);
  return o;
}

ResultadoFamilia<std::vector<uint8_t>> serializar_celdas(std::span<const CeldaZarn> celdas) {
  return serializar_familia(kCeldas, std::vector<CeldaZarn>(celdas.begin(), celdas.end()));
}
ResultadoFamilia<std::vector<CeldaZarn>> deserializar_celdas(std::span<const uint8_t> datos) {
  // No version is passed, since the bytes are just the sequence.
  return deserializar_familia<std::vector<CeldaZarn>>(kCeldas, datos);
}

}  // namespace format
