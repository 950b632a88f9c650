// Format, present-mode and simulated-loss choices of a window surface.
#include "orbelin-hal/eleccion.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace orbelin::hal {
namespace {

constexpr std::array<std::string_view, 2> kSrgb8 = {"Bgra8Unorm", "Rgba8Unorm"};
constexpr std::array<std::string_view, 1> kRgb10 = {"Rgb10a2Unorm"};
constexpr std::array<std::string_view, 1> kFloat16 = {"Rgba16Float"};

constexpr std::array<ColorTarget, 1> kOrdenSrgb8 = {ColorTarget::srgb8};
constexpr std::array<ColorTarget, 2> kOrdenRgb10 = {ColorTarget::rgb10, ColorTarget::srgb8};
constexpr std::array<ColorTarget, 3> kOrdenFloat16 = {ColorTarget::float16, ColorTarget::rgb10,
                                                      ColorTarget::srgb8};

std::string minusculas_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lista(std::span<const std::string_view> xs) {
  std::string out = "[";
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) out += ", ";
    out += xs[i];
  }
  return out + "]";
}

}  // namespace

std::string_view nombre(ColorTarget t) {
  switch (t) {
    case ColorTarget::srgb8: return "srgb8";
    case ColorTarget::rgb10: return "rgb10";
    case ColorTarget::float16: return "float16";
  }
  return "srgb8";
}

std::span<const std::string_view> grupo_de(ColorTarget t) {
  switch (t) {
    case ColorTarget::rgb10: return kRgb10;
    case ColorTarget::float16: return kFloat16;
    case ColorTarget::srgb8: break;
  }
  return kSrgb8;
}

std::span<const ColorTarget> grupos_para(ColorTarget t) {
  switch (t) {
    case ColorTarget::rgb10: return kOrdenRgb10;
    case ColorTarget::float16: return kOrdenFloat16;
    case ColorTarget::srgb8: break;
  }
  return kOrdenSrgb8;
}

LecturaColor leer_color(std::optional<std::string_view> valor) {
  if (!valor) return {};
  const std::string v = minusculas_ascii(base::recortar_espacios(*valor));
  if (v.empty()) return {};
  if (v == "8" || v == "srgb" || v == "srgb8") return {ColorTarget::srgb8, std::nullopt};
  if (v == "10" || v == "rgb10" || v == "10bit") return {ColorTarget::rgb10, std::nullopt};
  if (v == "f16" || v == "hdr" || v == "float16") return {ColorTarget::float16, std::nullopt};
  return {ColorTarget::srgb8, fmt::format("orbelin-hal: ORBELIN_COLOR=«{}» no reconocido; uso srgb8", v)};
}

std::optional<size_t> elegir_indice(std::span<const std::string_view> ofrecidos,
                                    std::optional<ColorTarget> objetivo) {
  if (ofrecidos.empty()) return std::nullopt;
  for (ColorTarget g : grupos_para(objetivo.value_or(ColorTarget::srgb8)))
    for (std::string_view f : grupo_de(g))
      for (size_t i = 0; i < ofrecidos.size(); ++i)
        if (ofrecidos[i] == f) return i;
  return 0;
}

std::string informe_formato(ColorTarget t, std::optional<std::string_view> elegido,
                            std::span<const std::string_view> ofrecidos) {
  if (!elegido) return fmt::format("ORBELIN_COLOR={}: la surface no ofrece ningún formato", nombre(t));
  for (std::string_view f : grupo_de(t))
    if (f == *elegido) return fmt::format("ORBELIN_COLOR={} concedido: {}", nombre(t), *elegido);
  return fmt::format("ORBELIN_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}",
                     nombre(t), *elegido, lista(grupo_de(t)), lista(ofrecidos));
}

std::optional<PresentMode> leer_present_mode(std::optional<std::string_view> valor) {
  if (!valor) return std::nullopt;
  const std::string v = minusculas_ascii(base::recortar_espacios(*valor));
  if (v == "fifo" || v == "vsync") return PresentMode::Fifo;
  if (v == "fifo_relaxed" || v == "fiforelaxed") return PresentMode::FifoRelaxed;
  if (v == "mailbox") return PresentMode::Mailbox;
  if (v == "immediate" || v == "novsync") return PresentMode::Immediate;
  return std::nullopt;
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
  return PresentMode::Fifo;
}

std::optional<uint64_t> leer_periodo_perdida(std::optional<std::string_view> valor) {
  if (!valor) return std::nullopt;
  std::string_view v = base::recortar_espacios(*valor);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<std::string> variable_entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  if (!base::utf8_valido(s)) return std::nullopt;
  return s;
}

}  // namespace orbelin::hal
