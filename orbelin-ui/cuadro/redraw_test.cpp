// One frame of the main window over the fake GPU backend and a scripted surface: which road
// a redraw takes, how failed acquisitions are counted and reported, what the render cache and
// the held wheel look like afterwards, and the GPU passes a tree asks for; then the runtime
// making its frames this way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-ui/accesibilidad/a11y_push.hpp"
#include "orbelin-ui/cuadro/fantasma.hpp"
#include "orbelin-ui/cuadro/geometria.hpp"
#include "orbelin-ui/cuadro/interruptores.hpp"
#include "orbelin-ui/cuadro/redraw.hpp"
#include "orbelin-ui/runtime.hpp"
#include "orbelin-ui/testing/puesto.hpp"
#include "orbelin-ui/testing/superficie_guion.hpp"
#include "platform/gpu/fake.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace {

using namespace orbelin;
using namespace orbelin::ui;
using compositor::Color;
using compositor::ViewNode;
using platform::layout::Dimension;
namespace gpu = platform::gpu;
using orbelin::ui::testing::SuperficieGuion;
using namespace std::chrono_literals;

// The box is taken out of the flow, so siblings do not push one another and its measured rectangle
// under the root is exactly the x, y, w, h given here. The tests below compare against those
// numbers.
ViewNode caja(float x, float y, float w, float h) {
  ViewNode v;
  v.style.position = platform::layout::Position::Absolute;
  v.style.inset.left = Dimension::length(x);
  v.style.inset.top = Dimension::length(y);
  v.style.size = {Dimension::length(w), Dimension::length(h)};
  v.background = Color::from_rgba8(200, 30, 30);
  return v;
}

// The root takes 100% of the surface, so it follows a resize, and it is node 0 in tree order. That
// puts the first child at index 1 in the index checks below.
ViewNode raiz(std::vector<ViewNode> hijos) {
  ViewNode r;
  r.style.size = {Dimension::percent(1), Dimension::percent(1)};
  r.children = std::move(hijos);
  return r;
}

// Mounts as two nodes, the root and one box carrying its own text, which is the node count the
// recycling test expects.
ViewNode vista_simple() {
  std::vector<ViewNode> h;
  h.push_back(caja(10, 10, 100, 50));
  h.back().text = compositor::texto_por_defecto("hola", 14, Color::from_rgba8(255, 255, 255));
  return raiz(std::move(h));
}

// The application side of a frame, scripted. `vistas` tells the roads apart: a full frame raises
// it and a retained one leaves it alone. `st` must be set before the first full frame, because the
// held-wheel hook dereferences it.
struct FuentePrueba final : FuenteCuadro {
  // Swapping this function does not make the next frame full by itself; a test that changes it
  // after a frame also calls `invalidar_render`, or the old scene would be presented again.
  std::function<ViewNode()> construir = vista_simple;
  int vistas = 0;
  std::optional<ArrastreCuadro> drag;
  int ruedas = 0;
  bool cache_en_rueda = false;
  EstadoVentana* st = nullptr;
  std::pair<double, double> pos{0, 0};
  std::optional<uint64_t> clave_foco;
  compositor::RippleRegistry registro;

  [[nodiscard]] bool hay_modelo() const override { return true; }
  [[nodiscard]] ViewNode vista() override {
    ++vistas;
    return construir();
  }
  [[nodiscard]] std::string titulo() const override { return "prueba"; }
  [[nodiscard]] std::optional<ArrastreCuadro> arrastre() const override { return drag; }
  [[nodiscard]] std::pair<double, double> puntero() const override { return pos; }
  [[nodiscard]] std::optional<uint64_t> foco() const override { return clave_foco; }
  [[nodiscard]] compositor::RippleRegistry& ripples() override { return registro; }
  void aplicar_rueda_retenida() override {
    ++ruedas;
    // Sampled at the moment of the call, so a test can tell whether the frame had stored its
    // render cache before it applied the wheel.
    cache_en_rueda = st->cache.has_value();
  }
};

// Statistics on, samples kept.
struct InformePrueba final : InformeCuadros {
  [[nodiscard]] std::optional<uint32_t> interval() const override { return 60; }
  void submit(const FrameSample& s) override { muestras.push_back(s); }
  void set_censo(uint64_t n, uint64_t r) override { censos.emplace_back(n, r); }
  std::vector<FrameSample> muestras;
  std::vector<std::pair<uint64_t, uint64_t>> censos;
};

// Builds the tree source at once and keeps it. The result points into the window's state
// (`montado` is the address of the cached tree), so read `ultimo` while that cache is still in
// place.
struct AdaptadorContado final : AdaptadorA11y {
  size_t update_if_active(platform::layout::FunctionRef<FuenteArbolA11y()> construir) override {
    ++llamadas;
    ultimo = construir();
    return 0;
  }
  int llamadas = 0;
  std::optional<FuenteArbolA11y> ultimo;
};

