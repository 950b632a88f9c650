/*
 * Turns environment variables into typed choices for the GPU layer. The switch readers fetch a raw
 * value with leer_variable, pass it through normalizar and match the result against accepted
 * spellings. An absent result leaves the default to the caller, while the power switch resolves
 * its own default. The loss period is parsed from a value its caller supplies, so it does not
 * touch the environment itself.
 */
#include "orbelin-hal/entorno.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>

#include "base/utf8.hpp"
#include "base/aviso.hpp"

namespace orbelin::hal {

namespace gpu = platform::gpu;

// Returns a copy, so a later change to the environment does not affect it. A variable set to
// nothing gives an empty string, not none, and callers that treat the two alike must test for it.
std::optional<std::string> leer_variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v || !base::utf8_valido(std::string_view(v))) return std::nullopt;
  return std::string(v);
}

// Only bytes A to Z change, so multibyte UTF-8 sequences pass through intact. For example, " HDR "
// becomes "hdr".
std::string normalizar(std::string_view valor) {
  std::string s(base::recortar_espacios(valor));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

namespace {

bool es_uno_de(std::string_view v, std::initializer_list<std::string_view> opciones) {
  for (auto o : opciones)
    if (v == o) return true;
  return false;
}

}  // namespace

std::optional<gpu::Backends> backend_override() {
  constexpr const char* kVar = "ORBELIN_GPU_BACKEND";
  auto crudo = leer_variable(kVar);
  if (!crudo) return std::nullopt;
  const std::string v = normalizar(*crudo);
  std::optional<gpu::Backends> set;
  if (es_uno_de(v, {"gl", "gles", "opengl", "egl"})) set = gpu::Backends::gl();
  else if (es_uno_de(v, {"vulkan", "vk"})) set = gpu::Backends::vulkan();
  else if (v == "primary") set = gpu::Backends::primary();
  else if (v == "all") set = gpu::Backends::all();
  if (set) {
    base::aviso::escribir(
        fmt::format("orbelin-hal: backend {} pedido por {}", gpu::debug(*set), kVar));
    return set;
  }
  // An empty value also ends up here, unlike in the power, memory and colour switches, which test
  // for it first.
  base::aviso::escribir(fmt::format(
      "orbelin-hal: backend «{}» ({}) no reconocido; uso el default (PRIMARY)", *crudo, kVar));
  return std::nullopt;
}

gpu::PowerPreference power_preference_override() {
  auto crudo = leer_variable("ORBELIN_GPU_POWER");
  if (!crudo) return gpu::PowerPreference::HighPerformance;
  const std::string v = normalizar(*crudo);
  // Testing for empty here keeps a blank variable from reaching the warning below.
  if (v.empty() || es_uno_de(v, {"high", "alto", "discreta"}))
    return gpu::PowerPreference::HighPerformance;
  if (es_uno_de(v, {"low", "ahorro", "integrada"})) return gpu::PowerPreference::LowPower;
  base::aviso::escribir(
      fmt::format("orbelin-hal: ORBELIN_GPU_POWER=«{}» no reconocido; uso HighPerformance", v));
  return gpu::PowerPreference::HighPerformance;
}

std::optional<gpu::MemoryHints> memoria_pedida() {
  auto crudo = leer_variable("ORBELIN_GPU_MEM");
  if (!crudo) return std::nullopt;
  const std::string v = normalizar(*crudo);
  if (v.empty()) return std::nullopt;
  if (es_uno_de(v, {"low", "min", "ram", "memoria"})) return gpu::MemoryHints::MemoryUsage;
  if (es_uno_de(v, {"perf", "performance", "velocidad"})) return gpu::MemoryHints::Performance;
  base::aviso::escribir(
      fmt::format("orbelin-hal: ORBELIN_GPU_MEM=«{}» no reconocido; autodetecto", v));
  return std::nullopt;
}

std::string_view nombre(ColorTarget c) {
  switch (c) {
    case ColorTarget::srgb8:
      return "srgb8";
    case ColorTarget::rgb10:
      return "rgb10";
    case ColorTarget::float16:
      return "float16";
  }
  return "srgb8";
}

std::optional<ColorTarget> objetivo_pedido() {
  auto crudo = leer_variable("ORBELIN_COLOR");
  if (!crudo) return std::nullopt;
  const std::string v = normalizar(*crudo);
  // Blank means no request, whereas an unknown value below becomes an explicit srgb8 request.
  // Callers can tell the two apart.
  if (v.empty()) return std::nullopt;
  if (es_uno_de(v, {"8", "srgb", "srgb8"})) return ColorTarget::srgb8;
  if (es_uno_de(v, {"10", "rgb10", "10bit"})) return ColorTarget::rgb10;
  if (es_uno_de(v, {"f16", "hdr", "float16"})) return ColorTarget::float16;
  base::aviso::escribir(fmt::format("orbelin-hal: ORBELIN_COLOR=«{}» no reconocido; uso srgb8", v));
  return ColorTarget::srgb8;
}

std::optional<PresentModePedido> present_mode_pedido() {
  auto crudo = leer_variable("ORBELIN_PRESENT_MODE");
  if (!crudo) return std::nullopt;
  const std::string v = normalizar(*crudo);
  if (es_uno_de(v, {"fifo", "vsync"})) return PresentModePedido::Fifo;
  if (es_uno_de(v, {"fifo_relaxed", "fiforelaxed"})) return PresentModePedido::FifoRelaxed;
  if (v == "mailbox") return PresentModePedido::Mailbox;
  if (es_uno_de(v, {"immediate", "novsync"})) return PresentModePedido::Immediate;
  return std::nullopt;
}

bool overlay_straight() {
  auto crudo = leer_variable("ORBELIN_OVERLAY_BLEND");
  return crudo && normalizar(*crudo) == "straight";
}

// Parsed by hand so that each rejected form gives none: "+5" is 5 and "007" is 7, but "++5", "+
// 5", "-5" and "+" are refused.
std::optional<uint64_t> periodo_de_perdida(std::optional<std::string_view> valor) {
  if (!valor) return std::nullopt;
  std::string_view v = base::recortar_espacios(*valor);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a digit 5 gives exactly the maximum and passes; a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // Catches "0" and "000" alike, so a returned period is at least 1 and can be used as a divisor.
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace orbelin::hal
