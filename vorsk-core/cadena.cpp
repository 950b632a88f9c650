// Verification, head, canonical order, merge and the chain file.
#include "vorsk-core/cadena.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <numeric>
#include <queue>
#include <set>
#include <span>
#include <unordered_set>

#include <sodium.h>

#include "base/panic.hpp"
#include "format/codec.hpp"
#include "vorsk-core/detail/cadena.hpp"
#include "vorsk-core/firmas.hpp"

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

std::vector<Bytes32> hashes_de(const std::vector<Movimiento>& movs) {
  std::vector<Bytes32> h;
  h.reserve(movs.size());
  for (const auto& m : movs) h.push_back(m.hash());
  return h;
}

std::vector<Bytes32> previos_de(const std::vector<Movimiento>& movs) {
  std::vector<Bytes32> p;
  p.reserve(movs.size());
  for (const auto& m : movs) p.push_back(m.core.previo);
  return p;
}

// Positions grouped by their hash: `por_hash` lists them by hash (stored order among
// equals), `grupo` gives each position's group and `tamanos` each group's size.
struct Grupos {
  std::vector<size_t> por_hash;
  std::vector<size_t> grupo;
  std::vector<size_t> tamanos;
};

Grupos agrupar(const std::vector<Bytes32>& hashes) {
  const size_t n = hashes.size();
  Grupos g;
  g.por_hash.resize(n);
  std::iota(g.por_hash.begin(), g.por_hash.end(), size_t{0});
  std::ranges::stable_sort(g.por_hash, [&](size_t a, size_t b) { return hashes[a] < hashes[b]; });
  g.grupo.resize(n);
  for (size_t k = 0; k < n; ++k) {
    if (k == 0 || hashes[g.por_hash[k]] != hashes[g.por_hash[k - 1]]) g.tamanos.push_back(0);
    g.grupo[g.por_hash[k]] = g.tamanos.size() - 1;
    ++g.tamanos.back();
  }
  return g;
}

// A stable topological order of positions: each movement comes after every movement whose
// hash it names as `previo` (copies of one movement share its hash, and a spoilt twin must
// not pull the next movement ahead of the copy that verifies); a `previo` that names no
// movement of the chain (the birth, a lost event) binds nothing. Of the movements free to
// come next, the least by `antes` (a strict total order on positions) does. Links cannot
// close a cycle, not even in a chain made by hand: a hash covers its movement's `previo`,
// so a cycle would need hashes that cover each other. The loop guards against one all the
// same (the least waiting movement comes next), so it ends whatever it is given.
template <class Antes>
std::vector<size_t> orden_enlazado(const std::vector<Bytes32>& hashes, const Grupos& g,
                                   const std::vector<Bytes32>& previos, Antes antes) {
  const size_t n = hashes.size();
  // A group is reached once all its members are placed.
  std::vector<size_t> faltan = g.tamanos;
  const size_t grupos = faltan.size();
  constexpr size_t kLibre = SIZE_MAX;
  std::vector<std::vector<size_t>> esperan(grupos);
  std::vector<size_t> espera(n, kLibre);
  for (size_t i = 0; i < n; ++i) {
    auto it = std::ranges::lower_bound(g.por_hash, previos[i], {},
                                       [&](size_t j) -> const Bytes32& { return hashes[j]; });
    if (it == g.por_hash.end() || hashes[*it] != previos[i]) continue;
    espera[i] = g.grupo[*it];
    esperan[espera[i]].push_back(i);
  }

  enum class Estado : uint8_t { espera, lista, puesta };
  std::vector<Estado> estado(n, Estado::espera);
  const auto despues = [&](size_t a, size_t b) { return antes(b, a); };
  std::priority_queue<size_t, std::vector<size_t>, decltype(despues)> listas(despues);
  for (size_t i = 0; i < n; ++i) {
    if (espera[i] != kLibre) continue;
    estado[i] = Estado::lista;
    listas.push(i);
  }
  std::vector<size_t> por_antes;  // every position by `antes`, for the fallback only
  size_t cursor = 0;

  std::vector<size_t> orden;
  orden.reserve(n);
  while (orden.size() < n) {
    if (listas.empty()) {
      if (por_antes.empty()) {
        por_antes.resize(n);
        std::iota(por_antes.begin(), por_antes.end(), size_t{0});
        std::ranges::sort(por_antes, antes);
      }
      while (estado[por_antes[cursor]] != Estado::espera) ++cursor;
      estado[por_antes[cursor]] = Estado::lista;
      listas.push(por_antes[cursor]);
    }
    const size_t i = listas.top();
    listas.pop();
    estado[i] = Estado::puesta;
    orden.push_back(i);
    if (--faltan[g.grupo[i]] != 0) continue;
    for (size_t j : esperan[g.grupo[i]]) {
      if (estado[j] != Estado::espera) continue;
      estado[j] = Estado::lista;
      listas.push(j);
    }
  }
  return orden;
}

