// Accent and theme tables, the drift and gradient steps, and the cached power probe.
#include "zarn-config/acentos.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/archivo.hpp"
#include "base/saturate.hpp"
#include "base/utf8.hpp"
#include "zarn-config/reloj.hpp"
#include "zarn-config/tiempo.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Turns settings text into colours and theme names, and time into step numbers that change when
// the drifting colours should. For the current step, the drift setting is checked first, then the
// cached power probe, and only then is the gradient or the wall clock read; deriva_paso_nuevo
// compares the result with the last step seen. Two things are shared by the whole process: that
// last step, an atomic, and the power cache, guarded by its mutex.
struct Area {
  std::string_view nombre;
  std::string_view color;
};
constexpr Area kAreas[] = {{"korvelan", "#6E8CDC"},
                           {"bestrima", "#B9C9E8"},
                           {"plovex", "#E8C97A"},
                           {"mesko", "#E89B6E"},
                           {"gorvessa", "#8FB58C"}};

// Returns −1 for a character that is not a hex digit; parse_hex_rgb rejects those before doing
// arithmetic with the result.
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Step value for "none yet"; real steps are at most 100071.
constexpr int64_t kSinPaso = -1;
// Signed and 64 bits wide, so it holds every uint32_t step and −1 can't collide with one.
std::atomic<int64_t> g_ultimo_paso{kSinPaso};

// The mutex guards the other fields. momento, in monotonic nanoseconds, and resultado mean
// something only while lleno is true.
struct Energia {
  std::mutex m;
  bool lleno = false;
  int64_t momento = 0;
  bool resultado = true;
  fs::path raiz = "/sys/class/power_supply";
};
Energia& energia() {
  // Never destroyed, so a thread still running during exit can lock the mutex.
  static Energia* e = new Energia;  // leaked on purpose
  return *e;
}

// A failed read and invalid UTF-8 both give an empty string, so callers just compare with the word
// they expect and a missing file never matches.
std::string leer_recortado(const fs::path& p) {
  auto b = base::leer_todo(p, 4096);
  if (!b) return {};
  std::string s(b->begin(), b->end());
  if (!base::utf8_valido(s)) return {};
  return std::string(base::recortar_espacios(s));
}

}  // namespace

std::optional<Rgb> parse_hex_rgb(std::string_view texto) {
  std::string_view t = base::recortar_espacios(texto);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  for (char c : t)
    if (hexval(c) < 0) return std::nullopt;
  if (t.size() == 6)
    return Rgb{static_cast<uint8_t>(hexval(t[0]) * 16 + hexval(t[1])),
               static_cast<uint8_t>(hexval(t[2]) * 16 + hexval(t[3])),
               static_cast<uint8_t>(hexval(t[4]) * 16 + hexval(t[5]))};
  // Multiplying by 17 repeats the digit: a is 10, and 10 × 17 = 170 = 0xAA.
  if (t.size() == 3)
    return Rgb{static_cast<uint8_t>(hexval(t[0]) * 17), static_cast<uint8_t>(hexval(t[1]) * 17),
               static_cast<uint8_t>(hexval(t[2]) * 17)};
  return std::nullopt;
}

std::optional<Rgb> accent_rgb(std::string_view accent) {
  std::string_view t = base::recortar_espacios(accent);
  if (t == "default" || t == "gradient") return std::nullopt;
  for (const Area& a : kAreas)
    if (a.nombre == t) return parse_hex_rgb(a.color);
  return parse_hex_rgb(t);
}

std::optional<std::string> accent_hex(std::string_view accent) {
  auto c = accent_rgb(accent);
  if (!c) return std::nullopt;
  return fmt::format("#{:02X}{:02X}{:02X}", (*c)[0], (*c)[1], (*c)[2]);
}

std::expected<void, std::string> validate_accent(std::string_view accent) {
  std::string_view t = base::recortar_espacios(accent);
  if (t == "default" || t == "gradient" || parse_hex_rgb(t)) return {};
  for (const Area& a : kAreas)
    if (a.nombre == t) return {};
  // The names in this message are written out by hand, so a change to kAreas must be repeated
  // here.
  return std::unexpected(
      fmt::format("accent inválido: {} (usar "
                  "default|korvelan|bestrima|plovex|mesko|gorvessa|gradient o un hex #RRGGBB)",
                  t));
}

bool accent_is_gradient(std::string_view accent) {
  return base::recortar_espacios(accent) == "gradient";
}

bool sigue_al_gradiente(const ZarnConfig& cfg) {
  return accent_is_gradient(cfg.accent) && !cfg.palette.contains("accent");
}

std::optional<std::string> canonical_theme_name(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kTemas[] = {
      {"dark", "Dark"},
      {"light", "Light"},
      {"aurora", "Aurora"},
      {"sunset", "Sunset"},
      {"pexa", "Pexa"},
      {"selvio", "Selvio"},
      {"selvio-light", "Selvio Light"}};
  if (id.empty()) return std::nullopt;
  std::string bajo(id);
  for (char& c : bajo)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [k, v] : kTemas)
    if (k == bajo) return std::string(v);
  return std::nullopt;
}

