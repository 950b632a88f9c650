// Bring-up over the fake backend: every switch with its effect and line, the retry over
// all backends, limits, memory hints, and the generation-tagged device-lost flag.
#include "orbelin-hal/hal.hpp"

#include <gtest/gtest.h>

#include <span>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-hal/entorno.hpp"
#include "platform/gpu/detail/gl_functions.hpp"
#include "platform/gpu/fake.hpp"

namespace orbelin::hal {
namespace {

namespace fake = platform::gpu::fake;
using testing::CapturaStderr;
using testing::Entorno;

// Runs the switch readers over tables of values, and the bring-up over a scripted GPU whose
// journal records the instances made and the devices requested, in order. A table row sets one
// variable, captures stderr and compares both the answer and the exact text written. A bring-up
// test fills the script with adapters, hands a factory over that script to Hal::new_generico, and
// then reads the result, the journal or the captured text. The device-lost flag is shared by the
// whole process, so the loss tests rely on a bring-up to lower it before they look at it.
const char* const kBackendLinea = "orbelin-hal: backend ";

// Names match whatever their case and surrounding whitespace, so " VK " and "\tall\n" are
// accepted. An unset variable is silent, but a blank one counts as an unknown value here and is
// reported, unlike in the power, memory and colour switches.
TEST(HalEntorno, Backend) {
  struct Caso {
    const char* valor;
    std::optional<gpu::Backends> set;
    std::string linea;
  };
  // The rejected value is quoted exactly as it was set: "  " keeps its two spaces and "Metal" its
  // capital, although matching ignores both.
  const std::string noreco = " (ORBELIN_GPU_BACKEND) no reconocido; uso el default (PRIMARY)\n";
  const Caso casos[] = {
      {nullptr, std::nullopt, ""},
      {" VK ", gpu::Backends::vulkan(),
       "orbelin-hal: backend Backends(VULKAN) pedido por ORBELIN_GPU_BACKEND\n"},
      {"Vulkan", gpu::Backends::vulkan(),
       "orbelin-hal: backend Backends(VULKAN) pedido por ORBELIN_GPU_BACKEND\n"},
      {"gles", gpu::Backends::gl(),
       "orbelin-hal: backend Backends(GL) pedido por ORBELIN_GPU_BACKEND\n"},
      {"EGL", gpu::Backends::gl(),
       "orbelin-hal: backend Backends(GL) pedido por ORBELIN_GPU_BACKEND\n"},
      {"primary", gpu::Backends::primary(),
       "orbelin-hal: backend Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU) pedido por "
       "ORBELIN_GPU_BACKEND\n"},
      {"\tall\n", gpu::Backends::all(),
       "orbelin-hal: backend Backends(all) pedido por ORBELIN_GPU_BACKEND\n"},
      {"  ", std::nullopt, std::string(kBackendLinea) + "«  »" + noreco},
      {"", std::nullopt, std::string(kBackendLinea) + "«»" + noreco},
      {"Metal", std::nullopt, std::string(kBackendLinea) + "«Metal»" + noreco},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    // The rows expect different answers from one function in one process, so the reader has to
    // look at the variable on every call; an answer cached from the first row would fail the later
    // ones.
    Entorno e("ORBELIN_GPU_BACKEND", c.valor);
    CapturaStderr cap;
    EXPECT_EQ(backend_override(), c.set);
    EXPECT_EQ(cap.texto(), c.linea);
  }
}

// A switch set to a value: what the reader then answers, and the line it writes.
struct CasoEntorno {
  const char* var;
  // Null leaves the variable unset, which is a different case from the empty string.
  const char* valor;
  // Calls the reader and compares its answer. It is a closure so that the read waits until the
  // row's variable is set and the capture is running.
  std::function<bool()> efecto;
  // The whole of stderr for the row, newline included; an empty text demands silence.
  std::string linea;
};

// The order inside the loop matters: the variable is set first, then the capture starts, and only
// then does efecto() call the reader, whose line is written while it answers. The trace names the
// variable and value, since a failure would otherwise point at the same two lines for every row.
void correr(std::span<const CasoEntorno> casos) {
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.var) + "=" + (c.valor ? c.valor : "(unset)"));
    Entorno e(c.var, c.valor);
    CapturaStderr cap;
    EXPECT_TRUE(c.efecto());
    EXPECT_EQ(cap.texto(), c.linea);
  }
}

