// JSON forms of the input types, and strict readers for them.
//
// Enums are their variant names ("Enter", "Pressed"); records are objects with their
// field names; `Key` and `ImeEvent` are externally tagged ({"Named": "Enter"},
// {"Character": "a"}, "Enabled", {"Preedit": {...}}). A reader refuses input of the wrong
// shape naming what it expected ("invalid type: string, expected struct Modifiers"), and
// a name that does not exist as "variant identifier" or "field identifier".
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "orbelin-entrada/entrada.hpp"
#include "orbelin-entrada/rueda.hpp"

namespace orbelin::entrada {

[[nodiscard]] nlohmann::json a_json(NamedKey v);
[[nodiscard]] nlohmann::json a_json(const Key& v);
[[nodiscard]] nlohmann::json a_json(KeyState v);
[[nodiscard]] nlohmann::json a_json(const Modifiers& v);
[[nodiscard]] nlohmann::json a_json(const KeyEvent& v);
[[nodiscard]] nlohmann::json a_json(const ImeEvent& v);
[[nodiscard]] nlohmann::json a_json(const WheelDelta& v);
[[nodiscard]] nlohmann::json a_json(FuenteRueda v);
[[nodiscard]] nlohmann::json a_json(SentidoRueda v);
[[nodiscard]] nlohmann::json a_json(const PoliticaRueda& v);

// Reads any of the types above; the error is the reader's message.
template <class T>
[[nodiscard]] std::expected<T, std::string> de_json(const nlohmann::json& j);

}  // namespace orbelin::entrada
