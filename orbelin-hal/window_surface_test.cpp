// The window surface over the fake GPU backend and a scripted native surface: set-up
// choices, every acquisition recovery branch with its exact line, presentation on a lost
// device, and resizing.
#include "orbelin-hal/window_surface.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orbelin-hal/raw_surface.hpp"
#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-hal/ventana_gpu.hpp"
#include "platform/gpu/detail/gl_functions.hpp"
#include "platform/gpu/fake.hpp"
#include "platform/gpu/fake_surface.hpp"

namespace orbelin::hal {
namespace {

using platform::gpu::FakeSurface;
using platform::gpu::SurfaceStatus;
using platform::window::FakeWindow;
using T = SurfaceError::Tipo;

// Test bench shared by the cases below. The members are initialised in declaration order and
// depend on it: the fake device is opened from the script, and the handle wraps the window. A test
// scripts `nativa` and `nuevas` first, then runs the surface and reads back what the fakes
// recorded.
struct Banco {
  std::shared_ptr<gpu::fake::Script> guion = std::make_shared<gpu::fake::Script>();
  Hal ctx = testing::abrir_falso(guion);
  std::shared_ptr<FakeWindow> ventana =
      std::make_shared<FakeWindow>(platform::window::PhysicalSize{640, 480});
  std::shared_ptr<VentanaGpu> handle = std::make_shared<VentanaGpu>(ventana);
  std::shared_ptr<FakeSurface> nativa = std::make_shared<FakeSurface>();
  // Surfaces that the recovery makes anew; null entries make creation fail.
  std::vector<std::shared_ptr<FakeSurface>> nuevas;
  // Counts attempts to make a surface, failed ones included, and is also the index of the next
  // entry of `nuevas`.
  int creadas = 0;

  Banco() {
    (void)nueva_generacion();
    instalar_handler_errores(*ctx.device);
    // The factory is global and the lambda holds `this`, so the bench must stay at its address
    // while installed, and the destructor has to take the factory out again before the members go.
    gpu::set_surface_factory(
        [this](gpu::Instance&, const std::shared_ptr<const gpu::WindowHandle>&)
            -> std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> {
          // An index past the end fails like a null entry. The count advances on failure too, so
          // with `nuevas` = {null, A} the first attempt fails and the second one gets A.
          if (creadas >= static_cast<int>(nuevas.size()) || !nuevas[creadas]) {
            ++creadas;
            return std::unexpected(std::string("sin ventana"));
          }
          return nuevas[creadas++];
        });
  }
  ~Banco() { gpu::set_surface_factory({}); }

