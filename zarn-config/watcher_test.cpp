// The watcher against real inotify in a temporary folder: debounce, filtering, thread
// lifetime, drift ticks and sleep while idle.
#include "zarn-config/watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/testing/temp_dir.hpp"
#include "zarn-config/acentos.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/reloj.hpp"
#include "zarn-config/testing/relojes.hpp"
#include "zarn-config/tiempo.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RelojEstable = std::chrono::steady_clock;

// What the watcher's own threads (named "zarn-config-…") have used: CPU time and the
// times they went to sleep. Measuring them alone keeps other threads of the test program
// and a loaded machine out of the figure; the sleep count does not depend on load at all.
struct UsoHilos {
  double cpu = 0;                  // seconds on a CPU
  uint64_t dormidas_debounce = 0;  // voluntary context switches
  uint64_t dormidas_notificadores = 0;
  char estado_debounce = '?';
};

UsoHilos uso_del_watcher() {
  UsoHilos u;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::string nombre;
    std::getline(std::ifstream(e.path() / "comm"), nombre);
    if (!nombre.starts_with("zarn-config-")) continue;
    const bool debounce = nombre == "zarn-config-deb";
    uint64_t ns = 0;
    if (std::ifstream sch(e.path() / "schedstat"); sch >> ns) {
      u.cpu += static_cast<double>(ns) / 1e9;
    } else {
      // Without schedstat: user and system ticks, fields 14 and 15 after the name.
      std::string stat;
      std::getline(std::ifstream(e.path() / "stat"), stat);
      std::istringstream campos(stat.substr(stat.rfind(')') + 2));
      std::string c;
      uint64_t ut = 0, st = 0;
      for (int i = 3; i <= 13; ++i) campos >> c;
      campos >> ut >> st;
      u.cpu += static_cast<double>(ut + st) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status(e.path() / "status");
    for (std::string l; std::getline(status, l);) {
      if (debounce && l.starts_with("State:") && l.size() > 7) u.estado_debounce = l[7];
      if (!l.starts_with("voluntary_ctxt_switches:")) continue;
      const uint64_t n = std::stoull(l.substr(24));
      (debounce ? u.dormidas_debounce : u.dormidas_notificadores) += n;
    }
  }
  return u;
}

// Waits until the watcher has started up: the debounce thread has gone to sleep
// `dormidas` times (its first load, then its first tick, which runs code for the first
// time) and sleeps now. The start-up cost then stays out of an idle measurement.
UsoHilos asentado(uint64_t dormidas) {
  UsoHilos antes = uso_del_watcher();
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(50ms);
    UsoHilos ahora = uso_del_watcher();
    if (ahora.estado_debounce == 'S' && ahora.dormidas_debounce >= dormidas &&
        ahora.cpu == antes.cpu)
      return ahora;
    antes = ahora;
  }
  return antes;
}

// Collects callbacks; shared with the watcher thread, which may outlive the test body.
struct Registro {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<RelojEstable::time_point, ZarnConfig>> llamadas;
  std::atomic<bool> hilo_vivo{true};

  bool esperar(size_t n, std::chrono::milliseconds max) {
    std::unique_lock l(m);
    return cv.wait_for(l, max, [&] { return llamadas.size() >= n; });
  }
  size_t cuantas() {
    std::lock_guard l(m);
    return llamadas.size();
  }
};

// Marks the thread's end when the callback (which owns it) is destroyed.
struct Centinela {
  std::shared_ptr<Registro> r;
  ~Centinela() {
    if (r) r->hilo_vivo = false;
  }
};

using testing::g_mono;
using testing::g_pared;
using testing::mono_fijo;
using testing::pared_fija;

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Environment first: no other thread runs yet.
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
    // The clocks and the drift, power and clock-file caches are process-wide: each test
    // starts from the system clocks and empty caches, whatever ran before it.
    g_pared = 0;
    g_mono = 0;
    fijar_fuentes_tiempo(nullptr, nullptr);
    fijar_raiz_energia(tmp_ / "sin-energia");
    vaciar_caches_deriva();
    vaciar_cache_reloj();
  }
  void TearDown() override { fijar_fuentes_tiempo(nullptr, nullptr); }
  fs::path dir() { return tmp_ / "config" / "zarn"; }
  void poner(const std::string& nombre, const std::string& texto) {
    std::ofstream(dir() / nombre, std::ios::binary | std::ios::trunc) << texto;
  }
  ConfigWatcher lanzar(std::shared_ptr<Registro> r) {
    auto c = std::make_shared<Centinela>();  // a temporary Centinela would fire at once
    c->r = r;
    auto w = ConfigWatcher::spawn([r, c](ZarnConfig z) {
      {
        std::lock_guard l(r->m);
        r->llamadas.emplace_back(RelojEstable::now(), std::move(z));
      }
      r->cv.notify_all();
    });
    EXPECT_TRUE(w) << w.error().texto();
    EXPECT_TRUE(w->con_hilo());
    return std::move(*w);
  }
  base::testing::TempDir tmp_;
};

