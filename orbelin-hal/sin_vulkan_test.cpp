// Bring-up with no Vulkan driver visible (its ICD list names a missing file; the test is
// run with VK_ICD_FILENAMES set so): unforced, the retry over all backends finds OpenGL;
// forcing Vulkan finds nothing and tries nothing else.
#include <gtest/gtest.h>

#include "orbelin-hal/hal.hpp"
#include "orbelin-hal/testing/captura.hpp"

namespace orbelin::hal {
namespace {

TEST(SinVulkan, ElReintentoConTodosEncuentraOpenGl) {
  testing::Entorno b("ORBELIN_GPU_BACKEND", nullptr);
  std::vector<gpu::Backends> pedidos;
  testing::CapturaStderr cap;
  auto hal = Hal::new_generico([&](gpu::Backends set) {
    pedidos.push_back(set);
    return instancia(set);
  });
  const std::string lineas = cap.texto();
  if (!hal &&
      gpu::Instance::create({.backends = gpu::Backends::gl()})->enumerate_adapters().empty())
    GTEST_SKIP() << "no OpenGL device either";
  ASSERT_TRUE(hal) << hal.error().texto();
  EXPECT_EQ(hal->adapter->get_info().backend, gpu::Backend::Gl);
  EXPECT_EQ(pedidos, (std::vector<gpu::Backends>{gpu::Backends::primary(), gpu::Backends::all()}));
  EXPECT_EQ(hal->instance->backends(), gpu::Backends::all());
  EXPECT_EQ(lineas, "") << "an unforced bring-up is silent";
}

TEST(SinVulkan, VulkanForzadoDaNoAdapter) {
  testing::Entorno b("ORBELIN_GPU_BACKEND", "vk");
  testing::CapturaStderr cap;
  auto hal = Hal::new_con_display(nullptr);
  ASSERT_FALSE(hal);
  EXPECT_EQ(hal.error().texto(), "no GPU adapter available");
  EXPECT_EQ(cap.texto(), "orbelin-hal: backend Backends(VULKAN) pedido por ORBELIN_GPU_BACKEND\n");
}

}  // namespace
}  // namespace orbelin::hal
