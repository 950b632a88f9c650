/*
 * Collects frame samples and turns each full batch into one statistics line. `submit` gathers
 * samples in a per-thread buffer and, once the interval is reached, passes them to `report`, which
 * adds the process-wide counters and has `linea` format the text. The boundary hints follow a
 * separate path with their own interval and frame counter. `InformePerf` exposes these functions
 * to the frame through the `InformeCuadros` interface.
 */
#include "orbelin-ui/cuadro/perf.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "base/utf8.hpp"

namespace orbelin::ui {

// The frame writes these; the report reads them.
std::atomic<uint64_t> RETENIDOS{0};
std::atomic<uint64_t> OCLUIDOS{0};
std::atomic<bool> CENSO_HECHO{false};
std::atomic<uint64_t> ASIGNACIONES{0}, BYTES{0}, LIBERACIONES{0};

// Returned by reference so that the event stopwatch can add to it and the frame can take the sum
// and zero it. Each thread has its own value.
double& OTROS() {
  thread_local double v = 0;
  return v;
}
// Empty until a frame with statistics on has been presented, which lets the first frame report a
// gap of 0.
std::optional<std::chrono::steady_clock::time_point>& FIN_PREVIO() {
  thread_local std::optional<std::chrono::steady_clock::time_point> v;
  return v;
}

namespace perf {

#ifdef ORBELIN_PERF_ALLOC
bool contador_alloc_enlazado();  // contador_alloc.cpp: pulls the allocator into the link
bool cuenta_asignaciones() { return contador_alloc_enlazado(); }
#else
bool cuenta_asignaciones() { return false; }
#endif

namespace {

std::atomic<uint64_t> TAM_VIEW{0};
std::atomic<uint64_t> CENSO_NODOS{0}, CENSO_RAROS{0};
// The counter values seen by the previous report. The running counters are not reset; each report
// subtracts these instead.
std::atomic<uint64_t> RETENIDOS_PREVIO{0}, OCLUIDOS_PREVIO{0};

// Samples waiting for the next report, separate for each thread, so no lock is needed.
std::vector<FrameSample>& BUF() {
  thread_local std::vector<FrameSample> v;
  return v;
}
uint32_t& CUADROS_HINT() {
  thread_local uint32_t v = 0;
  return v;
}

// Unsigned subtraction would wrap to a huge number when b is the larger; here 5 minus 7 gives 0.
uint64_t menos_saturado(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Copies one field of each sample into a fresh vector, as `media_p95` sorts what it gets. The
// conversion to double lets the integer allocation counts share this path with the durations.
template <class F>
MediaP95 de_campo(std::span<const FrameSample> m, F campo) {
  std::vector<double> v;
  v.reserve(m.size());
  for (const FrameSample& s : m) v.push_back(double(campo(s)));
  return media_p95(std::move(v));
}

template <class F>
uint64_t contar(std::span<const FrameSample> m, F bandera) {
  return uint64_t(std::count_if(m.begin(), m.end(), bandera));
}

// Forwards to the free functions of the same names. The `perf::` qualification is needed: an
// unqualified `submit(s)` in here would find the member and call itself without end.
class InformePerf final : public InformeCuadros {
 public:
  [[nodiscard]] std::optional<uint32_t> interval() const override { return perf::interval(); }
  [[nodiscard]] std::optional<uint32_t> boundary_hint() const override {
    return perf::boundary_hint();
  }
  void submit(const FrameSample& s) override { perf::submit(s); }
  void set_tam_view(size_t b) override { perf::set_tam_view(b); }
  void set_censo(uint64_t n, uint64_t r) override { perf::set_censo(n, r); }
  void reportar_boundaries(const std::vector<compositor::SugerenciaBoundary>& s) override {
    perf::reportar_boundaries(s);
  }
};

}  // namespace

std::optional<uint32_t> leer_intervalo(const char* valor, uint32_t defecto) {
  if (valor == nullptr) return std::nullopt;
  const std::string_view v(valor);
  // These values mean off, while the malformed ones further down mean on with the default
  // interval.
  if (v.empty() || v == "0" || !base::utf8_valido(v)) return std::nullopt;
  std::string_view d = v;
  if (d.front() == '+') d.remove_prefix(1);
  // Catches a lone "+", signs, blanks and letters: " 5" and "-4" both give the default.
  if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return defecto;
  uint64_t n = 0;
  for (char c : d) {
    n = n * 10 + uint64_t(c - '0');
    // Tested after each digit, so n is at most 4294967295 before the next multiplication and the
    // 64-bit sum cannot overflow, however long the text is.
    if (n > std::numeric_limits<uint32_t>::max()) return defecto;
  }
  // 1 and 0 written as "00" land here and give the default.
  if (n < 2) return defecto;
  return uint32_t(n);
}

std::optional<uint32_t> interval() {
  static const std::optional<uint32_t> v = leer_intervalo(std::getenv("ORBELIN_PERF"), 60);
  return v;
}

std::optional<uint32_t> boundary_hint() {
  static const std::optional<uint32_t> v =
      leer_intervalo(std::getenv("ORBELIN_BOUNDARY_HINT"), 120);
  return v;
}

// Takes the vector by value because it sorts it. For the values 1 to 60 the index is floor(57) =
// 57, which is the 58th smallest, 58; the mean is 30.5. An empty list gives zeros.
MediaP95 media_p95(std::vector<double> v) {
  if (v.empty()) return {};
  double suma = 0;
  for (double x : v) suma += x;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(size_t(std::floor(double(v.size()) * 0.95)), v.size() - 1);
  return {suma / double(v.size()), v[i]};
}

// The interval is checked before the buffer is touched, so nothing accumulates while the report is
// off. With an interval of 60, the 60th sample triggers the report and the buffer starts again
// empty.
void submit(const FrameSample& s) {
  const auto n = interval();
  if (!n) return;
  auto& buf = BUF();
  buf.push_back(s);
  if (buf.size() < *n) return;
  report(buf);
  buf.clear();
}

void set_tam_view(size_t bytes) { TAM_VIEW.store(bytes, std::memory_order_relaxed); }

void set_censo(uint64_t nodos, uint64_t raros) {
  CENSO_NODOS.store(nodos, std::memory_order_relaxed);
  CENSO_RAROS.store(raros, std::memory_order_relaxed);
}

// Builds the line section by section, in a fixed order that the tests compare as text. The list
// must not be empty, since the boundary section reads its first and last samples.
std::string linea(std::span<const FrameSample> m, const Contexto& c) {
  const uint64_t n = m.size();
  uint64_t nodos = 0;
  // The largest tree of the batch is shown, not the mean.
  for (const FrameSample& s : m) nodos = std::max(nodos, s.nodes);
  std::string out = fmt::format("[orbelin-perf] n={} nodes={} View={}B", n, nodos, c.tam_view);
  // A census of 0 nodes means none was taken; skipping the section also avoids a division by zero.
  if (c.censo_nodos != 0) {
    const double p = double(c.censo_raros) * 100.0 / double(c.censo_nodos);
    out += fmt::format(" rare={}/{}({:.0f}%)", c.censo_raros, c.censo_nodos, p);
  }

  const MediaP95 total = de_campo(m, [](const FrameSample& s) { return s.total; });
  out += fmt::format(" | total {:.0f}/{:.0f}", total.media, total.p95);

  out += " |";
  const std::pair<const char*, double FrameSample::*> fases[] = {
      {"view", &FrameSample::view},      {"mount", &FrameSample::mount},
      {"layout", &FrameSample::layout},  {"paint", &FrameSample::paint},
      {"raster", &FrameSample::raster},  {"gpu", &FrameSample::gpu},
      {"present", &FrameSample::present}};
  for (const auto& [nombre, campo] : fases) {
    const MediaP95 f = de_campo(m, [campo](const FrameSample& s) { return s.*campo; });
    out += fmt::format(" {} {:.0f}/{:.0f}", nombre, f.media, f.p95);
  }
  out += " µs (media/p95)";

  const MediaP95 entre = de_campo(m, [](const FrameSample& s) { return s.gap; });
  const MediaP95 eventos = de_campo(m, [](const FrameSample& s) { return s.other; });
  const MediaP95 acquire = de_campo(m, [](const FrameSample& s) { return s.acquire; });
  // The gap between frames contains the event handling, so what is left over counts as idle. The
  // clamp keeps it from going negative when more event time was recorded than gap.
  const double ocio = std::max(entre.media - eventos.media, 0.0);
  // Wall time per frame is gap plus acquisition plus total, as `total` starts after the
  // acquisition. Means of 2000, 200 and 400 give 2600 µs and 1000000 / 2600 = 384.6 fps.
  const double pared = entre.media + acquire.media + total.media;
  const double fps = pared > 0 ? 1'000'000.0 / pared : 0.0;
  out += fmt::format(
      " | pared {:.0f} = entre {:.0f}/{:.0f} (eventos {:.0f} + ocio {:.0f}) + acquire "
      "{:.0f}/{:.0f} + total {:.0f} ⇒ "
      "{:.1f} fps",
      pared, entre.media, entre.p95, eventos.media, ocio, acquire.media, acquire.p95, total.media,
      fps);

  out += fmt::format(" | layout-reuso {}/{} mount-reciclo {}/{} layout-reciclo {}/{}",
                     contar(m, [](const FrameSample& s) { return s.layout_reused; }), n,
                     contar(m, [](const FrameSample& s) { return s.kept_tree; }), n,
                     contar(m, [](const FrameSample& s) { return s.recycled; }), n);

  const uint64_t salteados = contar(m, [](const FrameSample& s) { return s.skipped; });
  if (salteados != 0 || c.retenidos != 0 || c.tapados != 0)
    out += fmt::format(" | salteados {}/{} retenidos {} tapados {}", salteados, n, c.retenidos,
                       c.tapados);

  // The samples carry running totals of the repaint cache, so the batch's figure is last minus
  // first: 5 and then 12 gives 7 hits. A single sample gives 0 and no section.
  const uint64_t hits = m.back().boundary_hits - m.front().boundary_hits;
  const uint64_t miss = m.back().boundary_misses - m.front().boundary_misses;
  if (hits + miss != 0) out += fmt::format(" | boundary {} hits / {} miss", hits, miss);

  const MediaP95 op = de_campo(m, [](const FrameSample& s) { return s.over_paint; });
  const MediaP95 ot = de_campo(m, [](const FrameSample& s) { return s.over_tex; });
  const MediaP95 orr = de_campo(m, [](const FrameSample& s) { return s.over_raster; });
  const MediaP95 sub = de_campo(m, [](const FrameSample& s) { return s.submit; });
  if (op.media + ot.media + orr.media + sub.media > 0)
    out += fmt::format(
        " | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} submit {:.0f}",
        op.media, ot.media, orr.media, contar(m, [](const FrameSample& s) { return s.over_hit; }),
        n, sub.media);

  // A zero count is taken as a build without the counting allocator, and the line ends here.
  if (c.asignaciones == 0) {
    out += " | alloc n/a (-DORBELIN_PERF_ALLOC=ON)";
    return out;
  }
  const MediaP95 a = de_campo(m, [](const FrameSample& s) { return s.allocations.total; });
  const MediaP95 kb = de_campo(m, [](const FrameSample& s) { return s.bytes.total; });
  out += fmt::format(" | alloc {:.0f}/{:.0f} ({:.0f} KB) [", a.media, a.p95, kb.media / 1024.0);
  // Starts from the whole frame and loses each named phase in the loop; the remainder is what was
  // allocated elsewhere, such as in raster and the GPU passes.
  double resto_a = a.media, resto_k = kb.media / 1024.0;
  const std::pair<const char*, uint64_t FrameSample::Fases::*> partes[] = {
      {"view", &FrameSample::Fases::view},
      {"mount", &FrameSample::Fases::mount},
      {"layout", &FrameSample::Fases::layout},
      {"paint", &FrameSample::Fases::paint}};
  for (const auto& [nombre, campo] : partes) {
    const double pa =
        de_campo(m, [campo](const FrameSample& s) { return s.allocations.*campo; }).media;
    const double pk =
        de_campo(m, [campo](const FrameSample& s) { return s.bytes.*campo; }).media / 1024.0;
    resto_a -= pa;
    resto_k -= pk;
    out += fmt::format("{} {:.0f}·{:.0f}K ", nombre, pa, pk);
  }
  out += fmt::format("resto {:.0f}·{:.0f}K]", std::max(resto_a, 0.0), std::max(resto_k, 0.0));
  return out;
}

void report(std::span<const FrameSample> muestras) {
  if (muestras.empty()) return;
  const uint64_t ret = RETENIDOS.load(std::memory_order_relaxed);
  const uint64_t ocl = OCLUIDOS.load(std::memory_order_relaxed);
  Contexto c;
  c.tam_view = TAM_VIEW.load(std::memory_order_relaxed);
  c.censo_nodos = CENSO_NODOS.load(std::memory_order_relaxed);
  c.censo_raros = CENSO_RAROS.load(std::memory_order_relaxed);
  // `exchange` stores the current count as the new baseline and returns the old one in a single
  // step, so the next report counts from here.
  c.retenidos = menos_saturado(ret, RETENIDOS_PREVIO.exchange(ret, std::memory_order_relaxed));
  c.tapados = menos_saturado(ocl, OCLUIDOS_PREVIO.exchange(ocl, std::memory_order_relaxed));
  c.asignaciones = ASIGNACIONES.load(std::memory_order_relaxed);
  base::aviso::escribir(linea(muestras, c));
}

void reportar_boundaries_en(std::optional<uint32_t> intervalo, uint32_t& cuadros,
                            const std::vector<compositor::SugerenciaBoundary>& sugerencias,
                            std::FILE* salida) {
  // Returns before the counter is touched, so it stands still while the hints are off.
  if (!intervalo) return;
  if (++cuadros < *intervalo) return;
  // Reset before the empty check: a due frame without suggestions still starts a new interval
  // instead of printing at the next frame that has some.
  cuadros = 0;
  if (sugerencias.empty()) return;
  uint64_t nodos = 0;
  for (const auto& s : sugerencias) nodos += s.node_count;
  std::string texto = fmt::format(
      "[orbelin] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles "
      ".repaint_boundary(clave):\n",
      sugerencias.size(), nodos);
  for (const auto& s : sugerencias) texto += compositor::sugerencia::describir(s) + "\n";
  std::fwrite(texto.data(), 1, texto.size(), salida);
  std::fflush(salida);
}

void reportar_boundaries(const std::vector<compositor::SugerenciaBoundary>& sugerencias) {
  reportar_boundaries_en(boundary_hint(), CUADROS_HINT(), sugerencias, stdout);
}

InformeCuadros& informe() {
  static auto* i = new InformePerf;  // never destroyed: frames may outlive static teardown
  return *i;
}

}  // namespace perf
}  // namespace orbelin::ui
