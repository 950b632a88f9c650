// ORBELIN_SIMULATE_DEVICE_LOSS=3 (set by this test's CTest entry; the switch is read once
// per process): the 3rd, 6th and 9th acquisitions of the process, over two windows, give
// DeviceLost, and the ones after them proceed.
#include <gtest/gtest.h>

#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "platform/gpu/fake.hpp"
#include "platform/gpu/fake_surface.hpp"

namespace orbelin::hal {
namespace {

TEST(PerdidaSimulada, CadaTerceraAdquisicionDelProceso) {
  ASSERT_STREQ(std::getenv("ORBELIN_SIMULATE_DEVICE_LOSS"), "3");
  const Hal ctx = testing::abrir_falso(std::make_shared<gpu::fake::Script>());
  auto ventana = [] {
    return std::make_shared<VentanaGpu>(std::make_shared<platform::window::FakeWindow>());
  };
  auto a = WindowSurface::from_surface(ctx, ventana(), std::make_shared<gpu::FakeSurface>());
  auto b = WindowSurface::from_surface(ctx, ventana(), std::make_shared<gpu::FakeSurface>());
  ASSERT_TRUE(a && b);
  std::vector<int> perdidas;
  for (int i = 1; i <= 10; ++i) {
    auto f = (i % 2 == 1 ? *a : *b)->acquire();
    if (!f) {
      EXPECT_EQ(f.error().tipo, SurfaceError::Tipo::DeviceLost);
      perdidas.push_back(i);
    }
  }
  EXPECT_EQ(perdidas, (std::vector<int>{3, 6, 9}));
}

}  // namespace
}  // namespace orbelin::hal
