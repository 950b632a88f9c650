/*
 * Turns the input types into JSON values and reads them back strictly. Each type has an a_json
 * overload and a leer overload; a reader returns an empty optional on success or the message of
 * the first problem it meets, and the readers of records call those of their fields. The helpers
 * leer_nombre, campos and etiqueta check the shape of enums, records and tagged variants before
 * the contents are used. de_json picks the leer for its type and wraps the outcome in a
 * std::expected.
 */
#include "orbelin-entrada/serial.hpp"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace orbelin::entrada {

namespace {

using nlohmann::json;
using Error = std::optional<std::string>;

// Indexed by the enum's value, so the order must match NamedKey: a_json looks names up here and
// leer_nombre casts the index back. Two swapped entries would still round-trip, but under the
// wrong names, and a list that is too short compiles and leaves empty names at its end.
constexpr std::array<std::string_view, kNamedKeyCount> kNombres = {
    "Enter",      "Escape", "Backspace", "Tab",      "Space",       "Delete",    "Insert",
    "Home",       "End",    "PageUp",    "PageDown", "ArrowUp",     "ArrowDown", "ArrowLeft",
    "ArrowRight", "Shift",  "Control",   "Alt",      "Meta",        "CapsLock",  "F1",
    "F2",         "F3",     "F4",        "F5",       "F6",          "F7",        "F8",
    "F9",         "F10",    "F11",       "F12",      "Unidentified"};

// Names the kind of a JSON value for the messages. Signed and unsigned integers share one word, so
// 3 and -3 both read as "integer"; the default takes the library's binary and discarded kinds.
std::string tipo_de(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string tipo_invalido(const json& j, std::string_view esperado) {
  return "invalid type: " + tipo_de(j) + ", expected " + std::string(esperado);
}
std::string identificador(std::string_view nombre, std::string_view cual) {
  return "invalid value: `" + std::string(nombre) + "`, expected " + std::string(cual) +
         " identifier";
}

// A variant named by a string, among `nombres`.
template <class E, size_t N>
Error leer_nombre(const json& j, const std::array<std::string_view, N>& nombres,
                  std::string_view que, E& out) {
  if (!j.is_string()) return tipo_invalido(j, que);
  const auto& s = j.get_ref<const std::string&>();
  for (size_t i = 0; i < N; ++i)
    if (s == nombres[i]) {
      // The index is the enum value, so nombres must list the variants in order from 0 without
      // gaps.
      out = static_cast<E>(i);
      return std::nullopt;
    }
  return identificador(s, "variant");
}

// An object whose keys are all among `campos`, each present.
Error campos(const json& j, std::string_view que, std::initializer_list<std::string_view> campos) {
  // Has to succeed before a caller uses at, which throws on a missing key. Unknown keys are
  // reported before missing ones, so {"super":true} complains about super and not about shift.
  if (!j.is_object()) return tipo_invalido(j, que);
  for (const auto& [k, v] : j.items()) {
    bool conocido = false;
    for (auto c : campos) conocido = conocido || k == c;
    if (!conocido) return identificador(k, "field");
  }
  // Missing fields are looked for in the order of the list: {"shift":false} reports ctrl, although
  // alt and meta are absent as well.
  for (auto c : campos)
    if (!j.contains(c)) return "missing field `" + std::string(c) + "`";
  return std::nullopt;
}

Error leer_bool(const json& j, bool& out) {
  if (!j.is_boolean()) return tipo_invalido(j, "a boolean");
  out = j.get<bool>();
  return std::nullopt;
}
Error leer_texto(const json& j, std::string& out) {
  if (!j.is_string()) return tipo_invalido(j, "a string");
  out = j.get<std::string>();
  return std::nullopt;
}
Error leer_f32(const json& j, float& out) {
  // Integers pass as well as fractions, so 1 is read as 1.0f.
  if (!j.is_number()) return tipo_invalido(j, "f32");
  out = j.get<float>();
  return std::nullopt;
}

Error leer(const json& j, NamedKey& out) { return leer_nombre(j, kNombres, "enum NamedKey", out); }
Error leer(const json& j, KeyState& out) {
  return leer_nombre(j, std::array<std::string_view, 2>{"Pressed", "Released"}, "enum KeyState",
                     out);
}
Error leer(const json& j, FuenteRueda& out) {
  return leer_nombre(j, std::array<std::string_view, 2>{"Raton", "Touchpad"}, "enum FuenteRueda",
                     out);
}
Error leer(const json& j, SentidoRueda& out) {
  return leer_nombre(j, std::array<std::string_view, 2>{"Clasico", "Natural"}, "enum SentidoRueda",
                     out);
}

// {"Variant": value}: one key naming the variant.
Error etiqueta(const json& j, std::string_view que, std::string& nombre, const json*& valor) {
  // An empty object or one with two keys names no single variant and is refused as a map. On
  // success valor points into j, so it is good only while j lives unchanged.
  if (!j.is_object() || j.size() != 1) return tipo_invalido(j, que);
  nombre = j.begin().key();
  valor = &j.begin().value();
  return std::nullopt;
}

Error leer(const json& j, Key& out) {
  std::string nombre;
  const json* v = nullptr;
  if (auto e = etiqueta(j, "enum Key", nombre, v)) return e;
  if (nombre == "Named") {
    out.tipo = Key::Tipo::Named;
    // The half that this variant doesn't use goes back to its default, since operator== compares
    // both halves.
    out.character.clear();
    return leer(*v, out.named);
  }
  if (nombre == "Character") {
    out.tipo = Key::Tipo::Character;
    out.named = NamedKey::Unidentified;
    return leer_texto(*v, out.character);
  }
  return identificador(nombre, "variant");
}

Error leer(const json& j, Modifiers& out) {
  if (auto e = campos(j, "struct Modifiers", {"shift", "ctrl", "alt", "meta"})) return e;
  // Pairs each key with its target; the first value that is not a boolean ends the loop, with the
  // earlier members already written.
  for (auto [c, p] : {std::pair{"shift", &out.shift},
                      {"ctrl", &out.ctrl},
                      {"alt", &out.alt},
                      {"meta", &out.meta}})
    if (auto e = leer_bool(j.at(c), *p)) return e;
  return std::nullopt;
}

Error leer(const json& j, KeyEvent& out) {
  // "text" must be present even when the key types nothing; it is then null, which is how a_json
  // writes it.
  if (auto e = campos(j, "struct KeyEvent", {"key", "text", "modifiers", "state", "repeat"}))
    return e;
  if (auto e = leer(j.at("key"), out.key)) return e;
  if (j.at("text").is_null()) {
    out.text.reset();
  } else {
    std::string t;
    if (auto e = leer_texto(j.at("text"), t)) return e;
    out.text = std::move(t);
  }
  if (auto e = leer(j.at("modifiers"), out.modifiers)) return e;
  if (auto e = leer(j.at("state"), out.state)) return e;
  return leer_bool(j.at("repeat"), out.repeat);
}

Error leer(const json& j, ImeEvent& out) {
  // Starting from a plain Enabled event lets the branch for that name return at once, and leaves
  // texto and cursor empty for the variants that don't set them.
  out = ImeEvent{};
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "Enabled") return std::nullopt;
    if (s == "Disabled") {
      out.tipo = ImeEvent::Tipo::Disabled;
      return std::nullopt;
    }
    // A known variant in the wrong form gives a type error, and only an unknown name gives the
    // identifier error: "Preedit" lacks its fields, while "Otro" names nothing.
    if (s == "Preedit") return tipo_invalido(j, "struct variant ImeEvent::Preedit");
    if (s == "Commit") return tipo_invalido(j, "enum ImeEvent");
    return identificador(s, "variant");
  }
  std::string nombre;
  const json* v = nullptr;
  if (auto e = etiqueta(j, "enum ImeEvent", nombre, v)) return e;
  if (nombre == "Commit") {
    out.tipo = ImeEvent::Tipo::Commit;
    return leer_texto(*v, out.texto);
  }
  if (nombre != "Preedit") {
    // These two carry no value, so the tagged form {"Enabled": null} is refused although the name
    // exists.
    if (nombre == "Enabled" || nombre == "Disabled") return tipo_invalido(j, "enum ImeEvent");
    return identificador(nombre, "variant");
  }
  out.tipo = ImeEvent::Tipo::Preedit;
  if (auto e = campos(*v, "struct variant ImeEvent::Preedit", {"texto", "cursor"})) return e;
  if (auto e = leer_texto(v->at("texto"), out.texto)) return e;
  const json& c = v->at("cursor");
  if (c.is_null()) return std::nullopt;
  // Parsed JSON stores whole numbers from 0 up as unsigned, so [0,2] passes while [-1,2] and
  // [0,2.0] fail. A value built in code from signed ints fails too, even when positive.
  if (!c.is_array() || c.size() != 2 || !c[0].is_number_unsigned() || !c[1].is_number_unsigned())
    return tipo_invalido(c, "a tuple of size 2");
  out.cursor = std::pair<size_t, size_t>(c[0].get<size_t>(), c[1].get<size_t>());
  return std::nullopt;
}

