// Recording clock file: strict reader, declaration-order writer, cache, time mapping.
#include "zarn-config/reloj.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <new>
#include <set>

#include "base/archivo.hpp"
#include "base/utf8.hpp"
#include "zarn-config/dirs.hpp"
#include "zarn-config/json_texto.hpp"
#include "zarn-config/tiempo.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using T = Nodo::Tipo;

bool leer_bool(const Nodo& n, bool& v) {
  if (n.tipo != T::booleano) return false;
  v = n.b;
  return true;
}
// Any numeric node will do, so 3 and 3.0 read alike; an integer beyond 2^53 is rounded to the
// nearest double.
bool leer_f64(const Nodo& n, double& v) {
  switch (n.tipo) {
    case T::sin_signo:
      v = static_cast<double>(n.u);
      return true;
    case T::con_signo:
      v = static_cast<double>(n.i);
      return true;
    case T::flotante:
      v = n.f;
      return true;
    default:
      return false;
  }
}
// A signed node passes only when its value is 0; any other signed value, and anything above
// 4294967295, fails rather than being wrapped or clamped.
bool leer_u32(const Nodo& n, uint32_t& v) {
  if (n.tipo == T::con_signo && n.i == 0) {
    v = 0;
    return true;
  }
  if (n.tipo != T::sin_signo || n.u > UINT32_MAX) return false;
  v = static_cast<uint32_t>(n.u);
  return true;
}
// Null is a valid value here and clears the optional, while a bad number fails and leaves `v` as
// it was.
bool leer_opt_u32(const Nodo& n, std::optional<uint32_t>& v) {
  if (n.tipo == T::nulo) {
    v.reset();
    return true;
  }
  uint32_t x;
  if (!leer_u32(n, x)) return false;
  v = x;
  return true;
}
bool leer_texto(const Nodo& n, std::string& v) {
  if (n.tipo != T::texto) return false;
  v = n.s;
  return true;
}

// Walks an object by key (a repeated listed key fails) or an array by position; `campo`
// reads field k. `claves` lists the keys in declaration order. Returns the set of
// fields seen, or none on failure.
template <class F>
std::optional<uint32_t> recorrer(const Nodo& n, std::span<const std::string_view> claves,
                                 F&& campo) {
  // Bit k stands for claves[k], so a list may hold at most 32 keys. Seeing keys 0 and 2 gives 5.
  uint32_t vistos = 0;
  if (n.tipo == T::objeto) {
    for (const Miembro& m : n.miembros) {
      auto it = std::find(claves.begin(), claves.end(), m.clave);
      // Unlisted keys are skipped before the duplicate check, so they may appear, even repeated,
      // without failing the read.
      if (it == claves.end()) continue;
      size_t k = static_cast<size_t>(it - claves.begin());
      if (vistos >> k & 1) return std::nullopt;
      vistos |= 1u << k;
      if (!campo(k, m.valor)) return std::nullopt;
    }
    return vistos;
  }
  // A shorter array is accepted: its missing tail stays out of the mask and those fields keep the
  // values they had. A longer one fails, since its extra elements have no key.
  if (n.tipo != T::arreglo || n.elementos.size() > claves.size()) return std::nullopt;
  for (size_t k = 0; k < n.elementos.size(); ++k) {
    vistos |= 1u << k;
    if (!campo(k, n.elementos[k])) return std::nullopt;
  }
  return vistos;
}

// The position of a key is the case number in leer_estaca and the bit in its mask, so reordering
// this list means changing both, and componer as well.
constexpr std::string_view kClavesEstaca[] = {"n",     "hora",   "gradiente",
                                              "desde", "creada", "archivo"};
// Same rule as above: the order must match the cases of decodificar, and componer writes the keys
// in this order.
constexpr std::string_view kClavesReloj[] = {
    "grabando",    "real_inicio", "hora_inicio",   "gradiente_inicio", "velocidad", "arco",
    "hora_pedida", "hora_fin",    "gradiente_fin", "estacas",          "desde",     "toma_desde"};