uint32_t paso_de_deriva(uint64_t s, uint32_t horas) {
  uint64_t p = uint64_t{std::max<uint32_t>(horas, 1)} * 3600;
  // Reducing s first keeps the product in range: p is at most about 1.5e13, and 720 times that
  // still fits in 64 bits. With 24 hours, second 121 gives 121 × 720 / 86400, which is step 1.
  return static_cast<uint32_t>((s % p) * 720 / p);
}

std::optional<uint32_t> paso_de_deriva_ahora(const ZarnConfig& cfg) {
  if (!cfg.theme_drift) return std::nullopt;
  if (!en_corriente()) return std::nullopt;
  if (sigue_al_gradiente(cfg)) {
    double a = giro_del_gradiente(tiempo_del_gradiente(cfg));
    // The angle stays within ±35.5, so these steps run from 99929 to 100071 and never meet the
    // clock steps, which end at 719. An angle of 11 gives 100022.
    return base::saturar<uint32_t>(100000.0 + std::round(2.0 * a));
  }
  double t = pared_ahora();
  // Written this way to reject NaN too; converting NaN or a negative value to uint64_t would be
  // undefined.
  if (!(t >= 0)) return std::nullopt;
  return paso_de_deriva(static_cast<uint64_t>(t), cfg.theme_drift_hours);
}

std::optional<uint32_t> deriva_paso_nuevo(const ZarnConfig& cfg) {
  auto p = paso_de_deriva_ahora(cfg);
  if (!p) return std::nullopt;
  // Storing and fetching in one operation means that of several threads arriving with the same new
  // step, only one reports it. The first call only records its step. While drift is off or paused
  // the stored step is left alone.
  int64_t viejo = g_ultimo_paso.exchange(*p);
  if (viejo == kSinPaso || viejo == static_cast<int64_t>(*p)) return std::nullopt;
  return p;
}

namespace {
double seno_fase(double t, double periodo, double fase) {
  // Only the fraction of the period is kept, so the sine gets a small argument and stays precise
  // even for times as large as Unix seconds.
  double x = t / periodo;
  return std::sin(2.0 * M_PI * (x - std::trunc(x)) + fase);
}
// Three sines with unrelated periods make a swing that takes very long to repeat. The amplitudes
// add up to about 35.73, which bounds the angle either way.
float continuo(double t) {
  double s = 17.865819812991607 * seno_fase(t, 1091, 0) +
             10.918000996828203 * seno_fase(t, 1699, 2) +
             6.9478188161634025 * seno_fase(t, 2609, 4);
  return static_cast<float>(s);
}
}  // namespace

// At t = 0 the sum is about 4.67; doubled and rounded it is 9, and halved it is 4.5.
float giro_del_gradiente(double t) { return std::round(2.0f * continuo(t)) / 2.0f; }
float giro_continuo_con(const ZarnConfig& cfg) { return continuo(tiempo_del_gradiente(cfg)); }
float giro_del_gradiente_con(const ZarnConfig& cfg) {
  return giro_del_gradiente(tiempo_del_gradiente(cfg));
}
float giro_del_gradiente_ahora() { return giro_del_gradiente_con(ZarnConfig::load()); }

bool en_corriente_ahora_en(const fs::path& raiz) {
  std::error_code ec;
  fs::directory_iterator it(raiz, ec);
  if (ec) return true;
  bool bateria = false, red = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failing step ends the scan without throwing, and the entries read so far decide the
    // answer.
    if (ec) break;
    const fs::path e = it->path();
    if (leer_recortado(e / "scope") == "Device") continue;
    std::string tipo = leer_recortado(e / "type");
    if (tipo == "Mains") {
      if (leer_recortado(e / "online") == "1") red = true;
    } else if (tipo == "Battery") {
      bateria = true;
    }
  }
  return !bateria || red;
}

bool en_corriente_ahora() {
  fs::path raiz;
  {
    // The folder is copied under the lock and probed after its release, so file reads never hold
    // up other callers.
    std::lock_guard l(energia().m);
    raiz = energia().raiz;
  }
  return en_corriente_ahora_en(raiz);
}

bool en_corriente() {
  Energia& e = energia();
  int64_t t = monotono_ns();
  {
    std::lock_guard l(e.m);
    // The 64-bit factor matters, as ten thousand million overflows an int. At exactly ten seconds
    // the answer is already stale.
    if (e.lleno && t - e.momento < int64_t{10} * 1000000000) return e.resultado;
  }
  bool r = en_corriente_ahora();
  std::lock_guard l(e.m);
  e.lleno = true;
  // The clock is read again so that the ten seconds count from the end of the probe, not from its
  // start.
  e.momento = monotono_ns();
  e.resultado = r;
  return r;
}

void fijar_raiz_energia(fs::path raiz) {
  std::lock_guard l(energia().m);
  energia().raiz = std::move(raiz);
  // Drops the answer for the previous folder, which could otherwise be served for up to ten
  // seconds.
  energia().lleno = false;
}

void vaciar_caches_deriva() {
  g_ultimo_paso.store(kSinPaso);
  std::lock_guard l(energia().m);
  energia().lleno = false;
}

}  // namespace zarn
