// The demo's frame at 960 x 540 on Vulkan and on OpenGL in one run: the demo is started
// once per backend (ORBELIN_GPU_BACKEND) with --bench, which waits for the GPU after each
// stage, and the medians of its stages (raster, upload, passes, present, whole frame) are
// reported per backend, with the OpenGL / Vulkan ratio of each. Needs a display (DISPLAY)
// and both devices; otherwise the benchmark reports why it skipped.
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
std::optional<Etapas> correr(const char* backend, const std::filesystem::path& err) {
  auto entorno = base::testing::entorno_filtrado([](const std::string& v) { return v.starts_with("ORBELIN_"); },
                                                 {std::string("ORBELIN_GPU_BACKEND=") + backend});
  const auto p = base::testing::lanzar({ORBELIN_DEMO, "--bench", "--frames", "120", "--size", "960x540"}, entorno, err);
  if (p.pid <= 0 || base::testing::esperar(p.pid, std::chrono::minutes(5)).value_or(-1) != 0) return std::nullopt;
  const std::string texto = base::testing::leer_archivo_texto(err);
  const size_t i = texto.find("orbelin-demo: mediana por cuadro 960x540: ");
  if (i == std::string::npos) return std::nullopt;
  Etapas e;
  if (std::sscanf(texto.c_str() + i,
                  "orbelin-demo: mediana por cuadro 960x540: raster %lf ms, subida %lf ms, pases %lf ms, present %lf "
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
    if (!vk || !gl) {
      state.SkipWithError(!vk ? "la demo no corrió sobre Vulkan" : "la demo no corrió sobre OpenGL");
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
  }
}
BENCHMARK(BM_CuadroDemoVulkanYOpenGl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
