// The diagnostics sink: whole lines, silence after a broken pipe, survival of other errors.
#include "base/aviso.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base {
namespace {

TEST(Aviso, LineasTalCualConUnSaltoMas) {
  ::testing::internal::CaptureStderr();
  aviso::escribir("orbelin-hal: uno");
  aviso::escribir("");
  aviso::escribir("dos\ntres\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orbelin-hal: uno\n\ndos\ntres\n\n");
  EXPECT_FALSE(aviso::enmudecido());
}

// In a child, so that the silence does not reach the other tests.
TEST(Aviso, TuberiaCerradaEnmudeceYElProcesoSigue) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int p[2];
    if (::pipe(p) != 0) ::_exit(10);
    ::close(p[0]);
    ::dup2(p[1], 2);
    aviso::escribir("se pierde");  // EPIPE: would be SIGPIPE without the sink's guard
    if (!aviso::enmudecido()) ::_exit(11);
    // Even with a working stderr again, the sink stays silent.
    char plantilla[] = "/tmp/orbelin-hal-mudo-XXXXXX";
    const int fd = ::mkstemp(plantilla);
    ::unlink(plantilla);
    ::dup2(fd, 2);
    aviso::escribir("tampoco");
    if (::lseek(fd, 0, SEEK_END) != 0) ::_exit(12);
    ::_exit(0);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  ASSERT_TRUE(WIFEXITED(estado)) << "signal " << WTERMSIG(estado);
  EXPECT_EQ(WEXITSTATUS(estado), 0);
}

TEST(Aviso, OtroErrorPierdeSoloEsaLinea) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  const char relleno[4096] = {};
  while (::write(p[1], relleno, sizeof relleno) > 0) {}
  const int guardado = ::dup(2);
  ::dup2(p[1], 2);
  aviso::escribir("no cabe");  // EAGAIN: lost, not silent
  const bool mudo = aviso::enmudecido();
  char buf[4096];
  while (::read(p[0], buf, sizeof buf) > 0) {}
  aviso::escribir("cabe");
  ::dup2(guardado, 2);
  ::close(guardado);
  const ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  ::close(p[1]);
  EXPECT_FALSE(mudo);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "cabe\n");
}

}  // namespace
}  // namespace base
