// Test support: child processes of the display tests, with their standard error in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orbelin::ui::testing {

using namespace std::chrono_literals;

struct Proceso {
  pid_t pid = -1;
  std::filesystem::path err;
};

inline Proceso lanzar(const std::vector<std::string>& args, bool con_display, const std::filesystem::path& err,
               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> entorno;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    if (v.starts_with("ORBELIN_") || (!con_display && v.starts_with("DISPLAY="))) continue;
    entorno.push_back(v);
  }
  entorno.emplace_back("ORBELIN_TIMING=");
  for (const auto& v : extra) entorno.push_back(v);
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

inline std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline int esperar(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline std::string salida_de(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

// Waits (generously: a loaded machine) until `texto` shows in the process's stderr.
inline bool esperar_texto(const Proceso& p, const std::string& texto) {
  for (int i = 0; i < 600; ++i) {
    if (leer(p.err).find(texto) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace orbelin::ui::testing