// The GPU objects of a frame over the fake backend, with a scripted surface.
struct GpuFalsa {
  // Only the surface needs the size. Members are initialised in declaration order, so `guion` must
  // stay ahead of `ctx`, and `ctx` ahead of the surface, the renderer and the compositors built
  // from it.
  GpuFalsa(uint32_t ancho, uint32_t alto) : sup{ctx, ancho, alto} {}
  // Holds references into this object but copies the surface's size as it is now. Take a new one
  // for each frame, or a resize in between would go unseen.
  PilaCuadro pila() {
    return {ctx, sup, sup.ancho, sup.alto, *renderer, blur, filtro, overlay, ts};
  }

  std::shared_ptr<gpu::fake::Script> guion = std::make_shared<gpu::fake::Script>();
  hal::Hal ctx = hal::testing::abrir_falso(guion);
  SuperficieGuion sup;
  std::unique_ptr<raster::Renderer> renderer = std::move(*raster::Renderer::nuevo(ctx));
  hal::BlurCompositor blur{*ctx.device};
  hal::ColorFilterCompositor filtro{*ctx.device};
  hal::OverlayCompositor overlay{*ctx.device};
  text::Typesetter ts = text::Typesetter::solo_embebidas();
};

// The GPU objects are a base and `st` is a member, so `st` is destroyed first, and a texture it
// holds is released while the device that made it still exists.
class Redraw : public ::testing::Test, protected GpuFalsa {
 protected:
  Redraw() : GpuFalsa(800, 600) {}
  // The window is kept in two places: `st` uses it during the frame, and the fixture keeps the
  // fake type to read its pre-present count and redraw requests.
  void SetUp() override {
    ventana = std::make_shared<platform::window::testing::FakeLoopWindow>(
        1, platform::window::WindowAttributes{});
    st.ventana = ventana;
    fuente.st = &st;
  }
  // One redraw with a fresh `PilaCuadro`, so a preceding `sup.resize` takes effect. With the
  // default report no samples are gathered.
  void frame(InformeCuadros& informe = informe_apagado()) {
    PilaCuadro p = pila();
    handle_redraw(st, p, fuente, reloj, informe);
  }

  platform::window::FakeClock reloj;
  std::shared_ptr<platform::window::testing::FakeLoopWindow> ventana;
  EstadoVentana st;
  FuentePrueba fuente;
};

hal::SurfaceError error(hal::SurfaceError::Tipo t) { return {t, {}}; }

// Three redraws give three presents but a single view: the first is full, the other two retained.
TEST_F(Redraw, ARedrawWithNothingChangedIsRetainedAndCallsNoView) {
  frame();
  ASSERT_EQ(fuente.vistas, 1);
  ASSERT_TRUE(st.cache);
  ASSERT_TRUE(st.last_frame);
  EXPECT_EQ(st.last_frame->ancho, 800u);
  // This is a condition for the retained road. The GPU work test below shows the opposite case,
  // where the second frame is full although nothing changed.
  EXPECT_FALSE(st.last_frame->gpu_work);
  EXPECT_TRUE(st.ultima_huella);
  // The counter is process-wide and other tests raise it too, so only the difference is compared.
  const uint64_t retenidos = RETENIDOS.load();
  frame();
  frame();
  EXPECT_EQ(fuente.vistas, 1);
  EXPECT_EQ(RETENIDOS.load(), retenidos + 2);
  EXPECT_EQ(sup.presents, 3);
  EXPECT_EQ(ventana->pre_presents(), 3);
  EXPECT_FALSE(st.ultima_huella) << "the retained road clears the fingerprint";
}

// The view count climbs 1, 2 (message), 3 (resize), then 4 and 5 (two frames under a drag), and
// stays at 5 once the drag is gone.
TEST_F(Redraw, AMessageAResizeOrADragGiveAFullFrame) {
  frame();
  invalidar_render(st);  // what a delivered message does
  frame();
  EXPECT_EQ(fuente.vistas, 2);
  sup.resize(640, 480);
  frame();
  EXPECT_EQ(fuente.vistas, 3);
  EXPECT_EQ(st.last_frame->ancho, 640u);
  // A drag with neither target nor payload is enough: the frame looks at whether there is a drag,
  // not at what it carries, and stays on the full road for as long as there is one.
  fuente.drag = ArrastreCuadro{};
  frame();
  frame();
  EXPECT_EQ(fuente.vistas, 5);
  fuente.drag.reset();
  frame();
  EXPECT_EQ(fuente.vistas, 5);
}

// The first frame has no earlier tree to reuse. The second builds an equal view after an
// invalidation and takes both nodes and their layout from the kept tree.
TEST_F(Redraw, TheFullRoadRecyclesTheKeptTree) {
  InformePrueba informe;
  frame(informe);
  invalidar_render(st);
  frame(informe);
  ASSERT_EQ(informe.muestras.size(), 2u);
  EXPECT_FALSE(informe.muestras[0].kept_tree);
  EXPECT_TRUE(informe.muestras[1].kept_tree);
  EXPECT_TRUE(informe.muestras[1].layout_reused);
  EXPECT_TRUE(informe.muestras[1].recycled);
  EXPECT_EQ(informe.muestras[1].nodes, 2u);
  // The flag is down again after the frame, so recycling has to be asked for anew.
  EXPECT_FALSE(st.reciclar_montado);
  // The census is taken once per process.
  EXPECT_LE(informe.censos.size(), 1u);
}

