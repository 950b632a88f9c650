/*
 * Turns the durations of slow calls into lines on standard error. avisar and avisar_vista go
 * through avisar_con, which borrows the calling thread's table, lets registrar or registrar_vista
 * count the call and choose a text, then gives the table back before writing. The thread's first
 * slow view bypasses the table and is written directly. The thresholds come from the environment
 * through leer_umbral and are kept for the life of the process.
 */
#include "orbelin-ui/bucle/vigia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/panic.hpp"
#include "base/aviso.hpp"

namespace orbelin::ui::vigia {

namespace {

// The floor of 1e-9 ms keeps a zero duration from dividing by zero; 25 ms gives 1000 / 25 = 40.
double fps_de(double ms) { return 1000.0 / std::max(ms, 1e-9); }

// Only `s` is folded to lower case, so `w` must already be in lower case to match.
bool palabra(std::string_view s, std::string_view w) {
  if (s.size() != w.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != w[i]) return false;
  return true;
}

// The thread's table, with a flag that catches a re-entrant use.
struct Ranura {
  Vigia v;
  bool en_uso = false;
};
thread_local Ranura t_ranura;

// Borrows the thread's table for one call.
class Prestamo {
 public:
  Prestamo() {
    // Checked before the flag is set: a nested loan would otherwise pass unnoticed, and its
    // destructor would clear the flag while the outer loan is still active.
    base::invariante(!t_ranura.en_uso, "vigia: la tabla del hilo ya está prestada");
    t_ranura.en_uso = true;
  }
  ~Prestamo() { t_ranura.en_uso = false; }
  Vigia& v() { return t_ranura.v; }
};

}  // namespace

Peor* Vigia::contar(std::string_view sitio, double ms, double umbral) {
  // Written so that a nan threshold never reports.
  if (!(umbral > 0) || !(ms >= umbral)) return nullptr;
  // The transparent hash lets the lookup take the view as it is; a std::string is built only for a
  // site's first slow call.
  auto it = tabla_.find(sitio);
  if (it == tabla_.end()) it = tabla_.emplace(std::string(sitio), Peor{}).first;
  it->second.n += 1;
  return &it->second;
}

std::optional<std::string> Vigia::registrar_vista(std::string_view sitio, double ms,
                                                  double umbral) {
  Peor* p = contar(sitio, ms, umbral);
  if (p == nullptr) return std::nullopt;
  const double fps = fps_de(ms);
  if (p->n == 1) {
    p->ms = ms;
    return fmt::format(
        "orbelin: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, "
        "eso es "
        "un techo de {:.0f} fps; el trabajo pesado se precomputa en `update` o va a un worker (ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        sitio, ms, fps);
  }
  // The count has already grown by now, so a silent call still shows in a later total: 20, 18 and
  // 25 ms give the first line, nothing, then "peor de 3 cuadros". An equal duration stays silent
  // too.
  if (ms <= p->ms) return std::nullopt;
  p->ms = ms;
  return fmt::format("orbelin: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", sitio,
                     ms, fps, p->n);
}

std::optional<std::string> Vigia::registrar(std::string_view sitio, double ms, double umbral) {
  Peor* p = contar(sitio, ms, umbral);
  if (p == nullptr) return std::nullopt;
  if (p->n == 1) {
    p->ms = ms;
    return fmt::format(
        "orbelin: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker "
        "(ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, sitio);
  }
  if (ms <= p->ms) return std::nullopt;
  p->ms = ms;
  return fmt::format(
      "orbelin: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en este sitio", ms,
      sitio, p->n);
}

const Peor* Vigia::peor(std::string_view sitio) const {
  auto it = tabla_.find(sitio);
  return it == tabla_.end() ? nullptr : &it->second;
}

Vigia& VIGIA() { return t_ranura.v; }

bool& PRIMER_VIEW() {
  thread_local bool primero = true;
  return primero;
}

double leer_umbral(const char* valor, double defecto) {
  if (valor == nullptr) return defecto;
  std::string_view s(valor);
  std::string_view cuerpo = s;
  bool negativo = false;
  if (!cuerpo.empty() && (cuerpo[0] == '+' || cuerpo[0] == '-')) {
    // The sign is taken off here and put back on return, so the grammar below deals with the
    // magnitude alone.
    negativo = cuerpo[0] == '-';
    cuerpo.remove_prefix(1);
  }
  if (palabra(cuerpo, "inf") || palabra(cuerpo, "infinity"))
    return negativo ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (palabra(cuerpo, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [(e|E) [sign] digits], with at least one digit in the mantissa.
  size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." falls back to the
  // default.
  size_t digitos = 0;
  while (i < cuerpo.size() && std::isdigit(static_cast<unsigned char>(cuerpo[i]))) ++i, ++digitos;
  if (i < cuerpo.size() && cuerpo[i] == '.') {
    ++i;
    while (i < cuerpo.size() && std::isdigit(static_cast<unsigned char>(cuerpo[i]))) ++i, ++digitos;
  }
  if (digitos == 0) return defecto;
  if (i < cuerpo.size() && (cuerpo[i] == 'e' || cuerpo[i] == 'E')) {
    ++i;
    if (i < cuerpo.size() && (cuerpo[i] == '+' || cuerpo[i] == '-')) ++i;
    size_t exp = 0;
    while (i < cuerpo.size() && std::isdigit(static_cast<unsigned char>(cuerpo[i]))) ++i, ++exp;
    if (exp == 0) return defecto;
  }
  // Anything left over rejects the whole value: "5ms" stops at the m and "0x10" at the x, so
  // strtod never gets to read a hexadecimal number.
  if (i != cuerpo.size()) return defecto;
  // The grammar is checked; strtod (the C locale: the program never sets one) gives
  // infinity for too large and 0 for too small.
  const double v = std::strtod(std::string(cuerpo).c_str(), nullptr);
  return negativo ? -v : v;
}

double umbral_ms() {
  // A function-local static is initialised once, even with several threads calling, so changing
  // the variable after the first call has no effect.
  static const double u = leer_umbral(std::getenv("ORBELIN_UI_SLOW_MS"), 100.0);
  return u;
}

double umbral_view_ms() {
  static const double u = leer_umbral(std::getenv("ORBELIN_UI_SLOW_VIEW_MS"), 1000.0 / 60.0);
  return u;
}

namespace {
using Registro = std::optional<std::string> (Vigia::*)(std::string_view, double, double);

void avisar_con(Registro registro, std::string_view sitio, double ms, double umbral) {
  if (!(ms >= umbral)) return;  // the common case: one comparison, nothing looked up
  std::optional<std::string> linea;
  {
    Prestamo p;
    linea = (p.v().*registro)(sitio, ms, umbral);
  }
  if (linea) base::aviso::escribir(*linea);
}
}  // namespace

void avisar_vista(std::string_view sitio, double ms, double umbral) {
  avisar_con(&Vigia::registrar_vista, sitio, ms, umbral);
}

void avisar(std::string_view sitio, double ms, double umbral) {
  avisar_con(&Vigia::registrar, sitio, ms, umbral);
}

void avisar_vista_primera(std::string_view sitio, double ms) {
  base::aviso::escribir(
      fmt::format("orbelin: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que "
                  "todavía no dice nada "
                  "sobre el régimen. Si se repite, se avisa de nuevo",
                  sitio, ms));
}

std::string texto_init(double ms) {
  return fmt::format(
      "orbelin: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la "
      "ventana ya "
      "creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
      ms);
}

std::string_view nombre_corto(std::string_view ruta) {
  constexpr std::string_view marca = "orbelin-ui/";
  // The last match counts, so a parent directory that is also called orbelin-ui does not matter.
  // The result points into `ruta` and is valid only as long as those characters are.
  const size_t p = ruta.rfind(marca);
  return p == std::string_view::npos ? ruta : ruta.substr(p + marca.size());
}

}  // namespace orbelin::ui::vigia
