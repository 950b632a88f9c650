// JSON round trips of the input types, and the reader's messages for bad shapes.
#include "orbelin-entrada/serial.hpp"

#include <gtest/gtest.h>

namespace orbelin::entrada {
namespace {

using nlohmann::json;

// Writes v, reads it back and compares the two with the type's own operator==, handing the JSON
// value over directly without going through text. A failed ASSERT_TRUE leaves only this helper, so
// the test goes on with the next value.
template <class T>
void ida_y_vuelta(const T& v) {
  auto r = de_json<T>(a_json(v));
  ASSERT_TRUE(r) << r.error() << " en " << a_json(v).dump();
  EXPECT_EQ(*r, v) << a_json(v).dump();
}

TEST(SerialEntrada, RoundTrips) {
  // Goes through the keys by number, 0 to 32. A name listed twice in the table would fail here,
  // because the reader returns the first match.
  for (int i = 0; i < kNamedKeyCount; ++i) ida_y_vuelta(static_cast<NamedKey>(i));
  ida_y_vuelta(Key::nombrada(NamedKey::F12));
  ida_y_vuelta(Key::caracter("ñ"));
  ida_y_vuelta(KeyState::Released);
  ida_y_vuelta(Modifiers{true, false, true, false});
  // The text differs from the key's character, so a mix-up of the two would show.
  ida_y_vuelta(
      KeyEvent{Key::caracter("a"), "A", {true, false, false, false}, KeyState::Pressed, true});
  ida_y_vuelta(
      KeyEvent{Key::nombrada(NamedKey::Escape), std::nullopt, {}, KeyState::Released, false});
  ida_y_vuelta(ImeEvent{ImeEvent::Tipo::Enabled, {}, {}});
  // The range 0 to 2 spans both bytes of the text; the next row has no cursor, which travels as
  // null.
  ida_y_vuelta(ImeEvent{ImeEvent::Tipo::Preedit, "ka", std::pair<size_t, size_t>{0, 2}});
  ida_y_vuelta(ImeEvent{ImeEvent::Tipo::Preedit, "", std::nullopt});
  ida_y_vuelta(ImeEvent{ImeEvent::Tipo::Commit, "か", {}});
  ida_y_vuelta(ImeEvent{ImeEvent::Tipo::Disabled, {}, {}});
  ida_y_vuelta(WheelDelta{FuenteRueda::Touchpad, 0.5f, -2.0f});
  ida_y_vuelta(FuenteRueda::Raton);
  ida_y_vuelta(SentidoRueda::Natural);
  ida_y_vuelta(PoliticaRueda{false, true});
}

// Gives the reader's message, or a marker that matches no expected message when the input is
// accepted, so the comparison fails with a readable difference. The text must be well-formed JSON,
// as json::parse throws otherwise.
template <class T>
std::string error_de(const char* texto) {
  auto r = de_json<T>(json::parse(texto));
  return r ? std::string("(aceptado)") : r.error();
}

TEST(SerialEntrada, BadShapesNameWhatWasExpected) {
  struct Caso {
    std::string obtenido;
    const char* esperado;
  };
  // The readers run while the table is built, and the loop below only compares strings. "super" is
  // reported although the four real fields are present, and "natural" is refused for SentidoRueda
  // because the variant is "Natural"; the lower-case settings word belongs to desde_id.
  const Caso casos[] = {
      {error_de<Key>("3"), "invalid type: integer, expected enum Key"},
      {error_de<Key>(R"({"Dead": "x"})"), "invalid value: `Dead`, expected variant identifier"},
      {error_de<Key>(R"({"Named": "Hyper"})"),
       "invalid value: `Hyper`, expected variant identifier"},
      {error_de<Key>(R"({"Named": 1})"), "invalid type: integer, expected enum NamedKey"},
      {error_de<KeyState>("true"), "invalid type: boolean, expected enum KeyState"},
      {error_de<Modifiers>(R"("shift")"), "invalid type: string, expected struct Modifiers"},
      {error_de<Modifiers>(R"({"shift":false,"ctrl":false,"alt":false,"meta":false,"super":true})"),
       "invalid value: `super`, expected field identifier"},
      {error_de<Modifiers>(R"({"shift":false})"), "missing field `ctrl`"},
      {error_de<KeyEvent>("[]"), "invalid type: sequence, expected struct KeyEvent"},
      {error_de<ImeEvent>("null"), "invalid type: null, expected enum ImeEvent"},
      {error_de<ImeEvent>(R"("Preedit")"),
       "invalid type: string, expected struct variant ImeEvent::Preedit"},
      {error_de<ImeEvent>(R"({"Preedit": 1})"),
       "invalid type: integer, expected struct variant ImeEvent::Preedit"},
      {error_de<ImeEvent>(R"("Otro")"), "invalid value: `Otro`, expected variant identifier"},
      {error_de<NamedKey>("{}"), "invalid type: map, expected enum NamedKey"},
      {error_de<WheelDelta>("1.5"), "invalid type: floating point, expected struct WheelDelta"},
      {error_de<FuenteRueda>("0"), "invalid type: integer, expected enum FuenteRueda"},
      {error_de<SentidoRueda>(R"("natural")"),
       "invalid value: `natural`, expected variant identifier"},
      {error_de<PoliticaRueda>("false"), "invalid type: boolean, expected struct PoliticaRueda"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtenido, c.esperado);
}

}  // namespace
}  // namespace orbelin::entrada
