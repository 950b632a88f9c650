// Test support: a `Hal` over the scriptable fake backend, with one CPU adapter named
// "falso", for tests that check what reaches the GPU interface without a real device.
#pragma once

#include <memory>

#include "orbelin-hal/hal.hpp"
#include "platform/gpu/fake.hpp"

namespace orbelin::hal::testing {

inline Hal abrir_falso(const std::shared_ptr<gpu::fake::Script>& guion) {
  guion->adapters.push_back(gpu::fake::adapter("falso", gpu::DeviceType::Cpu));
  Hal c;
  c.instance = gpu::fake::create_instance(guion, {});
  c.adapter = c.instance->request_adapter({});
  auto dq = c.adapter->request_device({});
  c.device = dq->device;
  c.queue = dq->queue;
  return c;
}

}  // namespace orbelin::hal::testing
