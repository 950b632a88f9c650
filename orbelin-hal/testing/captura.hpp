// Test support: captures what the process writes to standard error (fd 2) while alive.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orbelin::hal::testing {

class CapturaStderr {
 public:
  CapturaStderr() {
    char plantilla[] = "/tmp/orbelin-hal-stderr-XXXXXX";
    fd_ = ::mkstemp(plantilla);
    ::unlink(plantilla);
    guardado_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~CapturaStderr() { restaurar(); }
  // Everything written so far; stops the capture.
  std::string texto() {
    restaurar();
    std::string out;
    char buf[4096];
    ::lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }

 private:
  void restaurar() {
    if (guardado_ < 0) return;
    ::dup2(guardado_, 2);
    ::close(guardado_);
    guardado_ = -1;
  }
  int fd_ = -1;
  int guardado_ = -1;
};

// Sets or unsets an environment variable for the scope.
class Entorno {
 public:
  Entorno(const char* nombre, const char* valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) previo_ = v, habia_ = true;
    if (valor) ::setenv(nombre, valor, 1);
    else ::unsetenv(nombre);
  }
  ~Entorno() {
    if (habia_) ::setenv(nombre_, previo_.c_str(), 1);
    else ::unsetenv(nombre_);
  }

 private:
  const char* nombre_;
  std::string previo_;
  bool habia_ = false;
};

}  // namespace orbelin::hal::testing