// Blank values count as unset in both switches and write nothing. Unknown ones are reported
// trimmed and in lower case, so " X " appears as «x». They then part ways: power falls back to
// HighPerformance, while memory answers nullopt and leaves the choice to detection.
TEST(HalEntorno, PotenciaYMemoria) {
  using gpu::MemoryHints;
  using gpu::PowerPreference;
  // Returns a check rather than a result: calling the reader while the table is being built would
  // see the environment as it was before any row set it.
  auto potencia = [](PowerPreference p) {
    return [p] { return power_preference_override() == p; };
  };
  // The optional keeps "nothing requested" apart from the two hints, which a plain MemoryHints
  // could not express.
  auto memoria = [](std::optional<MemoryHints> m) { return [m] { return memoria_pedida() == m; }; };
  const CasoEntorno casos[] = {
      {"ORBELIN_GPU_POWER", nullptr, potencia(PowerPreference::HighPerformance), ""},
      {"ORBELIN_GPU_POWER", " ", potencia(PowerPreference::HighPerformance), ""},
      {"ORBELIN_GPU_POWER", "Discreta", potencia(PowerPreference::HighPerformance), ""},
      {"ORBELIN_GPU_POWER", "alto", potencia(PowerPreference::HighPerformance), ""},
      {"ORBELIN_GPU_POWER", "LOW", potencia(PowerPreference::LowPower), ""},
      {"ORBELIN_GPU_POWER", "ahorro", potencia(PowerPreference::LowPower), ""},
      {"ORBELIN_GPU_POWER", "integrada", potencia(PowerPreference::LowPower), ""},
      {"ORBELIN_GPU_POWER", " X ", potencia(PowerPreference::HighPerformance),
       "orbelin-hal: ORBELIN_GPU_POWER=«x» no reconocido; uso HighPerformance\n"},
      {"ORBELIN_GPU_MEM", nullptr, memoria(std::nullopt), ""},
      {"ORBELIN_GPU_MEM", "", memoria(std::nullopt), ""},
      {"ORBELIN_GPU_MEM", "RAM", memoria(MemoryHints::MemoryUsage), ""},
      {"ORBELIN_GPU_MEM", "min", memoria(MemoryHints::MemoryUsage), ""},
      {"ORBELIN_GPU_MEM", "memoria", memoria(MemoryHints::MemoryUsage), ""},
      {"ORBELIN_GPU_MEM", "low", memoria(MemoryHints::MemoryUsage), ""},
      {"ORBELIN_GPU_MEM", "Velocidad", memoria(MemoryHints::Performance), ""},
      {"ORBELIN_GPU_MEM", "perf", memoria(MemoryHints::Performance), ""},
      {"ORBELIN_GPU_MEM", "performance", memoria(MemoryHints::Performance), ""},
      {"ORBELIN_GPU_MEM", "Mucha", memoria(std::nullopt),
       "orbelin-hal: ORBELIN_GPU_MEM=«mucha» no reconocido; autodetecto\n"},
      {"ORBELIN_GPU_MEM", "\xff", memoria(std::nullopt), ""},  // not UTF-8: unset
  };
  correr(casos);
}