  // Failure is recorded with EXPECT, which does not stop the test, and null comes back; the caller
  // can then end its own test with ASSERT_TRUE. Tests that want the set-up to fail call
  // `from_surface` themselves.
  std::unique_ptr<WindowSurface> superficie() {
    auto s = WindowSurface::from_surface(ctx, handle, nativa);
    EXPECT_TRUE(s) << s.error().texto();
    return s ? std::move(*s) : nullptr;
  }
};

// Splits captured output so it can be compared line by line. Empty input gives no lines, and a
// final newline adds no empty one: "a\nb\n" gives {"a", "b"}. An empty line in the middle is kept,
// and so is a last line without its newline.
std::vector<std::string> lineas(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(WindowSurface, ConfiguraConLaVentanaYLoOfrecido) {
  Banco b;
  // A window can report zero size, but the surface is to be configured with at least one pixel on
  // each side, hence the 1x1 expected below. It must be set before the surface is made, since
  // set-up reads it.
  b.ventana->set_physical_size({0, 0});
  ::testing::internal::CaptureStderr();
  auto s = b.superficie();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(s);
  const auto& c = s->configuracion();
  EXPECT_EQ(c.width, 1u);
  EXPECT_EQ(c.height, 1u);
  EXPECT_EQ(c.format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(c.present_mode, gpu::PresentMode::Mailbox);
  EXPECT_EQ(c.alpha_mode, gpu::CompositeAlphaMode::Opaque);
  EXPECT_EQ(c.desired_maximum_frame_latency, 2u);
  // Comparing the whole list also proves that set-up configures just once and acquires nothing by
  // itself.
  EXPECT_EQ(b.nativa->calls, (std::vector<std::string>{"configure 1x1"}));
  auto f = s->acquire();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 1u);
  // The intermediate texture keeps its own format, Rgba8Unorm, although the swapchain was
  // configured as Bgra8Unorm. Code that draws into the frame must not take its format from
  // `configuracion()`.
  EXPECT_EQ(f->intermediate_view->texture()->format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_NE(f->intermediate_view, f->second_view);
}

TEST(WindowSurface, InterruptoresDeFormatoYPresentMode) {
  // A null `color` or `modo` leaves that variable unset. `formatos` and `modos` are what the
  // native surface offers, `formato` and `presente` what must be chosen from them, and `lineas`
  // the exact text on stderr.
  struct Caso {
    const char* color;
    const char* modo;
    std::vector<gpu::TextureFormat> formatos;
    std::vector<gpu::PresentMode> modos;
    gpu::TextureFormat formato;
    gpu::PresentMode presente;
    std::string lineas;
  };
  using F = gpu::TextureFormat;
  using M = gpu::PresentMode;
  // The order in which the surface lists its offers must not decide. "immediate" settles for
  // Mailbox when Immediate is absent, then for Fifo; " VSync " is matched despite spaces and
  // capitals, and takes Fifo although Mailbox is listed first. "hdr" takes Rgba16Float from second
  // place, and "10" falls back to Bgra8Unorm, passing over the sRGB format before it. An unknown
  // value counts as srgb8 and is reported twice.
  const std::vector<Caso> casos = {
      {nullptr, "immediate", {F::Bgra8Unorm}, {M::Fifo, M::Mailbox}, F::Bgra8Unorm, M::Mailbox, ""},
      {nullptr, "immediate", {F::Bgra8Unorm}, {M::Fifo}, F::Bgra8Unorm, M::Fifo, ""},
      {nullptr, " VSync ", {F::Bgra8Unorm}, {M::Mailbox, M::Fifo}, F::Bgra8Unorm, M::Fifo, ""},
      {"10",
       nullptr,
       {F::Bgra8UnormSrgb, F::Bgra8Unorm},
       {M::Fifo},
       F::Bgra8Unorm,
       M::Fifo,
       "orbelin-hal[ventana]: ORBELIN_COLOR=rgb10 DEGRADADO a Bgra8Unorm: la surface no ofrece "
       "ninguno de "
       "[Rgb10a2Unorm]; ofrece [Bgra8UnormSrgb, Bgra8Unorm]\n"},
      {"hdr",
       nullptr,
       {F::Rgb10a2Unorm, F::Rgba16Float},
       {M::Fifo},
       F::Rgba16Float,
       M::Fifo,
       "orbelin-hal[ventana]: ORBELIN_COLOR=float16 concedido: Rgba16Float\n"},
      {"x",
       nullptr,
       {F::Rgba8Unorm},
       {M::Fifo},
       F::Rgba8Unorm,
       M::Fifo,
       "orbelin-hal: ORBELIN_COLOR=«x» no reconocido; uso srgb8\n"
       "orbelin-hal: ORBELIN_COLOR=«x» no reconocido; uso srgb8\n"
       "orbelin-hal[ventana]: ORBELIN_COLOR=srgb8 concedido: Rgba8Unorm\n"},
  };
  for (const auto& c : casos) {
    Banco b;
    b.nativa->capabilities.formats = c.formatos;
    b.nativa->capabilities.present_modes = c.modos;
    if (c.color) setenv("ORBELIN_COLOR", c.color, 1);
    if (c.modo) setenv("ORBELIN_PRESENT_MODE", c.modo, 1);
    ::testing::internal::CaptureStderr();
    auto s = b.superficie();
    const auto err = ::testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process, so both variables are removed before an ASSERT
    // can leave the test and pass them on to later ones.
    unsetenv("ORBELIN_COLOR");
    unsetenv("ORBELIN_PRESENT_MODE");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->configuracion().format, c.formato)
        << (c.color ? c.color : "") << (c.modo ? c.modo : "");
    EXPECT_EQ(s->configuracion().present_mode, c.presente) << (c.modo ? c.modo : "");
    EXPECT_EQ(err, c.lineas);
  }
}

TEST(WindowSurface, FallosDeCreacion) {
  {
    Banco b;
    // A surface without formats leaves nothing to choose from, so set-up must fail with an error
    // that names the adapter.
    b.nativa->capabilities.formats.clear();
    auto s = WindowSurface::from_surface(b.ctx, b.handle, b.nativa);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texto(),
              "create_surface failed: la superficie no expone formatos (adapter Vulkan/Cpu): el "
              "compositor no la "
              "soporta por Vulkan WSI");
  }
  {
    Banco b;
    // Queued before the surface is made, so it is the set-up's own configuration that is refused.
    // The cause must survive in `detalle`, under the CreateSurface kind.
    b.nativa->configure_failures.push_back("modo raro");
    auto s = WindowSurface::from_surface(b.ctx, b.handle, b.nativa);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().tipo, HalError::Tipo::CreateSurface);
    EXPECT_THAT(s.error().detalle, ::testing::HasSubstr("modo raro"));
    EXPECT_TRUE(b.nativa->released) << "a surface that could not be set up is released";
  }
}

TEST(WindowSurface, SueltaSuSuperficieAlIrseYSoloUnaVez) {
  Banco b;
  auto s = b.superficie();
  auto f = s->acquire();
  ASSERT_TRUE(f);
  // Letting go explicitly and then destroying the object must add up to one release, even while
  // the frame `f` is still held. A second release would be a double free on a real native surface.
  s->soltar_vk_surface();
  s.reset();
  EXPECT_EQ(std::count(b.nativa->calls.begin(), b.nativa->calls.end(), "release"), 1);

  Banco c;
  auto t = c.superficie();
  t.reset();
  EXPECT_TRUE(c.nativa->released) << "a dropped surface releases its native surface";
}

// One row of the acquisition table. `estados` are the answers of the native surface to successive
// acquisitions; `error` is empty when a frame must come out, and `lineas` is everything that
// stderr may carry.
struct CasoAdquisicion {
  const char* nombre;
  std::vector<SurfaceStatus> estados;
  std::vector<std::optional<std::string>> fallos_configure;  // after set-up
  int nuevas_validas;  // surfaces the factory can make (then it fails)
  std::optional<T> error;
  std::vector<std::string> lineas;
};

TEST(WindowSurface, CadaRamaDeAdquisicion) {
  using enum SurfaceStatus;
  const std::string e1 = "Validation Error: rechazado";
  // Recovery goes in steps: configure the same surface again, and if that is refused make a new
  // one. With {Outdated, Success} the second acquisition gives the frame silently. Under Lost with
  // a refused configuration, a new surface gives the frame and one line says so; with none to be
  // had the result is DeviceLost. {Lost, Lost} configures well but is still lost on the second
  // try, which ends in DeviceLost without a line. Timeout, Occluded and Validation go straight to
  // the caller as errors.
  const std::vector<CasoAdquisicion> casos = {
      {"éxito", {Success}, {}, 0, std::nullopt, {}},
      {"subóptimo", {Suboptimal}, {}, 0, std::nullopt, {}},
      {"timeout", {Timeout}, {}, 0, T::Timeout, {}},
      {"tapada", {Occluded}, {}, 0, T::Occluded, {}},
      {"validación", {Validation}, {}, 0, T::Other, {}},
      {"outdated y reconfigurar basta", {Outdated, Success}, {}, 0, std::nullopt, {}},
      {"lost, reconfigurar falla, recrear basta",
       {Lost},
       {"rechazado"},
       1,
       std::nullopt,
       {"orbelin-hal: WindowSurface RECREADA tras Lost (reconfigure falló: " + e1 + ")"}},
      {"outdated, todo falla",
       {Outdated},
       {"rechazado"},
       0,
       T::DeviceLost,
       {"orbelin-hal: reconfigurar tras Outdated falló (" + e1 +
        "); recrear también falló (create_surface: sin ventana) → DeviceLost"}},
      {"reconfigurado sigue lost", {Lost, Lost}, {}, 0, T::DeviceLost, {}},
  };
  for (const auto& c : casos) {
    Banco b;
    auto s = b.superficie();
    ASSERT_TRUE(s);
    // The script is loaded only after set-up; otherwise the first configuration would use up the
    // failure meant for the recovery.
    for (auto e : c.estados) b.nativa->states.push_back(e);
    for (const auto& f : c.fallos_configure) b.nativa->configure_failures.push_back(f);
    for (int i = 0; i < c.nuevas_validas; ++i) b.nuevas.push_back(std::make_shared<FakeSurface>());
    ::testing::internal::CaptureStderr();
    auto f = s->acquire();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineas(err), c.lineas) << c.nombre;
    if (c.error) {
      ASSERT_FALSE(f) << c.nombre;
      EXPECT_EQ(f.error().tipo, *c.error) << c.nombre;
    } else {
      EXPECT_TRUE(f) << c.nombre << ": " << f.error().texto();
    }
  }
}