// Both view calls belong to one frame. The first tree is laid out to learn that the builder node
// measures 300 × 200; the second lets the builder make its child, 150 × 100, from that size.
TEST_F(Redraw, ALayoutBuilderCallsViewTwice) {
  fuente.construir = [] {
    ViewNode b;
    b.style.size = {Dimension::length(300), Dimension::length(200)};
    // The constraints are the builder node's own size, not the frame's: 300 / 2 gives the width of
    // 150 checked at the end, where 800 / 2 would give 400.
    b.raro().layout_builder = compositor::LayoutBuilderFn(
        [](compositor::Constraints c) { return caja(0, 0, c.width / 2, c.height / 2); });
    std::vector<ViewNode> h;
    h.push_back(std::move(b));
    return raiz(std::move(h));
  };
  frame();
  EXPECT_EQ(fuente.vistas, 2);
  ASSERT_TRUE(st.cache);
  const auto& nodos = st.cache->montado.nodes;
  // In tree order these are the root, the builder node and the child it made, so index 2 is the
  // child.
  ASSERT_EQ(nodos.size(), 3u);
  EXPECT_EQ(st.cache->rects.get(nodos[2].layout_node)->w, 150);
}

// Failures 1 to 3 each write a line, 4 to 7 are silent, and the eighth writes the closing line.
// The first seven each ask for another redraw; the eighth raises the lost flag instead and asks
// for none.
TEST_F(Redraw, EightTimeoutsInARowWriteThreeLinesThenAskForARebuild) {
  for (int i = 0; i < 8; ++i) sup.respuestas.push_back(error(hal::SurfaceError::Tipo::Timeout));
  hal::testing::CapturaStderr err;
  std::vector<bool> pedidos;
  for (int i = 0; i < 8; ++i) {
    frame();
    // Reading the request also clears it, so each entry speaks for one frame only.
    pedidos.push_back(ventana->take_redraw_request());
  }
  const std::string texto = err.texto();
  EXPECT_EQ(texto,
            "orbelin-ui: acquire falló (Timeout), salteo el frame (1/8)\n"
            "orbelin-ui: acquire falló (Timeout), salteo el frame (2/8)\n"
            "orbelin-ui: acquire falló (Timeout), salteo el frame (3/8)\n"
            "orbelin-ui: 8 acquire fallidos seguidos (último: Timeout) → rehago el stack GPU\n");
  EXPECT_EQ(pedidos, (std::vector<bool>{true, true, true, true, true, true, true, false}));
  EXPECT_TRUE(st.dispositivo_perdido);
  // The count starts over along with the flag, so the rebuilt stack has a full run of eight
  // attempts again.
  EXPECT_EQ(st.acquires_fallidos, 0u);
  // The surface image is acquired before the application is called, so a frame that gets no image
  // costs no view.
  EXPECT_EQ(fuente.vistas, 0);
  // While the device is lost nothing touches the surface; the rebuild is the caller's.
  frame();
  EXPECT_EQ(sup.acquires, 8);
}

// The answers are Lost (1/8), Outdated (2/8), a success that resets the count, and Other, which is
// 1/8 again. Only Other prints its detail, quoted and with inner quotes escaped.
TEST_F(Redraw, ASuccessResetsTheCountAndOtherErrorsPrintTheirDebugForm) {
  // `nullopt` stands for a successful acquisition, as does a queue that has run out. The tests
  // that queue nothing rely on that.
  sup.respuestas = {error(hal::SurfaceError::Tipo::Lost), error(hal::SurfaceError::Tipo::Outdated),
                    std::nullopt, hal::SurfaceError{hal::SurfaceError::Tipo::Other, "a\"b"}};
  hal::testing::CapturaStderr err;
  for (int i = 0; i < 4; ++i) {
    // Without this the fourth frame would try the retained road after the third one's success, and
    // a failure there is neither counted nor printed.
    invalidar_render(st);  // full roads only
    frame();
  }
  EXPECT_EQ(err.texto(),
            "orbelin-ui: acquire falló (Lost), salteo el frame (1/8)\n"
            "orbelin-ui: acquire falló (Outdated), salteo el frame (2/8)\n"
            "orbelin-ui: acquire falló (Other(\"a\\\"b\")), salteo el frame (1/8)\n");
  EXPECT_EQ(st.acquires_fallidos, 1u);
}

