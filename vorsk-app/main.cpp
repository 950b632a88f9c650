// The program's entry. The window comes with the UI runtime; until then the program only
// installs the panic path and exits cleanly.
#include <csignal>
#include <cstdio>

#include "base/panic.hpp"

int main() {
  base::instalar_panico();
  // A closed standard error must not kill the process: the diagnostics sink goes silent instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::fputs("vorsk: la ventana aún no está disponible en esta versión\n", stderr);
  return 0;
}
