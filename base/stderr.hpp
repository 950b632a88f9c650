// The process-wide lock of standard error.
//
// Every writer of standard error in the project takes this one re-entrant lock around a
// whole line, so lines of different threads never interleave. Writers outside the
// project (the Vulkan loader, Mesa) cannot be made to take it.
#pragma once

#include <mutex>
#include <string_view>

namespace base {

// The lock; never destroyed, so writers running during exit still find it.
[[nodiscard]] std::recursive_mutex& cerrojo_stderr();

// Writes all of `bytes` to standard error with as few write(2) calls as the kernel allows
// (one for a pipe under PIPE_BUF), retrying on EINTR and partial writes. The caller holds
// the lock. Returns 0, or the errno of the failed write (EPIPE for a closed reader).
[[nodiscard]] int escribir_todo_stderr(std::string_view bytes);

}  // namespace base