bool leer_estaca(const Nodo& n, Estaca& e) {
  auto vistos = recorrer(n, kClavesEstaca, [&](size_t k, const Nodo& v) {
    switch (k) {
      case 0:
        return leer_u32(v, e.n);
      case 1:
        return leer_f64(v, e.hora);
      case 2:
        return leer_f64(v, e.gradiente);
      case 3:
        return leer_opt_u32(v, e.desde);
      case 4:
        return leer_f64(v, e.creada);
      default:
        return leer_texto(v, e.archivo);
    }
  });
  // 7 is bits 0 to 2: `n`, `hora` and `gradiente` must be present, the other three may be missing.
  // The array [3, 1.5, 0.25] gives 7 and passes; an object without `hora` gives at best 61, whose
  // low bits are 5, and fails.
  return vistos && (*vistos & 7u) == 7u;
}

// No key is required, so an empty object decodes to the default record. One field of the wrong
// type, however, rejects the whole record, and the half-filled `r` never leaves this function.
std::optional<RelojDeGrabacion> decodificar(const Nodo& n) {
  RelojDeGrabacion r;
  auto vistos = recorrer(n, kClavesReloj, [&](size_t k, const Nodo& v) {
    switch (k) {
      case 0:
        return leer_bool(v, r.grabando);
      case 1:
        return leer_f64(v, r.real_inicio);
      case 2:
        return leer_f64(v, r.hora_inicio);
      case 3:
        return leer_f64(v, r.gradiente_inicio);
      case 4:
        return leer_f64(v, r.velocidad);
      case 5:
        return leer_u32(v, r.arco);
      case 6:
        return leer_texto(v, r.hora_pedida);
      case 7:
        return leer_f64(v, r.hora_fin);
      case 8:
        return leer_f64(v, r.gradiente_fin);
      case 9: {
        if (v.tipo != T::arreglo) return false;
        r.estacas.clear();
        for (const Nodo& e : v.elementos) {
          Estaca x;
          // One bad entry fails the entire record instead of being dropped from the list.
          if (!leer_estaca(e, x)) return false;
          r.estacas.push_back(std::move(x));
        }
        return true;
      }
      case 10:
        return leer_opt_u32(v, r.desde);
      default:
        return leer_opt_u32(v, r.toma_desde);
    }
  });
  if (!vistos) return std::nullopt;
  return r;
}

void f64(std::string& o, double v) {
  if (!std::isfinite(v)) {
    o += "null";
    return;
  }
  char buf[64];
  // Without a precision to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer can't run out.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  o += s;
  // Keeps a whole number recognisable as a float: 2 becomes 2.0, while 0.5 and 1e+30 already show
  // it and stay as they are.
  if (s.find_first_of(".e") == std::string_view::npos) o += ".0";
}
void opt_u32(std::string& o, const std::optional<uint32_t>& v) {
  o += v ? std::to_string(*v) : "null";
}
// dump quotes and escapes the string, and throws on invalid UTF-8, which is why texto_del_reloj
// checks with utf8_ok before composing.
void texto(std::string& o, const std::string& s) { o += nlohmann::json(s).dump(); }

// Builds one JSON object. `clave` puts the separator before each key, so no trailing comma has to
// be removed; the caller appends the value to `o` right after it and supplies both braces. Keys
// are written unescaped.
struct Escritor {
  std::string o;
  bool primero = true;
  std::string sangria = "  ";
  void clave(std::string_view k) {
    o += primero ? "\n" : ",\n";
    primero = false;
    o += sangria;
    o += '"';
    o += k;
    o += "\": ";
  }
};

std::string componer(const RelojDeGrabacion& r) {
  Escritor w;
  w.o = "{";
  w.clave("grabando"), w.o += r.grabando ? "true" : "false";
  w.clave("real_inicio"), f64(w.o, r.real_inicio);
  w.clave("hora_inicio"), f64(w.o, r.hora_inicio);
  w.clave("gradiente_inicio"), f64(w.o, r.gradiente_inicio);
  w.clave("velocidad"), f64(w.o, r.velocidad);
  w.clave("arco"), w.o += std::to_string(r.arco);
  w.clave("hora_pedida"), texto(w.o, r.hora_pedida);
  w.clave("hora_fin"), f64(w.o, r.hora_fin);
  w.clave("gradiente_fin"), f64(w.o, r.gradiente_fin);
  w.clave("estacas");
  if (r.estacas.empty()) {
    w.o += "[]";
  } else {
    w.o += "[";
    for (size_t k = 0; k < r.estacas.size(); ++k) {
      const Estaca& e = r.estacas[k];
      // Each entry gets its own writer, so its first key starts without a comma. The brace sits at
      // four spaces and the keys at six, inside the outer two.
      Escritor s;
      s.sangria = "      ";
      s.o = k == 0 ? "\n    {" : ",\n    {";
      s.clave("n"), s.o += std::to_string(e.n);
      s.clave("hora"), f64(s.o, e.hora);
      s.clave("gradiente"), f64(s.o, e.gradiente);
      s.clave("desde"), opt_u32(s.o, e.desde);
      s.clave("creada"), f64(s.o, e.creada);
      s.clave("archivo"), texto(s.o, e.archivo);
      w.o += s.o + "\n    }";
    }
    w.o += "\n  ]";
  }
  w.clave("desde"), opt_u32(w.o, r.desde);
  w.clave("toma_desde"), opt_u32(w.o, r.toma_desde);
  w.o += "\n}";
  return w.o;
}

