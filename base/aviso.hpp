// The diagnostics sink: the one process-wide writer of single lines to standard error
// used by the GPU layer, the rasteriser and the UI runtime. It sits here, below all of
// them, so that none reaches into another's private headers to write a line.
//
// Each line is written whole in one write under the process-wide stderr lock, so lines
// never interleave with other project writers. When standard error turns out to be a
// pipe whose reader has gone (EPIPE), the sink goes silent for the rest of the process;
// SIGPIPE is ignored from the first write on, so that condition cannot kill the process.
// Any other write failure loses that line only.
#pragma once

#include <atomic>
#include <string_view>

namespace base::aviso {

// Raised on the first broken pipe; never lowered.
extern std::atomic<bool> ENMUDECIDO;

// Writes `mensaje` followed by one "\n" (also for an empty or multi-line message), unless
// the sink is silent.
void escribir(std::string_view mensaje);

// Whether the sink has gone silent.
[[nodiscard]] bool enmudecido();

}  // namespace base::aviso
