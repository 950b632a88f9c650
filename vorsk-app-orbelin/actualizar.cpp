#include "vorsk-app-orbelin/actualizar.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "vorsk-app-orbelin/trabajos.hpp"

namespace vorsk::app {
namespace {

// The largest offset the list can show: the rows' height past the viewport.
float scroll_maximo(size_t filas, float alto_vista) {
  return std::max(static_cast<float>(filas) * kAltoFila - alto_vista, 0.0f);
}

// The name on the card of `id`, which a failed gesture quotes; absent when no row has it.
std::optional<std::string> nombre_de(const Modelo& m, const IdObjeto& id) {
  const auto it = std::ranges::find(m.filas, id, &Fila::id);
  if (it == m.filas.end()) return std::nullopt;
  return it->nombre;
}

}  // namespace

Modelo arranque(const Spawner& lanzar) {
  lanzar(trabajo_cargar());
  Modelo m;
  m.estado = "cargando el común…";
  return m;
}

Modelo actualizar(Modelo m, Msg msg, const Spawner& lanzar, const Geometria& geometria,
                  const std::shared_ptr<Aperturas>& aperturas) {
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Msg::Cargado>) {
          // An open chain stays open and the list keeps its offset.
          m.identidad = std::move(x.modelo.identidad);
          m.filas = std::move(x.modelo.filas);
          m.estado = std::move(x.modelo.estado);
        } else if constexpr (std::is_same_v<T, Msg::Refrescar>) {
          lanzar(trabajo_refrescar());
          m.estado = "refrescando…";
        } else if constexpr (std::is_same_v<T, Msg::Tomar>) {
          lanzar(trabajo_tomar(x.id, nombre_de(m, x.id)));
          m.estado = "tomando…";
        } else if constexpr (std::is_same_v<T, Msg::Devolver>) {
          lanzar(trabajo_devolver(x.id, nombre_de(m, x.id)));
          m.estado = "devolviendo…";
        } else if constexpr (std::is_same_v<T, Msg::Scroll>) {
          // The stored base is clamped first, so scrolling back after overshooting the end
          // moves the list at once.
          const float s = std::min(m.scroll, scroll_maximo(m.filas.size(), x.alto_vista)) + x.delta;
          m.scroll = std::isnan(s) ? 0.0f : std::max(s, 0.0f);
        } else if constexpr (std::is_same_v<T, Msg::AbrirCadena>) {
          ++m.aperturas;
          // Told before the job is queued: an earlier open still waiting its turn then sees
          // that its chain would not show, and is not run.
          if (aperturas) aperturas->pedida(m.aperturas);
          lanzar(trabajo_abrir_cadena(x.id, geometria, m.aperturas, aperturas));
          m.estado = "abriendo la cadena…";
        } else if constexpr (std::is_same_v<T, Msg::CadenaCargada>) {
          // An open that a later open or a close came after is not news any more: the screen
          // asked for last stands, and so does the status of whatever was asked since.
          const bool pasada = !apertura_vigente(x.apertura, m.aperturas, m.aperturas_cerradas);
          if (!pasada && x.grafo) {
            m.grafo = std::move(*x.grafo);
            m.estado.clear();
          } else if (!pasada) {
            m.estado = "no pude cargar la cadena de custodia";
            if (!x.fallo.empty()) m.estado += ": " + x.fallo;
          }
        } else if constexpr (std::is_same_v<T, Msg::CerrarCadena>) {
          // Also the chains still being opened: Escape on the list means "not now", so the
          // line no longer says that one is opening.
          m.grafo.reset();
          m.aperturas_cerradas = m.aperturas;
          if (aperturas) aperturas->cerradas(m.aperturas_cerradas);
          if (m.estado == "abriendo la cadena…") m.estado.clear();
        } else if (!m.grafo) {
          // The chain screen's gestures mean nothing on the list.
        } else if constexpr (std::is_same_v<T, Msg::SeleccionarNodo>) {
          m.grafo->seleccion = x.nodo;
        } else if constexpr (std::is_same_v<T, Msg::MoverNodo>) {
          auto& ps = m.grafo->posiciones;
          auto it = std::find_if(ps.begin(), ps.end(),
                                 [&](const Posicion& p) { return p.nodo == x.nodo; });
          if (it != ps.end()) {
            it->x += x.dx;
            it->y += x.dy;
            // The kept layout learns the move, so that a frame need not read every position.
            if (m.grafo->disposicion.p) {
              auto& movidas = m.grafo->disposicion.movidas;
              const auto mv = std::ranges::find(movidas, it->nodo, &Posicion::nodo);
              if (mv == movidas.end()) movidas.push_back(*it);
              else *mv = *it;
            }
          }
        } else if constexpr (std::is_same_v<T, Msg::Pan>) {
          m.grafo->pan.first += x.dx;
          m.grafo->pan.second += x.dy;
        } else if constexpr (std::is_same_v<T, Msg::Zoom>) {
          const float z = geometria.paso_zoom(m.grafo->zoom, x.delta);
          const Camara c = geometria.zoom_al_centro(Camara{m.grafo->pan, m.grafo->zoom}, z,
                                                    kAnchoVistaCadena, kAltoVistaCadena);
          m.grafo->pan = c.pan;
          m.grafo->zoom = c.zoom;
        } else {
          static_assert(std::is_same_v<T, void>, "every message is handled");
        }
      },
      msg.v);
  return m;
}

}  // namespace vorsk::app
