// The frame performance report: its switches, its statistics line for synthetic samples
// with and without the optional sections, the boundary hints and the event stopwatch.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "orbelin-ui/cuadro/perf.hpp"

namespace {

using namespace orbelin::ui;
namespace compositor = orbelin::compositor;
using namespace std::chrono_literals;

// Covers the three outcomes of the parser: off, the given interval, and the default of 60 for text
// that is present but unusable.
TEST(PerfSwitch, ParseTable) {
  struct Caso {
    const char* nombre;
    const char* valor;
    std::optional<uint32_t> esperado;
  };
  const Caso casos[] = {
      {"unset", nullptr, std::nullopt},
      {"empty", "", std::nullopt},
      {"zero", "0", std::nullopt},
      {"not utf-8", "\xff", std::nullopt},
      {"one", "1", 60},
      {"letters", "abc", 60},
      {"two", "2", 2},
      {"plus", "+3", 3},
      {"double zero", "00", 60},
      {"blank", " 5", 60},
      {"trailing blank", "5 ", 60},
      {"negative", "-4", 60},
      {"only plus", "+", 60},
      {"overflow", "99999999999", 60},
      {"big", "120", 120},
      {"leading zeros", "007", 7},
  };
  for (const Caso& c : casos) EXPECT_EQ(perf::leer_intervalo(c.valor, 60), c.esperado) << c.nombre;
  // A different default comes back unchanged, while "0" still means off whatever the default is.
  EXPECT_EQ(perf::leer_intervalo("x", 120), 120u);
  EXPECT_EQ(perf::leer_intervalo("0", 120), std::nullopt);
}

// The values go in from 60 down to 1, so the right answer depends on the sort: index floor(60 ×
// 0.95) = 57 holds 58.
TEST(PerfStats, P95IndexRule) {
  std::vector<double> totales;
  for (int i = 60; i >= 1; --i) totales.push_back(i);
  const auto s = perf::media_p95(totales);
  EXPECT_EQ(s.p95, 58);
  EXPECT_DOUBLE_EQ(s.media, 30.5);
  EXPECT_EQ(perf::media_p95({7, 3}).p95, 7);  // two samples: the larger
  EXPECT_EQ(perf::media_p95({4}).p95, 4);
}

// Each phase is a distinct multiple of k, so a swapped field would show in the line. With k = 1
// and k = 2 the mean is 1.5 times the base and the p95 is the larger: view gives 15/20.
FrameSample muestra(double k) {
  FrameSample s;
  s.view = 10 * k;
  s.mount = 20 * k;
  s.layout = 30 * k;
  s.paint = 40 * k;
  s.raster = 50 * k;
  s.gpu = 60 * k;
  s.present = 70 * k;
  s.layout_reused = true;
  s.kept_tree = true;
  return s;
}

// Two samples whose node counts differ, to show that the line takes the maximum, and of which one
// has `recycled` set, to give 1/2.
std::vector<FrameSample> dos_muestras() {
  FrameSample a = muestra(1), b = muestra(2);
  a.total = 300, b.total = 500;
  a.gap = 1000, b.gap = 3000;
  a.other = 200, b.other = 400;
  a.acquire = 100, b.acquire = 300;
  a.nodes = 5, b.nodes = 7;
  b.recycled = true;
  return {a, b};
}

// The part shared by the two full-line tests. The mean gap is 2000 and the mean event time 300,
// leaving 1700 idle; 2000 + 200 + 400 gives 2600 and so 384.6 fps.
const std::string kComun =
    " | total 400/500 | view 15/20 mount 30/40 layout 45/60 paint 60/80 raster 75/100 gpu 90/120 "
    "present 105/140 µs "
    "(media/p95) | pared 2600 = entre 2000/3000 (eventos 300 + ocio 1700) + acquire 200/300 + "
    "total 400 ⇒ 384.6 fps "
    "| layout-reuso 2/2 mount-reciclo 2/2 layout-reciclo 1/2";

TEST(PerfLine, WithoutOptionalSections) {
  perf::Contexto c;
  c.tam_view = 312;
  EXPECT_EQ(perf::linea(dos_muestras(), c), "[orbelin-perf] n=2 nodes=7 View=312B" + kComun +
                                                " | alloc n/a (-DORBELIN_PERF_ALLOC=ON)");
}

// Turns on each optional section. Boundary figures are differences, 12 − 5 = 7 hits and 4 − 3 = 1
// miss. The mean of 150 allocations less 20, 20, 20 and 50 leaves 40, and 20 KB less 2, 2, 0 and 4
// leaves 12.
TEST(PerfLine, WithEveryOptionalSection) {
  auto m = dos_muestras();
  m[1].skipped = true;
  m[0].boundary_hits = 5, m[1].boundary_hits = 12;
  m[0].boundary_misses = 3, m[1].boundary_misses = 4;
  m[0].over_paint = 10, m[1].over_paint = 30;
  m[0].over_tex = 4, m[1].over_tex = 6;
  m[0].over_raster = 1, m[1].over_raster = 3;
  m[0].submit = 8, m[1].submit = 12;
  m[0].over_hit = true;
  m[0].allocations = {100, 10, 20, 30, 40};
  m[1].allocations = {200, 30, 20, 10, 60};
  m[0].bytes = {10240, 1024, 2048, 0, 4096};
  m[1].bytes = {30720, 3072, 2048, 0, 4096};
  perf::Contexto c{.tam_view = 312,
                   .censo_nodos = 40,
                   .censo_raros = 10,
                   .retenidos = 1,
                   .tapados = 2,
                   .asignaciones = 9999};
  EXPECT_EQ(perf::linea(m, c),
            "[orbelin-perf] n=2 nodes=7 View=312B rare=10/40(25%)" + kComun +
                " | salteados 1/2 retenidos 1 tapados 2 | boundary 7 hits / 1 miss"
                " | over-paint 20 over-tex 5 over-raster 2 over-cache 1/2 submit 10"
                " | alloc 150/200 (20 KB) [view 20·2K mount 20·2K layout 20·0K paint 50·4K "
                "resto 40·12K]");
}

// With no durations the wall time is 0, and the rate must print as 0.0 rather than divide by it.
TEST(PerfLine, NoWallTimeGivesZeroFps) {
  FrameSample s;
  const std::string l = perf::linea(std::vector<FrameSample>{s}, {});
  EXPECT_NE(l.find(" | pared 0 = entre 0/0 (eventos 0 + ocio 0) + acquire 0/0 + total 0 ⇒ 0.0 fps"),
            std::string::npos)
      << l;
  // The phases' sum above the total leaves no negative remainder.
  s.allocations = {1, 5, 0, 0, 0};
  s.bytes = {0, 4096, 0, 0, 0};
  EXPECT_NE(perf::linea(std::vector<FrameSample>{s}, {.asignaciones = 1}).find("resto 0·0K]"),
            std::string::npos);
}

// The process-wide report: the re-presented frames since the previous report.
TEST(PerfReport, RetainedFramesSinceTheLastReport) {
  const std::vector<FrameSample> m(1);
  ::testing::internal::CaptureStderr();
  // Its output is thrown away; the call moves the baselines up to the current counters, so the
  // next report starts from a difference of 0.
  perf::report(m);  // takes up whatever earlier tests left
  (void)::testing::internal::GetCapturedStderr();

  ::testing::internal::CaptureStderr();
  perf::report(m);
  std::string sin = ::testing::internal::GetCapturedStderr();
  // With no skipped, re-presented or occluded frames since the last report the whole section is
  // left out.
  EXPECT_EQ(sin.find("salteados"), std::string::npos) << sin;
  EXPECT_EQ(sin.rfind("[orbelin-perf] n=1 ", 0), 0u) << sin;
  EXPECT_EQ(sin.back(), '\n');

  // One more than the baseline, so the next line must say 1 whatever the absolute count is.
  RETENIDOS.fetch_add(1);
  ::testing::internal::CaptureStderr();
  perf::report(m);
  std::string con = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(con.find(" | salteados 0/1 retenidos 1 tapados 0"), std::string::npos) << con;
}

// Returns the whole file from its start, so text from earlier calls is included. Reading on to the
// end of the file matters: C allows writing to follow a read on the same stream without
// repositioning only after end of file.
std::string leer(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char b[512];
  while (size_t n = std::fread(b, 1, sizeof b, f)) s.append(b, n);
  return s;
}

TEST(PerfHints, EveryNthFrameWithSuggestions) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  compositor::SugerenciaBoundary a;
  a.index = 3;
  a.node_count = 40;
  a.label = "hola";
  compositor::SugerenciaBoundary b = a;
  b.index = 50;
  b.node_count = 2;
  const std::vector<compositor::SugerenciaBoundary> dos{a, b};
  uint32_t cuadros = 0;
  // With an interval of 3, the first two calls only raise the counter to 1 and 2; the third prints
  // and resets it. The header's 42 nodes are 40 + 2.
  perf::reportar_boundaries_en(3, cuadros, dos, f);
  perf::reportar_boundaries_en(3, cuadros, dos, f);
  EXPECT_EQ(leer(f), "");
  perf::reportar_boundaries_en(3, cuadros, dos, f);
  EXPECT_EQ(cuadros, 0u);
  EXPECT_EQ(leer(f),
            "[orbelin] 2 subárbol(es) quieto(s), 42 nodos que se repintan de gusto — poneles "
            ".repaint_boundary(clave):\n" +
                compositor::sugerencia::describir(a) + "\n" + compositor::sugerencia::describir(b) +
                "\n");
  std::fclose(f);
}