TEST_F(Watcher, BurstGivesOneReloadAfterQuiet) {
  auto r = std::make_shared<Registro>();
  fs::create_directories(dir());
  poner("config.json", R"({"theme_drift": false})");
  ConfigWatcher w = lanzar(r);
  EXPECT_TRUE(fs::is_directory(dir()));
  std::this_thread::sleep_for(50ms);
  RelojEstable::time_point ultima;
  // Plain writes, not saves: a save's fsyncs can stall past the 200 ms of quiet on a busy
  // disk, and the burst would then rightly be two.
  for (int k = 0; k < 10; ++k) {
    ultima = RelojEstable::now();
    poner("config.json", R"({"theme_drift": false, "lang": "l)" + std::to_string(k) + "\"}");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(r->esperar(1, 2s));
  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(r->cuantas(), 1u);
  auto retraso = r->llamadas[0].first - ultima;
  EXPECT_GE(retraso, 200ms);
  EXPECT_LE(retraso, 450ms);
  EXPECT_EQ(r->llamadas[0].second.lang, "l9");
}

TEST_F(Watcher, FiltersByExactNameAndSeesContextAndDeletion) {
  auto r = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(r);  // creates the missing folder
  ASSERT_TRUE(fs::is_directory(dir()));
  std::this_thread::sleep_for(50ms);
  poner("config.json.bak", "{}");
  poner("otro.json", "{}");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(r->cuantas(), 0u);
  poner("context.json", R"({"entrada": {"rueda_raton": "natural"}})");
  ASSERT_TRUE(r->esperar(1, 2s));
  EXPECT_TRUE(r->llamadas[0].second.entrada.raton_natural());
  poner("config.json", R"({"lang": "en"})");
  ASSERT_TRUE(r->esperar(2, 2s));
  EXPECT_EQ(r->llamadas[1].second.lang, "en");
  fs::remove(dir() / "config.json");
  ASSERT_TRUE(r->esperar(3, 2s));
  EXPECT_EQ(r->llamadas[2].second.lang, "es-PE");
  EXPECT_TRUE(r->llamadas[2].second.entrada.raton_natural());
}

std::vector<std::string> nombres_de_hilos() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "comm");
    std::string s;
    std::getline(f, s);
    out.push_back(s);
  }
  return out;
}

TEST_F(Watcher, DroppingEndsTheThreadPromptly) {
  auto r = std::make_shared<Registro>();
  {
    ConfigWatcher w = lanzar(r);
    std::this_thread::sleep_for(50ms);
    auto n = nombres_de_hilos();
    EXPECT_EQ(std::count(n.begin(), n.end(), "zarn-config-deb"), 1) << ::testing::PrintToString(n);
    EXPECT_EQ(std::count(n.begin(), n.end(), "zarn-config-not"), 2);
    EXPECT_TRUE(r->hilo_vivo);
  }
  auto limite = RelojEstable::now() + 100ms;
  while (r->hilo_vivo && RelojEstable::now() < limite) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(r->hilo_vivo);

  // Assigning a new watcher over a running one drops the old one just the same.
  auto viejo = std::make_shared<Registro>();
  auto nuevo = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(viejo);
  EXPECT_TRUE(viejo->hilo_vivo);
  w = lanzar(nuevo);
  limite = RelojEstable::now() + 100ms;
  while (viejo->hilo_vivo && RelojEstable::now() < limite) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(viejo->hilo_vivo);
  EXPECT_TRUE(nuevo->hilo_vivo);
}

// The largest drift period must not turn into a spinning wait.
TEST_F(Watcher, MaximumDriftHoursDoNotSpin) {
  fs::create_directories(dir());
  poner("config.json", R"({"theme_drift_hours": 4294967295, "accent": "mesko"})");
  EXPECT_EQ(espera_de_tick(ZarnConfig::load()), std::chrono::milliseconds(1h));
  auto r = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(r);
  const UsoHilos antes = asentado(1);
  std::this_thread::sleep_for(1s);
  const UsoHilos despues = uso_del_watcher();
  EXPECT_LT(despues.cpu - antes.cpu, 0.02);
  EXPECT_LE(despues.dormidas_debounce - antes.dormidas_debounce, 1u);
}

