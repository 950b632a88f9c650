// A scriptable fake backend of the GPU interface, for the branches a real device cannot
// be made to take (no adapter on a backend, a refused device, a loss while running).
//
// A script (`Script`) lists the adapters each backend offers and what their device
// requests do; every instance, request and submission is appended to the script's call
// log. Buffers and textures keep their bytes in memory and copies between them run, so
// read-back works; draws and dispatches are only logged.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::fake {

struct FakeAdapter {
  AdapterInfo info;
  Limits limits;
  // A device request on this adapter fails with this text.
  std::optional<std::string> device_failure;
};

// An adapter named `name` of the given kind on `backend`, with generous limits and the
// given 1D/2D/3D texture maxima.
[[nodiscard]] FakeAdapter adapter(std::string name, DeviceType type,
                                  Backend backend = Backend::Vulkan, uint32_t max_2d = 16384,
                                  uint32_t max_1d = 16384, uint32_t max_3d = 2048);

class Script {
 public:
  std::vector<FakeAdapter> adapters;

  void note(std::string line);
  [[nodiscard]] std::vector<std::string> journal() const;
  void erase_registry();

 private:
  mutable std::mutex m_;
  std::vector<std::string> journal_;
};

// An instance whose backends are the script's: it enumerates the script's adapters of
// the descriptor's backend set. Logs "instance {debug(set)}".
[[nodiscard]] std::shared_ptr<Instance> create_instance(std::shared_ptr<Script> script,
                                                        InstanceDescriptor desc);

// Loses a fake device as a driver would: the lost callback runs with reason Unknown.
void lose(Device& device, std::string message);

}  // namespace platform::gpu::fake
