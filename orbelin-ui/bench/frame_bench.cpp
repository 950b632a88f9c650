// One frame of the main window over the fake GPU: a re-presented (retained) frame, and a
// rebuilt frame of a list screen shaped like the custody list (header, then the ~12 cards a
// virtualised list mounts out of 500 rows). The rebuilt frame reports the time spent before
// rasterising (view, mount, layout, paint) as `antes_raster_us`, and its p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-ui/cuadro/redraw.hpp"
#include "orbelin-ui/testing/superficie_guion.hpp"
#include "platform/gpu/fake.hpp"
#include "platform/window/clock.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace {

using namespace orbelin;
using namespace orbelin::ui;
using compositor::Color;
using compositor::ViewNode;
using platform::layout::Dimension;

// The colour is fixed and the size comes from the caller, so cards differ only in their strings
// and the layout work stays alike from row to row.
ViewNode texto(const std::string& t, float px) {
  ViewNode v;
  v.text = compositor::texto_por_defecto(t, px, Color::from_rgba8(230, 230, 235));
  return v;
}

// The label and the box are one node: the text node itself gets the size, background and corners,
// so a button adds one node to the tree, not two.
ViewNode boton(const std::string& t) {
  ViewNode b = texto(t, 15);
  b.style.size = {Dimension::length(120), Dimension::length(40)};
  b.background = Color::from_rgba8(40, 44, 56);
  b.corner_radius = 8;
  return b;
}

// The list screen with its first visible row at `base` of 500.
ViewNode lista(int base) {
  // The root takes the whole surface and stacks the header above the cards.
  ViewNode r;
  r.style.size = {Dimension::percent(1), Dimension::percent(1)};
  r.style.flex_direction = platform::layout::FlexDirection::Column;
  ViewNode cab;
  cab.style.size.height = Dimension::length(64);
  cab.children.push_back(texto("vorsk — ana · el común del barrio", 20));
  cab.children.push_back(boton("Refrescar"));
  r.children.push_back(std::move(cab));
  // The upper bound stops at row 500: base 487 mounts rows 487 to 498, the full twelve, while base
  // 495 would mount only five.
  for (int i = base; i < std::min(500, base + 12); ++i) {
    ViewNode card;
    card.style.size.height = Dimension::length(64);
    card.background = Color::from_rgba8(24, 27, 36);
    card.corner_radius = 10;
    ViewNode col;
    col.style.flex_direction = platform::layout::FlexDirection::Column;
    col.children.push_back(texto("objeto " + std::to_string(i), 17));
    // The same test on `i` picks the state text here and the button below, so the two agree: row 3
    // reads "en tu mano" with "Devolver", row 4 "disponible" with "Tomar".
    col.children.push_back(texto(i % 3 == 0 ? "en tu mano" : "disponible", 13));
    card.children.push_back(std::move(col));
    card.children.push_back(boton(i % 3 == 0 ? "Devolver" : "Tomar"));
    card.children.push_back(boton("Cadena"));
    r.children.push_back(std::move(card));
  }
  return r;
}

// Builds a new tree from `base` on each call of `vista`, so changing `base` between frames is what
// scrolls the list. The pointer at (-1, -1) lies outside the surface.
struct Fuente final : FuenteCuadro {
  int base = 0;
  compositor::RippleRegistry registro;
  [[nodiscard]] bool hay_modelo() const override { return true; }
  [[nodiscard]] ViewNode vista() override { return lista(base); }
  [[nodiscard]] std::string titulo() const override { return "frame"; }
  [[nodiscard]] std::pair<double, double> puntero() const override { return {-1, -1}; }
  [[nodiscard]] compositor::RippleRegistry& ripples() override { return registro; }
};

// Keeps one sum per submitted frame, of the four stages that come before rasterising. The vector
// grows with the iterations and is read once the timed loop is over.
struct Informe final : InformeCuadros {
  [[nodiscard]] std::optional<uint32_t> interval() const override { return 60; }
  void submit(const FrameSample& s) override {
    antes_raster.push_back(s.view + s.mount + s.layout + s.paint);
  }
  std::vector<double> antes_raster;
};

// Members are initialised in the order they are declared: `guion` must precede `ctx`, and `ctx`
// must precede the surface, the renderer and the three compositors built from it. `st` lives as
// long as the bench, which is how one call of `frame` can find what the previous one retained.
struct Banco {
  std::shared_ptr<platform::gpu::fake::Script> guion =
      std::make_shared<platform::gpu::fake::Script>();
  hal::Hal ctx = hal::testing::abrir_falso(guion);
  testing::SuperficieGuion sup{ctx, 960, 540};
  std::unique_ptr<raster::Renderer> renderer = std::move(*raster::Renderer::nuevo(ctx));
  hal::BlurCompositor blur{*ctx.device};
  hal::ColorFilterCompositor filtro{*ctx.device};
  hal::OverlayCompositor overlay{*ctx.device};
  text::Typesetter ts = text::Typesetter::solo_embebidas();
  std::shared_ptr<platform::window::testing::FakeLoopWindow> ventana =
      std::make_shared<platform::window::testing::FakeLoopWindow>(
          1, platform::window::WindowAttributes{});
  EstadoVentana st;
  Fuente fuente;
  Banco() { st.ventana = ventana; }
  void frame(InformeCuadros& informe) {
    PilaCuadro p{ctx, sup, sup.ancho, sup.alto, *renderer, blur, filtro, overlay, ts};
    handle_redraw(st, p, fuente, platform::window::system_clock(), informe);
  }
};

void BM_CuadroRepresentado(benchmark::State& state) {
  Banco b;
  // This untimed frame fills `st`; nothing is invalidated afterwards, so the timed calls can
  // present what it left.
  b.frame(informe_apagado());
  for (auto _ : state) b.frame(informe_apagado());
}
BENCHMARK(BM_CuadroRepresentado)->Unit(benchmark::kMicrosecond);

void BM_CuadroListaReconstruido(benchmark::State& state) {
  Banco b;
  Informe informe;
  b.frame(informe);
  // Drops the sample of the first frame, whose one-off set-up would distort the mean and above all
  // the p99.
  informe.antes_raster.clear();
  for (auto _ : state) {
    // The base runs from 0 to 487, and 487 + 12 is 499, so every frame mounts twelve cards and the
    // wrap back to 0 changes no node count.
    b.fuente.base = (b.fuente.base + 1) % 488;  // a scroll: new rows each frame
    // Without this the retained frame could be shown again and the new `base` would never reach
    // `vista`.
    invalidar_render(b.st);
    b.frame(informe);
  }
  auto v = informe.antes_raster;
  // With no samples the mean would divide by zero and `v.size() - 1` would wrap around.
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  double suma = 0;
  for (double x : v) suma += x;
  state.counters["antes_raster_us"] = suma / static_cast<double>(v.size());
  // Needs the sorted order. With 200 samples the index is 198, the second largest; with 50 it is
  // 49, the largest.
  state.counters["antes_raster_p99_us"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}
BENCHMARK(BM_CuadroListaReconstruido)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines the `main` that runs the benchmarks registered in the program, so a program can hold
// only one of these.
BENCHMARK_MAIN();
