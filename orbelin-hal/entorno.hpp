// The environment switches of the GPU layer.
//
// Each is read from the environment every time it is asked for (never cached here); a
// value that is not valid UTF-8 counts as unset. Values are trimmed of Unicode white
// space and compared ASCII-lower-cased unless a switch says otherwise. Unrecognised values
// are reported through the diagnostics sink and replaced by the default; none is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpu/gpu.hpp"

namespace orbelin::hal {

// The variable's value, or none when unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> leer_variable(const char* nombre);

// Trimmed of White_Space and ASCII-lower-cased.
[[nodiscard]] std::string normalizar(std::string_view valor);

// ORBELIN_GPU_BACKEND: the forced backend set, or none. A recognised value writes
// "orbelin-hal: backend {set} pedido por ORBELIN_GPU_BACKEND"; an empty or unknown one
// writes the "no reconocido; uso el default (PRIMARY)" line with the raw value.
[[nodiscard]] std::optional<platform::gpu::Backends> backend_override();

// ORBELIN_GPU_POWER: low or high performance; high when unset or empty (silently) or
// unrecognised (with its line).
[[nodiscard]] platform::gpu::PowerPreference power_preference_override();

// ORBELIN_GPU_MEM: the requested hint, or none for detection (unset, empty, or
// unrecognised with its line).
[[nodiscard]] std::optional<platform::gpu::MemoryHints> memoria_pedida();

enum class ColorTarget : uint8_t { srgb8, rgb10, float16 };
[[nodiscard]] std::string_view nombre(ColorTarget c);

// ORBELIN_COLOR: the requested colour target, or none when unset or empty. An
// unrecognised value writes its line and requests srgb8.
[[nodiscard]] std::optional<ColorTarget> objetivo_pedido();

enum class PresentModePedido : uint8_t { Fifo, FifoRelaxed, Mailbox, Immediate };
// ORBELIN_PRESENT_MODE: the named mode, or none (silently for anything else).
[[nodiscard]] std::optional<PresentModePedido> present_mode_pedido();

// ORBELIN_OVERLAY_BLEND: true for "straight" (trimmed, any ASCII case).
[[nodiscard]] bool overlay_straight();

// The period of ORBELIN_SIMULATE_DEVICE_LOSS for a raw value: a decimal u64 above 0,
// trimmed, one optional leading "+"; anything else (also overflow) is off.
[[nodiscard]] std::optional<uint64_t> periodo_de_perdida(std::optional<std::string_view> valor);

}  // namespace orbelin::hal
