#include "vorsk-app-orbelin/trabajos.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorsk::app {
namespace {

using store::Almacen;

Modelo modelo_vacio(std::string estado) {
  Modelo m;
  m.estado = std::move(estado);
  return m;
}

Modelo sin_filas(std::string identidad, std::string estado) {
  Modelo m = modelo_vacio(std::move(estado));
  m.identidad = std::move(identidad);
  return m;
}

// The row of one verified chain for the holder of `mia`.
Fila fila_de(const IdObjeto& id, const CadenaCustodia& c, const core::Informe& inf,
             const core::PublicKey& mia, std::optional<uint64_t> ahora) {
  Fila f{.nombre = c.nacimiento.core.nombre, .estado = {}, .id = id, .clase = kOtro};
  const auto* persona = inf.tenedor ? std::get_if<core::Persona>(&*inf.tenedor) : nullptr;
  if (inf.retirado) {
    f.estado = "retirado del común";
  } else if (!inf.tenedor) {
    f.estado = "disponible";
    f.clase = kDisponible;
  } else if (persona && persona->clave == mia) {
    f.estado = "en tu mano";
    if (ahora && inf.vence && *ahora > *inf.vence) f.estado += " · ⏰ vencido";
    f.clase = kEnTuMano;
  } else {
    f.estado = "en mano de otro";
  }
  return f;
}

// Cores this process may run on.
unsigned nucleos_usables() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Signature checks dominate a load; below this many objects per thread a thread costs more
// than it saves.
constexpr size_t kObjetosPorHilo = 32;
constexpr size_t kLote = 8;

// Loads and verifies every listed chain, spread over up to `hilos` threads (the calling one
// included). Slot i holds the row of ids[i], absent when its chain could not be loaded.
std::vector<std::optional<Fila>> filas_de(const Almacen& almacen, const std::vector<IdObjeto>& ids,
                                          const core::Rosters& rosters, const core::PublicKey& mia,
                                          std::optional<uint64_t> ahora, unsigned hilos) {
  std::vector<std::optional<Fila>> filas(ids.size());
  std::atomic<size_t> proximo{0};
  auto trabajar = [&] {
    for (;;) {
      const size_t desde = proximo.fetch_add(kLote, std::memory_order_relaxed);
      if (desde >= ids.size()) return;
      const size_t hasta = std::min(ids.size(), desde + kLote);
      for (size_t i = desde; i < hasta; ++i) {
        auto c = almacen.cargar_cadena(ids[i]);
        if (!c) continue;
        filas[i] = fila_de(ids[i], *c, c->verificar_con_rosters(rosters), mia, ahora);
      }
    }
  };
  const size_t utiles = std::max<size_t>(1, ids.size() / kObjetosPorHilo);
  const size_t n = std::min<size_t>(hilos, utiles);
  std::vector<std::jthread> ayudantes;
  ayudantes.reserve(n);
  for (size_t k = 1; k < n; ++k) {
    try {
      ayudantes.emplace_back(trabajar);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running share the rest
    }
  }
  trabajar();
  ayudantes.clear();  // joins: the helpers may still be finishing their last batch
  return filas;
}

}  // namespace

std::optional<uint64_t> ahora_unix() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  if (s < 0) return std::nullopt;
  return static_cast<uint64_t>(s);
}

Modelo cargar() {
  auto almacen = Almacen::abrir();
  if (!almacen) return modelo_vacio(fmt::format("no pude abrir el almacén: {}", almacen.error().texto()));
  return cargar_en(*almacen, {.ahora = ahora_unix(), .hilos = 0});
}