// An occluded surface is not a failure: the count stays at 0, and no redraw is requested, unlike a
// timeout. The last frame's record is left as it was.
TEST_F(Redraw, AnOccludedFrameIsCountedAndAsksForNothing) {
  frame();
  const UltimoCuadro antes = *st.last_frame;
  // The invalidation forces the full road. Any pending redraw request is then drained, so the
  // check after the frame speaks for the occluded frame alone.
  invalidar_render(st);
  (void)ventana->take_redraw_request();
  sup.respuestas.push_back(error(hal::SurfaceError::Tipo::Occluded));
  const uint64_t ocluidos = OCLUIDOS.load();
  frame();
  EXPECT_EQ(OCLUIDOS.load(), ocluidos + 1);
  EXPECT_FALSE(ventana->take_redraw_request());
  EXPECT_EQ(sup.presents, 1);
  EXPECT_EQ(st.acquires_fallidos, 0u);
  EXPECT_EQ(st.last_frame->ancho, antes.ancho);
  ASSERT_TRUE(st.cache) << "the frame on screen stays for input until a full frame replaces it";
  // The cache is still the first frame's and is marked out of date, because the occluded frame
  // built nothing to replace it.
  EXPECT_FALSE(st.cache->al_dia);
}

TEST_F(Redraw, ALostDeviceOnEitherRoadSetsTheFlag) {
  sup.respuestas.push_back(error(hal::SurfaceError::Tipo::DeviceLost));
  frame();
  EXPECT_TRUE(st.dispositivo_perdido);
  // The test plays the caller here: it clears the flag as a rebuild would, since a frame does
  // nothing while the flag is up.
  st.dispositivo_perdido = false;
  frame();
  sup.respuestas.push_back(error(hal::SurfaceError::Tipo::DeviceLost));
  frame();  // retained road
  EXPECT_TRUE(st.dispositivo_perdido);
  // The one view is the middle frame's. A lost device ends the retained road at once, whereas a
  // timeout there goes on to the full road.
  EXPECT_EQ(fuente.vistas, 1);
}

// The second redraw acquires twice: the retained attempt consumes the queued timeout, then the
// full road gets an image. That makes three acquisitions and two presents over two redraws.
TEST_F(Redraw, AFailedRetainedAcquisitionFallsThroughToTheFullRoad) {
  frame();
  sup.respuestas.push_back(error(hal::SurfaceError::Tipo::Timeout));
  hal::testing::CapturaStderr err;
  frame();
  EXPECT_EQ(err.texto(), "") << "the retained road never counts failures";
  EXPECT_EQ(fuente.vistas, 2);
  EXPECT_EQ(sup.acquires, 3);
  EXPECT_EQ(sup.presents, 2);
}

// The held sum itself is the wheel handler's; the frame applies it once per full frame,
// after the new render cache is in place, and never on the retained road.
TEST_F(Redraw, HeldWheelIsAppliedAfterTheNewRenderCache) {
  frame();
  EXPECT_EQ(fuente.ruedas, 1);
  EXPECT_TRUE(fuente.cache_en_rueda);
  frame();
  EXPECT_EQ(fuente.ruedas, 1);
  sup.respuestas.push_back(error(hal::SurfaceError::Tipo::Occluded));
  invalidar_render(st);
  frame();
  EXPECT_EQ(fuente.ruedas, 1) << "a frame that stopped before the cache applies nothing";
}

// The passes are recorded over the rasterised target and are not part of the kept scene, so
// presenting that scene again would lose the blur. No invalidation is needed for the second view
// call.
TEST_F(Redraw, GpuWorkMakesEveryNextFrameFull) {
  fuente.construir = [] {
    std::vector<ViewNode> h;
    h.push_back(caja(10, 10, 100, 100));
    h.back().raro().backdrop_blur = 6;
    return raiz(std::move(h));
  };
  frame();
  EXPECT_TRUE(st.last_frame->gpu_work);
  frame();
  EXPECT_EQ(fuente.vistas, 2);
}

// The outer box has radius 6 and the box inside it radius 2; only the outer one is collected. Of
// the three filters on the other node, the blur and the matrix give a pass each, in order, and the
// drop shadow gives none.
TEST_F(Redraw, BlursOfNestedNodesAreNotCollectedTwice) {
  std::vector<ViewNode> dentro;
  dentro.push_back(caja(5, 5, 20, 20));
  dentro.back().raro().backdrop_blur = 2;
  ViewNode exterior = caja(10, 10, 100, 100);
  exterior.raro().backdrop_blur = 6;
  exterior.children = std::move(dentro);
  std::vector<ViewNode> h;
  h.push_back(std::move(exterior));
  h.push_back(caja(300, 300, 10, 10));
  h.back().raro().filters = {compositor::FilterBlur{4}, compositor::FilterColorMatrix{},
                             compositor::FilterDropShadow{}};
  // `raiz` consumes its children, so each call hands it a copy of `h`. The lambda holds `h` by
  // reference, so `h` must outlive the frames.
  fuente.construir = [&] { return raiz(std::vector<ViewNode>(h)); };
  frame();
  const auto& m = st.cache->montado;
  const auto blurs = recoger_blurs(m.nodes, st.cache->rects);
  ASSERT_EQ(blurs.size(), 1u);
  EXPECT_EQ(blurs[0].rect, (std::array<float, 4>{10, 10, 100, 100}));
  EXPECT_EQ(blurs[0].radio, 6);
  const auto filtros = recoger_filtros(m.nodes, st.cache->rects);
  ASSERT_EQ(filtros.size(), 2u);
  EXPECT_EQ(filtros[0].op.index(), 0u);
  EXPECT_EQ(filtros[1].op.index(), 1u);
  EXPECT_EQ(filtros[1].rect, (std::array<float, 4>{300, 300, 10, 10}));
}

