// The keyboard of the main window: key conversion, the software repeat served by the loop's
// deadlines, Tab focus, Ctrl+C copying the selection, the key hook and the debug line.
#include "orbelin-ui/entrada/teclado.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/testing/puesto.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace ev = platform::window::ev;
using platform::window::ElementState;
using platform::window::LogicalKey;
using PK = platform::window::NamedKey;
using platform::window::PlatformKeyEvent;

// The text is given apart from the logical key because the two can differ: Shift+a has the key "a"
// and the text "A".
PlatformKeyEvent tecla(LogicalKey l, uint32_t scancode, std::optional<std::string> texto,
                       bool pulsada = true, bool repeticion = false) {
  return {std::move(l), scancode, std::move(texto),
          pulsada ? ElementState::Pressed : ElementState::Released, repeticion};
}
// A key that types its own character. The release carries no text, so the hook's record shows it
// as "-/up".
PlatformKeyEvent letra(const char* c, uint32_t sc, bool pulsada = true) {
  return tecla(LogicalKey::character(c), sc, pulsada ? std::optional<std::string>(c) : std::nullopt,
               pulsada);
}

TEST(Teclado, PlatformKeysBecomeTheRuntimesKeys) {
  using entrada::Key;
  using IK = entrada::NamedKey;
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::of(PK::Enter)), Key::nombrada(IK::Enter));
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::of(PK::Super)), Key::nombrada(IK::Meta));
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::of(PK::F12)), Key::nombrada(IK::F12));
  // The first key past F12 in the name table, so it checks the upper bound of the conversion by
  // number.
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::of(PK::NumLock)), Key::nombrada(IK::Unidentified));
  // The kind decides: the `Enter` stored beside a dead key must not leak into the result.
  EXPECT_EQ(tecla_de_plataforma(LogicalKey{LogicalKey::Kind::Dead, PK::Enter, "´"}),
            Key::nombrada(IK::Unidentified));
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::unidentified()), Key::nombrada(IK::Unidentified));
  EXPECT_EQ(tecla_de_plataforma(LogicalKey::character("ñ")), Key::caracter("ñ"));
  EXPECT_TRUE(key_is_char(Key::caracter("c"), 'c'));
  EXPECT_TRUE(key_is_char(Key::caracter("C"), 'c'));
  // "ç" starts with a UTF-8 lead byte, not with the letter c, so comparing the first byte is
  // enough to refuse it.
  EXPECT_FALSE(key_is_char(Key::caracter("ç"), 'c'));
  EXPECT_FALSE(key_is_char(Key::nombrada(IK::Enter), 'c'));
}

TEST(Teclado, WhichPressesArmTheRepeat) {
  struct Caso {
    const char* nombre;
    PlatformKeyEvent e;
    entrada::Modifiers m;
    bool arma;
  };
  for (const Caso& c : {
           // The arrow arms through the list of named keys, before the modifiers are looked at;
           // the same Ctrl refuses the letter further down.
           Caso{"ArrowDown con Ctrl",
                tecla(LogicalKey::of(PK::ArrowDown), 108, std::nullopt),
                {.ctrl = true},
                true},
           Caso{"Backspace", tecla(LogicalKey::of(PK::Backspace), 22, std::nullopt), {}, true},
           Caso{"a", letra("a", 38), {}, true},
           Caso{"a con Ctrl", letra("a", 38), {.ctrl = true}, false},
           Caso{"A con Shift", tecla(LogicalKey::character("a"), 38, "A"), {.shift = true}, true},
           Caso{"a con Alt", letra("a", 38), {.alt = true}, false},
           Caso{"a con Meta", letra("a", 38), {.meta = true}, false},
           Caso{"Escape", tecla(LogicalKey::of(PK::Escape), 9, std::nullopt), {}, false},
           Caso{"Home", tecla(LogicalKey::of(PK::Home), 110, std::nullopt), {}, false},
       }) {
    EXPECT_EQ(arma_repeticion(c.e, c.m), c.arma) << c.nombre;
  }
}

// Every key the hook sees, as "texto/repetida".
std::vector<std::string> vistas_por_el_gancho(const AppGrabadora& a) {
  // A press of "A" gives "A", its repeat "A/r", and a release without text "-/up". Order is kept,
  // so a test can compare the whole sequence at once.
  std::vector<std::string> out;
  for (const auto& k : a.teclas)
    out.push_back((k.text ? *k.text : std::string("-")) + (k.repeat ? "/r" : "") +
                  (k.state == entrada::KeyState::Released ? "/up" : ""));
  return out;
}

