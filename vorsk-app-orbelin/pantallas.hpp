// The custody program's two screens, built from the model on every rebuilt frame.
//
// The list screen shows the identity, "Refrescar", the status line and a virtualised list of
// object cards with the buttons each row's class offers; the chain screen shows the open
// chain as a navigable graph with "Cerrar". Both are pure functions of the model and a
// theme: the scroll offset, the open chain, its camera, selection and node positions all
// come from the model, and every interaction comes back as a `Msg`.
#pragma once

#include <memory>
#include <string>

#include "orbelin-compositor/view.hpp"
#include "orbelin-theme/theme.hpp"
#include "platform/window/window.hpp"
#include "vorsk-app-orbelin/modelo.hpp"
#include "vorsk-core/grafo.hpp"
#include "widgets/navigator/vista.hpp"

namespace vorsk::app {

using Vista = orbelin::compositor::View<Msg>;
using orbelin::theme::Theme;

// Overscan of the object list: rows built above and below the viewport.
inline constexpr size_t kFilasExtra = 3;
// The status line's height at one line, which it keeps below the list while it is empty.
inline constexpr float kAltoEstado = 28;

// The screens' measures, in logical pixels: the root's padding and the gap between its
// parts, the header's height, a button's size, a card's height, padding and gaps.
inline constexpr float kMargen = 18;
inline constexpr float kHueco = 10;
inline constexpr float kAltoCabecera = 44;
inline constexpr float kAnchoBoton = 120;
inline constexpr float kAltoBoton = 40;
inline constexpr float kAltoTarjeta = 64;
inline constexpr float kRellenoTarjeta = 14;
inline constexpr float kHuecoTarjeta = 8;  // between the texts and the buttons, and between these
// The least a card's name and state are given beside its buttons: a short name whole, a long
// one's first letters and its "…".
inline constexpr float kAnchoMinimoTextos = 96;
// The narrowest card that shows its buttons; a narrower one, or a list shorter than a card,
// shows only the name and the state, so no button stands without the object it acts on.
inline constexpr float kAnchoTarjetaConBotones =
    2 * kRellenoTarjeta + kAnchoMinimoTextos + kHuecoTarjeta + 2 * kAnchoBoton + kHuecoTarjeta;

// One notch of the wheel over the list.
inline constexpr float kPasoRueda = 48;
// The shortest list in the smallest window: a card and a notch of the wheel, so that the
// wheel shows every card whole on its way (no notch steps over the offsets at which a card
// fits) and the list holds a whole row.
inline constexpr float kAltoMinimoLista = kAltoTarjeta + kPasoRueda;
static_assert(kAltoMinimoLista >= kAltoFila);

// The smallest window the program asks for: the list screen's header, its shortest list and
// the status line's one line high, and a card with its buttons wide.
[[nodiscard]] constexpr platform::window::LogicalSize tamano_minimo() {
  return {static_cast<uint32_t>(2 * kMargen + kAnchoTarjetaConBotones),
          static_cast<uint32_t>(2 * kMargen + kAltoCabecera + kHueco + kAltoMinimoLista + kHueco +
                                kAltoEstado)};
}

// The list screen when no chain is open, else the chain screen.
[[nodiscard]] Vista ver_propia_con(const Modelo& m, const Theme& tema);
// `ver_propia_con` with the default theme.
[[nodiscard]] Vista ver_propia(const Modelo& m);

// One object's card: name and state on the left, the row's buttons on the right (none when
// `con_botones` is false).
[[nodiscard]] Vista tarjeta(const Theme& tema, const Fila& fila, bool con_botones = true);

// A 120 × 40 button with a centred label of size 16; a click sends `msg`.
[[nodiscard]] Vista boton(std::string etiqueta, orbelin::theme::Color fondo,
                          orbelin::theme::Color tinta, Msg msg);

// The chain screen's gestures as application messages: a click selects, a header drag moves
// the node, a background drag pans (nothing when it ends), the wheel zooms.
[[nodiscard]] widgets::navigator::NavegadorHandlers<Msg> vista_grafo();

// The chain's diagram laid out as the chain screen keeps it while the chain is open: the
// graph's nodes with their titles as the screen shows them, and its edges.
[[nodiscard]] std::shared_ptr<const widgets::navigator::Disposicion> disponer_cadena(
    const CadenaCustodia& c, const core::GrafoNavegable& grafo);

// A name as a title quotes it: isolated from the words around it when it is written right
// to left or carries direction controls, as it is otherwise.
[[nodiscard]] std::string nombre_en_titulo(const std::string& nombre);

// The list screen's title for an identity name (empty: none known).
[[nodiscard]] std::string titulo_lista(const std::string& identidad);
// The chain screen's title for the object's name.
[[nodiscard]] std::string titulo_cadena(const std::string& nombre);

}  // namespace vorsk::app