// The second frame is full because over-layers count as GPU work, and it finds the same
// fingerprint over a texture already there. That is the hit; the first frame had neither.
TEST_F(Redraw, OverLayersAreCompositedAndTheirTextureReused) {
  fuente.construir = [] {
    std::vector<ViewNode> h;
    h.push_back(caja(10.5f, 40, 90, 30));
    h.back().over_layer = true;
    return raiz(std::move(h));
  };
  InformePrueba informe;
  frame(informe);
  frame(informe);
  ASSERT_EQ(informe.muestras.size(), 2u);
  EXPECT_FALSE(informe.muestras[0].over_hit);
  EXPECT_TRUE(informe.muestras[1].over_hit);
  EXPECT_TRUE(st.last_frame->gpu_work);
  ASSERT_TRUE(st.over.textura);
  EXPECT_TRUE(st.over.huella);
  // Texture and fingerprint must go together: a fingerprint left behind could match the next frame
  // and report a hit with no texture to composite.
  soltar_over(st);
  EXPECT_FALSE(st.over.textura);
  EXPECT_FALSE(st.over.huella);
}

// The input is two corners, the output an origin and a size. From (10.5, 40)–(100, 70) the low
// edges go down to 0 and 32 and the high ones up to 128 and 96, giving 128 × 64. That is 8192 of
// 480000 pixels, or 1.7%.
TEST(CajaComposicion, SnapsOutwardToThirtyTwoPixels) {
  using render = compositor::render::CajaOver;
  EXPECT_EQ(caja_composicion(render{10.5f, 40, 100, 70}, 800, 600, false),
            (CajaComposicion{0, 32, 128, 64, true}));
  EXPECT_EQ(linea_recorte(CajaComposicion{0, 32, 128, 64, true}, 800, 600),
            "[over] recorte 128x64 en (0,32) — 1.7% del frame 800x600");
  // The low corner snaps to (768, 576) and the high one is cut at the frame's 800 × 600, so the
  // box is 32 × 24: a limited edge need not be a multiple of 32.
  EXPECT_EQ(caja_composicion(render{790, 590, 900, 700}, 800, 600, false),
            (CajaComposicion{768, 576, 32, 24, true}));
  // Outside the frame, none at all, or the whole-frame switch: the whole frame.
  const CajaComposicion entera{0, 0, 800, 600, false};
  EXPECT_EQ(caja_composicion(render{900, 10, 950, 20}, 800, 600, false), entera);
  EXPECT_EQ(caja_composicion(std::nullopt, 800, 600, false), entera);
  EXPECT_EQ(caja_composicion(render{10, 10, 20, 20}, 800, 600, true), entera);
}

TEST(LineasOver, NameTheChangedStreamsAndCoordinates) {
  EXPECT_EQ(tramos_cambiados({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}), "nada");
  EXPECT_EQ(tramos_cambiados({1, 2, 3, 4, 5, 6}, {1, 9, 3, 9, 5, 6}), "path_data,draw_data");
  // `b` has one coordinate more than `a`. Only positions present in both are compared, so the
  // ninth is not reported.
  const std::vector<float> a{1, 2, 3, 4, 5, 6, 7, 8}, b{1, 2.5f, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(coords_cambiadas(a, b), "[1] 2→2.5");
  EXPECT_EQ(coords_cambiadas(a, a), "");
  const std::vector<float> c{0, 0, 0, 0, 0, 0, 0, 0};
  // All eight coordinates differ, but the line stops after six.
  EXPECT_EQ(coords_cambiadas(a, c), "[0] 1→0 [1] 2→0 [2] 3→0 [3] 4→0 [4] 5→0 [5] 6→0");
}

// The first rule asks whether the variable is set, so "0" counts as set. The second is on unless
// the value is exactly "0", "no" or "off"; case matters, so "No" and "OFF" leave it on. The byte
// 0xff is not valid UTF-8 and behaves as unset under both rules.
TEST(Interruptores, TheTwoRules) {
  struct Caso {
    const char* valor;
    bool puesto, por_defecto;
  };
  for (const Caso& c :
       {Caso{nullptr, false, true}, Caso{"", true, true}, Caso{"0", true, false},
        Caso{"no", true, false}, Caso{"off", true, false}, Caso{"No", true, true},
        Caso{"OFF", true, true}, Caso{"1", true, true}, Caso{"\xff", false, true}}) {
    // A `std::string` must not be built from a null pointer, so the unset case gets a name of its
    // own for the failure message.
    const std::string nombre = c.valor ? c.valor : "(unset)";
    EXPECT_EQ(interruptor_puesto(c.valor), c.puesto) << nombre;
    EXPECT_EQ(interruptor_por_defecto(c.valor), c.por_defecto) << nombre;
  }
}

// Geometry is process-wide, and this is the only test here with keyed nodes.
TEST_F(Redraw, GeometryIsPublishedFromTheFirstKeyedFrame) {
  const uint64_t antes = cuadros_publicados();
  frame();
  // Another run in the same process may already have published, and from then on frames without
  // keys publish too, so this check holds only when the count was 0.
  if (antes == 0) {
    EXPECT_EQ(cuadros_publicados(), 0u) << "a frame without keys publishes nothing at first";
  }
  fuente.construir = [] {
    std::vector<ViewNode> h;
    h.push_back(caja(10, 20, 30, 40));
    h.back().raro().key = 7;
    h.push_back(caja(50, 60, 70, 80));
    // The key is repeated on purpose: both nodes are measured, and the lookup by key answers with
    // the first.
    h.back().raro().key = 7;
    return raiz(std::move(h));
  };
  invalidar_render(st);
  frame();
  auto g = geometria();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cuadro, cuadros_publicados());
  ASSERT_EQ(g->medidos.size(), 2u);
  // Index 0 is the root, which has no key and is not measured.
  EXPECT_EQ(g->medidos[0].indice, 1u);
  EXPECT_EQ(g->rect(7), (layout::Rect{10, 20, 30, 40})) << "the first in tree order";
  EXPECT_FALSE(g->rect(8));
  fuente.construir = vista_simple;
  invalidar_render(st);
  frame();
  // The geometry must be fetched again after each frame; what was obtained earlier does not turn
  // into the new publication.
  g = geometria();
  EXPECT_TRUE(g->medidos.empty()) << "after one publication an empty frame publishes an empty list";
  EXPECT_EQ(g->cuadro, cuadros_publicados());
}

