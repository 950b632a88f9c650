// Two diagnostics helpers of the runtime: a plain error line, and the start-up timing
// milestones switched on by ORBELIN_TIMING.
#pragma once

#include <string_view>

namespace orbelin::ui {

// Writes `texto` as one line through the diagnostics sink, nothing added.
void aviso_error(std::string_view texto);

// With ORBELIN_TIMING set (any value, empty included; looked up on every call) writes
// "[orbelin-timing] {etiqueta} epoch_ms={n}", n the wall-clock milliseconds since the
// Unix epoch (0 before it). Otherwise nothing, and no clock is read.
void timing_hito(std::string_view etiqueta);

}  // namespace orbelin::ui