Modelo cargar_en(const Almacen& almacen, const OpcionesCarga& opciones) {
  auto activo = almacen.keypair_activo();
  if (!activo) return modelo_vacio("no hay identidad activa (crea una con «vorsk identity new»)");
  const auto& [nombre, clave] = *activo;
  // A folder that cannot be read is shown as such: read as empty it would pass for an empty
  // commons, or for places without rosters.
  const auto rosters = almacen.rosters();
  if (!rosters) return sin_filas(nombre, fmt::format("no pude leer los puntos: {}", rosters.error().cadena()));
  auto listados = almacen.listar_objetos();
  if (!listados) return sin_filas(nombre, fmt::format("no pude listar los objetos: {}", listados.error().cadena()));
  std::vector<IdObjeto> ids = std::move(*listados);
  // Folders that differ only in case or padding name one object: one row for it, or the
  // list would hold two cards with one key.
  std::set<IdObjeto> vistos;
  std::erase_if(ids, [&](const IdObjeto& id) { return !vistos.insert(id).second; });

  const unsigned hilos = opciones.hilos == 0 ? nucleos_usables() : opciones.hilos;
  Modelo m;
  m.identidad = nombre;
  for (auto& f : filas_de(almacen, ids, *rosters, clave.public_key(), opciones.ahora, hilos))
    if (f) m.filas.push_back(std::move(*f));
  // Names compare by their bytes; equal names keep the listing order.
  std::stable_sort(m.filas.begin(), m.filas.end(),
                   [](const Fila& a, const Fila& b) { return a.nombre < b.nombre; });
  if (m.filas.empty()) m.estado = "el común está vacío — da de alta un objeto con «vorsk object new»";
  return m;
}

std::expected<void, std::string> gesto(const IdObjeto& id, const core::Accion& accion) {
  auto almacen = Almacen::abrir();
  if (!almacen) return std::unexpected(almacen.error().texto());
  return gesto_en(*almacen, id, accion);
}

std::expected<void, std::string> gesto_en(const Almacen& almacen, const IdObjeto& id,
                                          const core::Accion& accion) {
  auto activo = almacen.keypair_activo();
  if (!activo) return std::unexpected(activo.error().texto());
  const core::Keypair& clave = activo->second;
  const core::Rosters rosters = almacen.rosters().value_or(core::Rosters{});
  // Load, sign and write back under the object's lock, so no other writer slips in between.
  auto hecho = almacen.actualizar_cadena(id, [&](CadenaCustodia& c) -> base::Resultado<void> {
    const core::Informe inf = c.verificar_con_rosters(rosters);
    core::MovimientoCore mov{
        .objeto = c.nacimiento.id(),
        .previo = c.cabeza(),
        .accion = accion,
        .actor = core::Persona{clave.public_key()},
        .punto = inf.disponible ? inf.ubicacion : c.nacimiento.core.punto,
        .hash_1 = std::nullopt,
        .t = ahora_unix().value_or(0),
        .firmante = {},
    };
    c.movimientos.push_back(core::Movimiento::firmar(std::move(mov), clave));
    return {};
  });
  if (!hecho) return std::unexpected(hecho.error().texto());
  return {};
}

Msg abrir_cadena(const IdObjeto& id, const Geometria& geometria) {
  auto almacen = Almacen::abrir();
  if (!almacen) return Msg::CadenaCargada{};
  auto cadena = almacen->cargar_cadena(id);
  if (!cadena) return Msg::CadenaCargada{};
  auto g = std::make_unique<GrafoData>();
  {
    const core::GrafoCustodia grafo(*cadena);
    const Camara cam = geometria.encuadre(grafo, kAnchoVistaCadena, kAltoVistaCadena, true);
    g->posiciones = geometria.posiciones(grafo, true);
    g->pan = cam.pan;
    g->zoom = cam.zoom;
  }
  g->titulo = cadena->nacimiento.core.nombre;
  g->cadena = std::move(*cadena);
  return Msg::CadenaCargada{std::move(g)};
}

Trabajo trabajo_cargar() {
  return [] { return Msg{Msg::Cargado{cargar()}}; };
}

Trabajo trabajo_tomar(const IdObjeto& id) {
  return [id] {
    (void)gesto(id, core::Tomo{.vence = std::nullopt});  // a failure shows through the reload
    return Msg{Msg::Cargado{cargar()}};
  };
}

Trabajo trabajo_devolver(const IdObjeto& id) {
  return [id] {
    (void)gesto(id, core::Devolvio{});
    return Msg{Msg::Cargado{cargar()}};
  };
}

Trabajo trabajo_abrir_cadena(const IdObjeto& id, Geometria geometria) {
  return [id, geometria = std::move(geometria)] { return abrir_cadena(id, geometria); };
}

}  // namespace vorsk::app
