// One rebuilt frame of each screen, CPU side before rasterising: view, mount over the last
// frame's tree, layout with text measuring, and painting into a vector scene. The list is
// scrolled by one pixel per frame and the chain panned, as a wheel or a drag rebuilds them.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/testing/cuadro.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk;
using app::Modelo;

core::IdObjeto id_de(size_t i) {
  core::IdObjeto r{};
  for (size_t k = 0; k < 8; ++k) r.bytes[k] = static_cast<uint8_t>(i >> (8 * k));
  return r;
}

Modelo lista(size_t n) {
  Modelo m;
  m.identidad = "ana";
  for (size_t i = 0; i < n; ++i)
    m.filas.push_back({.nombre = "objeto " + std::to_string(i),
                       .estado = i % 3 == 0   ? "disponible"
                                 : i % 3 == 1 ? "en tu mano"
                                              : "en mano de otro",
                       .id = id_de(i),
                       .clase = static_cast<uint8_t>(i % 3)});
  m.scroll = static_cast<float>(n) * app::kAltoFila / 2;
  return m;
}

void BM_CuadroLista(benchmark::State& st) {
  Modelo m = lista(static_cast<size_t>(st.range(0)));
  app::testing::Cuadro w;
  platform::vector::Scene scene;
  for (auto _ : st) {
    m.scroll += 1;
    w.montar(app::ver_propia(m));
    scene.reset();
    w.pintar(scene);
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_CuadroLista)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// A chain of `n` movements, open as the open-chain job leaves it.
Modelo cadena(size_t n) {
  auto c = core::testing::cadena("nace ana nombre=taladro");
  core::testing::alargar(c, core::testing::clave("beto"), n);
  const core::GrafoCustodia grafo(c);
  app::Trazado t =
      app::geometria_de_widgets().trazar(c, grafo, app::kAnchoVistaCadena, app::kAltoVistaCadena);
  Modelo m;
  m.grafo = app::GrafoData{.seleccion = 1,
                           .cadena = c,
                           .titulo = "taladro",
                           .posiciones = std::move(t.posiciones),
                           .pan = t.camara.pan,
                           .zoom = t.camara.zoom,
                           .disposicion = std::move(t.disposicion)};
  return m;
}

void BM_CuadroCadena(benchmark::State& st) {
  Modelo m = cadena(static_cast<size_t>(st.range(0)));
  app::testing::Cuadro w;
  platform::vector::Scene scene;
  float paso = 1;
  for (auto _ : st) {
    // Back and forth by a pixel, so that the same part of the chain stays in view.
    m.grafo->pan.first += paso;
    paso = -paso;
    // The runtime builds a view with layout builders twice: once to size them.
    benchmark::DoNotOptimize(app::ver_propia(m));
    w.montar(app::ver_propia(m));
    scene.reset();
    w.pintar(scene);
    benchmark::DoNotOptimize(scene);
  }
  st.counters["nodos"] = static_cast<double>(w.nodos().size());
}
BENCHMARK(BM_CuadroCadena)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// "Cerrar" on an open chain of `n` movements over a list of 1,000 objects, up to the list's
// first frame: the update that lets the chain go, then the list's view, mount and paint.
void BM_CerrarCadena(benchmark::State& st) {
  Modelo abierta = cadena(static_cast<size_t>(st.range(0)));
  abierta.filas = lista(1000).filas;
  const app::Spawner nada = [](app::Trabajo) {};
  for (auto _ : st) {
    st.PauseTiming();
    Modelo m = abierta;
    app::testing::Cuadro w;
    platform::vector::Scene scene;
    st.ResumeTiming();
    m = app::actualizar(std::move(m), app::Msg(app::Msg::CerrarCadena{}), nada, app::Geometria{});
    if (m.grafo) st.SkipWithError("la cadena sigue abierta");
    w.montar(app::ver_propia(m));
    w.pintar(scene);
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_CerrarCadena)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// From a store of 1,000 objects of 20 movements to the first frame's scene: the load job,
// then a first frame with nothing to reuse and every text measured for the first time.
void BM_PrimerCuadro1000(benchmark::State& st) {
  static auto* comun = [] {
    auto* c = new app::testing::ComunDePrueba("ana");
    std::string movs;
    for (int i = 0; i < 20; ++i) movs += i % 2 == 0 ? "; toma ana" : "; devuelve ana";
    for (int i = 0; i < 1000; ++i)
      c->poner(core::testing::cadena("nace beto nombre=objeto-" + std::to_string(i) + movs));
    return c;
  }();
  for (auto _ : st) {
    auto almacen = store::Almacen::abrir_en(comun->raiz());
    const Modelo m = app::cargar_en(*almacen, {.ahora = app::ahora_unix(), .hilos = 0});
    if (m.filas.size() != 1000) st.SkipWithError("filas perdidas");
    app::testing::Cuadro w;
    w.montar(app::ver_propia(m));
    platform::vector::Scene scene;
    w.pintar(scene);
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_PrimerCuadro1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