Error leer(const json& j, WheelDelta& out) {
  if (auto e = campos(j, "struct WheelDelta", {"fuente", "dx", "dy"})) return e;
  if (auto e = leer(j.at("fuente"), out.fuente)) return e;
  if (auto e = leer_f32(j.at("dx"), out.dx)) return e;
  return leer_f32(j.at("dy"), out.dy);
}

Error leer(const json& j, PoliticaRueda& out) {
  if (auto e = campos(j, "struct PoliticaRueda", {"raton_natural", "touchpad_natural"})) return e;
  if (auto e = leer_bool(j.at("raton_natural"), out.raton_natural)) return e;
  return leer_bool(j.at("touchpad_natural"), out.touchpad_natural);
}

}  // namespace

// operator[] makes no range check, so v must be one of the declared keys.
json a_json(NamedKey v) { return std::string(kNombres[static_cast<size_t>(v)]); }
json a_json(const Key& v) {
  if (v.tipo == Key::Tipo::Named) return json{{"Named", a_json(v.named)}};
  return json{{"Character", v.character}};
}
json a_json(KeyState v) { return v == KeyState::Pressed ? "Pressed" : "Released"; }
json a_json(const Modifiers& v) {
  return json{{"shift", v.shift}, {"ctrl", v.ctrl}, {"alt", v.alt}, {"meta", v.meta}};
}
json a_json(const KeyEvent& v) {
  return json{{"key", a_json(v.key)},
              {"text", v.text ? json(*v.text) : json(nullptr)},
              {"modifiers", a_json(v.modifiers)},
              {"state", a_json(v.state)},
              {"repeat", v.repeat}};
}
json a_json(const ImeEvent& v) {
  switch (v.tipo) {
    case ImeEvent::Tipo::Enabled:
      return "Enabled";
    case ImeEvent::Tipo::Disabled:
      return "Disabled";
    case ImeEvent::Tipo::Commit:
      return json{{"Commit", v.texto}};
    case ImeEvent::Tipo::Preedit: {
      // The two size_t values become unsigned numbers, the kind the reader insists on; an absent
      // cursor is written as null because the reader requires the field.
      json c = v.cursor ? json::array({v.cursor->first, v.cursor->second}) : json(nullptr);
      return json{{"Preedit", json{{"texto", v.texto}, {"cursor", c}}}};
    }
  }
  return nullptr;
}
// The floats are widened to double, which is exact, so a finite value reads back unchanged.
json a_json(const WheelDelta& v) {
  return json{{"fuente", a_json(v.fuente)}, {"dx", v.dx}, {"dy", v.dy}};
}
json a_json(FuenteRueda v) { return v == FuenteRueda::Raton ? "Raton" : "Touchpad"; }
json a_json(SentidoRueda v) { return v == SentidoRueda::Clasico ? "Clasico" : "Natural"; }
json a_json(const PoliticaRueda& v) {
  return json{{"raton_natural", v.raton_natural}, {"touchpad_natural", v.touchpad_natural}};
}

