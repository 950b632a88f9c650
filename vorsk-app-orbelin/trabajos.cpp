#include "vorsk-app-orbelin/trabajos.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "vorsk-core/hilos.hpp"

namespace vorsk::app {
namespace {

using store::Almacen;

constexpr std::string_view kSinIdentidad =
    "no hay identidad activa (crea una con «vorsk identity new»)";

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

// The row of one loaded chain for the holder of `mia`.
Fila fila_de(const IdObjeto& id, const Desenlace::Hechos& h, const core::PublicKey& mia,
             std::optional<uint64_t> ahora) {
  Fila f{.nombre = h.nombre, .estado = {}, .id = id, .clase = kOtro};
  if (h.retirado) {
    f.estado = "retirado del común";
  } else if (!h.con_tenedor) {
    f.estado = "disponible";
    f.clase = kDisponible;
  } else if (h.persona == mia) {
    f.estado = "en tu mano";
    if (ahora && h.vence && *ahora > *h.vence) f.estado += " · ⏰ vencido";
    f.clase = kEnTuMano;
  } else {
    f.estado = "en mano de otro";
  }
  return f;
}

// Why the active identity cannot be used (`error`, from the store). Sending the user to
// «vorsk identity new» helps only where there is no marker: the first identity made then
// becomes the active one.
std::string sin_identidad(const Almacen& almacen, const base::Error& error) {
  return almacen.motivo_sin_identidad(error).value_or(std::string(kSinIdentidad));
}

// An object's name as a status text quotes it: on one line and cut when long, so the reason
// after it shows.
std::string nombre_citado(std::string_view nombre) {
  constexpr size_t kMaximo = 40;
  std::string r(nombre);
  if (base::contar_escalares(nombre) > kMaximo)
    r = std::string(base::cortar_escalares(nombre, kMaximo - 1)) + "…";
  std::ranges::replace_if(
      r, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return r;
}

// A take or a return, then the reload. A gesture that failed replaces the reload's status:
// it is what the user asked for, and otherwise nothing would show that it did not happen.
Trabajo trabajo_gesto(const IdObjeto& id, core::Accion accion, std::string_view verbo,
                      std::optional<std::string> nombre) {
  return [id, accion = std::move(accion), verbo, nombre = std::move(nombre)] {
    auto hecho = gesto(id, accion);
    Modelo m = cargar(Repaso::avisos, SiFalta::fallar);
    if (!hecho) {
      const std::string objeto = nombre ? fmt::format("«{}»", nombre_citado(*nombre))
                                        : fmt::format("el objeto {}", store::hex(id.bytes));
      m.estado = fmt::format("no pude {} {}: {}", verbo, objeto, hecho.error());
    }
    return Msg{Msg::Cargado{std::move(m)}};
  };
}

// The status of a load in which chains could not be read: the first one's failure (it names
// the file), and how many there were. Left unsaid, such a load would pass for one of objects
// without a chain, or of an empty pool.
std::optional<std::string> fallos_de_lectura(const std::vector<Desenlace>& hallados) {
  const std::string* primero = nullptr;
  size_t fallidos = 0;
  for (const Desenlace& d : hallados) {
    if (!d.fallo) continue;
    if (fallidos++ == 0) primero = &*d.fallo;
  }
  if (fallidos == 0) return std::nullopt;
  if (fallidos == 1) return fmt::format("no pude leer una cadena: {}", *primero);
  return fmt::format("no pude leer {} cadenas; la primera: {}", fallidos, *primero);
}

// Cores this process may run on.
unsigned nucleos_usables() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// That order is unique, so the hint is taken when one pass shows it to be it.
std::vector<uint32_t> orden_por_nombre(const std::vector<Desenlace>& hallados,
                                       std::vector<uint32_t> pista) {
  auto antes = [&](uint32_t a, uint32_t b) {
    return hallados[a].hechos->nombre < hallados[b].hechos->nombre;
  };
  const size_t filas =
      std::ranges::count_if(hallados, [](const Desenlace& d) { return d.hechos.has_value(); });
  // Strictly increasing by (name, index), so no index twice: with as many as there are rows,
  // every row once.
  if (pista.size() == filas) {
    bool vale = true;
    for (size_t k = 0; vale && k < pista.size(); ++k) {
      const uint32_t i = pista[k];
      vale = i < hallados.size() && hallados[i].hechos;
      if (vale && k > 0) {
        const auto c = hallados[pista[k - 1]].hechos->nombre <=> hallados[i].hechos->nombre;
        vale = c < 0 || (c == 0 && pista[k - 1] < i);
      }
    }
    if (vale) return pista;
  }
  std::vector<uint32_t> orden;
  orden.reserve(filas);
  for (uint32_t i = 0; i < hallados.size(); ++i)
    if (hallados[i].hechos) orden.push_back(i);
  std::ranges::stable_sort(orden, antes);
  return orden;
}

std::optional<uint64_t> ahora_unix() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  if (s < 0) return std::nullopt;
  return static_cast<uint64_t>(s);
}

MemoriaDeCarga& memoria_del_proceso() {
  // Leaked on purpose: a detached load job may still be using it at exit.
  static auto* memoria = new MemoriaDeCarga;
  return *memoria;
}

Modelo cargar(Repaso repaso, SiFalta si_falta) {
  auto almacen = si_falta == SiFalta::crear ? Almacen::abrir() : Almacen::abrir_existente();
  if (!almacen)
    return modelo_vacio(fmt::format("no pude abrir el almacén: {}", almacen.error().cadena()));
  return cargar_en(
      *almacen,
      {.ahora = ahora_unix(), .hilos = 0, .memoria = &memoria_del_proceso(), .repaso = repaso});
}

Modelo cargar_en(const Almacen& almacen, const OpcionesCarga& opciones) {
  auto activo = almacen.keypair_activo();
  if (!activo) return modelo_vacio(sin_identidad(almacen, activo.error()));
  const auto& [nombre, clave] = *activo;
  MemoriaDeCarga* memoria = opciones.memoria;
  // A folder that cannot be read is shown as such: read as empty it would pass for an empty
  // commons, or for places without rosters.
  const auto rosters = memoria ? memoria->rosters(almacen) : almacen.rosters();
  if (!rosters)
    return sin_filas(nombre, fmt::format("no pude leer los puntos: {}", rosters.error().cadena()));
  auto listados = [&]() -> store::Resultado<MemoriaDeCarga::Listado> {
    if (memoria) return memoria->objetos(almacen);
    auto ids = objetos_unicos(almacen);
    if (!ids) return std::unexpected(std::move(ids.error()));
    return std::make_shared<const std::vector<IdObjeto>>(std::move(*ids));
  }();
  if (!listados)
    return sin_filas(nombre,
                     fmt::format("no pude listar los objetos: {}", listados.error().cadena()));
  const std::vector<IdObjeto>& ids = **listados;

  const unsigned hilos = opciones.hilos == 0 ? nucleos_usables() : opciones.hilos;
  Modelo m;
  m.identidad = nombre;
  const auto hallados = memoria
                            ? memoria->desenlaces(almacen, ids, *rosters, hilos, opciones.repaso)
                            : desenlaces(almacen, ids, *rosters, hilos);
  const core::PublicKey mia = clave.public_key();
  const auto orden =
      orden_por_nombre(hallados, memoria ? memoria->orden_previo() : std::vector<uint32_t>{});
  m.filas.reserve(orden.size());
  for (const uint32_t i : orden)
    m.filas.push_back(fila_de(ids[i], *hallados[i].hechos, mia, opciones.ahora));
  if (memoria) memoria->recordar_orden(std::move(orden));
  // Only an outcome without a row can be a failed read: a load that gave a row for every
  // chain has none to look for.
  if (auto fallo = m.filas.size() < hallados.size() ? fallos_de_lectura(hallados) : std::nullopt)
    m.estado = std::move(*fallo);
  else if (m.filas.empty())
    m.estado = "el común está vacío — da de alta un objeto con «vorsk object new»";
  return m;
}

std::expected<void, std::string> gesto(const IdObjeto& id, const core::Accion& accion) {
  auto almacen = Almacen::abrir_existente();
  if (!almacen) return std::unexpected(almacen.error().cadena());
  return gesto_en(*almacen, id, accion);
}

std::expected<void, std::string> gesto_en(const Almacen& almacen, const IdObjeto& id,
                                          const core::Accion& accion) {
  auto activo = almacen.keypair_activo();
  if (!activo) return std::unexpected(activo.error().cadena());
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
  if (!hecho) return std::unexpected(hecho.error().cadena());
  return {};
}

Msg abrir_cadena(const IdObjeto& id, const Geometria& geometria, unsigned hilos) {
  auto almacen = Almacen::abrir_existente();
  if (!almacen) return Msg::CadenaCargada::fallida(almacen.error().cadena());
  const std::string ruta = almacen->cadena_path(id).string();
  // The store's text, with the file before it where the text does not name it (a file that
  // is not there or is no file, one that does not decode, another object's chain).
  const auto fallida = [&](const base::Error& e) {
    std::string motivo = e.cadena();
    if (motivo.find(ruta) == std::string::npos) motivo = ruta + ": " + motivo;
    return Msg::CadenaCargada::fallida(std::move(motivo));
  };
  const auto bytes = almacen->leer_archivo_cadena(id);
  if (!bytes) return fallida(bytes.error());
  core::Hilos h(hilos == 0 ? nucleos_usables() : hilos);
  auto leida = almacen->cadena_comprobada(id, *bytes, h);
  if (!leida) return fallida(leida.error());
  auto& cadena = leida->cadena;
  try {
    auto g = std::make_unique<GrafoData>();
    {
      const core::GrafoCustodia grafo(cadena, leida->firmas);
      // Laid out here, off the UI thread, once: the frame, the positions and the kept layout.
      Trazado t = geometria.trazar(cadena, grafo, kAnchoVistaCadena, kAltoVistaCadena);
      g->posiciones = std::move(t.posiciones);
      g->pan = t.camara.pan;
      g->zoom = t.camara.zoom;
      g->disposicion = std::move(t.disposicion);
    }
    g->titulo = cadena.nacimiento.core.nombre;
    g->cadena = std::move(cadena);
    return Msg::CadenaCargada{std::move(g)};
  } catch (const std::bad_alloc&) {
    // The graph and its layout of a chain that decoded can still be too much: the job's
    // thread must not end the program for it.
    return fallida(base::Error::io(ENOMEM).contexto(ruta + ": sin memoria para trazarla"));
  }
}

Trabajo trabajo_cargar() {
  return [] { return Msg{Msg::Cargado{cargar()}}; };
}

Trabajo trabajo_refrescar() {
  return [] { return Msg{Msg::Cargado{cargar(Repaso::archivos, SiFalta::fallar)}}; };
}

Trabajo trabajo_tomar(const IdObjeto& id, std::optional<std::string> nombre) {
  return trabajo_gesto(id, core::Tomo{.vence = std::nullopt}, "tomar", std::move(nombre));
}

Trabajo trabajo_devolver(const IdObjeto& id, std::optional<std::string> nombre) {
  return trabajo_gesto(id, core::Devolvio{}, "devolver", std::move(nombre));
}

std::chrono::milliseconds pausa_de_apertura(const char* valor) {
  unsigned ms = 0;
  if (valor == nullptr) return {};
  const char* fin = valor + std::strlen(valor);
  const auto [p, ec] = std::from_chars(valor, fin, ms);
  if (ec != std::errc{} || p != fin) return {};
  return std::chrono::milliseconds(std::min(ms, 60'000u));
}

Trabajo trabajo_abrir_cadena(const IdObjeto& id, Geometria geometria, uint64_t apertura,
                             std::shared_ptr<const Aperturas> aperturas) {
  return [id, geometria = std::move(geometria), apertura, aperturas = std::move(aperturas)] {
    // Its chain could not show any more: reading it would only hold up the jobs behind it.
    if (aperturas && !aperturas->vigente(apertura))
      return Msg{Msg::CadenaCargada{nullptr, apertura}};
    static const auto pausa = pausa_de_apertura(std::getenv("VORSK_PAUSA_APERTURA_MS"));
    if (pausa.count() > 0) std::this_thread::sleep_for(pausa);
    Msg m = abrir_cadena(id, geometria);
    std::get<Msg::CadenaCargada>(m.v).apertura = apertura;
    return m;
  };
}

}  // namespace vorsk::app