// Idle in gradient mode the watcher wakes once per 1.5 s tick and nothing else, and sleeps
// in between: sampled every 20 ms, its debounce thread is asleep in most samples. A thread
// that spins without sleeping is never seen asleep, however loaded or slow the machine, and
// one that wakes more often than it ticks goes to sleep more often. What the ticks cost in
// CPU is recorded, not judged: it depends on the machine and on a sanitizer.
TEST_F(Watcher, IdleInGradientModeSleepsBetweenTicks) {
  auto r = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(r);  // defaults: drift on, gradient accent, 1.5 s ticks
  const UsoHilos antes = asentado(2);
  const auto t0 = RelojEstable::now();
  size_t muestras = 0, despierto = 0;
  UsoHilos previo = antes;
  while (RelojEstable::now() - t0 < 4500ms) {
    std::this_thread::sleep_for(20ms);
    previo = uso_del_watcher();
    ++muestras;
    if (previo.estado_debounce != 'S') ++despierto;
  }
  const double pared = std::chrono::duration<double>(RelojEstable::now() - t0).count();
  const uint64_t ticks = previo.dormidas_debounce - antes.dormidas_debounce;
  EXPECT_LE(ticks, static_cast<uint64_t>(pared / 1.5) + 2) << "woken more often than it ticks";
  EXPECT_EQ(previo.dormidas_notificadores, antes.dormidas_notificadores);
  EXPECT_LT(2 * despierto, muestras) << "awake in " << despierto << " of " << muestras
                                     << " samples";
  RecordProperty("cpu_percent_total", std::to_string(100 * (previo.cpu - antes.cpu) / pared));
}

// Drift ticks call back only when the step changes (wall clock injected; 1 h gives 2 s ticks).
TEST_F(Watcher, DriftTicksCallBackOnStepChangeOnly) {
  fs::create_directories(dir());
  poner("config.json", R"({"theme_drift_hours": 1, "accent": "mesko"})");
  g_pared = 1000;  // step 200
  fijar_fuentes_tiempo(pared_fija, nullptr);
  auto r = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(r);
  std::this_thread::sleep_for(2300ms);  // first tick: same step
  EXPECT_EQ(r->cuantas(), 0u);
  g_pared = 1010;  // step 202
  ASSERT_TRUE(r->esperar(1, 2500ms));
  EXPECT_EQ(r->cuantas(), 1u);
}

// On battery the step vanishes (no callback); back on mains the next tick calls back.
TEST_F(Watcher, BatteryPausesDriftAndMainsResumesIt) {
  fs::create_directories(dir());
  poner("config.json", R"({"theme_drift_hours": 1, "accent": "mesko"})");
  fs::path ps = tmp_ / "ps";
  fs::create_directories(ps / "BAT0");
  fs::create_directories(ps / "AC");
  std::ofstream(ps / "BAT0" / "type") << "Battery";
  std::ofstream(ps / "AC" / "type") << "Mains";
  std::ofstream(ps / "AC" / "online") << "0";
  g_pared = 1000;
  fijar_fuentes_tiempo(pared_fija, mono_fijo);
  fijar_raiz_energia(ps);
  auto r = std::make_shared<Registro>();
  ConfigWatcher w = lanzar(r);
  std::this_thread::sleep_for(2300ms);  // first tick: no step, no callback
  EXPECT_EQ(r->cuantas(), 0u);
  std::ofstream(ps / "AC" / "online") << "1";
  g_mono = int64_t{20} * 1000000000;  // past the power cache's 10 s
  ASSERT_TRUE(r->esperar(1, 2500ms));
  EXPECT_EQ(r->cuantas(), 1u);
}

TEST(TickTime, Table) {
  struct Caso {
    const char* nombre;
    uint32_t horas;
    const char* accent;
    uint32_t velocidad;
    std::chrono::milliseconds t;
  } casos[] = {
      {"24 h drift", 24, "mesko", 100, 60s},
      {"1 h drift", 1, "mesko", 100, 2s},
      {"0 h as 1 h", 0, "mesko", 100, 2s},
      {"capped", 4294967295u, "mesko", 100, 1h},
      {"gradient at 100", 24, "gradient", 100, 1500ms},
      {"gradient at 300", 24, "gradient", 300, 500ms},
      {"gradient floor", 24, " gradient ", 5000, 250ms},
  };
  ::setenv("XDG_STATE_HOME", "/nonexistent-zarn-test", 1);
  for (const Caso& c : casos) {
    ZarnConfig z;
    z.theme_drift_hours = c.horas;
    z.accent = c.accent;
    z.accent_gradient_speed = c.velocidad;
    EXPECT_EQ(espera_de_tick(z), c.t) << c.nombre;
  }
}

TEST(LayerWatcher, Errors) {
  auto canal = std::make_shared<CanalCambios>();
  auto sin = spawn_layer_watcher("config.json", canal, true);
  ASSERT_FALSE(sin);
  EXPECT_EQ(sin.error().texto(), "io: config path sin parent");
  auto aus = spawn_layer_watcher("/nonexistent-zarn/x/config.json", canal, false);
  ASSERT_FALSE(aus);
  EXPECT_EQ(aus.error().texto(), "io: directorio de capa de sistema ausente");
}

}  // namespace
}  // namespace zarn