TEST(PerfHints, EmptyListAtTheHintFramePrintsNothingAndResets) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // One short of the interval, so the next call is the due frame. The list is empty, yet the
  // counter must go back to 0.
  uint32_t cuadros = 1;
  perf::reportar_boundaries_en(2, cuadros, {}, f);
  EXPECT_EQ(cuadros, 0u);
  EXPECT_EQ(leer(f), "");
  uint32_t apagado = 0;
  // A suggestion is present here, so it is the missing interval alone that keeps the counter and
  // the file untouched.
  perf::reportar_boundaries_en(std::nullopt, apagado, {compositor::SugerenciaBoundary{}}, f);
  EXPECT_EQ(apagado, 0u);
  EXPECT_EQ(leer(f), "");
  std::fclose(f);
}

// A clock that counts its readings.
struct RelojContado final : platform::window::Clock {
  [[nodiscard]] platform::window::Instant now() const override {
    ++lecturas;
    return base.now();
  }
  platform::window::FakeClock base;
  // Mutable because `now()` is const in the interface but has to count its calls.
  mutable int lecturas = 0;
};

TEST(PerfStopwatch, OffReadsNoClockOnAddsToOtros) {
  RelojContado r;
  // OTROS is shared by the tests on this thread, so it is zeroed before use and again at the end.
  OTROS() = 0;
  { perf::CronometroOtros c(nullptr); }
  EXPECT_EQ(r.lecturas, 0);
  EXPECT_EQ(OTROS(), 0);
  {
    perf::CronometroOtros c(&r);
    r.base.advance(1500us);
  }
  // One reading at construction and one at destruction; the 1500 µs advanced between them are what
  // OTROS receives.
  EXPECT_EQ(r.lecturas, 2);
  EXPECT_DOUBLE_EQ(OTROS(), 1500);
  OTROS() = 0;
}

}  // namespace