TEST_F(Redraw, TheAccessibilityPushFindsTheFocusByFocusKey) {
  auto adaptador = std::make_shared<AdaptadorContado>();
  st.a11y = adaptador;
  push_a11y_tree(st, fuente);
  EXPECT_EQ(adaptador->llamadas, 0) << "no render cache, no push";
  fuente.construir = [] {
    std::vector<ViewNode> h;
    h.push_back(caja(10, 20, 30, 40));
    h.back().raro().focus_key = 42;
    return raiz(std::move(h));
  };
  fuente.clave_foco = 42;
  frame();
  ASSERT_EQ(adaptador->llamadas, 1);
  // Node 0 is the root, so the box whose focus key is 42 is node 1. The full frame made this push
  // itself.
  EXPECT_EQ(adaptador->ultimo->foco, std::optional<size_t>(1));
  EXPECT_EQ(adaptador->ultimo->titulo, "prueba");
  EXPECT_EQ(adaptador->ultimo->montado, &st.cache->montado);
  fuente.clave_foco = 43;
  push_a11y_tree(st, fuente);
  // No node carries key 43, so the push still happens but reports no focus.
  EXPECT_EQ(adaptador->ultimo->foco, std::nullopt);
  frame();  // retained: nothing pushed
  EXPECT_EQ(adaptador->llamadas, 2);
}

// The view is the same in both frames, so the additional draw tags come from the ghost. The drag
// itself puts the second frame on the full road, which is what repaints the scene.
TEST_F(Redraw, ADragWithAPayloadPaintsTheGhost) {
  frame();
  const auto sin = st.escena.encoding().draw_tags.size();
  auto carga = std::make_shared<compositor::CargaArrastre>();
  carga->label = "taladro";
  carga->count = 3;
  fuente.drag = ArrastreCuadro{std::nullopt, carga};
  fuente.pos = {100, 100};
  frame();
  EXPECT_GT(st.escena.encoding().draw_tags.size(), sin);
  EXPECT_FALSE(st.cache->drop_target);
}

// The box sits 14 pixels right of and below the pointer, 26 high, and its width is held between 64
// and 260; a content of 100 gives 120. At x = 900, 900 + 14 + 120 passes 960, so it flips to 900 −
// 14 − 120 = 766. At y = 520 it flips likewise to 520 − 14 − 26 = 480.
TEST(Fantasma, BoxPlacementTable) {
  struct Caso {
    float x, y, contenido;
    layout::Rect esperado;
  };
  for (const Caso& c :
       {Caso{100, 100, 10, {114, 114, 64, 26}}, Caso{100, 100, 500, {114, 114, 260, 26}},
        Caso{100, 100, 100, {114, 114, 120, 26}},
        // Near the right and bottom edges the box goes to the other side.
        Caso{900, 520, 100, {766, 480, 120, 26}},
        // Never below 0.
        Caso{50, 20, 100, {64, 34, 120, 26}}, Caso{30, 530, 300, {44, 490, 260, 26}}})
    EXPECT_EQ(fantasma::caja(c.x, c.y, c.contenido, 960, 540), c.esperado) << c.x << "," << c.y;
  // In a 100 × 30 frame both axes flip and come out negative (10 − 14 − 120 and 10 − 14 − 26), so
  // both are held at 0.
  EXPECT_EQ(fantasma::caja(10, 10, 100, 100, 30), (layout::Rect{0, 0, 120, 26}));
}

