/*
 * Joins each message and its newline in one buffer, writes it under the shared stderr lock, and
 * stops writing for good once a write reports EPIPE.
 */
#include "base/aviso.hpp"

#include <csignal>
#include <cerrno>
#include <mutex>
#include <string>

#include "base/stderr.hpp"

namespace base::aviso {

std::atomic<bool> ENMUDECIDO{false};

void escribir(std::string_view mensaje) {
  if (ENMUDECIDO.load(std::memory_order_relaxed)) return;
  static std::once_flag sin_sigpipe;
  std::call_once(sin_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
  std::string linea;
  // Room for the newline too, so push_back never reallocates.
  linea.reserve(mensaje.size() + 1);
  linea.append(mensaje);
  linea.push_back('\n');
  int err;
  {
    std::lock_guard l(base::cerrojo_stderr());
    err = base::escribir_todo_stderr(linea);
  }
  if (err == EPIPE) ENMUDECIDO.exchange(true, std::memory_order_seq_cst);
}

bool enmudecido() { return ENMUDECIDO.load(std::memory_order_relaxed); }

}  // namespace base::aviso