template <class T>
std::expected<T, std::string> de_json(const nlohmann::json& j) {
  // A reader that fails may leave this half filled; it is then dropped, and the caller gets only
  // the message.
  T out{};
  if (auto e = leer(j, out)) return std::unexpected(std::move(*e));
  return out;
}

// The body of de_json is in this source file alone, so other files can link only against the types
// instantiated here. A new type needs its own leer and a line in this list.
template std::expected<NamedKey, std::string> de_json<NamedKey>(const nlohmann::json&);
template std::expected<Key, std::string> de_json<Key>(const nlohmann::json&);
template std::expected<KeyState, std::string> de_json<KeyState>(const nlohmann::json&);
template std::expected<Modifiers, std::string> de_json<Modifiers>(const nlohmann::json&);
template std::expected<KeyEvent, std::string> de_json<KeyEvent>(const nlohmann::json&);
template std::expected<ImeEvent, std::string> de_json<ImeEvent>(const nlohmann::json&);
template std::expected<WheelDelta, std::string> de_json<WheelDelta>(const nlohmann::json&);
template std::expected<FuenteRueda, std::string> de_json<FuenteRueda>(const nlohmann::json&);
template std::expected<SentidoRueda, std::string> de_json<SentidoRueda>(const nlohmann::json&);
template std::expected<PoliticaRueda, std::string> de_json<PoliticaRueda>(const nlohmann::json&);

}  // namespace orbelin::entrada
