// The custody graph: nodes, roles, edges and actions.
#include "vorsk-core/grafo.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "vorsk-core/firmas.hpp"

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

GrafoCustodia::GrafoCustodia(const CadenaCustodia& cadena)
    : GrafoCustodia(cadena, comprobar_firmas(cadena)) {}

GrafoCustodia::GrafoCustodia(const CadenaCustodia& cadena, const Firmas& firmas)
    : cadena_(&cadena) {
  const auto& movs = cadena.movimientos;
  // The report first: it checks that `firmas` is this chain's.
  const Informe inf = cadena.verificar_con(SinRoster{}, firmas);
  nodos_.reserve(movs.size() + 1);
  nodos_.push_back(inf.objeto.bytes);
  nodos_.insert(nodos_.end(), firmas.hashes.begin(), firmas.hashes.end());
  // A chain as its signers grew it, each movement after the node it names, has no id twice
  // and no edge that the node before does not give: it needs no table.
  const bool en_fila =
      detail::en_fila(movs, firmas.hashes) && (movs.empty() || movs[0].core.previo == nodos_[0]);
  ultimo_.assign(nodos_.size(), en_fila);
  if (!en_fila) {
    indices_.reserve(nodos_.size());
    // Of equal ids, the last (the later position) stays.
    for (uint64_t j = 0; j < nodos_.size(); ++j) indices_.insert_or_assign(nodos_[j], j);
    for (const auto& [id, j] : indices_) ultimo_[j] = true;
  }

  roles_[nodos_.back()] = Rol::Cabeza;  // the last stored movement, or the birth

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
    const Bytes32& previo = movs[i].core.previo;
    // Mostly the node just before, looked up without a search.
    if (ultimo_[i] && nodos_[i] == previo) {
      out.emplace_back(i, i + 1);
      continue;
    }
    if (auto it = indices_.find(previo); it != indices_.end()) out.emplace_back(it->second, i + 1);
  }
  return out;
}

std::vector<Verbo> GrafoCustodia::acciones(const Nodo&) const {
  if (bifurcada_) return {kVerboAbrir, kVerboComparar};
  return {kVerboAbrir};
}

}  // namespace vorsk::core
