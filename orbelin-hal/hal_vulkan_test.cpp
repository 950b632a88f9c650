// Bring-up on the machine's real Vulkan device (lavapipe here).
#include <gtest/gtest.h>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/hal.hpp"

namespace orbelin::hal {
namespace {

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

}  // namespace
}  // namespace orbelin::hal