bool utf8_ok(const RelojDeGrabacion& r) {
  if (!base::utf8_valido(r.hora_pedida)) return false;
  return std::all_of(r.estacas.begin(), r.estacas.end(),
                     [](const Estaca& e) { return base::utf8_valido(e.archivo); });
}

// `m` guards the other fields; `momento` and `reloj` mean something only while `lleno` is true.
struct Cache {
  std::mutex m;
  bool lleno = false;
  int64_t momento = 0;
  RelojDeGrabacion reloj;
};
Cache& cache() {
  static Cache* c = new Cache;  // leaked: detached threads may use it during exit
  return *c;
}

}  // namespace

// Gives the first entry with that number. The reference points into `estacas`, so it is valid only
// while this record lives and the list is unchanged.
std::optional<std::reference_wrapper<const Estaca>> RelojDeGrabacion::estaca(uint32_t n) const {
  for (const Estaca& e : estacas)
    if (e.n == n) return std::cref(e);
  return std::nullopt;
}

// `desde` counts only while an entry with that number still exists; otherwise `toma_desde` is
// given without such a check, and may be empty.
std::optional<uint32_t> RelojDeGrabacion::partida() const {
  if (desde && estaca(*desde)) return desde;
  return toma_desde;
}

uint32_t RelojDeGrabacion::proxima() const {
  // 64 bits, so that one past 4294967295 doesn't wrap to 0. Entries 0, 1 and 4 give 5, and an
  // empty list gives 0.
  uint64_t mayor = 0;
  for (const Estaca& e : estacas) mayor = std::max<uint64_t>(mayor, uint64_t{e.n} + 1);
  if (mayor <= UINT32_MAX) return static_cast<uint32_t>(mayor);
  // The highest number is taken, so look for the lowest free one. The set is sorted and free of
  // duplicates, so the first mismatch with `k` is the gap: 0, 1 and 4294967295 give 2.
  std::set<uint32_t> usados;
  for (const Estaca& e : estacas) usados.insert(e.n);
  uint32_t k = 0;
  for (uint32_t u : usados) {
    if (u != k) break;
    ++k;
  }
  return k;
}

std::optional<fs::path> ruta_del_reloj(const std::optional<fs::path>& home) {
  if (home) return *home / ".local" / "state" / "zarn" / "reloj-de-grabacion.json";
  auto d = dir_estado_usuario();
  if (!d) d = dir_datos_usuario();
  if (!d) return std::nullopt;
  return *d / "zarn" / "reloj-de-grabacion.json";
}

