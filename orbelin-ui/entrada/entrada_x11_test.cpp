// The input test application under a real X server, driven by xdotool: a click, a drag
// onto a drop target, the wheel and Ctrl+C reach the application as the expected messages,
// xclip reads the copied text back, and with the server's autorepeat off a held key
// repeats in software.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "orbelin-ui/testing/proceso.hpp"

namespace {

using namespace orbelin::ui::testing;

class EntradaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty() || salida_de("command -v xclip").empty())
      GTEST_SKIP() << "sin xdotool o xclip";
    setenv("XDG_CONFIG_HOME", dir_.ruta().c_str(), 1);
    p_ = lanzar({APP_ENTRADA}, true, dir_ / "err", {"XDG_CURRENT_DESKTOP=sintor"});
    ASSERT_GT(p_.pid, 0);
    ASSERT_TRUE(esperar_texto(p_, "[entrada] lista")) << leer(p_.err);
    id_ = salida_de("xdotool search --all --pid " + std::to_string(p_.pid) +
                    " --name 'prueba de entrada'");
    ASSERT_FALSE(id_.empty());
    id_ = id_.substr(0, id_.find('\n'));
    xdo("windowraise " + id_);
    xdo("windowfocus " + id_);
  }
  void TearDown() override {
    if (p_.pid > 0) {
      ::kill(p_.pid, SIGTERM);
      EXPECT_EQ(esperar(p_.pid), 0) << leer(p_.err);
    }
  }
  void xdo(const std::string& args) { (void)salida_de("xdotool " + args + " 2>&1"); }
  // Moves the pointer inside the window.
  // The window is raised first: a window that any other test left on this display would
  // otherwise take the input.
  void a(int x, int y) {
    xdo("windowraise " + id_);
    xdo("mousemove --window " + id_ + " " + std::to_string(x) + " " + std::to_string(y));
  }
  // Waits until `texto` shows after `desde` in the application's stderr; its position.
  size_t llega(const std::string& texto, size_t desde = 0) {
    for (int i = 0; i < 1200; ++i) {
      const auto q = leer(p_.err).find(texto, desde);
      if (q != std::string::npos) return q;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "no llegó «" << texto << "»:\n" << leer(p_.err);
    return std::string::npos;
  }
  // Lets the loop draw a frame (and so rebuild the retained frame) between two inputs.
  static void pausa() { std::this_thread::sleep_for(300ms); }

  base::testing::TempDir dir_;
  Proceso p_;
  std::string id_;
};

TEST_F(EntradaReal, ClickDragWheelAndCopyReachTheApplication) {
  a(120, 50);
  pausa();
  xdo("click 1");
  const size_t clic = llega("[entrada] update: clic");

  pausa();
  a(70, 170);
  pausa();
  xdo("mousedown 1");
  pausa();
  a(200, 170);
  pausa();
  a(370, 170);
  pausa();
  xdo("mouseup 1");
  const size_t arrastre = llega("[entrada] update: arrastre ", clic);
  const size_t soltado = llega("[entrada] update: soltado 7", arrastre);
  llega("[entrada] update: fin del arrastre", soltado);

  pausa();
  a(200, 400);
  pausa();
  xdo("click 5");  // the wheel towards the user: one line down
  llega("[entrada] update: rueda 0 1", soltado);
  pausa();
  xdo("click 4");
  llega("[entrada] update: rueda 0 -1", soltado);

  pausa();
  a(502, 40);
  pausa();
  xdo("mousedown 1");
  pausa();
  a(895, 40);
  pausa();
  xdo("mouseup 1");
  pausa();
  xdo("key ctrl+c");
  std::string copiado;
  for (int i = 0; i < 40 && copiado.empty(); ++i) {
    pausa();
    copiado = salida_de("timeout 5 xclip -o -selection clipboard 2>/dev/null");
  }
  EXPECT_EQ(copiado, "texto para copiar") << leer(p_.err);
  EXPECT_EQ(leer(p_.err).find("[entrada] tecla c"), std::string::npos);  // consumed by the copy
}

TEST_F(EntradaReal, WithServerAutorepeatOffAHeldKeyRepeatsInSoftware) {
  (void)salida_de("xset r off");
  xdo("keydown a");
  std::this_thread::sleep_for(1500ms);
  xdo("keyup a");
  (void)salida_de("xset r on");
  const size_t primera = llega("[entrada] tecla a repeat=false");
  llega("[entrada] tecla a repeat=true", primera);
  const std::string err = leer(p_.err);
  size_t repetidas = 0;
  for (size_t q = err.find("repeat=true"); q != std::string::npos;
       q = err.find("repeat=true", q + 1))
    ++repetidas;
  EXPECT_GE(repetidas, 2u) << err;
}

}  // namespace