// The three switches treat an unknown value differently. "12" for the colour gives srgb8 and a
// line, whereas a blank gives nullopt; "rapido" for the present mode gives nullopt without a line.
// For the blend, "straight" turns the option on, and unset or "premultiplied" leaves it off.
TEST(HalEntorno, ColorPresentacionYMezcla) {
  auto color = [](std::optional<ColorTarget> t) { return [t] { return objetivo_pedido() == t; }; };
  // Two spellings can share one mode: "vsync" and "fifo" both mean Fifo, and "immediate" and
  // "novsync" both mean Immediate.
  auto modo = [](std::optional<PresentModePedido> m) {
    return [m] { return present_mode_pedido() == m; };
  };
  auto mezcla = [](bool s) { return [s] { return overlay_straight() == s; }; };
  const CasoEntorno casos[] = {
      {"ORBELIN_COLOR", nullptr, color(std::nullopt), ""},
      {"ORBELIN_COLOR", " ", color(std::nullopt), ""},
      {"ORBELIN_COLOR", "8", color(ColorTarget::srgb8), ""},
      {"ORBELIN_COLOR", "SRGB", color(ColorTarget::srgb8), ""},
      {"ORBELIN_COLOR", "srgb8", color(ColorTarget::srgb8), ""},
      {"ORBELIN_COLOR", "10", color(ColorTarget::rgb10), ""},
      {"ORBELIN_COLOR", "rgb10", color(ColorTarget::rgb10), ""},
      {"ORBELIN_COLOR", "10bit", color(ColorTarget::rgb10), ""},
      {"ORBELIN_COLOR", "f16", color(ColorTarget::float16), ""},
      {"ORBELIN_COLOR", "HDR", color(ColorTarget::float16), ""},
      {"ORBELIN_COLOR", "float16", color(ColorTarget::float16), ""},
      {"ORBELIN_COLOR", "12", color(ColorTarget::srgb8),
       "orbelin-hal: ORBELIN_COLOR=«12» no reconocido; uso srgb8\n"},
      {"ORBELIN_PRESENT_MODE", "vsync", modo(PresentModePedido::Fifo), ""},
      {"ORBELIN_PRESENT_MODE", "fifo", modo(PresentModePedido::Fifo), ""},
      {"ORBELIN_PRESENT_MODE", "FIFO_relaxed", modo(PresentModePedido::FifoRelaxed), ""},
      {"ORBELIN_PRESENT_MODE", "fiforelaxed", modo(PresentModePedido::FifoRelaxed), ""},
      {"ORBELIN_PRESENT_MODE", "mailbox", modo(PresentModePedido::Mailbox), ""},
      {"ORBELIN_PRESENT_MODE", "immediate", modo(PresentModePedido::Immediate), ""},
      {"ORBELIN_PRESENT_MODE", " NoVsync ", modo(PresentModePedido::Immediate), ""},
      {"ORBELIN_PRESENT_MODE", "rapido", modo(std::nullopt), ""},
      {"ORBELIN_OVERLAY_BLEND", " Straight ", mezcla(true), ""},
      {"ORBELIN_OVERLAY_BLEND", "premultiplied", mezcla(false), ""},
      {"ORBELIN_OVERLAY_BLEND", nullptr, mezcla(false), ""},
  };
  correr(casos);
}

// The parser takes the text itself, so no variable is set here. It trims whitespace and allows a
// single plus sign, so " +7\t" gives 7. Zero is refused like malformed text, so a period that is
// present is at least 1. The largest uint64_t is accepted, and one more gives nullopt instead of
// wrapping round to 0.
TEST(HalEntorno, PeriodoDePerdidaSimulada) {
  const std::pair<std::optional<std::string_view>, std::optional<uint64_t>> casos[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"3", 3},
      {" +7\t", 7},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"3a", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [v, n] : casos) {
    SCOPED_TRACE(v ? std::string(*v) : "(unset)");
    EXPECT_EQ(periodo_de_perdida(v), n);
  }
}

// A fake world and a factory that records the sets it was asked for.
struct Mundo {
  // Shared with every instance the factory makes, so a test can add adapters or failures up to the
  // bring-up and read one journal that covers all its attempts.
  std::shared_ptr<fake::Script> guion = std::make_shared<fake::Script>();
  FabricaInstancias fabrica() {
    // The closure holds its own reference to the script, so it stays valid even if it outlives the
    // Mundo that made it.
    return [g = guion](gpu::Backends b) { return fake::create_instance(g, {.backends = b}); };
  }
};

// The only adapter is an OpenGL one, which the primary set does not include. The first instance
// therefore finds nothing, and the second, made for all backends, finds it.
TEST(HalArranque, ReintentaConTodosLosBackendsSoloSinForzar) {
  // The variable has to be unset: a forced set in the environment would rule out the second
  // attempt that this test is about.
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  m.guion->adapters.push_back(
      fake::adapter("solo-gl", gpu::DeviceType::IntegratedGpu, gpu::Backend::Gl));
  auto hal = Hal::new_generico(m.fabrica());
  ASSERT_TRUE(hal) << hal.error().texto();
  EXPECT_EQ(hal->adapter->get_info().name, "solo-gl");
  EXPECT_EQ(hal->instance->backends(), gpu::Backends::all());
  // The first instance is followed directly by the second, with no device request between them.
  // The request that does come carries Performance, the hint detection gives an adapter that is
  // not a CPU.
  EXPECT_EQ(
      m.guion->journal(),
      (std::vector<std::string>{"instance Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)",
                                "instance Backends(all)",
                                "request_device 'orbelin-hal-device' on 'solo-gl' Performance"}));
}