TEST(WindowSurface, RecreadaUsaLaNuevaYSueltaLaVieja) {
  Banco b;
  auto s = b.superficie();
  b.nativa->states.push_back(SurfaceStatus::Outdated);
  b.nativa->configure_failures.push_back("no");
  auto nueva = std::make_shared<FakeSurface>();
  b.nuevas.push_back(nueva);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(s->acquire());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(b.nativa->released);
  // The new surface must be configured before it is acquired, at the size the old one had, and the
  // caller gets its frame from that same `acquire` call.
  EXPECT_EQ(nueva->calls, (std::vector<std::string>{"configure 640x480", "acquire"}));
}

TEST(WindowSurface, TrasFalloTotalNoQuedaSuperficie) {
  Banco b;
  auto s = b.superficie();
  b.nativa->states.push_back(SurfaceStatus::Lost);
  b.nativa->configure_failures.push_back("no");
  auto nueva = std::make_shared<FakeSurface>();
  // Here the factory does deliver, but the new surface refuses its configuration. So three things
  // fail in turn: the acquisition, configuring the old surface, and configuring its replacement.
  nueva->configure_failures.push_back("tampoco");
  b.nuevas.push_back(nueva);
  ::testing::internal::CaptureStderr();
  auto f = s->acquire();
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().tipo, T::DeviceLost);
  EXPECT_THAT(
      err, ::testing::HasSubstr("recrear también falló (Validation Error: tampoco) → DeviceLost"));
  EXPECT_TRUE(nueva->released) << "the refused new surface is released";
  EXPECT_FALSE(s->tiene_superficie());
  // Once recovery has failed there is no surface to ask, and acquiring again is a broken
  // precondition that ends the process, not an error to return. The death test runs it in a child
  // process; callers can look at `tiene_superficie()` first.
  EXPECT_DEATH((void)s->acquire(), "WindowSurface usada después de soltar su VkSurface");
}

