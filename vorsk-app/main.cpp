// The program: the custody application in its window, over the store at VORSK_HOME (else
// under HOME). Exit code 0 after the window is closed, also by SIGINT, SIGTERM or SIGHUP
// (from the program's first own code on), 3 when no event loop can start (no display), 101
// on a broken invariant.
#include <csignal>

#include "orbelin-ui/run.hpp"
#include "platform/window/close_signals.hpp"
#include "vorsk-app-orbelin/app.hpp"

namespace {

// The first code of ours that runs: the dynamic loader calls it before any library's
// initialiser, so a close signal from then on (while the libraries start, before the event
// loop or a window exist) is the window's close, never the signal's default end.
void atrapar_cierre(int, char**, char**) { platform::window::catch_close_signals(); }
using Preinicio = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] const Preinicio kAtraparCierre = atrapar_cierre;

}  // namespace

int main() {
  // A closed standard error must not kill the process: the diagnostics sink goes silent instead.
  std::signal(SIGPIPE, SIG_IGN);
  vorsk::app::VorskApp app;
  return orbelin::ui::run(app);
}