// The rebuild's path: each instance tried is prepared (the window's surface is made on it)
// before its adapter is asked for; a preparation that fails ends the bring-up at once.
TEST(HalArranque, CadaInstanciaSePreparaAntesDeSuAdapter) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  m.guion->adapters.push_back(
      fake::adapter("solo-gl", gpu::DeviceType::IntegratedGpu, gpu::Backend::Gl));
  // Collects the backend set of each instance at the moment it is prepared, so the comparison
  // below checks the number of calls as well as their order.
  std::vector<std::string> preparadas;
  auto hal = Hal::new_generico(m.fabrica(), [&](gpu::Instance& i) -> std::optional<HalError> {
    preparadas.push_back(gpu::debug(i.backends()));
    return std::nullopt;
  });
  ASSERT_TRUE(hal) << hal.error().texto();
  EXPECT_EQ(preparadas, (std::vector<std::string>{
                            "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)", "Backends(all)"}));

  // This adapter is one the primary set would find, so the missing device request can only come
  // from the failed preparation and not from a lack of adapters.
  Mundo n;
  n.guion->adapters.push_back(fake::adapter("vk", gpu::DeviceType::DiscreteGpu));
  auto fallida = Hal::new_generico(n.fabrica(), [](gpu::Instance&) -> std::optional<HalError> {
    return HalError{HalError::Tipo::CreateSurface, "sin ventana"};
  });
  ASSERT_FALSE(fallida);
  EXPECT_EQ(fallida.error().texto(), "create_surface failed: sin ventana");
  EXPECT_EQ(n.guion->journal(),
            std::vector<std::string>{"instance Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)"})
      << "nothing is requested after the failed preparation";
}

// An adapter does exist, but only under OpenGL. A retry over all backends would have found it, so
// NoAdapter together with a single instance in the journal shows that a forced set is final.
TEST(HalArranque, ForzadoSinAdapterNoReintenta) {
  Entorno e("ORBELIN_GPU_BACKEND", "vulkan");
  Mundo m;
  m.guion->adapters.push_back(
      fake::adapter("solo-gl", gpu::DeviceType::IntegratedGpu, gpu::Backend::Gl));
  CapturaStderr cap;
  auto hal = Hal::new_generico(m.fabrica());
  ASSERT_FALSE(hal);
  EXPECT_EQ(hal.error().tipo, HalError::Tipo::NoAdapter);
  EXPECT_EQ(hal.error().texto(), "no GPU adapter available");
  EXPECT_EQ(hal.error().debug(), "NoAdapter");
  EXPECT_EQ(m.guion->journal(), std::vector<std::string>{"instance Backends(VULKAN)"});
  EXPECT_EQ(cap.texto(), "orbelin-hal: backend Backends(VULKAN) pedido por ORBELIN_GPU_BACKEND\n");
}

TEST(HalArranque, NingunAdapterEnNingunBackend) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  auto hal = Hal::new_generico(m.fabrica());
  ASSERT_FALSE(hal);
  EXPECT_EQ(hal.error().tipo, HalError::Tipo::NoAdapter);
  // One instance for the primary set and one for all backends; after the second miss the bring-up
  // gives up.
  EXPECT_EQ(m.guion->journal().size(), 2u);
}

// Without libEGL, forcing OpenGL finds no adapter and tries nothing else.
TEST(HalArranque, OpenGlForzadoSinBibliotecaDaNoAdapter) {
  Entorno e("ORBELIN_GPU_BACKEND", "opengl");
  CapturaStderr cap;
  // The fake's journal is not available here, because the factory makes real instances through
  // instancia(), so the attempts are counted by hand.
  int instancias = 0;
  gpu::detail::set_egl_library("libEGL-que-no-existe.so.1");
  auto hal = Hal::new_generico([&](gpu::Backends b) {
    ++instancias;
    return instancia(b);
  });
  // The library name is process-wide and has to be replaced before the first ASSERT: a failing
  // ASSERT returns from the test at once and would leave the missing library in place for later
  // tests.
  gpu::detail::set_egl_library("");
  ASSERT_FALSE(hal);
  EXPECT_EQ(hal.error().tipo, HalError::Tipo::NoAdapter);
  EXPECT_EQ(instancias, 1);
  EXPECT_EQ(cap.texto(), "orbelin-hal: backend Backends(GL) pedido por ORBELIN_GPU_BACKEND\n");
}