TEST(WindowSurface, PresentaYSinDeviceNoMuestra) {
  Banco b;
  auto s = b.superficie();
  auto f = s->acquire();
  ASSERT_TRUE(f);
  s->present(*f, b.ctx);
  EXPECT_EQ(b.nativa->calls.back(), "show");

  f = s->acquire();
  ASSERT_TRUE(f);
  // The device is lost between acquisition and presentation, when a frame is already out. That
  // frame has to be handed back with "discard" and not shown.
  gpu::fake::lose(*b.ctx.device, "simulado");
  ::testing::internal::CaptureStderr();
  s->present(*f, b.ctx);
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("orbelin-hal: device perdido — no presento este frame; "
                                        "DeviceLost en el próximo acquire\n"));
  EXPECT_EQ(b.nativa->calls.back(), "discard");
  EXPECT_TRUE(s->lost());
  // The count is taken after the discard, so that an equal count afterwards shows the refused
  // acquisition stopped before reaching the native surface.
  const auto antes = b.nativa->calls.size();
  auto g = s->acquire();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().tipo, T::DeviceLost);
  EXPECT_EQ(b.nativa->calls.size(), antes) << "the swapchain is not touched";
}

TEST(WindowSurface, Redimensionar) {
  Banco b;
  auto s = b.superficie();
  // The single call counted here is the set-up's configuration; a resize to the current size must
  // not rebuild the swapchain.
  s->resize(640, 480);
  EXPECT_EQ(b.nativa->calls.size(), 1u) << "same size: nothing";

  auto viejo = s->acquire();
  ASSERT_TRUE(viejo);
  // Zero is raised to 1 here as in set-up. The earlier frame shares ownership of its textures, so
  // `viejo` still reads 640 wide while new frames are 1 wide.
  s->resize(0, 0);
  EXPECT_EQ(b.nativa->calls.back(), "configure 1x1");
  EXPECT_EQ(viejo->intermediate_view->texture()->width(), 640u) << "old frames keep their textures";
  auto nuevo = s->acquire();
  EXPECT_EQ(nuevo->intermediate_view->texture()->width(), 1u);

  ::testing::internal::CaptureStderr();
  // When the intermediate texture cannot be made, the old size stays whole: configuration and
  // frames both remain at 1x1, so the two do not drift apart.
  s->resize(20000, 300);
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::StartsWith(
                       "orbelin-hal: no se pudo crear la textura intermedia 20000x300 ("));
  EXPECT_THAT(err, ::testing::EndsWith("); me quedo en 1x1\n"));
  EXPECT_EQ(s->configuracion().width, 1u);
  EXPECT_EQ(s->acquire()->width, 1u);

  // A refused configuration is treated differently from a failed texture: the line is written, but
  // the configuration still moves on to 320x200.
  b.nativa->configure_failures.push_back("perdida");
  ::testing::internal::CaptureStderr();
  s->resize(320, 200);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      err,
      "orbelin-hal: configure en resize falló (surface perdida?): Validation Error: perdida\n");
  EXPECT_EQ(s->configuracion().width, 320u);
}

