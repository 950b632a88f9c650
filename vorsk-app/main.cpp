// The program: the custody application in its window, over the store at VORSK_HOME (else
// under HOME). Exit code 0 after the window is closed, 3 when no event loop can start (no
// display), 101 on a broken invariant.
#include <csignal>

#include "orbelin-ui/run.hpp"
#include "vorsk-app-orbelin/app.hpp"

int main() {
  // A closed standard error must not kill the process: the diagnostics sink goes silent instead.
  std::signal(SIGPIPE, SIG_IGN);
  vorsk::app::VorskApp app;
  return orbelin::ui::run(app);
}