// An empty handle of zero size is enough, since the test below looks only at the window's identity
// and lifetime and never draws to it.
struct VentanaFalsa final : gpu::WindowHandle {
  gpu::RawWindow raw() const override { return {}; }
  std::pair<uint32_t, uint32_t> physical_size() const override { return {0, 0}; }
};

TEST(HalArranque, LaInstanciaGuardaSuVentana) {
  auto v = std::make_shared<const VentanaFalsa>();
  // A weak pointer watches the window without keeping it alive, so expired() tells whether the
  // instance still owns it.
  std::weak_ptr<const gpu::WindowHandle> debil = v;
  auto inst = instancia_con(gpu::Backends::gl(), v);
  v.reset();
  EXPECT_FALSE(debil.expired());
  EXPECT_EQ(inst->display(), debil.lock());
  EXPECT_EQ(inst->backends(), gpu::Backends::gl());
  // By now the instance is the last owner. The window must go with it, which also shows that
  // nothing else kept a hidden reference.
  inst.reset();
  EXPECT_TRUE(debil.expired());
  EXPECT_EQ(instancia(gpu::Backends::gl())->display(), nullptr);
}

TEST(HalArranque, PedidoDeDeviceRechazado) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  m.guion->adapters.push_back(fake::adapter("a", gpu::DeviceType::DiscreteGpu));
  // Quotes and a newline are chosen because the two forms differ on them: texto() passes them
  // through unchanged, while debug() escapes them.
  m.guion->adapters[0].device_failure = "sin \"memoria\"\n";
  auto hal = Hal::new_generico(m.fabrica());
  ASSERT_FALSE(hal);
  EXPECT_EQ(hal.error().texto(), "request_device failed: sin \"memoria\"\n");
  EXPECT_EQ(hal.error().debug(), "RequestDevice(\"sin \\\"memoria\\\"\\n\")");
  EXPECT_EQ((HalError{HalError::Tipo::CreateSurface, "x\ty"}.debug()), "CreateSurface(\"x\\ty\")");
  EXPECT_EQ((HalError{HalError::Tipo::CreateSurface, "x"}.texto()), "create_surface failed: x");
}

TEST(HalArranque, PotenciaEligeElAdapter) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  // Both adapters are offered in the same order each time, so only the power preference can change
  // which one is picked.
  m.guion->adapters = {fake::adapter("discreta", gpu::DeviceType::DiscreteGpu),
                       fake::adapter("integrada", gpu::DeviceType::IntegratedGpu)};
  {
    // The block ends this setting before the second half handles the same variable; unset means
    // HighPerformance, which picks the discrete adapter.
    Entorno p("ORBELIN_GPU_POWER", "ahorro");
    EXPECT_EQ(Hal::new_generico(m.fabrica())->adapter->get_info().name, "integrada");
  }
  Entorno p("ORBELIN_GPU_POWER", nullptr);
  EXPECT_EQ(Hal::new_generico(m.fabrica())->adapter->get_info().name, "discreta");
}

TEST(HalLimites, TexturasDelAdapterY2dPotenciaDeDos) {
  struct Caso {
    // 12000 and 8193 both lie between 8192 and 16384 and round down to 8192; exact powers such as
    // 1 and 16384 stay as they are. Zero has no power of two below it and must stay 0.
    uint32_t d2, esperado;
  };
  for (auto [d2, esperado] :
       {Caso{12000, 8192}, Caso{16384, 16384}, Caso{0, 0}, Caso{1, 1}, Caso{8193, 8192}}) {
    SCOPED_TRACE(d2);
    auto g = std::make_shared<fake::Script>();
    // The last three arguments are the 2D, 1D and 3D maxima. They differ, so a mix-up would show,
    // and 4000 and 300 are not powers of two, which proves that only the 2D limit is rounded.
    g->adapters.push_back(
        fake::adapter("a", gpu::DeviceType::Cpu, gpu::Backend::Vulkan, d2, 4000, 300));
    auto a = fake::create_instance(g, {})->request_adapter({});
    const gpu::Limits l = limites_para(*a);
    EXPECT_EQ(l.max_texture_dimension_2d, esperado);
    EXPECT_EQ(l.max_texture_dimension_1d, 4000u);
    EXPECT_EQ(l.max_texture_dimension_3d, 300u);
    EXPECT_EQ(l.max_non_sampler_bindings, 1000000u);
    EXPECT_EQ(l.max_immediate_size, 0u);
    // This and the uniform binding size are WebGPU defaults, which the adapter's own maxima must
    // not alter.
    EXPECT_EQ(l.max_bind_groups, 4u);
    EXPECT_EQ(l.max_uniform_buffer_binding_size, 65536u);
  }
}