// The X server may give the window another size than the window layer last heard of (a
// window manager resizing it as it appears): every configuration takes the surface's own.
TEST(WindowSurface, SeConfiguraALaMedidaQueLaSuperficieDa) {
  using Medida = std::pair<uint32_t, uint32_t>;
  struct Caso {
    const char* nombre;
    std::vector<Medida> medidas;                       // what the surface answers, in turn
    std::vector<std::optional<std::string>> rechazos;  // of the set-up's configurations
    std::vector<std::string> llamadas;
    std::optional<Medida> configurada;  // none: the set-up fails
  };
  const std::string fuera = "tamaño fuera de lo que admite la superficie";
  std::vector<Medida> sin_parar;
  std::vector<std::optional<std::string>> siempre;
  // Forty different sizes, 700 to 739 wide, each with a refusal. As the size has changed after
  // every refusal, there is always a reason to try again, and only a limit on attempts can end the
  // set-up.
  for (uint32_t i = 0; i < 40; ++i) {
    sin_parar.push_back({700 + i, 400});
    siempre.push_back(fuera);
  }
  // A refusal is retried only when the surface then gives another size. Refused at 800x450 and now
  // answering 1024x768, it is configured a second time; refused while it still answers 800x450, it
  // is released and set-up fails. The last size in the list keeps being the answer, so one entry
  // means a steady size.
  const std::vector<Caso> casos = {
      {"la de la ventana cuando no da ninguna", {}, {}, {"configure 640x480"}, Medida{640, 480}},
      {"otra que la de la ventana", {{800, 450}}, {}, {"configure 800x450"}, Medida{800, 450}},
      {"cambia entre la pregunta y la configuración",
       {{800, 450}, {1024, 768}},
       {fuera},
       {"configure 800x450", "configure 1024x768"},
       Medida{1024, 768}},
      {"rechazada a la medida que sigue dando",
       {{800, 450}},
       {fuera},
       {"configure 800x450", "release"},
       {}},
  };
  for (const auto& c : casos) {
    Banco b;
    for (auto m : c.medidas) b.nativa->sizes.push_back(m);
    for (const auto& r : c.rechazos) b.nativa->configure_failures.push_back(r);
    auto s = WindowSurface::from_surface(b.ctx, b.handle, b.nativa);
    EXPECT_EQ(b.nativa->calls, c.llamadas) << c.nombre;
    if (!c.configurada) {
      ASSERT_FALSE(s) << c.nombre;
      EXPECT_THAT(s.error().detalle, ::testing::HasSubstr(fuera)) << c.nombre;
      continue;
    }
    ASSERT_TRUE(s) << c.nombre << ": " << s.error().texto();
    auto f = (*s)->acquire();
    ASSERT_TRUE(f) << c.nombre;
    // The frame and its intermediate texture are checked apart, because a texture left at the
    // window's size would not show in the frame's own width and height.
    EXPECT_EQ(Medida(f->width, f->height), *c.configurada) << c.nombre;
    EXPECT_EQ(Medida(f->intermediate_view->texture()->width(),
                     f->intermediate_view->texture()->height()),
              *c.configurada)
        << c.nombre;
  }

  // A size that never settles ends the set-up instead of holding the thread.
  Banco b;
  for (auto m : sin_parar) b.nativa->sizes.push_back(m);
  for (const auto& r : siempre) b.nativa->configure_failures.push_back(r);
  EXPECT_FALSE(WindowSurface::from_surface(b.ctx, b.handle, b.nativa));
  // The calls include the configurations tried, so fewer than 40 means set-up gave up before the
  // list of sizes ran out.
  EXPECT_LT(b.nativa->calls.size(), sin_parar.size());
}

