// Choices a window surface makes from what the platform offers: the swapchain format for
// the requested colour target and the present mode. Formats are handled by their names in the GPU
// interface ("Bgra8Unorm"), which is also how the reports print them; the typed wrappers live with
// the surface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orbelin-hal/entorno.hpp"
#include "platform/gpu/surface_modes.hpp"

namespace orbelin::hal {

// The formats of one group, in order of preference.
[[nodiscard]] std::span<const std::string_view> grupo_de(ColorTarget t);
// The groups a target tries, in order (its own group first).
[[nodiscard]] std::span<const ColorTarget> grupos_para(ColorTarget t);

// Index into `ofrecidos` of the first format of the target's groups that is offered; the
// first offered when none is; none when nothing is offered. No request means srgb8.
[[nodiscard]] std::optional<size_t> elegir_indice(std::span<const std::string_view> ofrecidos,
                                                  std::optional<ColorTarget> objetivo);

// The report of a format choice for an explicit request.
[[nodiscard]] std::string informe_formato(ColorTarget t, std::optional<std::string_view> elegido,
                                          std::span<const std::string_view> ofrecidos);

using platform::gpu::PresentMode;
// The interface's present mode for one named by ORBELIN_PRESENT_MODE.
[[nodiscard]] PresentMode modo_de(PresentModePedido p);
// The requested mode when offered, else mailbox when offered, else FIFO.
[[nodiscard]] PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos,
                                              std::optional<PresentMode> pedido);

}  // namespace orbelin::hal
