// Keyboard input of the main window.
//
// Every key event is first written to the key debug line (`ORBELIN_DEBUG_KEY`), then goes
// through the software key repeat: a press of an arrow key, Backspace or Delete, or of a key
// that types text with no Ctrl, Alt or Meta held, arms a repeat due 600 ms later (then every
// 40 ms, served by the loop's deadlines); the release of the same physical key (matched by
// scancode) disarms it, and the first repeat the platform sends itself turns the software
// repeat off for good. A press of Tab moves the focus along the focusable nodes of the
// retained frame; Ctrl+C or Meta+C copies the text selection. Everything else is offered to
// the application's key hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-entrada/entrada.hpp"
#include "orbelin-ui/entrada/contexto.hpp"
#include "orbelin-ui/entrada/seleccion.hpp"
#include "platform/window/events.hpp"

namespace orbelin::ui {

// The runtime's key for a platform key: named keys by name (others, dead and unidentified
// keys Unidentified), character keys with their text.
[[nodiscard]] entrada::Key tecla_de_plataforma(const platform::window::LogicalKey& k);
// Whether the key is a character key whose first character is `c` (A to Z folded).
[[nodiscard]] bool key_is_char(const entrada::Key& k, char c);
// Whether a press arms the software repeat.
[[nodiscard]] bool arma_repeticion(const platform::window::PlatformKeyEvent& e,
                                   const entrada::Modifiers& m);
// The input event the application sees.
[[nodiscard]] entrada::KeyEvent evento_de_tecla(const platform::window::PlatformKeyEvent& e,
                                                const entrada::Modifiers& m);

// Whether `ORBELIN_DEBUG_KEY` is on (set, valid Unicode, not exactly "0"); read once.
[[nodiscard]] bool sonda_teclas_activa();
// The key debug line for an event at `epoch_ms`.
[[nodiscard]] std::string linea_tecla(const platform::window::PlatformKeyEvent& e,
                                      const entrada::Modifiers& m, uint64_t epoch_ms);
// Writes the key debug line when it is on.
void depurar_tecla(const platform::window::PlatformKeyEvent& e, const entrada::Modifiers& m);
namespace detail {
[[nodiscard]] bool sonda_teclas_de(const char* valor);
}

// Puts the text on the system clipboard as plain text; failures are ignored.
inline void copy_to_clipboard(platform::window::ActiveEventLoop& loop, std::string_view texto) {
  loop.set_clipboard_text(texto);
}

[[nodiscard]] entrada::Modifiers modificadores_de(const platform::window::ModifiersState& m);

// One keyboard event of the main window.
template <class Cx>
void teclado(Cx& cx, const platform::window::PlatformKeyEvent& e) {
  namespace hit = compositor::render::hit;
  using platform::window::ElementState;
  EstadoEntrada& in = cx.in();
  depurar_tecla(e, in.mods);

  auto& pz = in.plazos;
  if (e.repeat) {
    pz.repeticion_nativa();
  } else if (e.state == ElementState::Pressed) {
    if (!pz.repeticion_desactivada()) {
      if (arma_repeticion(e, in.mods)) pz.armar_repeticion(e, cx.ahora());
      else pz.cancelar_repeticion();
    }
  } else if (const auto* t = pz.repeticion(); t && t->scancode == e.scancode) {
    pz.cancelar_repeticion();
  }

  if (e.state == ElementState::Pressed) {
    const entrada::Key k = tecla_de_plataforma(e.logical);
    if (k.es(entrada::NamedKey::Tab)) {
      if (RenderCache* c = cx.cache()) {
        const auto orden = hit::focus_order(c->montado.nodes, c->rects);
        if (!orden.empty()) {
          in.focused_key = hit::next_focus(orden, in.focused_key, in.mods.shift);
          cx.invalidar();
          cx.redibujar();
          return;
        }
      }
    }
    if ((in.mods.ctrl || in.mods.meta) && key_is_char(k, 'c') && in.seleccion) {
      if (RenderCache* c = cx.cache()) {
        if (auto s = selectable_by_key(*c, in.seleccion->clave)) {
          const auto [a, b] = in.seleccion->seleccion.text_range();
          if (auto t = recortar_seleccion(s->spec.text, a, b); t && !t->empty()) {
            if (cx.loop) copy_to_clipboard(*cx.loop, *t);
            return;
          }
        }
      }
    }
  }

  const auto& modelo = cx.modelo();
  if (auto m = cx.app.on_key(modelo, evento_de_tecla(e, in.mods)))
    cx.entregar(compositor::MsgBox(std::move(*m)));
}

// A software repeat fell due: the held key goes to the key hook alone, marked as a repeat.
template <class Cx>
void repetir_tecla(Cx& cx, const platform::window::PlatformKeyEvent& e) {
  entrada::KeyEvent k = evento_de_tecla(e, cx.in().mods);
  k.state = entrada::KeyState::Pressed;
  k.repeat = true;
  if (auto m = cx.app.on_key(cx.modelo(), k)) cx.entregar(compositor::MsgBox(std::move(*m)));
}

}  // namespace orbelin::ui
