// Test support: the real backends that read-back tests are parameterised over (Vulkan and
// OpenGL), their names as test suffixes, and the backend printed by name in test names.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu {
inline void PrintTo(Backend b, std::ostream* os) { *os << name(b); }
}  // namespace platform::gpu

namespace orbelin::hal::testing {

inline const auto kBackendsReales =
    ::testing::Values(platform::gpu::Backend::Vulkan, platform::gpu::Backend::Gl);
inline std::string nombre_backend(const ::testing::TestParamInfo<platform::gpu::Backend>& i) {
  return std::string(platform::gpu::name(i.param));
}

}  // namespace orbelin::hal::testing