TEST(Repeticion, FirstAfterSixHundredThenEveryFortyUntilTheSameScancodeIsReleased) {
  Puesto p([](const Recibidos&) { return V{}; });
  p.evento(ev::ModifiersChanged{{.shift = true}});
  p.evento(ev::KeyboardInput{tecla(LogicalKey::character("a"), 38, "A")});
  auto f = p.esperar();
  ASSERT_EQ(f.kind, platform::window::ControlFlow::Kind::WaitUntil);
  // One millisecond short of the 600 ms delay: the loop must still be waiting for the deadline.
  p.reloj().advance(599ms);
  EXPECT_EQ(p.esperar().kind, platform::window::ControlFlow::Kind::WaitUntil);
  p.reloj().advance(1ms);
  EXPECT_EQ(p.esperar().kind,
            platform::window::ControlFlow::Kind::Poll);  // primed: one more iteration
  // The deadline has been reached, but the hook has seen only the original press; the repeat is
  // delivered by the next iteration.
  EXPECT_EQ(p.app.teclas.size(), 1u);
  f = p.esperar();  // fires, next due 40 ms later
  EXPECT_EQ(vistas_por_el_gancho(p.app), (std::vector<std::string>{"A", "A/r"}));
  ASSERT_EQ(f.kind, platform::window::ControlFlow::Kind::WaitUntil);
  // The clock has not moved since the 600 ms mark, so the second repeat is due at 640 ms.
  EXPECT_EQ(f.until, p.reloj().now() + 40ms);
  // Releasing another key leaves it running.
  p.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Shift), 50, std::nullopt, false)});
  // Scancode 50 is not the armed 38, so this release must not cancel the repeat.
  EXPECT_TRUE(p.st().entrada.plazos.repeticion());
  // The release carries the unshifted key and no text: the scancode still matches.
  p.evento(ev::KeyboardInput{tecla(LogicalKey::character("a"), 38, std::nullopt, false)});
  EXPECT_FALSE(p.st().entrada.plazos.repeticion());
  // Far beyond the 640 ms deadline. `Wait` instead of `WaitUntil` shows that no deadline is left,
  // not just that none fired.
  p.reloj().advance(1s);
  EXPECT_EQ(p.esperar().kind, platform::window::ControlFlow::Kind::Wait);
  // The two releases are Shift's and then the letter's, both without text. Arming and cancelling
  // do not consume events: the hook sees each of them.
  EXPECT_EQ(vistas_por_el_gancho(p.app), (std::vector<std::string>{"A", "A/r", "-/up", "-/up"}));
}

TEST(Repeticion, TheFirstNativeRepeatTurnsItOffForGood) {
  Puesto p([](const Recibidos&) { return V{}; });
  p.evento(ev::KeyboardInput{letra("x", 53)});
  // Same key and scancode, but marked as a repeat by the platform. It drops the repeat armed by
  // the press before it and still reaches the hook as "x/r".
  p.evento(ev::KeyboardInput{tecla(LogicalKey::character("x"), 53, "x", true, true)});
  EXPECT_FALSE(p.st().entrada.plazos.repeticion());
  p.evento(ev::KeyboardInput{letra("x", 53, false)});
  // A fresh press that types text with no modifiers would normally arm the repeat, so finding
  // nothing armed shows that the switch-off outlives the key that caused it.
  p.evento(ev::KeyboardInput{letra("y", 29)});
  EXPECT_FALSE(p.st().entrada.plazos.repeticion());
  // Beyond the 600 ms delay, followed by two iterations because a due repeat takes one to be
  // primed and one to fire. The record ending in "y", with no "y/r", proves that nothing was left.
  p.reloj().advance(2s);
  (void)p.esperar();
  (void)p.esperar();
  EXPECT_EQ(vistas_por_el_gancho(p.app), (std::vector<std::string>{"x", "x/r", "-/up", "y"}));
}

// Three boxes from left to right with keys 1, 2 and 3, so that the expected order is easy to read
// from the numbers.
V enfocables(const Recibidos&) {
  return raiz({caja(0, 0, 10, 10).focus_key(1), caja(20, 0, 10, 10).focus_key(2),
               caja(40, 0, 10, 10).focus_key(3)});
}

TEST(Foco, TabWalksTheFocusableNodesAndWraps) {
  Puesto p(enfocables);
  std::vector<std::optional<uint64_t>> focos;
  // Shift is sent as its own event first, since the key event has no modifiers. The frame is
  // retained anew for each step: a consumed Tab invalidates it, and without one Tab would go to
  // the hook.
  auto tab = [&](bool atras) {
    p.evento(ev::ModifiersChanged{{.shift = atras}});
    p.retener();
    p.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Tab), 23, std::nullopt)});
    focos.push_back(p.st().entrada.focused_key);
  };
  tab(false);
  tab(false);
  tab(true);
  tab(true);
  tab(true);  // from the first, backwards: the last
  tab(false);
  // From no focus, forward gives 1 then 2; backward gives 1, wraps to 3, then 2; the last step
  // forward gives 3.
  EXPECT_EQ(focos, (std::vector<std::optional<uint64_t>>{1, 2, 1, 3, 2, 3}));
  EXPECT_TRUE(p.app.teclas.empty());  // consumed
  // Without a retained frame, or with nothing focusable, Tab reaches the hook.
  p.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Tab), 23, std::nullopt)});
  EXPECT_EQ(p.app.teclas.size(), 1u);
  // Here a frame is retained but its focus order is empty, the other way for Tab to be passed on.
  Puesto vacio([](const Recibidos&) { return raiz({caja(0, 0, 10, 10)}); });
  vacio.retener();
  vacio.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Tab), 23, std::nullopt)});
  EXPECT_EQ(vacio.app.teclas.size(), 1u);
}