// Which copies of each movement a chain keeps, out of those it holds and those another copy
// brings (none, for a read). Per hash: one copy of each signature; of the held ones, those
// that verify; when none does, the first brought one that verifies (a merge adds one copy
// of a movement); when none does either, one copy, the first held or else the first
// brought. A spoilt copy carries nothing the kept one lacks, and a neighbour's file of K
// spoilt copies must not cost K² checks. Signatures are checked only for hashes whose
// copies carry more than one, each signature once.
struct Eleccion {
  std::vector<bool> queda;     // per held position
  std::vector<size_t> entran;  // brought positions to append, ascending
};

// Relaxed: counts, not fences.
std::atomic<uint64_t> tenidas_comprobadas{0}, traidas_comprobadas{0};

// `g` groups one index space, held positions then brought ones: its stable sort by hash puts
// each movement's held copies first, each side in its order.
// `verifica(i)` checks the signature of position i.
template <class Verifica>
Eleccion elegir_copias(const std::vector<Movimiento>& propias,
                       const std::vector<Movimiento>& traidas, const Grupos& g, Verifica verifica) {
  const size_t n = propias.size();
  const auto copia = [&](size_t i) -> const Movimiento& {
    return i < n ? propias[i] : traidas[i - n];
  };
  Eleccion e{std::vector<bool>(n, true), {}};
  for (size_t k = 0, gi = 0; gi < g.tamanos.size(); k += g.tamanos[gi++]) {
    const std::span<const size_t> grupo(g.por_hash.data() + k, g.tamanos[gi]);
    const size_t primera = grupo[0];
    const Signature& firma = copia(primera).firma;
    if (std::ranges::all_of(grupo, [&](size_t i) { return copia(i).firma == firma; })) {
      // One copy, or the same bytes again (the common import): nothing to check.
      for (size_t i : grupo.subspan(1))
        if (i < n) e.queda[i] = false;
      if (primera >= n) e.entran.push_back(primera - n);
      continue;
    }
    std::set<Signature> vistas;
    bool valida = false;
    size_t j = 0;
    const auto nueva_y_valida = [&](size_t i, std::atomic<uint64_t>& cuenta) {
      if (!vistas.insert(copia(i).firma).second) return false;
      cuenta.fetch_add(1, std::memory_order_relaxed);
      return verifica(i);
    };
    for (; j < grupo.size() && grupo[j] < n; ++j) {
      const size_t i = grupo[j];
      e.queda[i] = nueva_y_valida(i, tenidas_comprobadas);
      valida = valida || e.queda[i];
    }
    if (valida) continue;
    for (; j < grupo.size() && !valida; ++j) {
      const size_t i = grupo[j];
      valida = nueva_y_valida(i, traidas_comprobadas);
      if (valida) e.entran.push_back(i - n);
    }
    if (valida) continue;
    if (primera < n) e.queda[primera] = true;
    else e.entran.push_back(primera - n);
  }
  std::ranges::sort(e.entran);
  return e;
}

// Drops the held movements (and their hashes) that `queda` does not keep; the rest keep
// their order.
void quitar(std::vector<Movimiento>& movs, std::vector<Bytes32>& hashes,
            const std::vector<bool>& queda) {
  size_t puestos = 0;
  for (size_t i = 0; i < movs.size(); ++i) {
    if (!queda[i]) continue;
    if (puestos != i) {
      movs[puestos] = std::move(movs[i]);
      hashes[puestos] = hashes[i];
    }
    ++puestos;
  }
  movs.resize(puestos);
  hashes.resize(puestos);
}

