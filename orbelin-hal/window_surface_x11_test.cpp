// The window surface on a real window (Xvfb) and device, on each backend (forced with
// ORBELIN_GPU_BACKEND: Vulkan on lavapipe, OpenGL on llvmpipe): frames reach the window,
// and after the device is destroyed the present refuses, the next acquisition asks for a
// rebuild, and the rebuilt device and surface present again. A window that the X server
// has resized before the window layer heard of it gets a surface, and a first frame, of
// the server's size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/testing/backends_reales.hpp"
#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-hal/window_surface.hpp"

namespace orbelin::hal {
namespace testing {
void redimensionar_en_servidor(void* display, unsigned long ventana, unsigned ancho,
                               unsigned alto);
std::optional<uint32_t> pixel_en_servidor(void* display, unsigned long ventana, int x, int y);
}  // namespace testing
namespace {

struct WindowSurfaceX11 : ::testing::TestWithParam<gpu::Backend> {};

TEST_P(WindowSurfaceX11, TrasPerderElDeviceSeReconstruyeYPresenta) {
  if (std::getenv("DISPLAY") == nullptr || !platform::window::init_video())
    GTEST_SKIP() << "sin display";
  orbelin::hal::testing::Entorno forzado("ORBELIN_GPU_BACKEND",
                                         GetParam() == gpu::Backend::Gl ? "gl" : "vulkan");
  auto sdl = platform::window::SdlWindow::create("superficie", 160, 90);
  ASSERT_TRUE(sdl) << sdl.error();
  auto ventana = std::make_shared<VentanaGpu>(*sdl);
  ::testing::internal::CaptureStderr();
  auto hal = Hal::new_con_display(ventana);
  (void)::testing::internal::GetCapturedStderr();
  if (!hal) GTEST_SKIP() << hal.error().texto();
  ASSERT_EQ(hal->adapter->get_info().backend, GetParam());
  auto s = WindowSurface::nueva(*hal, ventana);
  ASSERT_TRUE(s) << s.error().texto();
  EXPECT_EQ((*s)->configuracion().format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ((*s)->configuracion().width, 160u);
  for (int i = 0; i < 3; ++i) {
    auto f = (*s)->acquire();
    ASSERT_TRUE(f) << f.error().texto();
    (*s)->present(std::move(*f), *hal);
  }

  // A real resize: the window grows, the surface follows, frames come at the new size.
  (*sdl)->set_size(200, 120);
  for (int i = 0; i < 100 && (*sdl)->physical_size().width != 200; ++i) {
    (void)platform::window::pump_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (*s)->resize(200, 120);
  {
    auto r = (*s)->acquire();
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->width, 200u);
    EXPECT_EQ(r->intermediate_view->texture()->height(), 120u);
    (*s)->present(std::move(*r), *hal);
  }

  auto f = (*s)->acquire();
  ASSERT_TRUE(f);
  ::testing::internal::CaptureStderr();
  hal->device->destroy();
  (*s)->present(std::move(*f), *hal);
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("orbelin-hal: DEVICE PERDIDO (Destroyed)"));
  EXPECT_THAT(err, ::testing::HasSubstr("orbelin-hal: device perdido — no presento este frame; "
                                        "DeviceLost en el próximo acquire"));
  auto g = (*s)->acquire();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().tipo, SurfaceError::Tipo::DeviceLost);

  (*s)->soltar_vk_surface();
  ::testing::internal::CaptureStderr();
  auto nuevo = Hal::recreate_for_window(ventana);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(nuevo) << nuevo.error().texto();
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load()) << "a new generation clears the flag";
  auto& [hal2, s2] = *nuevo;
  for (int i = 0; i < 3; ++i) {
    auto h = s2->acquire();
    ASSERT_TRUE(h) << h.error().texto();
    ::testing::internal::CaptureStderr();
    s2->present(std::move(*h), hal2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_FALSE(s2->lost());
  EXPECT_EQ(hal2.adapter->get_info().backend, GetParam());
}

// As a window manager does to a window as it appears: the server's size changes before the
// window layer reads the notice. The surface is made at the server's size, and its first
// frame fills the window the right way up.
TEST_P(WindowSurfaceX11, SeHaceALaMedidaDelServidorYSuPrimerCuadroLlenaLaVentana) {
  if (std::getenv("DISPLAY") == nullptr || !platform::window::init_video())
    GTEST_SKIP() << "sin display";
  orbelin::hal::testing::Entorno forzado("ORBELIN_GPU_BACKEND",
                                         GetParam() == gpu::Backend::Gl ? "gl" : "vulkan");
  // Away from the corner where the windows of other tests open, and from this test's other
  // backend, which may run beside it: its pixels are read back.
  const int x0 = GetParam() == gpu::Backend::Gl ? 400 : 100;
  auto sdl = platform::window::SdlWindow::create("superficie-medida", 160, 90, std::pair{x0, 600});
  ASSERT_TRUE(sdl) << sdl.error();
  auto ventana = std::make_shared<VentanaGpu>(*sdl);
  ::testing::internal::CaptureStderr();
  auto hal = Hal::new_con_display(ventana);
  (void)::testing::internal::GetCapturedStderr();
  if (!hal) GTEST_SKIP() << hal.error().texto();
  ASSERT_EQ(hal->adapter->get_info().backend, GetParam());
  const auto x = (*sdl)->x11_handles();
  testing::redimensionar_en_servidor(x.display, x.window, 200, 120);
  ASSERT_EQ((*sdl)->physical_size().width, 160u) << "the window layer must not know yet";

  auto s = WindowSurface::nueva(*hal, ventana);
  ASSERT_TRUE(s) << s.error().texto();
  EXPECT_EQ((*s)->configuracion().width, 200u);
  EXPECT_EQ((*s)->configuracion().height, 120u);
  // The window layer's stale size asks for nothing: the surface already has the server's.
  (*s)->resize(160, 90);
  EXPECT_EQ((*s)->configuracion().width, 200u);

  // Top half red, bottom half blue, at the frame's size.
  std::vector<uint8_t> px(200 * 120 * 4);
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t i = 0; i < 200; ++i) {
      uint8_t* p = &px[(y * 200 + i) * 4];
      p[0] = y < 60 ? 255 : 0;
      p[2] = y < 60 ? 0 : 255;
      p[3] = 255;
    }
  for (int i = 0; i < 3; ++i) {
    auto f = (*s)->acquire();
    ASSERT_TRUE(f) << f.error().texto();
    ASSERT_EQ(f->width, 200u);
    ASSERT_EQ(f->height, 120u);
    hal->queue->write_texture({.texture = f->intermediate_view->texture()}, px,
                              {.bytes_per_row = 200 * 4}, {200, 120, 1});
    // The write goes with the queue's next submission, ahead of the present's copy.
    hal->queue->submit(hal->device->create_command_encoder("prueba").finish());
    (*s)->present(std::move(*f), *hal);
  }
  hal->device->wait_idle();
  EXPECT_EQ(testing::pixel_en_servidor(x.display, x.window, 190, 4), 0xff0000u);
  EXPECT_EQ(testing::pixel_en_servidor(x.display, x.window, 190, 115), 0x0000ffu);
  EXPECT_EQ(testing::pixel_en_servidor(x.display, x.window, 5, 115), 0x0000ffu);
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowSurfaceX11, testing::kBackendsReales,
                         testing::nombre_backend);

}  // namespace
}  // namespace orbelin::hal