// With a count of 1 the box holds a single child; with 12 a second child carries the number, and
// the measured content must grow by more than 18 to make room for it.
TEST(Fantasma, TheBadgeShowsOnlyForTwoOrMore) {
  text::Typesetter ts = text::Typesetter::solo_embebidas();
  compositor::CargaArrastre carga{"taladro", {}, 1};
  const float uno = fantasma::ancho_contenido(ts, carga);
  EXPECT_GT(uno, 20);
  EXPECT_EQ(fantasma::vista(carga, {1, 2, 100, 26}).children.at(0).children.size(), 1u);
  carga.count = 12;
  EXPECT_GT(fantasma::ancho_contenido(ts, carga), uno + 18);
  // Kept in a local because `caja_v` refers to a child inside it.
  const ViewNode v = fantasma::vista(carga, {1, 2, 100, 26});
  const ViewNode& caja_v = v.children.at(0);
  ASSERT_EQ(caja_v.children.size(), 2u);
  EXPECT_EQ(caja_v.children[1].text->text, "12");
  EXPECT_EQ(caja_v.style.inset.left, Dimension::length(1));
  EXPECT_EQ(caja_v.style.size.width, Dimension::length(100));
}

// ---------------------------------------------------------------------------------------
// The runtime with this frame over the fake GPU backend: what the real frame asks of the
// application and what the report gets from the handling around it.

namespace prueba = orbelin::ui::testing;

// The runtime's frames through `handle_redraw`, as the GPU presentation makes them.
template <class Model>
class CuadroFalso final : public Presentacion<Model> {
 public:
  // The report is held by reference and must outlive the runtime that owns this object.
  explicit CuadroFalso(InformeCuadros& informe) : informe_(informe) {}
  std::expected<void, std::string> preparar(RuntimeState<Model>& st) override {
    // The runtime measures text with the same typesetter the frames use. It gets a pointer to a
    // member, valid only while this presentation lives.
    st.typesetter = &gpu.ts;
    return {};
  }
  void redibujar(RuntimeState<Model>& st, FuenteCuadro& fuente) override {
    // The resize has to come before `pila()`, which copies the surface's size. It is skipped when
    // the sizes agree.
    if (gpu.sup.ancho != st.ancho || gpu.sup.alto != st.alto) gpu.sup.resize(st.ancho, st.alto);
    PilaCuadro p = gpu.pila();
    // The clock is dereferenced here, so `usar_reloj` must have been called before the first
    // redraw.
    handle_redraw(st, p, fuente, *reloj_, informe_);
  }
  void usar_reloj(const platform::window::Clock& r) override { reloj_ = &r; }

  GpuFalsa gpu{960, 540};

 private:
  InformeCuadros& informe_;
  const platform::window::Clock* reloj_ = nullptr;
};

// One button, a view and an update that cost time on the loop's clock, and an overlay view
// that counts its calls and costs time too.
struct AppCostosa : prueba::AppGrabadora {
  // While this is null nothing costs time. The tests set it after the first frame, so that frame's
  // view and overlay are free.
  platform::window::FakeClock* reloj = nullptr;
  std::chrono::microseconds coste_vista{0}, coste_capa{0}, coste_update{0};
  mutable int capas = 0;

  AppCostosa() {
    // The button spans (100, 100) to (300, 140), so the press at (150, 120) in the tests lands on
    // it.
    vista = [](const Model&) {
      return prueba::raiz(
          {prueba::caja(100, 100, 200, 40, prueba::V().on_click(prueba::Msg{"tomar"}))});
    };
  }
  [[nodiscard]] prueba::V view(const Model& m) const {
    if (reloj) reloj->advance(coste_vista);
    return AppGrabadora::view(m);
  }
  // The call is counted and charged even though it offers no overlay, so the count shows when the
  // runtime asks, apart from anything drawn.
  [[nodiscard]] std::optional<prueba::V> view_overlay(const Model&) const {
    ++capas;
    if (reloj) reloj->advance(coste_capa);
    return std::nullopt;
  }
  Model update(Model m, prueba::Msg msg, Handle<prueba::Msg>& h) {
    if (reloj) reloj->advance(coste_update);
    return AppGrabadora::update(std::move(m), std::move(msg), h);
  }
};

