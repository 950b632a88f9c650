// The process-wide lock around opening a connection to the X server.
//
// Opening a connection goes through parts of the X libraries that take no lock of their
// own (libXau's XauFileName frees and refills one static buffer), and several threads of
// ours open one: the window's event loop, the GPU layer's adapter enumeration (Mesa's
// device selection connects to pick the display's device) and the accessibility bridge
// (libatspi reads the bus address from the root window). Each of those takes this lock
// around the call that connects, so no two ever run at once.
#pragma once

#include <mutex>

namespace base {

// The lock; re-entrant, so a caller may hold it around code that takes it again. Never
// destroyed: a detached thread may still open a connection during exit.
[[nodiscard]] std::recursive_mutex& cerrojo_conexion_x();

}  // namespace base
