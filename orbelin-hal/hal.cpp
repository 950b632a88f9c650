/*
 * Brings up the GPU device and tracks its loss. Hal::new_generico reads the overrides, builds an
 * instance through the given factory, finds an adapter, derives limits and a memory hint from it,
 * and requests the device. A successful request starts a new generation and then installs the
 * handlers. The generation counter and the global lost flag are shared by the devices created
 * here, and comparing generations keeps a replaced device from marking its successor as lost.
 */
#include "orbelin-hal/hal.hpp"

#include <fmt/format.h>

#include <bit>

#include "base/aviso.hpp"
#include "base/utf8.hpp"
#include "orbelin-hal/entorno.hpp"

namespace orbelin::hal {

// Set by the lost-device callback and cleared when a new generation starts. Relaxed order is
// enough for a bare signal; it does not publish other data to the reader.
std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

namespace {

std::atomic<uint64_t> GENERACION{0};

}  // namespace

// Quotes and escapes text so it stays on one line. The loop relies on utf8_siguiente to advance i.
std::string cadena_debug(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = base::utf8_siguiente(s, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
          out += fmt::format("\\u{{{:x}}}", uint32_t(c));
        else base::utf8_agregar(out, c);
    }
  }
  return out + "\"";
}

std::string HalError::texto() const {
  switch (tipo) {
    case Tipo::NoAdapter:
      return "no GPU adapter available";
    case Tipo::RequestDevice:
      return "request_device failed: " + detalle;
    case Tipo::CreateSurface:
      return "create_surface failed: " + detalle;
  }
  return {};
}

std::string HalError::debug() const {
  switch (tipo) {
    case Tipo::NoAdapter:
      return "NoAdapter";
    case Tipo::RequestDevice:
      return "RequestDevice(" + cadena_debug(detalle) + ")";
    case Tipo::CreateSurface:
      return "CreateSurface(" + cadena_debug(detalle) + ")";
  }
  return {};
}

std::shared_ptr<gpu::Instance> instancia_con(gpu::Backends backends,
                                             std::shared_ptr<const gpu::WindowHandle> window) {
  return gpu::Instance::create({.backends = backends, .display = std::move(window)});
}

std::shared_ptr<gpu::Instance> instancia(gpu::Backends backends) {
  return gpu::Instance::create({.backends = backends});
}

// An explicit request wins. Otherwise a CPU adapter favours low memory use and other adapters
// favour speed.
gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter) {
  if (auto pedida = memoria_pedida()) return *pedida;
  return adapter.get_info().device_type == gpu::DeviceType::Cpu ? gpu::MemoryHints::MemoryUsage
                                                                : gpu::MemoryHints::Performance;
}

gpu::Limits limites_para(const gpu::Adapter& adapter) {
  const gpu::Limits& a = adapter.limits();
  gpu::Limits l = gpu::Limits::webgpu_default();
  l.max_texture_dimension_1d = a.max_texture_dimension_1d;
  l.max_texture_dimension_3d = a.max_texture_dimension_3d;
  // Rounds down to a power of two: 16384 stays, 10000 becomes 8192. Rounding down keeps the
  // request within what the adapter reports.
  l.max_texture_dimension_2d = std::bit_floor(a.max_texture_dimension_2d);
  l.max_non_sampler_bindings = 1000000;
  return l;
}

uint64_t nueva_generacion() {
  // fetch_add returns the old count, hence the + 1. The count rises before the flag is cleared; in
  // the reverse order, an old device's callback could still match its generation and set the flag
  // again in between.
  const uint64_t g = GENERACION.fetch_add(1) + 1;
  DEVICE_PERDIDO_GLOBAL.store(false, std::memory_order_relaxed);
  return g;
}

void instalar_handler_errores(gpu::Device& device) {
  // Captures the generation current at this moment, so nueva_generacion must already have run for
  // this device.
  const uint64_t gen = GENERACION.load();
  device.set_device_lost_callback([gen](gpu::DeviceLostReason r, std::string_view m) {
    // A callback from an older device leaves the flag alone, but its message is still written.
    if (GENERACION.load() == gen) DEVICE_PERDIDO_GLOBAL.store(true, std::memory_order_relaxed);
    base::aviso::escribir(fmt::format("orbelin-hal: DEVICE PERDIDO ({}): {}", gpu::name(r), m));
  });
  device.on_uncaptured_error([](const gpu::Error& e) {
    base::aviso::escribir("orbelin-hal: error gpu no capturado (no fatal, ignorado): " + e.text());
  });
}

std::expected<Hal, HalError> Hal::new_generico(const FabricaInstancias& fabrica,
                                               const PrepararInstancia& preparar) {
  const gpu::PowerPreference power = power_preference_override();
  const std::optional<gpu::Backends> forzado = backend_override();
  const gpu::RequestAdapterOptions opciones{.power_preference = power,
                                            .force_fallback_adapter = false};
  std::shared_ptr<gpu::Instance> inst;
  std::shared_ptr<gpu::Adapter> adapter;
  // An instance for `set`, prepared, and its adapter; only a preparation error is returned.
  auto probar = [&](gpu::Backends set) -> std::optional<HalError> {
    // Each attempt replaces the instance and drops the previous adapter, so the two kept at the
    // end belong together. A null instance counts as finding no adapter, not as an error.
    inst = fabrica(set);
    adapter = nullptr;
    if (!inst) return std::nullopt;
    // Preparation comes before the adapter request, and its error ends the whole construction with
    // no second attempt.
    if (preparar)
      if (auto e = preparar(*inst)) return e;
    adapter = inst->request_adapter(opciones);
    return std::nullopt;
  };
  if (auto e = probar(forzado.value_or(gpu::Backends::primary())))
    return std::unexpected(std::move(*e));
  // A forced backend is not widened: failure there is final. Without one, a miss on the primary
  // set is retried with all backends.
  if (!adapter) {
    if (forzado) return std::unexpected(HalError{HalError::Tipo::NoAdapter, {}});
    if (auto e = probar(gpu::Backends::all())) return std::unexpected(std::move(*e));
    if (!adapter) return std::unexpected(HalError{HalError::Tipo::NoAdapter, {}});
  }
  const gpu::Limits limites = limites_para(*adapter);
  const gpu::MemoryHints hint = resolver_memory_hint(*adapter);
  auto dq = adapter->request_device(
      {.label = "orbelin-hal-device", .required_limits = limites, .memory_hints = hint});
  if (!dq) return std::unexpected(HalError{HalError::Tipo::RequestDevice, dq.error()});
  // Reached only once the device exists, so a failed request leaves the count and the lost flag
  // unchanged.
  nueva_generacion();
  instalar_handler_errores(*dq->device);
  return Hal{std::move(inst), std::move(adapter), std::move(dq->device), std::move(dq->queue)};
}

std::expected<Hal, HalError> Hal::new_con_display(std::shared_ptr<const gpu::WindowHandle> window) {
  // The factory may run twice, so window is copied on each call, not moved. Capturing by reference
  // works because the calls happen before new_generico returns.
  return new_generico([&](gpu::Backends b) { return instancia_con(b, window); });
}

}  // namespace orbelin::hal
