// The custody application's state and its messages.
//
// `Modelo` is everything the screens draw: the object rows with their custody state for the
// active identity, the status line, the list's scroll offset and, while the chain screen is
// open, the open chain with its camera, selection and node positions. `Msg` is every event
// that changes it, from a button, a gesture or a finished store job. Both are plain values:
// copying a message copies everything it carries, so a copy kept by a view for later
// delivery has the same effect as the original.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "vorsk-core/cadena.hpp"

namespace widgets::navigator {
class Disposicion;
}

namespace vorsk::app {

using core::CadenaCustodia;
using core::IdObjeto;

// The object list's rows, which bound its scroll offset with the height of its viewport.
inline constexpr float kAltoFila = 74.0f;
// The chain view's nominal viewport; zooming keeps its centre fixed whatever the window.
inline constexpr float kAnchoVistaCadena = 924.0f;
inline constexpr float kAltoVistaCadena = 452.0f;

// Row classes: what a card offers.
inline constexpr uint8_t kDisponible = 0;  // "Tomar"
inline constexpr uint8_t kEnTuMano = 1;    // "Devolver"
inline constexpr uint8_t kOtro = 2;        // someone else's, or withdrawn

struct Fila {
  std::string nombre;  // from the birth record
  std::string estado;  // "disponible", "en tu mano", …
  IdObjeto id;
  uint8_t clase = kOtro;
  friend bool operator==(const Fila&, const Fila&) = default;
};

// A node's place in graph coordinates.
struct Posicion {
  uint64_t nodo = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const Posicion&, const Posicion&) = default;
};

// The chain's diagram laid out once, by the open-chain job, and kept while the chain is open,
// so that a frame costs what it shows: no frame verifies the chain again or reads every
// position. It is derived from the chain and the positions, so it takes no part in
// comparisons; absent, the screen lays the chain out and reads the positions itself.
struct DisposicionGuardada {
  std::shared_ptr<const widgets::navigator::Disposicion> p;
  // The entries of `posiciones` that drags have moved, as they stand (one per node); every
  // other entry is where `p` laid its node out.
  std::vector<Posicion> movidas;
  friend bool operator==(const DisposicionGuardada&, const DisposicionGuardada&) { return true; }
};

// One open chain.
struct GrafoData {
  std::optional<uint64_t> seleccion;  // absent after opening
  CadenaCustodia cadena;
  std::string titulo;                // the birth record's name
  std::vector<Posicion> posiciones;  // laid out when opened, then moved by dragging
  std::pair<float, float> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  DisposicionGuardada disposicion;
  friend bool operator==(const GrafoData&, const GrafoData&) = default;
};

struct Modelo {
  std::optional<GrafoData> grafo;  // absent: the list screen
  std::string identidad;           // empty when no identity is known
  std::vector<Fila> filas;         // display order
  std::string estado;              // empty: no status line
  float scroll = 0.0f;             // list offset in pixels, never below 0
  // The chains asked to open so far (an open's number is its place in that count), and how
  // many of them a close came after. Only the last open asked for, with no close after it,
  // opens its chain when its job ends.
  uint64_t aperturas = 0;
  uint64_t aperturas_cerradas = 0;
  friend bool operator==(const Modelo&, const Modelo&) = default;
};

// Whether the answer to open `apertura` may still show its chain once `aperturas` opens have
// been asked and a close came after the first `cerradas` of them: only the last open asked,
// with no close after it, may. An answer that names no open (0) always may.
[[nodiscard]] constexpr bool apertura_vigente(uint64_t apertura, uint64_t aperturas,
                                              uint64_t cerradas) {
  return apertura == 0 || (apertura >= aperturas && apertura > cerradas);
}

// The application's message. The alternatives' order is the variant index.
struct Msg {
  struct Cargado {
    Modelo modelo;
  };
  struct Refrescar {};
  struct Tomar {
    IdObjeto id;
  };
  struct Devolver {
    IdObjeto id;
  };
  // The list's viewport height comes with the delta: the window decides it, and the offset
  // is bounded by what the list that sent the message could show.
  struct Scroll {
    float delta = 0;
    float alto_vista = 0;
  };
  struct AbrirCadena {
    IdObjeto id;
  };
  // The boxed chain state is copied deeply with the message.
  struct CadenaCargada {
    std::unique_ptr<GrafoData> grafo;  // null: the chain could not be opened
    uint64_t apertura = 0;             // the open it answers (Modelo::aperturas); 0: none named
    // Without a chain: why it could not be opened, naming its file; empty when nothing was
    // read (an open passed over before its turn).
    std::string fallo;
    CadenaCargada() = default;
    explicit CadenaCargada(std::unique_ptr<GrafoData> g, uint64_t a = 0)
        : grafo(std::move(g)), apertura(a) {}
    [[nodiscard]] static CadenaCargada fallida(std::string motivo) {
      CadenaCargada c;
      c.fallo = std::move(motivo);
      return c;
    }
    CadenaCargada(const CadenaCargada& o)
        : grafo(o.grafo ? std::make_unique<GrafoData>(*o.grafo) : nullptr),
          apertura(o.apertura),
          fallo(o.fallo) {}
    CadenaCargada(CadenaCargada&&) noexcept = default;
    CadenaCargada& operator=(const CadenaCargada& o) {
      if (this != &o) {
        grafo = o.grafo ? std::make_unique<GrafoData>(*o.grafo) : nullptr;
        apertura = o.apertura;
        fallo = o.fallo;
      }
      return *this;
    }
    CadenaCargada& operator=(CadenaCargada&&) noexcept = default;
  };
  struct CerrarCadena {};
  struct SeleccionarNodo {
    uint64_t nodo = 0;
  };
  struct MoverNodo {
    uint64_t nodo = 0;
    float dx = 0;
    float dy = 0;
  };
  struct Pan {
    float dx = 0;
    float dy = 0;
  };
  struct Zoom {
    float delta = 0;
  };

  using Variante = std::variant<Cargado, Refrescar, Tomar, Devolver, Scroll, AbrirCadena,
                                CadenaCargada, CerrarCadena, SeleccionarNodo, MoverNodo, Pan, Zoom>;
  Variante v;

  template <class T>
  requires std::is_constructible_v<Variante, T&&> Msg(T&& alternativa)
      : v(std::forward<T>(alternativa)) {}  // NOLINT: implicit on purpose

  // An independent deep copy; it only allocates.
  [[nodiscard]] Msg clone() const { return *this; }
  [[nodiscard]] size_t index() const { return v.index(); }
  template <class T>
  [[nodiscard]] const T* como() const {
    return std::get_if<T>(&v);
  }
};

// The identity's name, the rows of class 0 and the rows of class 1.
[[nodiscard]] std::tuple<std::string, size_t, size_t> resumen(const Modelo& m);

}  // namespace vorsk::app
