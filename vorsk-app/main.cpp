// The program: the custody application in its window, over the store at VORSK_HOME (else
// under HOME). Exit code 0 after the window is closed, also by SIGINT, SIGTERM or SIGHUP
// (from the program's first own code on), 3 when no event loop can start (no display), 101
// on a broken invariant. A store write under way when the window closes ends first.
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "base/archivo.hpp"
#include "base/cierre_escrituras.hpp"
#include "orbelin-ui/run.hpp"
#include "platform/window/close_signals.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"

namespace {

// The first code of ours that runs: the dynamic loader calls it before any library's
// initialiser, so a close signal from then on (while the libraries start, before the event
// loop or a window exist) is the window's close, never the signal's default end.
void atrapar_cierre(int, char**, char**) { platform::window::catch_close_signals(); }
using Preinicio = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] const Preinicio kAtraparCierre = atrapar_cierre;

// VORSK_PAUSA_ESCRITURA_MS (read as VORSK_PAUSA_APERTURA_MS is), for the window tests: every
// store write waits that long with its temporary written, before its rename, unless the
// program closes first.
std::chrono::milliseconds g_pausa_escritura{};

int retener_escritura(base::PasoEscritura paso) {
  if (paso == base::PasoEscritura::renombrar)
    (void)base::esperar_cierre_de_escrituras(g_pausa_escritura);
  return 0;
}

}  // namespace

int main() {
  // A closed standard error must not kill the process: the diagnostics sink goes silent instead.
  std::signal(SIGPIPE, SIG_IGN);
  g_pausa_escritura = vorsk::app::pausa_de_apertura(std::getenv("VORSK_PAUSA_ESCRITURA_MS"));
  if (g_pausa_escritura.count() > 0) base::inyectar_fallos_escritura(retener_escritura);
  vorsk::app::VorskApp app;
  const int codigo = orbelin::ui::run(app);
  // The jobs' thread is never joined: a take or return it is writing is let finish (the
  // process would cut it, leaving its temporary), and none begins any more.
  base::cerrar_escrituras();
  return codigo;
}
