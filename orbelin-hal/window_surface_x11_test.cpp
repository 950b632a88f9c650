// The window surface on a real window (Xvfb) and device, on each backend (forced with
// ORBELIN_GPU_BACKEND: Vulkan on lavapipe, OpenGL on llvmpipe): frames reach the window,
// and after the device is destroyed the present refuses, the next acquisition asks for a
// rebuild, and the rebuilt device and surface present again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/testing/backends_reales.hpp"
#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-hal/window_surface.hpp"

namespace orbelin::hal {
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

INSTANTIATE_TEST_SUITE_P(Backends, WindowSurfaceX11, testing::kBackendsReales,
                         testing::nombre_backend);

}  // namespace
}  // namespace orbelin::hal
