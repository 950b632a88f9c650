/*
 * Provides the shared stderr lock and a write loop that carries on after partial writes and
 * interrupting signals.
 */
#include "base/stderr.hpp"

#include <unistd.h>

#include <cerrno>

namespace base {

std::recursive_mutex& cerrojo_stderr() {
  static auto* m = new std::recursive_mutex;  // leaked on purpose
  return *m;
}

int escribir_todo_stderr(std::string_view bytes) {
  const char* p = bytes.data();
  size_t resto = bytes.size();
  while (resto > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, resto);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero return leaves resto unchanged, so going on could loop forever.
    if (n == 0) return EIO;
    p += n;
    resto -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace base
