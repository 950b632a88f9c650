// The runtime's own input vocabulary: keys, modifiers, key events, input-method events
// and wheel steps, independent of the window layer.
//
// Applications see keys only as these values (through the key hook); they never see the
// platform's key values. Every type here can be written to JSON and read back
// (serial.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbelin::entrada {

// One byte, in this order; 32 is every other key without a character (dead keys too).
enum class NamedKey : uint8_t {
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
  Meta,
  CapsLock,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Unidentified,
};
inline constexpr int kNamedKeyCount = 33;

// The logical key: a named key, or a character key with its text.
struct Key {
  enum class Tipo : uint8_t { Named, Character };
  Tipo tipo = Tipo::Named;
  NamedKey named = NamedKey::Unidentified;  // Named
  std::string character;                    // Character

  [[nodiscard]] static Key nombrada(NamedKey k) { return {Tipo::Named, k, {}}; }
  [[nodiscard]] static Key caracter(std::string s) {
    return {Tipo::Character, NamedKey::Unidentified, std::move(s)};
  }
  [[nodiscard]] bool es(NamedKey k) const { return tipo == Tipo::Named && named == k; }
  friend bool operator==(const Key&, const Key&) = default;
};

enum class KeyState : uint8_t { Pressed = 0, Released = 1 };

// All false is the state before any modifier is known.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  Key key;
  std::optional<std::string> text;  // absent for keys that type nothing
  Modifiers modifiers;
  KeyState state = KeyState::Pressed;
  bool repeat = false;  // from the platform, or from the runtime's own repeat
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// An input-method event. Nothing in this program produces one.
struct ImeEvent {
  enum class Tipo : uint8_t { Enabled, Preedit, Commit, Disabled };
  Tipo tipo = Tipo::Enabled;
  std::string texto;                                // Preedit, Commit
  std::optional<std::pair<size_t, size_t>> cursor;  // Preedit: byte range in `texto`
  friend bool operator==(const ImeEvent&, const ImeEvent&) = default;
};

// Where a wheel event came from.
enum class FuenteRueda : uint8_t { Raton, Touchpad };

// One wheel step in list units (positive y moves towards the end). Nothing in this
// program builds one.
struct WheelDelta {
  FuenteRueda fuente = FuenteRueda::Raton;
  float dx = 0;
  float dy = 0;
  friend bool operator==(const WheelDelta&, const WheelDelta&) = default;
};

// The direction setting of a wheel.
enum class SentidoRueda : uint8_t { Clasico = 0, Natural = 1 };

// The direction a settings word names, compared exactly (no trimming, case-sensitive):
// "natural", "reverso", "invertido", "invertida" are Natural; "clasico", "clásico",
// "directo", "no-reverso", "no_reverso" are Clasico; anything else is none.
[[nodiscard]] std::optional<SentidoRueda> desde_id(std::string_view id);

// One step through a ring of `count` positions.
enum class PasoDiente : uint8_t {
  Siguiente = 0,  // (current + 1) mod count
  Anterior = 1,   // (current + count - 1) mod count
  Salto = 2,      // the requested index, at most count - 1
  Ultimo = 3,     // count - 1
};
// The target index, or none when `count` is 0.
[[nodiscard]] std::optional<size_t> destino_diente(PasoDiente paso, size_t pedido, size_t actual,
                                                   size_t count);

}  // namespace orbelin::entrada
