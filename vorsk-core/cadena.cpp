// Verification, head, canonical order, merge and the chain file.
#include "vorsk-core/cadena.hpp"

#include <algorithm>
#include <set>

#include "format/codec.hpp"

namespace vorsk::core {
namespace {

template <class... F>
struct Sobrecarga : F... {
  using F::operator()...;
};
template <class... F>
Sobrecarga(F...) -> Sobrecarga<F...>;

// The roster check of an Encargo or Testimonio signer under the mode in force.
bool admitido(const ModoRoster& modo, const MovimientoCore& c) {
  return std::visit(Sobrecarga{
                        [](const SinRoster&) { return true; },
                        [&](const ConAnfitriones& m) {
                          return m.anfitriones != nullptr && m.anfitriones->contains(c.firmante);
                        },
                        [&](const ConRosters& m) {
                          if (m.rosters == nullptr) return true;
                          auto it = m.rosters->find(c.punto);
                          return it == m.rosters->end() || it->second.contains(c.firmante);
                        },
                    },
                    modo);
}

// True when the actor names the signer as the record demands (Encargo demands nothing).
bool actor_firma(const MovimientoCore& c) {
  return std::visit(Sobrecarga{
                        [&](const Persona& p) { return p.clave == c.firmante; },
                        [](const Encargo&) { return true; },
                        [&](const Testimonio& t) { return t.testigo == c.firmante; },
                    },
                    c.actor);
}

bool sujeto_a_roster(const Actor& a) { return !std::holds_alternative<Persona>(a); }

bool retiro_autorizado(const NacimientoCore& n, const PublicKey& firmante) {
  auto* p = std::get_if<PrestamoPermanente>(&n.titulo);
  return p != nullptr && p->prestamista == firmante;
}

}  // namespace

std::optional<uint64_t> indice_de(const Anomalia& a) {
  return std::visit(Sobrecarga{
                        [](const FirmaNacimientoInvalida&) { return std::optional<uint64_t>(); },
                        [](const auto& x) { return std::optional<uint64_t>(x.indice); },
                    },
                    a);
}

bool Informe::manipulada() const {
  return std::ranges::any_of(anomalias, [](const Anomalia& a) {
    return !std::holds_alternative<Hueco>(a) && !std::holds_alternative<Bifurcacion>(a);
  });
}

bool Informe::tiene_huecos() const {
  return std::ranges::any_of(anomalias,
                             [](const Anomalia& a) { return std::holds_alternative<Hueco>(a); });
}

bool Informe::tiene_bifurcaciones() const {
  return std::ranges::any_of(
      anomalias, [](const Anomalia& a) { return std::holds_alternative<Bifurcacion>(a); });
}

Informe CadenaCustodia::verificar_con(const ModoRoster& modo) const {
  Informe inf;
  inf.objeto = nacimiento.id();
  inf.ubicacion = nacimiento.core.punto;
  Bytes32 cabeza_viva = inf.objeto.bytes;
  std::set<Bytes32> consumidos;
  const bool con_roster = !std::holds_alternative<SinRoster>(modo);

  if (!nacimiento.verificar_firma()) inf.anomalias.emplace_back(FirmaNacimientoInvalida{});

  for (uint64_t i = 0; i < movimientos.size(); ++i) {
    const Movimiento& m = movimientos[i];
    const MovimientoCore& c = m.core;
    if (c.objeto != inf.objeto) {
      inf.anomalias.emplace_back(ObjetoAjeno{i});
      continue;
    }
    // One encoding serves both the signature check and the hash.
    const auto bytes = format::codificar(c);
    if (!firma_valida(c.firmante, bytes, m.firma)) {
      inf.anomalias.emplace_back(FirmaInvalida{i});
      continue;
    }
    if (!actor_firma(c)) {
      inf.anomalias.emplace_back(ActorNoFirmante{i});
      continue;
    }
    if (con_roster && sujeto_a_roster(c.actor) && !admitido(modo, c)) {
      inf.anomalias.emplace_back(FueraDeRoster{i});
      continue;
    }
    if (consumidos.contains(c.previo)) {
      inf.anomalias.emplace_back(Bifurcacion{i});
      continue;
    }
    if (c.previo != cabeza_viva) inf.anomalias.emplace_back(Hueco{i, cabeza_viva, c.previo});
    if (std::holds_alternative<Retiro>(c.accion) &&
        !retiro_autorizado(nacimiento.core, c.firmante)) {
      inf.anomalias.emplace_back(RetiroNoAutorizado{i});
      continue;
    }

    consumidos.insert(c.previo);
    cabeza_viva = hash_contenido(bytes);
    ++inf.aplicados;
    std::visit(Sobrecarga{
                   [&](const Tomo& t) {
                     inf.tenedor = c.actor;
                     inf.disponible = false;
                     inf.vence = t.vence;
                   },
                   [&](const Devolvio&) {
                     inf.tenedor.reset();
                     inf.disponible = true;
                     inf.vence.reset();
                     inf.ubicacion = c.punto;
                   },
                   [](const FaltaObservada&) {},
                   [&](const Retiro&) {
                     inf.retirado = true;
                     inf.disponible = false;
                     inf.tenedor.reset();
                     inf.vence.reset();
                   },
               },
               c.accion);
  }
  return inf;
}

Bytes32 CadenaCustodia::cabeza() const {
  if (movimientos.empty()) return nacimiento.id().bytes;
  return movimientos.back().hash();
}

void CadenaCustodia::ordenar_canonico() {
  // Keys computed once: the same stable order as hashing at every comparison.
  struct Clave {
    uint64_t t;
    Bytes32 hash;
    size_t pos;
  };
  std::vector<Clave> claves;
  claves.reserve(movimientos.size());
  for (size_t i = 0; i < movimientos.size(); ++i)
    claves.push_back({movimientos[i].core.t, movimientos[i].hash(), i});
  std::ranges::stable_sort(claves, [](const Clave& a, const Clave& b) {
    if (a.t != b.t) return a.t < b.t;
    return a.hash < b.hash;
  });
  std::vector<Movimiento> ordenados;
  ordenados.reserve(movimientos.size());
  for (const auto& k : claves) ordenados.push_back(std::move(movimientos[k.pos]));
  movimientos = std::move(ordenados);
}

void CadenaCustodia::fusionar(const CadenaCustodia& otra) {
  if (nacimiento.id() != otra.nacimiento.id()) return;
  std::set<Bytes32> vistos;
  for (const auto& m : movimientos) vistos.insert(m.hash());
  for (const auto& m : otra.movimientos)
    if (vistos.insert(m.hash()).second) movimientos.push_back(m);
  ordenar_canonico();
}

std::vector<uint8_t> codificar(const CadenaCustodia& cadena) { return format::codificar(cadena); }

ResultadoCodec<CadenaCustodia> decodificar_cadena(std::span<const uint8_t> bytes) {
  return format::decodificar<CadenaCustodia>(bytes);
}

}  // namespace vorsk::core
