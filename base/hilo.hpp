// Work started on a thread of its own that nobody joins.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "base/panic.hpp"

namespace base {

// Runs `f` on a new detached thread. A thread that cannot be started is a panic: the work
// would otherwise be lost without a word.
template <class F>
void hilo_suelto(F&& f) {
  try {
    std::thread(std::forward<F>(f)).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

}  // namespace base
