// The custody graph: nodes, roles, edges and actions.
#include "vorsk-core/grafo.hpp"

#include "base/utf8.hpp"

namespace vorsk::core {
namespace {

// Trimmed and cut by scalar values; text built in memory may be ill-formed, so it is made
// well-formed first (decoded records always are).
std::string recorte(std::string_view s, size_t n) {
  if (!base::utf8_valido(s)) {
    std::string limpio = base::utf8_lossy(s);
    return std::string(base::cortar_escalares(base::recortar_espacios(limpio), n));
  }
  return std::string(base::cortar_escalares(base::recortar_espacios(s), n));
}

std::string etiqueta_de(const Accion& a) {
  if (std::holds_alternative<Tomo>(a)) return "Tomó";
  if (std::holds_alternative<Devolvio>(a)) return "Devolvió";
  if (std::holds_alternative<Retiro>(a)) return "Retiró";
  std::string nota = recorte(std::get<FaltaObservada>(a).nota, kEtiquetaNota);
  if (nota.empty()) return "Falta";
  return "Falta: " + nota;
}

}  // namespace

GrafoCustodia::GrafoCustodia(const CadenaCustodia& cadena) : cadena_(&cadena) {
  const auto& movs = cadena.movimientos;
  nodos_.reserve(movs.size() + 1);
  nodos_.push_back(cadena.nacimiento.id().bytes);
  for (const auto& m : movs) nodos_.push_back(m.hash());
  for (uint64_t j = 0; j < nodos_.size(); ++j) indices_[nodos_[j]] = j;

  roles_[nodos_.back()] = Rol::Cabeza;  // the last stored movement, or the birth

  const Informe inf = cadena.verificar();
  for (const auto& a : inf.anomalias) {
    if (std::holds_alternative<FirmaNacimientoInvalida>(a)) {
      roles_[nodos_[0]] = Rol::Anomalo;
      continue;
    }
    const uint64_t i = *indice_de(a);
    const bool fork = std::holds_alternative<Bifurcacion>(a);
    if (fork) bifurcada_ = true;
    if (i < movs.size()) roles_[nodos_[i + 1]] = fork ? Rol::Bifurcado : Rol::Anomalo;
  }
}

Rol GrafoCustodia::rol_de(const Bytes32& id) const {
  auto it = roles_.find(id);
  return it == roles_.end() ? Rol::Normal : it->second;
}

std::vector<Nodo> GrafoCustodia::nodos() const {
  std::vector<Nodo> out;
  out.reserve(nodos_.size());
  for (uint64_t j = 0; j < nodos_.size(); ++j) {
    std::string etiqueta;
    if (j == 0) {
      std::string nombre = recorte(cadena_->nacimiento.core.nombre, kEtiquetaNombre);
      etiqueta = nombre.empty() ? "★ nacimiento" : "★ " + nombre;
    } else {
      etiqueta = etiqueta_de(cadena_->movimientos[j - 1].core.accion);
    }
    out.push_back(Nodo{std::move(etiqueta), j, rol_de(nodos_[j])});
  }
  return out;
}

std::vector<std::pair<uint64_t, uint64_t>> GrafoCustodia::aristas() const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  const auto& movs = cadena_->movimientos;
  out.reserve(movs.size());
  for (uint64_t i = 0; i < movs.size(); ++i) {
    auto it = indices_.find(movs[i].core.previo);
    if (it != indices_.end()) out.emplace_back(it->second, i + 1);
  }
  return out;
}

std::vector<Verbo> GrafoCustodia::acciones(const Nodo&) const {
  if (bifurcada_) return {kVerboAbrir, kVerboComparar};
  return {kVerboAbrir};
}

}  // namespace vorsk::core
