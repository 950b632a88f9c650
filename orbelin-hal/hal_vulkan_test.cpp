// Bring-up on the machine's real devices: Vulkan (lavapipe here) and OpenGL (llvmpipe).
#include <gtest/gtest.h>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/hal.hpp"
#include "platform/gpu/detail/gl_raw.hpp"

namespace orbelin::hal {
namespace {

// Brings the context up without a window on the drivers the machine has, and skips the test when
// the bring-up fails. Each test compares the device's limits and memory hint with what the chosen
// adapter calls for, then provokes a loss and checks the process-wide flag and the exact line on
// stderr. The Vulkan test loses the device by destroying it; the OpenGL test simulates a context
// reset and submits work after it. The capture has to start before the loss, because the handler
// writes its line at that moment.
TEST(HalVulkan, ArranqueRealYDestroy) {
  testing::Entorno b("ORBELIN_GPU_BACKEND", nullptr);
  testing::Entorno m("ORBELIN_GPU_MEM", nullptr);
  auto hal = Hal::new_con_display(nullptr);
  if (!hal) GTEST_SKIP() << "no Vulkan device: " << hal.error().texto();
  const auto& info = hal->adapter->get_info();
  EXPECT_EQ(info.backend, gpu::Backend::Vulkan);
  EXPECT_EQ(hal->device->limits(), limites_para(*hal->adapter));
  if (info.device_type == gpu::DeviceType::Cpu) {
    EXPECT_EQ(resolver_memory_hint(*hal->adapter), gpu::MemoryHints::MemoryUsage);
    EXPECT_EQ(hal->device->limits().max_texture_dimension_2d, 16384u);
  }
  testing::CapturaStderr cap;
  hal->device->destroy();
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  EXPECT_EQ(cap.texto(), "orbelin-hal: DEVICE PERDIDO (Destroyed): device destroyed\n");
}

// Forcing OpenGL brings it up (surfaceless, no window); a reset of its context is the
// device-lost path, with its one line.
TEST(HalOpenGl, ForzadoArrancaYElReinicioEsDevicePerdido) {
  testing::Entorno b("ORBELIN_GPU_BACKEND", " OpenGL ");
  testing::Entorno m("ORBELIN_GPU_MEM", nullptr);
  testing::CapturaStderr arranque;
  auto hal = Hal::new_con_display(nullptr);
  const std::string lineas = arranque.texto();
  if (!hal) GTEST_SKIP() << "no OpenGL device: " << hal.error().texto();
  EXPECT_EQ(lineas, "orbelin-hal: backend Backends(GL) pedido por ORBELIN_GPU_BACKEND\n");
  const auto& info = hal->adapter->get_info();
  EXPECT_EQ(info.backend, gpu::Backend::Gl);
  EXPECT_EQ(hal->instance->backends(), gpu::Backends::gl());
  EXPECT_EQ(hal->device->limits(), limites_para(*hal->adapter));
  if (info.device_type == gpu::DeviceType::Cpu) {
    EXPECT_EQ(resolver_memory_hint(*hal->adapter), gpu::MemoryHints::MemoryUsage);
  }
  // A loss in an earlier test may have left the flag raised; the new generation of this bring-up
  // lowers it.
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());

  testing::CapturaStderr cap;
  gpu::detail::gl_simulate_reset(*hal->device);
  // Two submits follow the reset, yet the comparison below allows one line, so the loss must not
  // be reported again.
  hal->queue->submit(hal->device->create_command_encoder().finish());
  hal->queue->submit(hal->device->create_command_encoder().finish());
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  EXPECT_EQ(cap.texto(),
            "orbelin-hal: DEVICE PERDIDO (Unknown): opengl: context reset (unknown)\n");
}

}  // namespace
}  // namespace orbelin::hal
