// Secondary windows over the fake loop and the fake GPU: opening (and focusing an open key),
// closing, full frames with their acquire rules and GPU painters, input (moves, drags,
// clicks at the press, wheel, keys) and the surfaces made anew after a GPU rebuild.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-ui/secundarias/secondary_gpu.hpp"
#include "orbelin-ui/testing/puesto.hpp"
#include "orbelin-ui/testing/superficie_guion.hpp"
#include "platform/gpu/fake.hpp"

namespace orbelin::ui {
namespace {

using namespace testing;
namespace ev = platform::window::ev;
using compositor::DragPhase;
using platform::window::ElementState;
using platform::window::MouseButton;
using platform::window::testing::FakeLoopWindow;

// An application whose secondary view a test can swap at any time by setting `secundaria`. The
// model plays no part in the view; the key alone picks it.
struct AppVentanas : AppGrabadora {
  std::function<V(uint64_t)> secundaria;  // absent: the default, empty view
  [[nodiscard]] V view_secondary(const Model&, uint64_t key) const {
    return secundaria ? secundaria(key) : V{};
  }
};

// Lets a scripted surface be stored where the window state expects a `SuperficieSecundaria`;
// `PresentacionFalsa::sup` casts back to reach the script and the counters.
struct SuperficieFalsa final : SuperficieSecundaria {
  SuperficieFalsa(hal::Hal& ctx, uint32_t w, uint32_t h) : s(ctx, w, h) {}
  SuperficieGuion s;
};

// Frames of secondary windows over the fake GPU; the main window draws nothing.
class PresentacionFalsa final : public Presentacion<AppVentanas::Model> {
 public:
  // While `fallo` holds a text, opening fails with it, after the window itself has been created.
  // Otherwise the surface starts at the window's physical size.
  std::expected<std::unique_ptr<SuperficieSecundaria>, std::string> abrir_secundaria(
      const std::shared_ptr<platform::window::LoopWindow>& w) override {
    if (fallo) return std::unexpected(*fallo);
    const auto t = w->physical_size();
    return std::make_unique<SuperficieFalsa>(ctx, t.width, t.height);
  }
  // `handle_secondary_event` draws straight after this call, so the scripted surface has to take
  // the new size here and not at the next redraw.
  void redimensionar_secundaria(EstadoVentana* p, SecondaryState& s, uint32_t w,
                                uint32_t h) override {
    Presentacion::redimensionar_secundaria(p, s, w, h);
    sup(s).resize(w, h);
  }
  // Goes through the real `pintar_secundaria`, so the frame tests exercise its acquire rules and
  // painting over a fake GPU. The main state is passed along because a lost device is flagged
  // there.
  void redibujar_secundaria(RuntimeState<AppVentanas::Model>& st, SecondaryState& s,
                            compositor::ViewNode vista) override {
    pintar_secundaria(s, PilaSecundaria{ctx, sup(s), *renderer}, std::move(vista), st);
  }
  // A cast by reference: a window holding another kind of surface throws `std::bad_cast` here. The
  // result is valid until that window closes or gets a new surface.
  static SuperficieGuion& sup(SecondaryState& s) {
    return dynamic_cast<SuperficieFalsa&>(*s.surface).s;
  }

  // The order of these members matters, as they are initialised from top to bottom: the context is
  // opened on the script, and the renderer is built from the context.
  std::shared_ptr<platform::gpu::fake::Script> guion =
      std::make_shared<platform::gpu::fake::Script>();
  hal::Hal ctx = hal::testing::abrir_falso(guion);
  std::unique_ptr<raster::Renderer> renderer = std::move(*raster::Renderer::nuevo(ctx));
  std::optional<std::string> fallo;
};

// The bench the tests share: fake loop, application and runtime. `rt` owns the presentation, and
// `pres` is a plain pointer kept to reach it, valid as long as `rt` lives. `rt` must stay below
// `f`, `app` and `pres`, which its initialiser uses.
struct Ventanas {
  platform::window::testing::FakeEventLoop<UserEvent<Msg>> f;
  AppVentanas app;
  PresentacionFalsa* pres = new PresentacionFalsa;
  Runtime<AppVentanas> rt{app, Handle<Msg>::proxy(f.loop.create_proxy()),
                          std::unique_ptr<Presentacion<AppVentanas::Model>>(pres)};
  platform::window::ActiveEventLoop bucle{*f.platform};