TEST(WindowSurface, RedimensionarYRecuperarSiguenLaMedidaDeLaSuperficie) {
  Banco b;
  b.nativa->sizes.push_back({800, 450});
  auto s = b.superficie();
  ASSERT_TRUE(s);
  // The window layer still has the size the window was made at: the surface's stands.
  s->resize(640, 480);
  EXPECT_EQ(b.nativa->calls, (std::vector<std::string>{"configure 800x450"}));

  // Resized again before the window layer heard of it.
  b.nativa->sizes = {{1024, 768}};
  // The argument equals the current configuration, yet work is due: the surface now answers
  // 1024x768. The comparison has to be made with the surface's size, not with the one passed in.
  s->resize(800, 450);
  EXPECT_EQ(b.nativa->calls.back(), "configure 1024x768");
  {
    auto f = s->acquire();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1024u);
    EXPECT_EQ(f->intermediate_view->texture()->height(), 768u);
  }

  // An outdated swapchain is configured again at the size the surface has now.
  b.nativa->sizes = {{300, 200}};
  b.nativa->states.push_back(SurfaceStatus::Outdated);
  ::testing::internal::CaptureStderr();
  auto g = s->acquire();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(g) << g.error().texto();
  // The last call is the second acquisition, so the one before it is the recovery's configuration.
  EXPECT_EQ(b.nativa->calls[b.nativa->calls.size() - 2], "configure 300x200");
  EXPECT_EQ(g->width, 300u);
  EXPECT_EQ(g->height, 200u);
  // Recovery inside `acquire` must remake both textures as well as the swapchain, or the frame
  // would mix 1024x768 contents with a 300x200 surface.
  EXPECT_EQ(g->intermediate_view->texture()->width(), 300u);
  EXPECT_EQ(g->second_view->texture()->height(), 200u);
  EXPECT_EQ(s->configuracion().width, 300u);
}

