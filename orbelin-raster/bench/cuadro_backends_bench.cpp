// The demo's frame at 960 x 540 on Vulkan and on OpenGL in one run: the demo is started
// once per backend (ORBELIN_GPU_BACKEND) with --bench, which waits for the GPU after each
// stage, and the medians of its stages (raster, upload, passes, present, whole frame) are
// reported per backend, with the OpenGL / Vulkan ratio of each; next to them the floor of
// the same surface, a frame that only clears and presents (--piso: its clear as passes,
// its present, its whole frame). Needs a display (DISPLAY) and both devices; otherwise the
// benchmark reports why it skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

struct Etapas {
  double raster = 0, subida = 0, pases = 0, present = 0, total = 0;
};

// The demo's median line: "... raster R ms, subida S ms, pases P ms, present Q ms, total T ms".
std::optional<Etapas> correr(const char* backend, const std::filesystem::path& err,
                             bool piso = false) {
  auto entorno = base::testing::entorno_filtrado(
      [](const std::string& v) { return v.starts_with("ORBELIN_"); },
      {std::string("ORBELIN_GPU_BACKEND=") + backend});
  std::vector<std::string> args{ORBELIN_DEMO, "--bench", "--frames", "120", "--size", "960x540"};
  if (piso) args.emplace_back("--piso");
  const auto p = base::testing::lanzar(args, entorno, err);
  if (p.pid <= 0 || base::testing::esperar(p.pid, std::chrono::minutes(5)).value_or(-1) != 0)
    return std::nullopt;
  const std::string texto = base::testing::leer_archivo_texto(err);
  const size_t i = texto.find("orbelin-demo: mediana por cuadro 960x540: ");
  if (i == std::string::npos) return std::nullopt;
  Etapas e;
  if (std::sscanf(texto.c_str() + i,
                  "orbelin-demo: mediana por cuadro 960x540: raster %lf ms, subida %lf ms, pases "
                  "%lf ms, present %lf "
                  "ms, total %lf ms",
                  &e.raster, &e.subida, &e.pases, &e.present, &e.total) != 5)
    return std::nullopt;
  return e;
}

void BM_CuadroDemoVulkanYOpenGl(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("sin DISPLAY");
    return;
  }
  base::testing::TempDir dir;
  for (auto _ : state) {
    const auto vk = correr("vulkan", dir.ruta() / "vk.txt");
    const auto gl = correr("gl", dir.ruta() / "gl.txt");
    const auto vk_piso = correr("vulkan", dir.ruta() / "vk-piso.txt", true);
    const auto gl_piso = correr("gl", dir.ruta() / "gl-piso.txt", true);
    if (!vk || !gl || !vk_piso || !gl_piso) {
      state.SkipWithError(!vk || !vk_piso ? "la demo no corrió sobre Vulkan"
                                          : "la demo no corrió sobre OpenGL");
      return;
    }
    state.SetIterationTime((vk->total + gl->total) / 1000.0);
    auto par = [&](const char* nombre, double Etapas::*campo) {
      const double v = (*vk).*campo, g = (*gl).*campo;
      state.counters[std::string("vk_") + nombre + "_ms"] = v;
      state.counters[std::string("gl_") + nombre + "_ms"] = g;
      state.counters[std::string("gl/vk_") + nombre] = v > 0 ? g / v : 0;
    };
    par("raster", &Etapas::raster);
    par("subida", &Etapas::subida);
    par("pases", &Etapas::pases);
    par("present", &Etapas::present);
    par("total", &Etapas::total);
    for (auto [nombre, piso] : {std::pair{"vk", &*vk_piso}, std::pair{"gl", &*gl_piso}}) {
      state.counters[std::string(nombre) + "_piso_clear_ms"] = piso->pases;
      state.counters[std::string(nombre) + "_piso_present_ms"] = piso->present;
      state.counters[std::string(nombre) + "_piso_total_ms"] = piso->total;
    }
  }
}
BENCHMARK(BM_CuadroDemoVulkanYOpenGl)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