struct ConCuadro {
  explicit ConCuadro(InformeCuadros& informe = informe_apagado()) {
    auto c = std::make_unique<CuadroFalso<AppCostosa::Model>>(informe);
    // The raw pointer is taken before ownership moves into the runtime, and is good for as long as
    // `rt` holds it.
    cuadro = c.get();
    rt.emplace(app, Handle<prueba::Msg>::proxy(f.loop.create_proxy()), std::move(c));
    f.loop.pump_app(*rt);  // the window and its first frame
  }
  // Goes straight to the runtime and not through the loop's queue, so a frame happens only when a
  // test sends `RedrawRequested` itself.
  void evento(platform::window::WindowEvent e) {
    rt->window_event(bucle, rt->estado()->ventana->id(), std::move(e));
  }
  void pulsar(double x, double y) {
    // The press event carries no position, so the pointer has to be moved first.
    evento(platform::window::ev::CursorMoved{x, y});
    evento(platform::window::ev::MouseInput{platform::window::ElementState::Pressed,
                                            platform::window::MouseButton::Left});
  }

  // `f` and `app` are declared before `rt` and so are destroyed after it. The runtime works on
  // this same `app`: the tests change its costs and read its counts from here.
  platform::window::testing::FakeEventLoop<UserEvent<prueba::Msg>> f;
  AppCostosa app;
  CuadroFalso<AppCostosa::Model>* cuadro = nullptr;
  std::optional<Runtime<AppCostosa>> rt;
  platform::window::ActiveEventLoop bucle{*f.platform};
};

// Every full frame asks for the overlay view, timed by the watchdog, and a retained one does
// not; nor does a press after a message, which hit-tests the frame on screen.
TEST(CuadroReal, FullFramesAndTheHitFrameOfAPressAskForTheOverlayView) {
  std::thread([] {  // a fresh watchdog
    ConCuadro c;
    // Inside the lambda a failed `ASSERT_EQ` leaves only the lambda; the thread is still joined
    // and the failure recorded.
    ASSERT_EQ(c.cuadro->gpu.sup.presents, 1);
    EXPECT_EQ(c.app.capas, 1) << "the first frame";
    c.evento(platform::window::ev::RedrawRequested{});
    EXPECT_EQ(c.cuadro->gpu.sup.presents, 2);
    EXPECT_EQ(c.app.capas, 1) << "a retained frame calls the application for nothing";

    c.app.reloj = &c.f.platform->fake_clock();
    c.app.coste_capa = 20ms;
    hal::testing::CapturaStderr cap;
    c.rt->dispatch_model(prueba::Msg{"x"});
    c.evento(platform::window::ev::RedrawRequested{});
    EXPECT_EQ(c.app.capas, 2);
    // A cost different from the first lets the two watchdog lines be told apart in the captured
    // text.
    c.app.coste_capa = 30ms;
    c.rt->dispatch_model(prueba::Msg{"y"});
    c.pulsar(150, 120);  // no frame in between: the frame on screen answers
    // The three presents are the first frame, the retained one and the one after message "x". The
    // press after "y" adds none and leaves the overlay count at 2; the redraw that follows raises
    // it to 3.
    EXPECT_EQ(c.cuadro->gpu.sup.presents, 3);
    EXPECT_EQ(c.app.capas, 2);
    c.evento(platform::window::ev::RedrawRequested{});
    EXPECT_EQ(c.app.capas, 3);
    const std::string texto = cap.texto();
    EXPECT_NE(texto.find("orbelin: view_overlay() tardó 20.0 ms"), std::string::npos) << texto;
    EXPECT_NE(texto.find("orbelin: view_overlay() tardó 30.0 ms"), std::string::npos) << texto;
  })
      .join();
}

// What the report calls the events figure: the handling of window and user events since the
// last frame, which the next full frame takes into its sample; a redraw's own time is not in
// it. The report switch is read once per process: the loop runs in a fresh one.
TEST(CuadroReal, EventHandlingBetweenFramesIsTheNextSamplesOtherFigure) {
  // In this style the child runs the test binary again from the start, so the switch is read with
  // the variable set below instead of reusing a value this process has already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hal::testing::Entorno e("ORBELIN_PERF", "60");
  // The message's update costs 1000 µs, and the press adds nothing. The full frame moves those
  // 1000 into its sample and leaves the counter at 0; its view's 300 µs appear in neither. The two
  // samples are the constructor's first frame and this one. Zeroing `OTROS()` beforehand drops
  // whatever the start-up added.
  EXPECT_EXIT(
      {
        InformePrueba informe;
        ConCuadro c(informe);
        c.app.reloj = &c.f.platform->fake_clock();
        c.app.coste_update = 1000us;
        c.app.coste_vista = 300us;
        OTROS() = 0;
        c.rt->user_event(c.bucle, UserEvent<prueba::Msg>::mensaje(prueba::Msg{"x"}));
        const double tras_mensaje = OTROS();
        c.pulsar(150, 120);  // the frame on screen answers: no view
        const double tras_pulsar = OTROS();
        c.evento(platform::window::ev::RedrawRequested{});  // full: its view costs 300 µs too
        const double muestra = informe.muestras.empty() ? -1 : informe.muestras.back().other;
        std::fprintf(stderr, "otros %.0f %.0f %.0f %.0f (%zu muestras)\n", tras_mensaje,
                     tras_pulsar, muestra, OTROS(), informe.muestras.size());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "otros 1000 1000 1000 0 \\(2 muestras\\)");
}

}  // namespace