TEST(RawSurface, AlfaPreferidaInformeYRecuperacion) {
  Banco b;
  setenv("ORBELIN_COLOR", "hdr", 1);
  ::testing::internal::CaptureStderr();
  // The width of 0 is raised to 1, as for a window. With the same fake offers that gave Opaque
  // there, this kind of surface takes Inherit for its alpha.
  auto s = RawSurface::from_surface(b.ctx, b.nativa, {}, 0, 7);
  auto err = ::testing::internal::GetCapturedStderr();
  unsetenv("ORBELIN_COLOR");
  ASSERT_TRUE(s) << s.error().texto();
  EXPECT_EQ(err,
            "orbelin-hal[layer]: ORBELIN_COLOR=float16 DEGRADADO a Bgra8Unorm: la surface no "
            "ofrece ninguno de "
            "[Rgba16Float]; ofrece [Bgra8UnormSrgb, Bgra8Unorm]\n");
  EXPECT_EQ((*s)->configuracion().alpha_mode, gpu::CompositeAlphaMode::Inherit);
  EXPECT_EQ((*s)->configuracion().width, 1u);

  b.nativa->states.push_back(SurfaceStatus::Outdated);
  b.nativa->configure_failures.push_back("no");
  b.nuevas.push_back(std::make_shared<FakeSurface>());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE((*s)->acquire());
  // Recovery takes the same path as for a window surface, but the line says "surface" where that
  // one says "WindowSurface", and text matching has to allow for it.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "orbelin-hal: surface RECREADA tras Outdated (reconfigure falló: Validation Error: no)\n");
  EXPECT_TRUE(b.nativa->released);
}

TEST(RecreateForWindow, ConjuntoForzadoSinAdapterYSinSuperficie) {
  Banco b;
  setenv("ORBELIN_GPU_BACKEND", "gl", 1);
  gpu::detail::set_egl_library("libEGL-que-no-existe.so.1");  // so no adapter enumerates for it
  auto nueva = std::make_shared<FakeSurface>();
  b.nuevas.push_back(nueva);
  ::testing::internal::CaptureStderr();
  auto r = Hal::recreate_for_window(b.handle);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, HalError::Tipo::NoAdapter);
  // One attempt means one surface made. A retry with other backends would have asked the factory
  // again and raised the count to 2.
  EXPECT_EQ(b.creadas, 1) << "a forced set is not retried with all backends";
  EXPECT_TRUE(nueva->released) << "the surface made for the rebuild is released";

  ::testing::internal::CaptureStderr();
  // `creadas` is already 1 and `nuevas` has one entry, so the factory fails this time and its own
  // message reaches the caller.
  r = Hal::recreate_for_window(b.handle);  // the factory has no surface left
  (void)::testing::internal::GetCapturedStderr();
  unsetenv("ORBELIN_GPU_BACKEND");
  gpu::detail::set_egl_library("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "create_surface failed: sin ventana");
}

TEST(SurfaceError, TextosYDebug) {
  EXPECT_EQ((SurfaceError{T::Occluded, {}}).texto(),
            "ventana tapada (no es falla: saltear el cuadro)");
  EXPECT_EQ((SurfaceError{T::DeviceLost, {}}).texto(),
            "device lost (full GPU-stack rebuild required)");
  EXPECT_EQ((SurfaceError{T::Other, "Validation"}).texto(), "surface error: Validation");
  // The debug form quotes and escapes the detail, so a quote or newline inside it cannot break up
  // a log line.
  EXPECT_EQ((SurfaceError{T::Other, "a\"b\n"}).debug(), "Other(\"a\\\"b\\n\")");
  // Control characters as the debug form prints them, C1 ones included.
  EXPECT_EQ((SurfaceError{T::Other, "\t\x01\u0085"}).debug(), "Other(\"\\t\\u{1}\\u{85}\")");
  EXPECT_EQ((SurfaceError{T::Timeout, {}}).debug(), "Timeout");
}

}  // namespace
}  // namespace orbelin::hal
