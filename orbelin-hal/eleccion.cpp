// Format, present-mode and simulated-loss choices of a window surface.
#include "orbelin-hal/eleccion.hpp"

#include <array>

#include <fmt/format.h>

namespace orbelin::hal {
namespace {

// Order is preference, so Bgra8Unorm wins over Rgba8Unorm when both are offered. Names are
// compared whole, so Bgra8UnormSrgb belongs to no group.
constexpr std::array<std::string_view, 2> kSrgb8 = {"Bgra8Unorm", "Rgba8Unorm"};
constexpr std::array<std::string_view, 1> kRgb10 = {"Rgb10a2Unorm"};
constexpr std::array<std::string_view, 1> kFloat16 = {"Rgba16Float"};

// Each order starts with the target's own group and ends in srgb8. Fallback only goes down this
// list: float16 may settle for rgb10, but an srgb8 request never tries the other two groups.
constexpr std::array<ColorTarget, 1> kOrdenSrgb8 = {ColorTarget::srgb8};
constexpr std::array<ColorTarget, 2> kOrdenRgb10 = {ColorTarget::rgb10, ColorTarget::srgb8};
constexpr std::array<ColorTarget, 3> kOrdenFloat16 = {ColorTarget::float16, ColorTarget::rgb10,
                                                      ColorTarget::srgb8};

std::string lista(std::span<const std::string_view> xs) {
  std::string out = "[";
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) out += ", ";
    out += xs[i];
  }
  return out + "]";
}

}  // namespace

std::span<const std::string_view> grupo_de(ColorTarget t) {
  switch (t) {
    case ColorTarget::rgb10:
      return kRgb10;
    case ColorTarget::float16:
      return kFloat16;
    case ColorTarget::srgb8:
      // Leaving the switch here lets the final return also cover a value outside the enumerators.
      // The spans returned view constants with static storage, so they stay valid for the caller.
      break;
  }
  return kSrgb8;
}

std::span<const ColorTarget> grupos_para(ColorTarget t) {
  switch (t) {
    case ColorTarget::rgb10:
      return kOrdenRgb10;
    case ColorTarget::float16:
      return kOrdenFloat16;
    case ColorTarget::srgb8:
      break;
  }
  return kOrdenSrgb8;
}

std::optional<size_t> elegir_indice(std::span<const std::string_view> ofrecidos,
                                    std::optional<ColorTarget> objetivo) {
  if (ofrecidos.empty()) return std::nullopt;
  // The surface's list is the innermost loop, so its order does not decide between known formats:
  // with no request, Rgba8Unorm followed by Bgra8Unorm gives index 1.
  for (ColorTarget g : grupos_para(objetivo.value_or(ColorTarget::srgb8)))
    for (std::string_view f : grupo_de(g))
      for (size_t i = 0; i < ofrecidos.size(); ++i)
        if (ofrecidos[i] == f) return i;
  // Index 0 exists because an empty offer returned above.
  return 0;
}

std::string informe_formato(ColorTarget t, std::optional<std::string_view> elegido,
                            std::span<const std::string_view> ofrecidos) {
  if (!elegido)
    return fmt::format("ORBELIN_COLOR={}: la surface no ofrece ningún formato", nombre(t));
  // Only the requested group counts as granted. A float16 request that got Rgb10a2Unorm is
  // reported as degraded, although that format is in its fallback order.
  for (std::string_view f : grupo_de(t))
    if (f == *elegido) return fmt::format("ORBELIN_COLOR={} concedido: {}", nombre(t), *elegido);
  return fmt::format(
      "ORBELIN_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}", nombre(t),
      *elegido, lista(grupo_de(t)), lista(ofrecidos));
}

PresentMode modo_de(PresentModePedido p) {
  switch (p) {
    case PresentModePedido::Fifo:
      return PresentMode::Fifo;
    case PresentModePedido::FifoRelaxed:
      return PresentMode::FifoRelaxed;
    case PresentModePedido::Mailbox:
      return PresentMode::Mailbox;
    case PresentModePedido::Immediate:
      return PresentMode::Immediate;
  }
  return PresentMode::Fifo;
}

PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos,
                                std::optional<PresentMode> pedido) {
  auto ofrece = [&](PresentMode m) {
    for (PresentMode o : ofrecidos)
      if (o == m) return true;
    return false;
  };
  if (pedido && ofrece(*pedido)) return *pedido;
  if (ofrece(PresentMode::Mailbox)) return PresentMode::Mailbox;
  // Fifo is returned without looking for it in the offer, so an empty list also gives Fifo.
  return PresentMode::Fifo;
}

}  // namespace orbelin::hal
