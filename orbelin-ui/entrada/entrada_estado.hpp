// The main window's input state between events: the pointer, the modifiers, the keyboard
// focus, the text selection, pending gestures and deadlines, the running drag, the hovered
// node and wheel steps held while no retained frame exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orbelin-compositor/msg.hpp"
#include "orbelin-compositor/registros.hpp"
#include "orbelin-entrada/entrada.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/entrada/gestos.hpp"
#include "orbelin-ui/entrada/plazos.hpp"
#include "orbelin-ui/entrada/seleccion.hpp"
#include "platform/window/events.hpp"

namespace orbelin::ui {

// A click held until the release (or its double-tap deadline), with its press point.
struct PendingClick {
  compositor::MsgBox msg;
  double x = 0, y = 0;
};

// An armed long press with its press point.
struct LargaArmada {
  GestureResolved gesto;
  double x = 0, y = 0;
};

// The desktop's drag bridge, which would take a drag that leaves the window. This platform
// has none: such a drag stays inside.
struct Puente {
  void arrastrar(std::vector<std::string> rutas) { (void)rutas; }
};

struct EstadoEntrada {
  struct {
    double x = 0, y = 0;
  } pointer;  // physical pixels
  entrada::Modifiers mods;
  std::optional<uint64_t> focused_key;
  std::optional<SeleccionTexto> seleccion;
  std::optional<Toque> last_tap;
  std::optional<PendingClick> held_right_click;
  // Key repeat, long press and the held left click.
  Plazos<platform::window::PlatformKeyEvent, LargaArmada, PendingClick> plazos;
  std::optional<DragState> drag;
  bool entregado_fuera = false;  // the running drag was handed out of the window
  std::optional<Puente> puente;  // never present on this platform
  std::optional<platform::window::CursorIcon> cursor_arrastre;  // the drag shape last set
  std::optional<platform::window::CursorIcon> cursor_ventana;   // the shape last set on the window
  std::optional<size_t> hover;
  // Wheel steps summed while no retained frame existed; the next full frame applies them.
  std::optional<std::pair<float, float>> held_wheel;
  compositor::RippleRegistry ripples;
  std::optional<uint64_t> dedo;  // the finger that drives the pointer
  // Used only when the window has no typesetter of its own (tests without a GPU).
  std::unique_ptr<orbelin::text::Typesetter> ts_propio;
};

}  // namespace orbelin::ui