  // Pumping the loop gives the runtime its main state. With `arrancar` false there is none, which
  // is what the tests of dropped requests and skipped frames need.
  explicit Ventanas(bool arrancar = true) {
    if (arrancar) f.loop.pump_app(rt);
  }
  // Dereferences the state unchecked, so it is for started benches; `recibidos` also needs the
  // model to be present.
  RuntimeState<AppVentanas::Model>& st() { return *rt.estado(); }
  [[nodiscard]] const Recibidos& recibidos() { return *st().modelo; }
  std::vector<SecondaryState>& sec() { return rt.secundarias(); }

  // Hands the request to the runtime directly, without pumping the loop, so its effect can be
  // checked on return. The default 400 × 300 is the size that `panel` fills and that the GPU
  // painter test expects.
  void abrir(uint64_t key, std::string titulo = "secundaria", uint32_t w = 400, uint32_t h = 300) {
    rt.user_event(bucle, UserEvent<Msg>::abrir({std::move(titulo), key, w, h}));
  }
  void cerrar(uint64_t key) { rt.user_event(bucle, UserEvent<Msg>::cerrar({key})); }
  // Looks the window up in the fake platform by id, to reach what `LoopWindow` may not offer, such
  // as the title or the count of raises.
  std::shared_ptr<FakeLoopWindow> ventana(size_t i) {
    return f.platform->window(sec()[i].window->id());
  }
  // Events go in by window id, so the runtime's own search for the secondary window is exercised
  // too. `i` is a position in the list and shifts when an earlier window closes.
  void evento(size_t i, platform::window::WindowEvent e) {
    rt.window_event(bucle, sec()[i].window->id(), std::move(e));
  }
  void dibujar(size_t i) { evento(i, ev::RedrawRequested{}); }
  void mover(size_t i, double x, double y) { evento(i, ev::CursorMoved{x, y}); }
  void boton(size_t i, MouseButton b, bool pulsado) {
    evento(i, ev::MouseInput{pulsado ? ElementState::Pressed : ElementState::Released, b});
  }
  int presentes(size_t i) { return PresentacionFalsa::sup(sec()[i]).presents; }
};

TEST(Secundarias, AnOpenKeyFocusesItsWindowAndIgnoresTheNewTitle) {
  Ventanas v;
  v.abrir(1, "uno", 300, 200);
  ASSERT_EQ(v.sec().size(), 1u);
  auto w = v.ventana(0);
  EXPECT_EQ(w->title(), "uno");
  EXPECT_EQ(w->attributes().width, 300u);
  EXPECT_EQ(w->attributes().height, 200u);
  EXPECT_TRUE(w->redraw_requested());
  EXPECT_EQ(v.sec()[0].ancho, 300u);
  // The main window is in this count too, so the test compares it before and after instead of
  // expecting a fixed number.
  const int creadas = v.f.platform->windows_created();

  v.abrir(1, "otro", 10, 10);
  EXPECT_EQ(v.sec().size(), 1u);
  EXPECT_EQ(v.f.platform->windows_created(), creadas);
  // The second request ends in `focus_window`, which the fake counts as one raise.
  EXPECT_EQ(w->raises(), 1);
  EXPECT_EQ(w->title(), "uno");

  v.abrir(2, "dos");
  ASSERT_EQ(v.sec().size(), 2u);
  EXPECT_NE(v.sec()[0].surface.get(), v.sec()[1].surface.get());
  EXPECT_NE(v.sec()[0].typesetter.get(), v.sec()[1].typesetter.get());
  EXPECT_NE(v.sec()[0].typesetter.get(), v.st().typesetter);
  EXPECT_NE(&v.sec()[0].layout, &v.sec()[1].layout);
  EXPECT_NE(v.sec()[0].window->id(), v.sec()[1].window->id());
}

TEST(Secundarias, CloseByKeyAndByTheWindowSystem) {
  Ventanas v;
  v.abrir(1);
  v.abrir(2);
  v.abrir(3);
  // Keeps the id and no handle: a window closes with its last handle, so holding one here could
  // keep it alive past the close.
  const auto id1 = v.sec()[0].window->id();
  v.cerrar(99);
  EXPECT_EQ(v.sec().size(), 3u);
  v.cerrar(1);
  ASSERT_EQ(v.sec().size(), 2u);
  EXPECT_EQ(v.f.platform->window(id1), nullptr);  // dropped, so closed
  EXPECT_EQ(v.sec()[0].key, 2u);
  // Closing key 1 moved keys 2 and 3 to positions 0 and 1, so this event reaches key 2 and leaves
  // key 3.
  v.evento(0, ev::CloseRequested{});
  ASSERT_EQ(v.sec().size(), 1u);
  EXPECT_EQ(v.sec()[0].key, 3u);
  EXPECT_TRUE(v.st().ventana);  // the main window stays
}

TEST(Secundarias, OpenWithoutAMainStateIsDropped) {
  Ventanas v(false);
  v.abrir(1);
  EXPECT_TRUE(v.sec().empty());
  EXPECT_EQ(v.f.platform->windows_created(), 0);
}

TEST(Secundarias, FailedWindowOrSurfaceAddsNothing) {
  Ventanas v;
  v.f.platform->fail_window_creation("sin servidor");
  ::testing::internal::CaptureStderr();
  v.abrir(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "open_window: no pude crear la ventana: sin servidor\n");
  EXPECT_TRUE(v.sec().empty());

  // Lets window creation work again, so that the next request gets past it and fails at the
  // surface.
  v.f.platform->fail_window_creation(std::nullopt);
  v.pres->fallo = "sin memoria";
  const int antes = v.f.platform->windows_created();
  ::testing::internal::CaptureStderr();
  v.abrir(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "open_window: no pude crear la surface: sin memoria\n");
  EXPECT_TRUE(v.sec().empty());
  // The window was created before its surface failed, hence one more in the count. The lookup
  // below takes ids to follow that count, and finds nothing because `open_window` held the last
  // handle.
  EXPECT_EQ(v.f.platform->windows_created(), antes + 1);
  EXPECT_EQ(v.f.platform->window(platform::window::WindowId(antes + 1)), nullptr);  // closed again
}

TEST(Secundarias, SuspensionDropsEverySecondaryWindow) {
  Ventanas v;
  v.abrir(1);
  v.abrir(2);
  v.rt.suspended(v.bucle);
  EXPECT_TRUE(v.sec().empty());
}

TEST(SecundariasCuadro, DefaultViewPresentsAnEmptySceneAndLeavesTheMainFrameAlone) {
  Ventanas v;
  v.abrir(1);
  const int vistas = v.app.vistas;
  v.dibujar(0);
  EXPECT_EQ(v.presentes(0), 1);
  ASSERT_TRUE(v.sec()[0].sec_render_cache);
  // An empty view still mounts its root, so the node count is one and not zero.
  EXPECT_EQ(v.sec()[0].sec_render_cache->montado.nodes.size(), 1u);
  EXPECT_EQ(v.app.vistas, vistas);  // the main view is not built
  // A scale change shares the redraw's branch and draws at once, without waiting for a redraw
  // request.
  v.evento(0, ev::ScaleFactorChanged{2.0});
  EXPECT_EQ(v.presentes(0), 2);
}

TEST(SecundariasCuadro, GpuPaintersAloneAddASubmit) {
  // Counts the journal lines that begin with "submit"; `rfind` with position 0 matches at the
  // start of the line and nowhere else.
  auto envios = [](const PresentacionFalsa& p) {
    int n = 0;
    for (const auto& l : p.guion->journal()) n += l.rfind("submit", 0) == 0;
    return n;
  };
  Ventanas v;
  int llamadas = 0;
  // Both windows show the same box and differ in the painter under key 2, so the extra submit can
  // be put down to it.
  v.app.secundaria = [&](uint64_t key) {
    V n = caja(10, 10, 50, 50);
    if (key == 2) {
      n.raro().gpu_paint = compositor::GpuPaintFn(
          [&](platform::gpu::Device&, platform::gpu::Queue&, platform::gpu::CommandEncoder&,
              const platform::gpu::TextureView&, compositor::PaintRect r, uint32_t w, uint32_t h) {
            ++llamadas;
            // The painter gets the node's rectangle in the window, then the size of the whole
            // frame.
            EXPECT_EQ(r, (compositor::PaintRect{10, 10, 50, 50}));
            EXPECT_EQ(w, 400u);
            EXPECT_EQ(h, 300u);
          });
    }
    return raiz({std::move(n)});
  };
  v.abrir(1);
  v.abrir(2);
  v.dibujar(0);  // warms the rasteriser's own objects
  int antes = envios(*v.pres);
  v.dibujar(0);
  const int sin_pintores = envios(*v.pres) - antes;
  antes = envios(*v.pres);
  v.dibujar(1);
  EXPECT_EQ(envios(*v.pres) - antes, sin_pintores + 1);
  EXPECT_EQ(llamadas, 1);
}

TEST(SecundariasCuadro, AcquireFailures) {
  using T = hal::SurfaceError::Tipo;
  Ventanas v;
  v.abrir(1);
  auto& sup = PresentacionFalsa::sup(v.sec()[0]);
  // Opening leaves redraw requests pending. They are taken first, so that the checks below see
  // what the failures themselves ask for.
  auto w = v.ventana(0);
  (void)w->take_redraw_request();
  (void)v.st().ventana->take_redraw_request();

  // A pushed answer is spent by the next acquire. With none left the acquire succeeds, as the last
  // step of this test relies on.
  sup.respuestas.push_back(hal::SurfaceError{T::Occluded});
  v.dibujar(0);
  EXPECT_EQ(sup.presents, 0);
  EXPECT_FALSE(w->redraw_requested());
  EXPECT_FALSE(v.st().dispositivo_perdido);

  sup.respuestas.push_back(hal::SurfaceError{T::Timeout});
  // A resize draws in the same call, so this one event meets the timeout. `Timeout` has no case of
  // its own and takes the default branch: resize, then ask for a redraw.
  v.evento(0, ev::Resized{200, 100});
  EXPECT_EQ(sup.ancho, 200u);  // reconfigured at its configured size
  EXPECT_TRUE(w->take_redraw_request());
  EXPECT_FALSE(v.st().dispositivo_perdido);
  EXPECT_FALSE(v.sec()[0].sec_render_cache);

  sup.respuestas.push_back(hal::SurfaceError{T::DeviceLost});
  v.dibujar(0);
  EXPECT_TRUE(v.st().dispositivo_perdido);
  EXPECT_TRUE(v.st().ventana->redraw_requested());
  EXPECT_TRUE(w->redraw_requested());
  EXPECT_EQ(sup.presents, 0);

  // The device-lost flag is still up, but `pintar_secundaria` raises it without reading it, so a
  // good acquire is enough for a full frame.
  v.dibujar(0);
  EXPECT_EQ(sup.presents, 1);
  EXPECT_TRUE(v.sec()[0].sec_render_cache);
}

TEST(SecundariasCuadro, ARedrawWithoutMainStateDrawsNothing) {
  Ventanas v(false);
  auto w = v.f.platform->create_window({.title = "suelta"});
  // The window is put in the list by hand, since `open_window` drops requests while there is no
  // main state. `render_secondary` then returns before it builds a view.
  SecondaryState s;
  s.window = *w;
  s.surface = *v.pres->abrir_secundaria(*w);
  s.typesetter = v.pres->nuevo_typesetter();
  v.sec().push_back(std::move(s));
  v.dibujar(0);
  EXPECT_EQ(v.presentes(0), 0);
  EXPECT_FALSE(v.sec()[0].sec_render_cache);
}

// Window 1: a button at (10, 10) 100 × 40, a plain drag handle at (200, 10), a press-point
// drag with a click-at handler at (10, 100), a velocity drag at (200, 100), a drop target at
// (300, 200) and a scroll area filling the rest.
V panel(uint64_t) {
  V boton = caja(10, 10, 100, 40, V().on_click(Msg{"clic"}));
  V arrastre = caja(200, 10, 50, 50, V().draggable([](DragPhase f, float dx, float dy) {
    return M(fmt::format("plano {} {} {}", int(f), dx, dy));
  }));
  // The payload becomes the drag's id, which the release passes to the drop target; hence "soltado
  // 7" in the drag test.
  arrastre = std::move(arrastre).drag_payload(7);
  V punto = caja(10, 100, 60, 60,
                 V().draggable_at([](DragPhase f, float dx, float dy, float x0, float y0) {
                   return M(fmt::format("punto {} {} {} {} {}", int(f), dx, dy, x0, y0));
                 }));
  // This node has both handlers, so a press on it delivers the click first and then starts the
  // drag.
  punto = std::move(punto).on_click_at([](float x, float y, float w, float h) {
    return M(fmt::format("clic en {} {} {} {}", x, y, w, h));
  });
  V veloz = caja(200, 100, 60, 60,
                 V().draggable_velocity([](DragPhase f, float, float, float vx, float vy) {
                   // Moves give no message, which leaves the final velocity as the one thing this
                   // node records.
                   if (f == DragPhase::Move) return std::optional<Msg>{};
                   return M(fmt::format("fin veloz {} {}", vx, vy));
                 }));
  V destino = caja(300, 200, 80, 80,
                   V().on_drop([](uint64_t id) { return M(fmt::format("soltado {}", id)); }));
  V rueda =
      caja(0, 0, 400, 300,
           V().on_scroll([](float dx, float dy) { return M(fmt::format("rueda {} {}", dx, dy)); }));
  // The targets are children of the scroll area, so a press finds them on top of it while the
  // wheel can still reach the area.
  rueda = std::move(rueda).children({std::move(boton), std::move(arrastre), std::move(punto),
                                     std::move(veloz), std::move(destino)});
  return raiz({std::move(rueda)});
}

// A bench with the panel already drawn once. That frame is required: presses and wheel turns look
// nodes up in the render cache, which is empty until then.
struct ConPanel : Ventanas {
  ConPanel() {
    app.secundaria = panel;
    abrir(1);
    dibujar(0);
  }
};

TEST(SecundariasEntrada, AClickIsDeliveredAtThePressAndOtherButtonsDoNothing) {
  ConPanel v;
  v.mover(0, 20, 20);
  // Taken after the move, because a change of hover would draw a frame of its own.
  const int antes = v.presentes(0);
  v.boton(0, MouseButton::Right, true);
  v.boton(0, MouseButton::Middle, true);
  v.boton(0, MouseButton::Right, false);
  EXPECT_TRUE(v.recibidos().empty());
  v.boton(0, MouseButton::Left, true);
  EXPECT_EQ(v.recibidos(), Recibidos{"clic"});
  EXPECT_EQ(v.presentes(0), antes + 1);  // drawn again after the message
  EXPECT_TRUE(v.st().ventana->redraw_requested());
  // The press started no drag, so the release returns at once and the click is not delivered
  // twice.
  v.boton(0, MouseButton::Left, false);
  EXPECT_EQ(v.recibidos(), Recibidos{"clic"});
  // The click-at handler of the press-point node gets the point in the node.
  v.mover(0, 15, 130);
  v.boton(0, MouseButton::Left, true);
  // The node starts at (10, 100), so the press at (15, 130) is (5, 30) inside it; 60 × 60 is the
  // node's size.
  EXPECT_EQ(v.recibidos().back(), "clic en 5 30 60 60");
}

TEST(SecundariasEntrada, EveryMoveOfADragRedrawsAndTheReleaseDropsThenEnds) {
  ConPanel v;
  v.mover(0, 210, 20);
  v.boton(0, MouseButton::Left, true);
  ASSERT_TRUE(v.sec()[0].drag);
  EXPECT_EQ(v.sec()[0].drag->kind, DragHandlerKind::Plain);
  int antes = v.presentes(0);
  v.mover(0, 220, 25);
  // Both deltas are zero, so no message is sent, yet the drag branch still marks the window as
  // changed.
  v.mover(0, 220, 25);  // no movement, still drawn
  EXPECT_EQ(v.presentes(0), antes + 2);
  EXPECT_EQ(v.recibidos(), Recibidos{"plano 0 10 5"});
  v.mover(0, 310, 210);
  v.boton(0, MouseButton::Left, false);
  // Deltas run from the previous move: (310, 210) less (220, 25) gives 90 and 185. The release
  // then delivers the drop before the end, whose deltas are zero. The first number is the phase, 0
  // for a move and 1 for the end.
  EXPECT_EQ(v.recibidos(),
            (Recibidos{"plano 0 10 5", "plano 0 90 185", "soltado 7", "plano 1 0 0"}));
  EXPECT_FALSE(v.sec()[0].drag);

  // Without a drag and with the hover unchanged a move draws nothing.
  antes = v.presentes(0);
  // A drag leaves the stored hover alone, so this move is compared with the hover found before the
  // press.
  v.mover(0, 311, 211);
  EXPECT_EQ(v.presentes(0), antes);
}

TEST(SecundariasEntrada, PressPointAndVelocityDrags) {
  ConPanel v;
  v.mover(0, 15, 130);
  v.boton(0, MouseButton::Left, true);
  ASSERT_TRUE(v.sec()[0].drag);
  EXPECT_EQ(v.sec()[0].drag->kind, DragHandlerKind::AtPoint);
  v.mover(0, 18, 134);
  v.boton(0, MouseButton::Left, false);
  // The move to (18, 134) is 3 and 4 away from the press. The point (5, 30) is fixed at the press
  // and comes unchanged with the move and the end.
  EXPECT_EQ(v.recibidos(),
            (Recibidos{"clic en 5 30 60 60", "punto 0 3 4 5 30", "punto 1 0 0 5 30"}));

  v.mover(0, 210, 110);
  v.boton(0, MouseButton::Left, true);
  ASSERT_TRUE(v.sec()[0].drag);
  EXPECT_EQ(v.sec()[0].drag->kind, DragHandlerKind::WithVelocity);
  // The clock is advanced by hand before each move, so samples get exact times: 1 px every 5 ms.
  for (int k = 1; k <= 12; ++k) {
    v.f.platform->fake_clock().advance(std::chrono::milliseconds(5));
    v.mover(0, 210 + k, 110);
  }
  // Twelve moves were sampled but eight samples remain, so a long drag does not make the list
  // grow.
  EXPECT_EQ(v.sec()[0].drag->muestras.size(), 8u);
  // One more interval before the release: eight steps of 1 px then cover 40 ms, and 8 / 0.04 s is
  // the 200 expected below.
  v.f.platform->fake_clock().advance(std::chrono::milliseconds(5));
  v.boton(0, MouseButton::Left, false);
  EXPECT_EQ(v.recibidos().back(), "fin veloz 200 0");  // 1 px every 5 ms
}

TEST(SecundariasEntrada, WheelFollowsTheScrollChainUnderThePointer) {
  ConPanel v;
  // A point clear of the five children, so the scroll area alone can answer.
  v.mover(0, 150, 250);
  v.evento(0, ev::MouseWheel{ev::MouseWheel::Unit::Line, 0, 1});
  v.evento(0, ev::MouseWheel{ev::MouseWheel::Unit::Pixel, 20, -40});
  // The vertical sign is turned round and the horizontal one kept: one line gives -1. Pixels are
  // also divided by 20, so (20, -40) arrives as (1, 2).
  EXPECT_EQ(v.recibidos(), (Recibidos{"rueda 0 -1", "rueda 1 2"}));
}

TEST(SecundariasEntrada, KeysGoToTheKeyHookWithTheWindowsModifiers) {
  ConPanel v;
  // Answers a pressed Escape and nothing else; a key without a message would draw no frame.
  v.app.al_teclear = [](const entrada::KeyEvent& k) {
    return k.key.es(entrada::NamedKey::Escape) && k.state == entrada::KeyState::Pressed
               ? M("escape")
               : std::nullopt;
  };
  // Stored in the secondary window and attached to its later keys; the change by itself draws
  // nothing.
  v.evento(0, ev::ModifiersChanged{{.shift = true, .control = false, .alt = true, .super = false}});
  const int antes = v.presentes(0);
  using platform::window::LogicalKey;
  v.evento(0, ev::KeyboardInput{{LogicalKey::of(platform::window::NamedKey::Escape), 9}});
  EXPECT_EQ(v.recibidos(), Recibidos{"escape"});
  ASSERT_EQ(v.app.teclas.size(), 1u);
  EXPECT_TRUE(v.app.teclas[0].modifiers.shift);
  EXPECT_TRUE(v.app.teclas[0].modifiers.alt);
  EXPECT_FALSE(v.app.teclas[0].modifiers.ctrl);
  EXPECT_EQ(v.presentes(0), antes + 1);
  EXPECT_FALSE(v.st().entrada.mods.shift);  // the main window's stay as they were
}

TEST(SecundariasEntrada, CloseOrKeyWithoutTheModelStopsWithModel) {
  // The panic ends the process, so the block runs in a child process, and the test checks its exit
  // code and what it wrote to stderr.
  EXPECT_EXIT(
      {
        ConPanel v;
        v.st().modelo.reset();
        v.evento(0, ev::CloseRequested{});
      },
      ::testing::ExitedWithCode(101), "model");
}

TEST(SecundariasRebuild, OneSurfaceThatCannotBeMadeKeepsItsOldOneAndTheLineCountsBoth) {
  ConPanel v;
  v.abrir(2);
  // The second window needs a drawn frame too, or the later check that its cache survives would
  // have nothing to find.
  v.dibujar(1);
  // Kept to compare addresses: the failed window must still hold this very object.
  SuperficieSecundaria* vieja = v.sec()[1].surface.get();
  (void)v.ventana(0)->take_redraw_request();
  (void)v.ventana(1)->take_redraw_request();
  int llamadas = 0;
  ::testing::internal::CaptureStderr();
  // Called directly, with no lost device behind it, so the factory alone decides which window
  // fails.
  rehacer_secundarias(
      v.sec(),
      [&](SecondaryState& s) -> std::expected<std::unique_ptr<SuperficieSecundaria>, std::string> {
        ++llamadas;
        if (s.key == 2) return std::unexpected(std::string("sin memoria"));
        return std::make_unique<SuperficieFalsa>(v.pres->ctx, 400, 300);
      });
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "orbelin-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: sin "
      "memoria\n"
      "orbelin-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+2 "
      "secundaria/s).\n");
  // The factory is asked once per window, and the closing line counts both, the failed one
  // included.
  EXPECT_EQ(llamadas, 2);
  EXPECT_FALSE(v.sec()[0].sec_render_cache);
  EXPECT_TRUE(v.ventana(0)->redraw_requested());
  EXPECT_EQ(v.sec()[1].surface.get(), vieja);
  EXPECT_TRUE(v.sec()[1].sec_render_cache);
  // The failed window is skipped before its cache and redraw are touched, so nothing is pending
  // for it.
  EXPECT_FALSE(v.ventana(1)->redraw_requested());
}

}  // namespace
}  // namespace orbelin::ui