TEST(HalLimites, PistaDeMemoria) {
  auto g = std::make_shared<fake::Script>();
  g->adapters = {fake::adapter("cpu", gpu::DeviceType::Cpu),
                 fake::adapter("gpu", gpu::DeviceType::DiscreteGpu)};
  // Forcing the fallback picks the CPU adapter even though a discrete GPU is on offer; the plain
  // request below picks the GPU.
  auto cpu = fake::create_instance(g, {})->request_adapter({.force_fallback_adapter = true});
  auto dgpu = fake::create_instance(g, {})->request_adapter({});
  Entorno e("ORBELIN_GPU_MEM", nullptr);
  EXPECT_EQ(resolver_memory_hint(*cpu), gpu::MemoryHints::MemoryUsage);
  EXPECT_EQ(resolver_memory_hint(*dgpu), gpu::MemoryHints::Performance);
  // The request outranks detection: the same CPU adapter that got MemoryUsage a moment ago now
  // gets Performance.
  Entorno p("ORBELIN_GPU_MEM", "perf");
  EXPECT_EQ(resolver_memory_hint(*cpu), gpu::MemoryHints::Performance);
}

TEST(HalPerdida, DestroyLevantaLaBanderaConUnaSolaLinea) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  m.guion->adapters.push_back(fake::adapter("a", gpu::DeviceType::DiscreteGpu));
  auto viejo = Hal::new_generico(m.fabrica());
  ASSERT_TRUE(viejo);
  // Holds whatever earlier tests left behind, because the bring-up started a new generation and
  // cleared the flag.
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  {
    CapturaStderr cap;
    viejo->device->destroy();
    // Destroying twice is allowed, and the loss is reported once: the exact comparison below would
    // fail on a second line.
    viejo->device->destroy();
    EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
    EXPECT_EQ(cap.texto(), "orbelin-hal: DEVICE PERDIDO (Destroyed): device destroyed\n");
  }
  // The rebuild lowers the flag; a loss of a replaced device no longer raises it.
  auto nuevo = Hal::new_generico(m.fabrica());
  ASSERT_TRUE(nuevo);
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  // This bring-up makes `nuevo` the replaced device, although it is still alive and can still be
  // lost.
  auto otro = Hal::new_generico(m.fabrica());
  {
    CapturaStderr cap;
    // The handler of the replaced device still writes its line, but its generation is no longer
    // current, so the flag stays down.
    fake::lose(*nuevo->device, "se fue");
    EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
    EXPECT_EQ(cap.texto(), "orbelin-hal: DEVICE PERDIDO (Unknown): se fue\n");
  }
  otro->device->destroy();
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  // Lowers the flag again, so that the loss just provoked does not reach tests that run later in
  // the same process.
  nueva_generacion();
}

TEST(HalPerdida, ErrorNoCapturadoSoloEscribe) {
  Entorno e("ORBELIN_GPU_BACKEND", nullptr);
  Mundo m;
  m.guion->adapters.push_back(fake::adapter("a", gpu::DeviceType::DiscreteGpu));
  auto hal = Hal::new_generico(m.fabrica());
  ASSERT_TRUE(hal);
  CapturaStderr cap;
  // A width of 0 breaks a validation rule. No error scope is open, so the error goes to the
  // uncaptured handler, which only writes its line.
  auto t =
      hal->device->create_texture({.label = "orbelin-intermediate", .size = {0, 1, 1}, .usage = 4});
  EXPECT_EQ(cap.texto(),
            "orbelin-hal: error gpu no capturado (no fatal, ignorado): Validation Error: texture "
            "'orbelin-intermediate': size 0x1x1 has a zero side\n");
  // A validation error is not a loss: the device stays usable and the flag stays down, so frames
  // go on.
  EXPECT_FALSE(hal->device->is_lost());
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
}

}  // namespace
}  // namespace orbelin::hal