// A missing path, an unreadable file, bad JSON and a bad record all give the default clock, so
// callers can't tell them from a file that holds the defaults.
RelojDeGrabacion reloj_de_grabacion_en(const std::optional<fs::path>& home) {
  auto ruta = ruta_del_reloj(home);
  if (!ruta) return {};
  auto bytes = base::leer_todo(*ruta, base::kLimiteAjustes);
  if (!bytes) return {};
  // The parse keeps within its memory bound; the record it gives is smaller than its tree,
  // but may still find the allocator out: the default clock then, as for any failure.
  try {
    auto n = parsear(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!n) return {};
    auto r = decodificar(*n);
    return r ? std::move(*r) : RelojDeGrabacion{};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::optional<std::string> texto_del_reloj(const RelojDeGrabacion& r) {
  if (!utf8_ok(r)) return std::nullopt;
  return componer(r);
}

void guardar(const RelojDeGrabacion& r, const std::optional<fs::path>& home,
             std::optional<Dueno> dueno) {
  auto ruta = ruta_del_reloj(home);
  if (!ruta) return;
  auto texto = texto_del_reloj(r);
  if (!texto) return;
  // Note which folders are missing, so that only those are handed to the owner.
  std::vector<fs::path> nuevas;
  // Must run before the folders are created, or none would look missing. It climbs until something
  // exists, and lstat counts even a dangling link as existing. With home /h and only /h/.local
  // present, it notes /h/.local/state/zarn and /h/.local/state. A given home is never noted, nor
  // anything above it.
  for (fs::path d = ruta->parent_path(); !d.empty() && d != d.root_path(); d = d.parent_path()) {
    struct stat st {};
    if (::lstat(d.c_str(), &st) == 0) break;
    if (home && d == *home) break;
    nuevas.push_back(d);
  }
  (void)crear_carpetas_privadas(ruta->parent_path());
  base::OpcionesEscritura op;
  op.modo = 0600;
  op.conservar_temporal = true;
  if (!base::escribir_atomico(*ruta, *texto, op)) return;
  // Ownership changes only after a successful write, and its errors are ignored. With the
  // no-follow flag a symbolic link would itself change owner, not its target.
  if (!dueno) return;
  (void)::fchownat(AT_FDCWD, ruta->c_str(), dueno->uid, dueno->gid, AT_SYMLINK_NOFOLLOW);
  for (const fs::path& d : nuevas)
    (void)::fchownat(AT_FDCWD, d.c_str(), dueno->uid, dueno->gid, AT_SYMLINK_NOFOLLOW);
}

RelojDeGrabacion reloj_de_grabacion() {
  // Taken before the lock, so a thread that waited while another refreshed may hold a time older
  // than `momento`; the difference is then negative and the fresh record is used.
  int64_t t = monotono_ns();
  Cache& c = cache();
  std::lock_guard l(c.m);
  // The record is reused for half a second, counted in nanoseconds. A default clock from a failed
  // read is kept just as long.
  if (c.lleno && t - c.momento < 500000000) return c.reloj;
  // Reading under the lock makes concurrent callers wait for this one read instead of each doing
  // their own.
  c.reloj = reloj_de_grabacion_en(std::nullopt);
  c.momento = t;
  c.lleno = true;
  return c.reloj;
}

// guardar doesn't touch the cache, so without this call reloj_de_grabacion may go on giving the
// earlier record until its half second is over.
void vaciar_cache_reloj() {
  Cache& c = cache();
  std::lock_guard l(c.m);
  c.lleno = false;
}

double reloj_real() { return std::max(pared_ahora(), 0.0); }

// While recording, time runs at the real rate from `hora_inicio`; `velocidad` plays no part. With
// `real_inicio` 1000 and `hora_inicio` 5000, a real time of 1010 gives 5010.
double reloj_ahora() {
  RelojDeGrabacion k = reloj_de_grabacion();
  double r = reloj_real();
  return k.grabando ? r - k.real_inicio + k.hora_inicio : r;
}

// The setting is in hundredths and capped at 1000: 250 gives 2.5, and 5000 gives 10.
double velocidad_del_escritorio(const ZarnConfig& cfg) {
  return static_cast<double>(std::min<uint32_t>(cfg.accent_gradient_speed, 1000)) / 100.0;
}

// `t` is real time, as reloj_real gives it, not the recorded hour. While recording, the settings
// are ignored: `real_inicio` 100, `velocidad` 2.5 and `gradiente_inicio` 40 give 50 at t = 104.
double gradiente_en(const RelojDeGrabacion& r, const ZarnConfig& cfg, double t) {
  if (r.grabando) return (t - r.real_inicio) * r.velocidad + r.gradiente_inicio;
  return t * velocidad_del_escritorio(cfg);
}

double tiempo_del_gradiente(const ZarnConfig& cfg) {
  RelojDeGrabacion k = reloj_de_grabacion();
  return gradiente_en(k, cfg, reloj_real());
}

uint32_t arco_del_gradiente(const ZarnConfig& cfg) {
  RelojDeGrabacion k = reloj_de_grabacion();
  // An `arco` of 0 counts as not set, so the settings decide even while recording.
  return k.grabando && k.arco != 0 ? k.arco : cfg.accent_gradient_span;
}

}  // namespace zarn