TEST(GanchoDeTeclas, ItsMessageReachesUpdate) {
  Puesto p([](const Recibidos&) { return V{}; });
  // The hook runs for presses and releases alike, so it checks the state itself; otherwise one
  // stroke of Escape would give two messages.
  p.app.al_teclear = [](const entrada::KeyEvent& k) -> std::optional<Msg> {
    if (k.key.es(entrada::NamedKey::Escape) && k.state == entrada::KeyState::Pressed)
      return Msg{"cerrar"};
    return std::nullopt;
  };
  p.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Escape), 9, std::nullopt)});
  p.evento(ev::KeyboardInput{tecla(LogicalKey::of(PK::Escape), 9, std::nullopt, false)});
  EXPECT_EQ(p.recibidos(), Recibidos{"cerrar"});
  // With the model gone, the next key event must end the process with code 101 as soon as the
  // model is asked for. `EXPECT_EXIT` runs the event in a child process, so this one survives.
  p.st().modelo.reset();
  EXPECT_EXIT(p.evento(ev::KeyboardInput{letra("q", 24)}), ::testing::ExitedWithCode(101), "model");
}

TEST(DepurarTecla, LineAndSwitch) {
  // Key and text differ so that the expected line shows which field each is taken from.
  const PlatformKeyEvent e = tecla(LogicalKey::character("a"), 38, "A");
  EXPECT_EQ(linea_tecla(e, {.shift = true}, 1234),
            "orbelin-key: t=1234 state=Pressed repeat=false logical=Character(\"a\") "
            "text=Some(\"A\") text_all_mods=None "
            "mods=Some(Modifiers { shift: true, ctrl: false, alt: false, meta: false })");
  // A released key marked as a repeat: the line reports each field as it is given, without judging
  // the combination. The time is an argument, which makes the exact text testable.
  EXPECT_EQ(linea_tecla(tecla(LogicalKey::of(PK::Escape), 9, std::nullopt, false, true), {}, 0),
            "orbelin-key: t=0 state=Released repeat=true logical=Named(Escape) text=None "
            "text_all_mods=None "
            "mods=Some(Modifiers { shift: false, ctrl: false, alt: false, meta: false })");
  EXPECT_TRUE(detail::sonda_teclas_de(""));
  EXPECT_TRUE(detail::sonda_teclas_de("1"));
  EXPECT_FALSE(detail::sonda_teclas_de("0"));
  EXPECT_FALSE(detail::sonda_teclas_de(nullptr));
  // A UTF-8 lead byte with nothing after it is not valid text, so the switch stays off.
  EXPECT_FALSE(detail::sonda_teclas_de("\xc3"));
}

// The switch is read once per process: the key is sent in a fresh one.
TEST(DepurarTecla, EveryKeyEventWritesItsLineWhenOn) {
  // The threadsafe style starts the test binary again for the child, so the switch has not been
  // read there yet. A plain fork would inherit a value already stored by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set before the death test, so the variable is in place when the child handles its first key
  // and reads the switch.
  hal::testing::Entorno e("ORBELIN_DEBUG_KEY", "1");
  // The child does the checking and reports through its exit code: 0 when both lines are found and
  // there are exactly two newlines, one for each event. The capture's scope closes before the
  // check, so a mismatch is printed outside it.
  EXPECT_EXIT(
      {
        Puesto p([](const Recibidos&) { return V{}; });
        std::string texto;
        {
          hal::testing::CapturaStderr err;
          p.evento(ev::KeyboardInput{letra("q", 24)});
          p.evento(ev::KeyboardInput{letra("q", 24, false)});
          texto = err.texto();
        }
        const bool bien =
            texto.starts_with("orbelin-key: t=") &&
            texto.find(
                " state=Pressed repeat=false logical=Character(\"q\") text=Some(\"q\") "
                "text_all_mods=None mods=Some(Modifiers {") != std::string::npos &&
            texto.find(" state=Released repeat=false logical=Character(\"q\") text=None ") !=
                std::string::npos &&
            std::count(texto.begin(), texto.end(), '\n') == 2;
        if (!bien) std::fprintf(stderr, "got:\n%s", texto.c_str());
        std::_Exit(bien ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbelin::ui
