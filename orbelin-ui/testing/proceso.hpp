// Test support: child processes of the display tests, with their standard error in a file,
// over base/testing/proceso.hpp: ORBELIN_* variables dropped, timing lines on, and every wait
// bounded, so a child that never ends fails its test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"

namespace orbelin::ui::testing {

using namespace std::chrono_literals;
using base::testing::Proceso;

inline Proceso lanzar(const std::vector<std::string>& args, bool con_display,
                      const std::filesystem::path& err,
                      const std::vector<std::string>& extra = {}) {
  auto entorno = base::testing::entorno_filtrado([&](const std::string& v) {
    return v.starts_with("ORBELIN_") || (!con_display && v.starts_with("DISPLAY="));
  });
  entorno.emplace_back("ORBELIN_TIMING=");
  entorno.insert(entorno.end(), extra.begin(), extra.end());
  return base::testing::lanzar(args, entorno, err);
}

inline std::string leer(const std::filesystem::path& p) {
  return base::testing::leer_archivo_texto(p);
}

// The exit code; a child still running after a minute is killed and counts as -1.
inline int esperar(pid_t pid) { return base::testing::esperar(pid).value_or(-1); }

using base::testing::salida_de;

// Waits (generously: a loaded machine) until `texto` shows in the process's stderr.
inline bool esperar_texto(const Proceso& p, const std::string& texto) {
  for (int i = 0; i < 600; ++i) {
    if (leer(p.err).find(texto) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace orbelin::ui::testing
