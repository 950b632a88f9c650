// Stack room for the engine's recursion, which takes one call per level of the tree.
#pragma once

#include <cstdint>

#include "platform/layout/tree.hpp"

namespace platform::layout::detail {

// The most levels laid out on the caller's own stack.
inline constexpr uint32_t kCallerLevels = 1024;

// Runs `work` on the calling thread with stack room for `levels` levels: on the caller's own
// stack for a shallow tree, else on a stack the thread keeps for deep trees, so that laying
// out a deep tree again finds its pages mapped. An exception from `work` reaches the caller.
void with_stack_for(uint32_t levels, FunctionRef<void()> work);

// For tests of a broken way back: starts a deep stack whose first function returns instead of
// switching back to the caller. The process ends with a panic.
void return_from_a_deep_stack();

}  // namespace platform::layout::detail
