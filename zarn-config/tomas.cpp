// Takes and stakes: fake-time parsing over the C library's TZ rules, pure clock
// transitions, and their read-modify-write file forms.
#include "zarn-config/tomas.hpp"

#include <time.h>

#include <algorithm>
#include <charconv>

#include "base/utf8.hpp"

namespace zarn {
namespace {

// Reads 1 to `max_digitos` digits (one-digit months, days and hours are accepted).
bool numero(std::string_view& s, int max_digitos, int& v) {
  // Stops at the width limit and leaves further digits in place, so a five-digit year fails at the
  // following '-' check.
  size_t k = 0;
  while (k < s.size() && k < static_cast<size_t>(max_digitos) && s[k] >= '0' && s[k] <= '9') ++k;
  if (k == 0) return false;
  // At most four digits reach this call, so the value fits an int and the result needs no check.
  std::from_chars(s.data(), s.data() + k, v);
  s.remove_prefix(k);
  return true;
}
// Consumes the character only on a match; otherwise the text is left as it was.
bool signo(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Civil fields of one of the three formats; none when the text is anything else.
std::optional<tm> civil(std::string_view s) {
  tm t{};
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!numero(s, 4, y) || !signo(s, '-') || !numero(s, 2, mo) || !signo(s, '-') || !numero(s, 2, d))
    return std::nullopt;
  // A bare date keeps the zero time set above. Once anything follows it, hours and minutes are
  // required, seconds are optional, and leftover text rejects the whole.
  if (!s.empty()) {
    if (!signo(s, ' ') || !numero(s, 2, h) || !signo(s, ':') || !numero(s, 2, mi))
      return std::nullopt;
    if (!s.empty() && (!signo(s, ':') || !numero(s, 2, se))) return std::nullopt;
    if (!s.empty()) return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = se;
  // Reject dates like 02-30 that timegm would normalise.
  tm copia = t;
  // timegm rewrites its argument, hence the copy: 2023-02-30 becomes March 2, whose day and month
  // no longer match.
  time_t g = ::timegm(&copia);
  tm back{};
  ::gmtime_r(&g, &back);
  if (back.tm_mday != d || back.tm_mon != mo - 1) return std::nullopt;
  return t;
}

// Leaves out the daylight flag, offset and weekday, which civil does not fill in.
bool mismos_campos(const tm& a, const tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// Takes the fields as if they were UTC, subtracts each offset that may apply, and keeps a result
// only if converting it back to local time shows the same fields.
std::optional<double> leer_hora_falsa(std::string_view texto) {
  std::string_view t = base::recortar_espacios(texto);
  if (t.empty()) return std::nullopt;
  auto c = civil(t);
  if (!c) return std::nullopt;
  tm copia = *c;
  const time_t g = ::timegm(&copia);
  // The instants whose local time shows these fields: try the offsets in force a day
  // before, at and a day after; none means a skipped time, two a repeated one.
  std::optional<time_t> mejor;
  // When clocks jump from 02:00 (+1 h) to 03:00 (+2 h), 02:30 gives candidates showing 03:30 and
  // 01:30, so none fits. When they fall back from 03:00 to 02:00, both offsets fit 02:30 and the
  // smaller instant is kept.
  for (time_t cerca : {g - 86400, g, g + 86400}) {
    tm l{};
    if (::localtime_r(&cerca, &l) == nullptr) continue;
    time_t cand = g - l.tm_gmtoff;
    tm v{};
    if (::localtime_r(&cand, &v) == nullptr || !mismos_campos(v, *c)) continue;
    if (!mejor || cand < *mejor) mejor = cand;
  }
  if (!mejor) return std::nullopt;
  return static_cast<double>(*mejor);
}

// Picks the start times from the chosen stake if it exists, else from the end of the previous
// take, else from the settings and the wall clock. A chosen number without a stake falls through
// to the later cases.
RelojDeGrabacion arranque(const RelojDeGrabacion& p, const ZarnConfig& cfg, double ahora) {
  std::string pedida(base::recortar_espacios(cfg.recording_fake_time));
  double velocidad =
      static_cast<double>(std::min<uint32_t>(cfg.recording_gradient_speed, 1000)) / 100.0;
  RelojDeGrabacion r = p;
  r.grabando = true;
  r.real_inicio = ahora;
  r.velocidad = velocidad;
  r.arco = cfg.recording_gradient_span;
  std::optional<double> falsa = leer_hora_falsa(pedida);
  if (p.desde) {
    if (auto e = p.estaca(*p.desde)) {
      // The stake's fake time counts only while the settings ask for a readable fake time; its
      // gradient time is used either way.
      r.hora_inicio = falsa ? e->get().hora : ahora;
      r.gradiente_inicio = e->get().gradiente;
      r.hora_pedida = pedida;
      r.toma_desde = p.desde;
      // The choice serves one start; "toma_desde" now remembers where this take began.
      r.desde.reset();
      return r;
    }
  }
  // The same request as last time goes on from where that take ended instead of jumping back to
  // the requested time. A "hora_fin" of 0 means there is no end to go on from.
  bool continuar = pedida == p.hora_pedida && p.hora_fin > 0.0;
  r.hora_inicio = !falsa ? ahora : continuar ? p.hora_fin : *falsa;
  // An end of 0 counts as no earlier gradient, so the desktop's current one is taken over.
  r.gradiente_inicio =
      p.gradiente_fin != 0.0 ? p.gradiente_fin : velocidad_del_escritorio(cfg) * ahora;
  r.hora_pedida = pedida;
  r.desde.reset();
  // An unbroken line of takes needs no new stake. Otherwise a stake without a parent marks the new
  // beginning, and this take starts from it.
  if (!p.estacas.empty() && (pedida.empty() || continuar)) return r;
  uint32_t n = p.proxima();
  r.estacas.push_back(Estaca{n, r.hora_inicio, r.gradiente_inicio, std::nullopt, ahora, ""});
  r.toma_desde = n;
  return r;
}

// Started at 1000 with fake time 5000, gradient 10 and speed 2, a take closed at 1010 ends at 5010
// and 30. If nothing was recording, the stored ends stay, so closing twice does not move them.
RelojDeGrabacion cierre(const RelojDeGrabacion& p, double ahora) {
  RelojDeGrabacion r = p;
  r.grabando = false;
  if (p.grabando) {
    double d = ahora - p.real_inicio;
    r.hora_fin = p.hora_inicio + d;
    r.gradiente_fin = p.gradiente_inicio + p.velocidad * d;
  }
  return r;
}

// Closes the take first, because the stake is placed at the resulting end times. Its parent is the
// stake the take started from, and the new stake becomes the start of whatever follows.
RelojDeGrabacion clavar(const RelojDeGrabacion& p, double ahora, std::string archivo) {
  RelojDeGrabacion c = cierre(p, ahora);
  uint32_t n = c.proxima();
  c.estacas.push_back(
      Estaca{n, c.hora_fin, c.gradiente_fin, c.toma_desde, ahora, std::move(archivo)});
  c.desde.reset();
  c.toma_desde = n;
  return c;
}

std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(
    const RelojDeGrabacion& k, const std::vector<uint32_t>& numeros) {
  auto quitado = [&](uint32_t n) {
    return std::find(numeros.begin(), numeros.end(), n) != numeros.end();
  };
  std::vector<std::string> archivos;
  std::vector<Estaca> quedan;
  for (const Estaca& e : k.estacas) {
    if (!quitado(e.n)) {
      quedan.push_back(e);
    } else if (!e.archivo.empty()) {
      archivos.push_back(e.archivo);
    }
  }
  if (quedan.empty()) return {RelojDeGrabacion{}, std::move(archivos)};
  RelojDeGrabacion r = k;
  r.estacas = std::move(quedan);
  // Looks in the original clock, since the removed stakes are needed to follow their links.
  std::optional<uint32_t> ref = k.desde && k.estaca(*k.desde) ? k.desde : k.toma_desde;
  if (ref && quitado(*ref)) {
    std::optional<uint32_t> actual = ref;
    std::optional<uint32_t> elegido;
    // Climbs from parent to parent until a number is not being removed: with 2 from 1 and 1 from
    // 0, removing 1 and 2 leads to 0. The step limit ends the walk even if the file's links form a
    // loop.
    for (size_t paso = 0; paso <= k.estacas.size() && actual; ++paso) {
      if (!quitado(*actual)) {
        elegido = actual;
        break;
      }
      auto e = k.estaca(*actual);
      actual = e ? e->get().desde : std::nullopt;
    }
    r.desde = elegido;
    r.toma_desde = elegido;
  }
  return {std::move(r), std::move(archivos)};
}

void empezar_grabacion_en(const Casa& home, std::optional<Dueno> dueno, const ZarnConfig& cfg) {
  RelojDeGrabacion k = reloj_de_grabacion_en(home);
  guardar(arranque(k, cfg, reloj_real()), home, dueno);
}

void terminar_grabacion_en(const Casa& home, std::optional<Dueno> dueno) {
  RelojDeGrabacion k = reloj_de_grabacion_en(home);
  guardar(cierre(k, reloj_real()), home, dueno);
}

void clavar_estaca_en(const Casa& home, std::optional<Dueno> dueno, std::string_view archivo) {
  if (!base::utf8_valido(archivo)) return;
  RelojDeGrabacion k = reloj_de_grabacion_en(home);
  guardar(clavar(k, reloj_real(), std::string(archivo)), home, dueno);
}

void elegir_estaca(std::optional<uint32_t> n) {
  RelojDeGrabacion k = reloj_de_grabacion_en(std::nullopt);
  // A number that matches no stake clears the choice, just as passing none does.
  k.desde = n && k.estaca(*n) ? n : std::nullopt;
  guardar(k, std::nullopt);
}

// Resets the whole clock, not just the stakes: a running recording and the stored end times go
// too.
void borrar_estacas() { guardar(RelojDeGrabacion{}, std::nullopt); }

// Only the clock changes here; the recordings named in the result are not deleted.
std::vector<std::string> borrar_tomas(const std::vector<uint32_t>& numeros) {
  auto [k, archivos] = quitar_estacas(reloj_de_grabacion_en(std::nullopt), numeros);
  guardar(k, std::nullopt);
  return archivos;
}

}  // namespace zarn
