// Test support: child processes with a chosen environment and their standard error in a file,
// waited for with a deadline so that a child that never ends fails its test instead of
// hanging it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <cstdio>
#include <vector>

extern char** environ;

namespace base::testing {

struct Proceso {
  pid_t pid = -1;
  std::filesystem::path err;
};

// This process's environment without the variables `quitar` refuses, plus `extra`.
inline std::vector<std::string> entorno_filtrado(
    const std::function<bool(const std::string&)>& quitar,
    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    if (!quitar(v)) out.push_back(std::move(v));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// A descriptor of this process given to a child as `en`; the same number keeps one that
// would close at exec.
struct Descriptor {
  int de;
  int en;
};

// Starts `args` with `entorno` and the descriptors `dar`, given in order (none may give from
// a number an earlier one gave to). Started from the main thread, the child is killed when
// this process ends, however it ends (a failed assertion's abort, a sanitizer's report, a
// kill): a window left running would hold the test's output open and the test runner would
// wait for it.
inline Proceso lanzar_con(const std::vector<std::string>& args,
                          const std::vector<std::string>& entorno,
                          const std::vector<Descriptor>& dar) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& v : entorno) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  Proceso p;
  // The death signal comes when the thread that forked ends: only the main thread's lasts
  // as long as the process.
  const bool atado = ::gettid() == ::getpid();
  const pid_t padre = ::getpid();
  int aviso[2];
  if (::pipe2(aviso, O_CLOEXEC) != 0) return p;
  p.pid = ::fork();
  if (p.pid == 0) {
    // Only async-signal-safe calls until exec: the parent has other threads.
    int e = 0;
    if (atado && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != padre)) _exit(127);
    for (const Descriptor& d : dar)
      if ((d.de == d.en ? ::fcntl(d.en, F_SETFD, 0) : ::dup2(d.de, d.en)) < 0 && e == 0) e = errno;
    if (e == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      e = errno;
    }
    (void)!::write(aviso[1], &e, sizeof e);
    _exit(127);
  }
  ::close(aviso[1]);
  if (p.pid > 0) {
    // The child writes only when it could not exec: then, as posix_spawn would, no child.
    int e = 0;
    ssize_t n;
    while ((n = ::read(aviso[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof e)) {
      ::waitpid(p.pid, nullptr, 0);
      p.pid = -1;
    }
  }
  ::close(aviso[0]);
  return p;
}

// Starts `args` with `entorno`, its standard error written to `err` (0600), as `lanzar_con`.
inline Proceso lanzar(const std::vector<std::string>& args, const std::vector<std::string>& entorno,
                      const std::filesystem::path& err) {
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {.err = err};
  Proceso p = lanzar_con(args, entorno, {{fd, 2}});
  ::close(fd);
  p.err = err;
  return p;
}

// Ends the child `pid` if it is still running, and reaps it; nothing when it was reaped
// already. For a test's tear-down, which runs however the test ended.
inline void terminar(pid_t pid) {
  if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline std::string leer_archivo_texto(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A child's exit code from its wait status, 128 + the signal when a signal ended it.
// Everything `fd` gives until its end (or a read error).
inline std::string leer_hasta_el_fin(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

inline int codigo_de_salida(int estado) {
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

// The wait status, or none when the child had not ended by the deadline; it is then killed
// and reaped.
inline std::optional<int> esperar_estado(
    pid_t pid, std::chrono::milliseconds plazo = std::chrono::seconds(60)) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  int st = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return st;
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= fin) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The exit code (128 + signal for a signal), as `esperar_estado`.
inline std::optional<int> esperar(pid_t pid,
                                  std::chrono::milliseconds plazo = std::chrono::seconds(60)) {
  const std::optional<int> st = esperar_estado(pid, plazo);
  if (!st) return std::nullopt;
  return codigo_de_salida(*st);
}

// What `cmd` (through the shell) writes to its standard output.
inline std::string salida_de(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

// What the program `args[0]` (looked up in PATH) writes to its standard output, and to its
// standard error too when `con_errores` (else that goes nowhere). No shell runs it, so no
// argument is split or expanded: a path with a blank stays one argument. Empty when it
// cannot start.
inline std::string salida_del_programa(const std::vector<std::string>& args,
                                       bool con_errores = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int tubo[2];
  if (args.empty() || ::pipe2(tubo, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  if (con_errores) posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
  else posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  std::string out;
  if (e == 0) {
    out = leer_hasta_el_fin(tubo[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
  ::close(tubo[0]);
  return out;
}

// The exit code of the program `args[0]` (looked up in PATH), run without a shell as
// salida_del_programa, its outputs going nowhere; -1 when it cannot start or a signal ends it.
inline int codigo_del_programa(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (args.empty()) return -1;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) return -1;
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// The same, without the line breaks that end it.
inline std::string salida_recortada(const std::string& cmd) {
  std::string out = salida_de(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace base::testing
