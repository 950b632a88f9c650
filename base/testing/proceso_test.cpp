// A child that a test starts ends with the test, however the test ends.
#include "base/testing/proceso.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing/temp_dir.hpp"

namespace base::testing {
namespace {

// Running or sleeping: a zombie waits only for whoever reaps orphans here.
bool vive(pid_t pid) {
  const std::string stat = leer_archivo_texto("/proc/" + std::to_string(pid) + "/stat");
  const auto fin = stat.rfind(')');
  return fin != std::string::npos && fin + 2 < stat.size() && stat[fin + 2] != 'Z';
}

// A test process that starts a long child and then dies as a failed run dies: the child does
// not outlive it (a window left running would hold the runner's output open).
TEST(Lanzar, ElHijoMuereConElProcesoQueLoLanzo) {
  TempDir tmp;
  struct Caso {
    const char* nombre;
    void (*morir)();
  };
  const Caso casos[] = {
      {"abort", [] { std::abort(); }},
      {"SIGKILL", [] { ::kill(::getpid(), SIGKILL); }},
      {"exit", [] { std::_Exit(1); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t prueba = ::fork();
    if (prueba == 0) {
      const Proceso p = lanzar({"/bin/sleep", "60"}, {}, tmp / "err");
      (void)!::write(tubo[1], &p.pid, sizeof p.pid);
      c.morir();
    }
    ::close(tubo[1]);
    pid_t hijo = -1;
    ASSERT_EQ(::read(tubo[0], &hijo, sizeof hijo), static_cast<ssize_t>(sizeof hijo));
    ::close(tubo[0]);
    ASSERT_GT(hijo, 0);
    ::waitpid(prueba, nullptr, 0);
    bool ido = false;
    for (int i = 0; i < 500 && !ido; ++i) {
      ido = !vive(hijo);
      if (!ido) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ido);
    if (!ido) ::kill(hijo, SIGKILL);
  }
}

// The ordinary use: the child runs to its end, its standard error in the file; a program that
// cannot be started is no child; `terminar` ends a running child and leaves a reaped one.
TEST(Lanzar, CorreEscribeSuErrorYSeTermina) {
  TempDir tmp;
  const Proceso p = lanzar({"/bin/sh", "-c", "echo $X >&2; exit 3"}, {"X=hola"}, tmp / "err");
  ASSERT_GT(p.pid, 0);
  EXPECT_EQ(esperar(p.pid), 3);
  EXPECT_EQ(leer_archivo_texto(tmp / "err"), "hola\n");
  terminar(p.pid);  // reaped already: nothing

  EXPECT_EQ(lanzar({"/no/existe"}, {}, tmp / "err2").pid, -1);

  const Proceso largo = lanzar({"/bin/sleep", "60"}, {}, tmp / "err3");
  ASSERT_GT(largo.pid, 0);
  terminar(largo.pid);
  EXPECT_EQ(::waitpid(largo.pid, nullptr, WNOHANG), -1);  // reaped
}

}  // namespace
}  // namespace base::testing
