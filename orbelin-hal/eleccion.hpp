// Choices a window surface makes from what the platform offers: the swapchain format for
// the requested colour target, the present mode, and the switch that simulates lost
// devices. Formats are handled by their names in the GPU interface ("Bgra8Unorm"), which
// is also how the reports print them; the typed wrappers live with the surface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/surface_modos.hpp"

namespace orbelin::hal {

// Colour depth the user asks for with ORBELIN_COLOR.
enum class ColorTarget { srgb8, rgb10, float16 };

[[nodiscard]] std::string_view nombre(ColorTarget t);

// The formats of one group, in order of preference.
[[nodiscard]] std::span<const std::string_view> grupo_de(ColorTarget t);
// The groups a target tries, in order (its own group first).
[[nodiscard]] std::span<const ColorTarget> grupos_para(ColorTarget t);

// Reading of an ORBELIN_COLOR value: none when unset or empty (after trimming); an
// unrecognised value yields srgb8 and the "no reconocido" line in `aviso`.
struct LecturaColor {
  std::optional<ColorTarget> objetivo;
  std::optional<std::string> aviso;
};
[[nodiscard]] LecturaColor leer_color(std::optional<std::string_view> valor);

// Index into `ofrecidos` of the first format of the target's groups that is offered; the
// first offered when none is; none when nothing is offered. No request means srgb8.
[[nodiscard]] std::optional<size_t> elegir_indice(std::span<const std::string_view> ofrecidos,
                                                  std::optional<ColorTarget> objetivo);

// The report of a format choice for an explicit request.
[[nodiscard]] std::string informe_formato(ColorTarget t, std::optional<std::string_view> elegido,
                                          std::span<const std::string_view> ofrecidos);

using platform::gpu::PresentMode;
// ORBELIN_PRESENT_MODE's value (trimmed, ASCII lower-cased); none when unset or unknown.
[[nodiscard]] std::optional<PresentMode> leer_present_mode(std::optional<std::string_view> valor);
// The requested mode when offered, else mailbox when offered, else FIFO.
[[nodiscard]] PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos,
                                              std::optional<PresentMode> pedido);

// ORBELIN_SIMULATE_DEVICE_LOSS: a decimal u64 above 0 after trimming, one optional leading
// "+"; anything else (empty, 0, a sign "-", overflow) switches the simulation off.
[[nodiscard]] std::optional<uint64_t> leer_periodo_perdida(std::optional<std::string_view> valor);

// Reads an environment variable; a value that is not valid UTF-8 counts as unset.
[[nodiscard]] std::optional<std::string> variable_entorno(const char* nombre);

}  // namespace orbelin::hal