// True when `orden` is 0, 1, …, n - 1: every position stays where it is.
bool como_estan(const std::vector<size_t>& orden, size_t n) {
  if (orden.size() != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (orden[k] != k) return false;
  return true;
}

// Puts the movements in the order of positions `orden`; leaves them alone when it is theirs.
void reordenar(std::vector<Movimiento>& movs, const std::vector<size_t>& orden) {
  if (!como_estan(orden, movs.size())) detail::poner_en_orden(movs, orden);
}

// The canonical order, given each movement's hash.
void ordenar(std::vector<Movimiento>& movs, const std::vector<Bytes32>& hashes) {
  std::vector<uint64_t> tiempos(movs.size());
  for (size_t i = 0; i < movs.size(); ++i) tiempos[i] = movs[i].core.t;
  reordenar(movs,
            orden_enlazado(hashes, agrupar(hashes), previos_de(movs), [&](size_t a, size_t b) {
              if (tiempos[a] != tiempos[b]) return tiempos[a] < tiempos[b];
              if (hashes[a] != hashes[b]) return hashes[a] < hashes[b];
              return a < b;
            }));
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
  return verificar_con(modo, comprobar_firmas(*this));
}

Informe CadenaCustodia::verificar_con(const ModoRoster& modo, const Firmas& firmas) const {
  base::invariante(
      firmas.validas.size() == movimientos.size() && firmas.hashes.size() == movimientos.size(),
      "verificar_con: firmas de otra cadena");
  Informe inf;
  inf.objeto = nacimiento.id();
  inf.ubicacion = nacimiento.core.punto;
  Bytes32 cabeza_viva = inf.objeto.bytes;
  // The events that applied movements named, to tell a fork: none in a chain as its signers
  // grew it, and a long chain's walk would be mostly the table's.
  const bool sin_bifurcaciones = detail::en_fila(movimientos, firmas.hashes);
  std::unordered_set<Bytes32, detail::Dispersion> consumidos;
  if (!sin_bifurcaciones) consumidos.reserve(movimientos.size());
  const bool con_roster = !std::holds_alternative<SinRoster>(modo);

  if (!firmas.nacimiento) inf.anomalias.emplace_back(FirmaNacimientoInvalida{});

  for (uint64_t i = 0; i < movimientos.size(); ++i) {
    const Movimiento& m = movimientos[i];
    const MovimientoCore& c = m.core;
    if (c.objeto != inf.objeto) {
      inf.anomalias.emplace_back(ObjetoAjeno{i});
      continue;
    }
    if (!firmas.validas[i]) {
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
    if (!sin_bifurcaciones && consumidos.contains(c.previo)) {
      inf.anomalias.emplace_back(Bifurcacion{i});
      continue;
    }
    if (c.previo != cabeza_viva) inf.anomalias.emplace_back(Hueco{i, cabeza_viva, c.previo});
    if (std::holds_alternative<Retiro>(c.accion) &&
        !retiro_autorizado(nacimiento.core, c.firmante)) {
      inf.anomalias.emplace_back(RetiroNoAutorizado{i});
      continue;
    }

    if (!sin_bifurcaciones) consumidos.insert(c.previo);
    cabeza_viva = firmas.hashes[i];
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
  // Keys computed once: hashing at every comparison would give the same order.
  ordenar(movimientos, hashes_de(movimientos));
}

void CadenaCustodia::fusionar(const CadenaCustodia& otra) {
  if (nacimiento.id() != otra.nacimiento.id()) return;
  std::vector<Bytes32> hashes = hashes_de(movimientos);
  const std::vector<Bytes32> traidos = hashes_de(otra.movimientos);
  std::vector<Bytes32> todos = hashes;
  todos.insert(todos.end(), traidos.begin(), traidos.end());
  const size_t n = movimientos.size();
  const Eleccion e = elegir_copias(movimientos, otra.movimientos, agrupar(todos), [&](size_t i) {
    return (i < n ? movimientos[i] : otra.movimientos[i - n]).verificar_firma();
  });
  quitar(movimientos, hashes, e.queda);
  for (size_t i : e.entran) {
    movimientos.push_back(otra.movimientos[i]);
    hashes.push_back(traidos[i]);
  }
  ordenar(movimientos, hashes);
}

CopiasComprobadas copias_comprobadas() {
  return {tenidas_comprobadas.load(std::memory_order_relaxed),
          traidas_comprobadas.load(std::memory_order_relaxed)};
}

std::vector<uint8_t> codificar(const CadenaCustodia& cadena) { return format::codificar(cadena); }

namespace detail {

bool en_fila(const std::vector<Movimiento>& movs, const std::vector<Bytes32>& hashes) {
  for (size_t i = 1; i < movs.size(); ++i)
    if (movs[i].core.previo != hashes[i - 1]) return false;
  return movs.empty() || std::ranges::find(hashes, movs[0].core.previo) == hashes.end();
}

size_t Dispersion::operator()(const Bytes32& b) const {
  // SipHash, made for tables that others fill.
  static const auto clave = [] {
    // libsodium asks to be started before it draws random bytes.
    if (sodium_init() < 0) base::panic("libsodium could not start");
    std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
    crypto_shorthash_keygen(k.data());
    return k;
  }();
  std::array<unsigned char, crypto_shorthash_BYTES> h{};
  crypto_shorthash(h.data(), b.data(), b.size(), clave.data());
  uint64_t v = 0;
  for (size_t i = 0; i < h.size(); ++i) v |= uint64_t{h[i]} << (8 * i);
  return static_cast<size_t>(v);
}

ResultadoCodec<Recorrido> recorrer_cadena(std::span<const uint8_t> bytes,
                                          format::FaltaMemoria* falta) {
  if (falta != nullptr) *falta = format::FaltaMemoria::ninguna;
  // The reads of format::decodificar<CadenaCustodia>, each movement into one scratch value.
  // The reader counts each movement's memory as if all were kept, the starts as a sequence
  // of their own, and the movements' vector, made once afterwards, when all have been read,
  // so the decode that follows stays within the bound.
  format::Lector l(bytes);
  Recorrido r;
  l.get(r.nacimiento);
  const uint64_t n = l.longitud();
  l.empezar_secuencia(r.inicios, n, sizeof(size_t) + sizeof(Movimiento));
  Movimiento m;
  for (uint64_t i = 0; i < n && l.ok() && l.sitio_para_uno(r.inicios, n); ++i) {
    r.inicios.push_back(bytes.size() - l.restantes());
    if (!l.get(m)) break;
  }
  if (l.ok() && n > 0) l.tomar_memoria(format::bloque(n * sizeof(Movimiento)));
  if (!l.descontar_resto()) return format::fallo_de_lectura(l, falta);
  return r;
}

void leer_movimiento(std::span<const uint8_t> bytes, size_t desde, Movimiento& m) {
  format::Lector l(bytes.subspan(desde));
  l.get(m);
}

std::optional<std::vector<size_t>> orden_de_lectura(const std::vector<Movimiento>& movs,
                                                    const std::vector<Bytes32>& hashes,
                                                    const std::function<bool(size_t)>& verifica) {
  const size_t n = movs.size();
  if (en_fila(movs, hashes)) return std::nullopt;

  std::vector<size_t> quedan(n);
  std::iota(quedan.begin(), quedan.end(), size_t{0});
  Grupos g = agrupar(hashes);
  const std::vector<Bytes32>* sus_hashes = &hashes;
  std::vector<Bytes32> sin_gemelos;
  // Files written before merges dropped spoilt twins may hold them beside the copy that
  // verifies, or many of one movement: read without them. Only movements held more than
  // once pay a check.
  if (g.tamanos.size() < n) {
    const Eleccion e = elegir_copias(movs, {}, g, verifica);
    std::erase_if(quedan, [&](size_t i) { return !e.queda[i]; });
    sin_gemelos.reserve(quedan.size());
    for (size_t i : quedan) sin_gemelos.push_back(hashes[i]);
    sus_hashes = &sin_gemelos;
    g = agrupar(sin_gemelos);
  }
  // Files merged before the order kept links may hold a movement before the one it follows
  // (a take and a return of one second swapped by their hashes, or a return put between a
  // spoilt copy of its take and the take): read them with that movement moved after every
  // copy, and every other movement where it was stored.
  std::vector<Bytes32> previos;
  previos.reserve(quedan.size());
  for (size_t i : quedan) previos.push_back(movs[i].core.previo);
  const auto orden =
      orden_enlazado(*sus_hashes, g, previos, [](size_t a, size_t b) { return a < b; });
  std::vector<size_t> r;
  r.reserve(orden.size());
  for (size_t k : orden) r.push_back(quedan[k]);
  if (como_estan(r, n)) return std::nullopt;
  return r;
}

}  // namespace detail

ResultadoCodec<CadenaCustodia> decodificar_cadena(std::span<const uint8_t> bytes, bool* quitadas,
                                                  format::FaltaMemoria* falta) {
  if (quitadas != nullptr) *quitadas = false;
  try {
    auto r = detail::recorrer_cadena(bytes, falta);
    if (!r) return std::unexpected(r.error());
    // Sized once: grown one by one, a long chain's movements would be moved many times over.
    CadenaCustodia c{std::move(r->nacimiento), std::vector<Movimiento>(r->inicios.size())};
    auto& movs = c.movimientos;
    for (size_t i = 0; i < movs.size(); ++i) detail::leer_movimiento(bytes, r->inicios[i], movs[i]);
    detail::leer_en_orden(
        movs, hashes_de(movs), [&](size_t i) { return movs[i].verificar_firma(); }, quitadas);
    return c;
  } catch (const std::bad_alloc&) {
    return format::fallo_sin_memoria(falta);
  }
}

}  // namespace vorsk::core
