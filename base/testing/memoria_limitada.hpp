// Test support: running some of a test's work in a child process whose address space is limited,
// to see that running out of memory is an error the code reports, not the end of the process.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#include "base/testing/proceso.hpp"

namespace base::testing {

// How the child ended.
struct Final {
  int estado = -1;    // the child's exit code, or 128 + the signal that ended it
  std::string texto;  // what it wrote
};

// The address space this process takes now.
inline size_t espacio_en_uso() {
  size_t paginas = 0;
  std::ifstream("/proc/self/statm") >> paginas;
  return paginas * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `hacer` in a child whose address space is limited to `tope` bytes; the child writes
// what `hacer` returns and exits 0. As in the program, an exception that escapes it ends the
// child (134). Not under AddressSanitizer, which cannot run under the limit.
inline Final en_hijo_limitado(size_t tope, const std::function<std::string()>& hacer) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
  const pid_t hijo = ::fork();
  if (hijo < 0) return {};
  if (hijo == 0) {
    ::close(tubo[0]);
    const rlimit limite{tope, tope};
    if (::setrlimit(RLIMIT_AS, &limite) != 0) ::_exit(2);
    const std::string dicho = [&]() noexcept { return hacer(); }();
    if (::write(tubo[1], dicho.data(), dicho.size()) != static_cast<ssize_t>(dicho.size()))
      ::_exit(3);
    ::_exit(0);
  }
  ::close(tubo[1]);
  Final f;
  char buf[4096];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) f.texto.append(buf, n);
  ::close(tubo[0]);
  int st = 0;
  if (::waitpid(hijo, &st, 0) == hijo) f.estado = codigo_de_salida(st);
  return f;
}

}  // namespace base::testing
