/*
 * Ends the process with one line on standard error and a fixed exit code; the terminate handler
 * turns the exception in flight, if there is one, into text and takes the same exit.
 */
#include "base/panic.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace base {

namespace {

void escribir_linea(std::string_view texto) {
  // One write, so lines of different threads do not interleave.
  std::string linea = "panic: ";
  linea += texto;
  linea += '\n';
  const char* p = linea.data();
  size_t resto = linea.size();
  while (resto > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, resto);
    if (n <= 0) break;
    p += n;
    resto -= static_cast<size_t>(n);
  }
}

[[noreturn]] void al_terminar() {
  std::string texto = "terminación inesperada";
  // Null when terminate was reached with no exception being handled; the first text then stands.
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      texto = std::string("excepción no capturada: ") + e.what();
    } catch (...) {
      texto = "excepción no capturada";
    }
  }
  panic(texto);
}

}  // namespace

void panic(std::string_view mensaje) {
  escribir_linea(mensaje);
  // Runs no static destructors or atexit handlers.
  std::_Exit(kCodigoPanico);
}

void instalar_panico() { std::set_terminate(al_terminar); }

}  // namespace base
