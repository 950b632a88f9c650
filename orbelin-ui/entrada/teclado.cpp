/*
 * Converts platform key events into the runtime's input events, decides which presses start the
 * software repeat, and formats the key debug line. For each event `teclado` calls `depurar_tecla`
 * first, then `arma_repeticion` on a press that is not a native repeat, then `tecla_de_plataforma`
 * to look for Tab and copy, and last `evento_de_tecla` for the hook. Modifiers come in as an
 * argument because the platform event does not carry them. The one state kept here is the debug
 * switch, fixed at its first use.
 */
#include "orbelin-ui/entrada/teclado.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/aviso.hpp"
#include "base/utf8.hpp"

namespace orbelin::ui {

namespace {

using PK = platform::window::NamedKey;
using IK = entrada::NamedKey;

// Indexed by the numeric value of the platform's named key, so the order must follow that enum: a
// key added there needs its name here at the same position.
constexpr std::array<std::string_view, 45> kNombres = {
    "Enter",      "Escape",      "Backspace", "Tab",      "Space",   "Delete",     "Insert",
    "Home",       "End",         "PageUp",    "PageDown", "ArrowUp", "ArrowDown",  "ArrowLeft",
    "ArrowRight", "Shift",       "Control",   "Alt",      "Super",   "CapsLock",   "F1",
    "F2",         "F3",          "F4",        "F5",       "F6",      "F7",         "F8",
    "F9",         "F10",         "F11",       "F12",      "NumLock", "ScrollLock", "PrintScreen",
    "Pause",      "ContextMenu", "F13",       "F14",      "F15",     "F16",        "F17",
    "F18",        "F19",         "F20"};

// Quotes the text for the debug line: a"b comes out as "a\"b". A newline is written as backslash
// and n, which keeps one event on one line; other bytes, UTF-8 included, pass unchanged.
std::string depurar_texto(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

std::string depurar_logica(const platform::window::LogicalKey& k) {
  using Kind = platform::window::LogicalKey::Kind;
  switch (k.kind) {
    case Kind::Named:
      return fmt::format("Named({})", kNombres[size_t(k.named)]);
    case Kind::Character:
      return fmt::format("Character({})", depurar_texto(k.text));
    case Kind::Dead:
      return k.text.empty() ? "Dead(None)" : fmt::format("Dead(Some({}))", depurar_texto(k.text));
    case Kind::Unidentified:
      return "Unidentified";
  }
  return "Unidentified";
}

}  // namespace

entrada::Key tecla_de_plataforma(const platform::window::LogicalKey& k) {
  using Kind = platform::window::LogicalKey::Kind;
  if (k.kind == Kind::Character) return entrada::Key::caracter(k.text);
  if (k.kind != Kind::Named) return entrada::Key::nombrada(IK::Unidentified);
  // Converted by number, not by name. In the name table F12 is 31 and NumLock 32, so NumLock is
  // the first to fall through to Unidentified.
  const auto n = uint8_t(k.named);
  // The platform's named keys up to F12 are the runtime's, in the same order (Super is Meta).
  if (n <= uint8_t(PK::F12)) return entrada::Key::nombrada(IK(n));
  return entrada::Key::nombrada(IK::Unidentified);
}

bool key_is_char(const entrada::Key& k, char c) {
  if (k.tipo != entrada::Key::Tipo::Character || k.character.empty()) return false;
  auto plegar = [](char x) { return (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x; };
  // Just the first byte is compared, so a text "ch" matches 'c' as well. The 0x80 test refuses
  // non-ASCII text even if `c` were such a byte itself.
  return plegar(k.character[0]) == plegar(c) && (static_cast<unsigned char>(k.character[0]) < 0x80);
}

bool arma_repeticion(const platform::window::PlatformKeyEvent& e, const entrada::Modifiers& m) {
  using Kind = platform::window::LogicalKey::Kind;
  // These keys repeat whatever modifiers are held. Other named keys fall through to the text rule
  // below, so one that types text can still repeat.
  if (e.logical.kind == Kind::Named) {
    switch (e.logical.named) {
      case PK::ArrowDown:
      case PK::ArrowLeft:
      case PK::ArrowRight:
      case PK::ArrowUp:
      case PK::Backspace:
      case PK::Delete:
        return true;
      default:
        break;
    }
  }
  // Shift is left out on purpose of the rule: Shift+a types "A" and repeats, while Ctrl+a does
  // not.
  return e.text.has_value() && !m.ctrl && !m.alt && !m.meta;
}

entrada::KeyEvent evento_de_tecla(const platform::window::PlatformKeyEvent& e,
                                  const entrada::Modifiers& m) {
  entrada::KeyEvent k;
  k.key = tecla_de_plataforma(e.logical);
  k.text = e.text;
  k.modifiers = m;
  k.state = e.state == platform::window::ElementState::Pressed ? entrada::KeyState::Pressed
                                                               : entrada::KeyState::Released;
  k.repeat = e.repeat;
  return k;
}

entrada::Modifiers modificadores_de(const platform::window::ModifiersState& m) {
  return {.shift = m.shift, .ctrl = m.control, .alt = m.alt, .meta = m.super};
}

namespace detail {
bool sonda_teclas_de(const char* v) {
  // The null test comes first because `strcmp` needs a real string.
  return v != nullptr && base::utf8_valido(v) && std::strcmp(v, "0") != 0;
}
}  // namespace detail

bool sonda_teclas_activa() {
  static const bool on = detail::sonda_teclas_de(std::getenv("ORBELIN_DEBUG_KEY"));
  return on;
}

std::string linea_tecla(const platform::window::PlatformKeyEvent& e, const entrada::Modifiers& m,
                        uint64_t epoch_ms) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return fmt::format(
      "orbelin-key: t={} state={} repeat={} logical={} text={} text_all_mods=None "
      "mods=Some(Modifiers {{ shift: {}, "
      "ctrl: {}, alt: {}, meta: {} }})",
      epoch_ms, e.state == platform::window::ElementState::Pressed ? "Pressed" : "Released",
      b(e.repeat), depurar_logica(e.logical),
      e.text ? "Some(" + depurar_texto(*e.text) + ")" : std::string("None"), b(m.shift), b(m.ctrl),
      b(m.alt), b(m.meta));
}

void depurar_tecla(const platform::window::PlatformKeyEvent& e, const entrada::Modifiers& m) {
  if (!sonda_teclas_activa()) return;
  const auto desde = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count; it is written as 0 instead of wrapping to a
  // huge unsigned number.
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde).count();
  base::aviso::escribir(linea_tecla(e, m, ms > 0 ? uint64_t(ms) : 0));
}

}  // namespace orbelin::ui
