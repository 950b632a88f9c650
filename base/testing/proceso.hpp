// Test support: child processes with a chosen environment and their standard error in a file,
// waited for with a deadline so that a child that never ends fails its test instead of
// hanging it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Starts `args` with `entorno`, its standard error written to `err` (0600).
inline Proceso lanzar(const std::vector<std::string>& args, const std::vector<std::string>& entorno,
                      const std::filesystem::path& err) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& v : entorno) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Proceso p{.err = err};
  if (posix_spawn(&p.pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return p;
}

inline std::string leer_archivo_texto(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The exit code (128 + signal for a signal), or none when the child had not ended by the
// deadline; it is then killed and reaped.
inline std::optional<int> esperar(pid_t pid,
                                  std::chrono::milliseconds plazo = std::chrono::seconds(60)) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  int st = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= fin) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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

// The same, without the line breaks that end it.
inline std::string salida_recortada(const std::string& cmd) {
  std::string out = salida_de(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace base::testing
