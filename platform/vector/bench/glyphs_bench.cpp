// 2,700 glyphs at 9 px on a 960x540 frame (300 runs of nine, one per card position), timed
// in one run against cairo_show_glyphs drawing the same glyphs at the same places with the
// rasteriser's font options (grey antialiasing, no hinting): the glyph cache (contornos:0)
// and every outline filled in place (contornos:1). Counters: both medians and their ratio,
// in wall time and in the thread's CPU time (which a loaded machine disturbs less), and the
// page faults of a frame.
//
// The benchmark process has freed large blocks before the frames are timed (the font bytes
// of earlier runs, the library's own buffers), which moves the allocator's thresholds and
// hides memory a frame takes afresh from the system. The "InAFreshProcess" form times the
// frames in a new process of this program, started for it, with the allocator's defaults
// as a program that draws frames has them.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vector/raster_cpu.hpp"

extern char** environ;

namespace pv = platform::vector;
using platform::geom::Affine;

namespace {

constexpr int kW = 960, kH = 540;
constexpr double kSize = 9;
constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
// Set in the environment of the process started to time frames: the glyph drawing (0 or 1).
constexpr const char* kChildVar = "VORSK_GLYPHS_BENCH_CHILD";
constexpr int kChildFrames = 400;

struct Label {
  double x, y;
  std::vector<pv::Glyph> glyphs;  // positions relative to (x, y)
};

std::vector<Label> labels(FT_Face face) {
  FT_Set_Char_Size(face, 0, FT_F26Dot6(kSize * 64), 72, 72);
  std::vector<Label> out;
  for (int i = 0; i < 300; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "Taladro%02d", i % 100);
    Label e{(i % 20) * 48 + 6.0, (i / 20) * 36 + 18.0, {}};
    double pen = 0;
    for (const char* c = t; *c; ++c) {
      const FT_UInt id = FT_Get_Char_Index(face, FT_ULong(*c));
      e.glyphs.push_back({id, float(pen), 0});
      FT_Fixed advance = 0;
      FT_Get_Advance(face, id, FT_LOAD_NO_HINTING, &advance);
      pen += advance / 65536.0;
    }
    out.push_back(std::move(e));
  }
  return out;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each frame's times, ours and cairo's, and the page faults of all of them.
struct Figures {
  std::vector<double> own, by_cairo, own_cpu, by_cairo_cpu;
  long own_faults = 0, cairo_faults = 0;

  void report(benchmark::State& st) const {
    const double n = double(std::max<size_t>(own.size(), 1));
    st.counters["ours_ms"] = median(own);
    st.counters["cairo_show_glyphs_ms"] = median(by_cairo);
    st.counters["ratio"] = median(by_cairo) > 0 ? median(own) / median(by_cairo) : 0;
    st.counters["ratio_cpu"] =
        median(by_cairo_cpu) > 0 ? median(own_cpu) / median(by_cairo_cpu) : 0;
    st.counters["ours_faults"] = double(own_faults) / n;
    st.counters["cairo_faults"] = double(cairo_faults) / n;
  }
};

// The font, the scene and the rasteriser, and cairo drawing the same glyphs; each frame of
// one then of the other is timed.
class Frames {
 public:
  explicit Frames(pv::GlyphDrawing drawing) {
    std::ifstream f(kFont, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(f), {});
    if (bytes_.empty() || FT_Init_FreeType(&ft_) != 0 ||
        FT_New_Memory_Face(ft_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_) != 0)
      return;
    ets_ = labels(face_);
    const pv::FontData font_of{pv::Blob::copy(bytes_), 0};
    for (const auto& e : ets_)
      scene_.draw_glyphs(font_of)
          .font_size(float(kSize))
          .transform(Affine::translate(e.x, e.y))
          .brush(kColor)
          .draw(pv::FillRule::NonZero, e.glyphs);
    r_.set_glyph_drawing(drawing);
    surf_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cr_ = cairo_create(surf_);
    cf_ = cairo_ft_font_face_create_for_ft_face(face_, 0);
    fo_ = cairo_font_options_create();
    cairo_font_options_set_antialias(fo_, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo_, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_face(cr_, cf_);
    cairo_set_font_size(cr_, kSize);
    cairo_set_font_options(cr_, fo_);
  }
  ~Frames() {
    if (fo_) cairo_font_options_destroy(fo_);
    if (cr_) cairo_destroy(cr_);
    if (cf_) cairo_font_face_destroy(cf_);
    if (surf_) cairo_surface_destroy(surf_);
    if (face_) FT_Done_Face(face_);
    if (ft_) FT_Done_FreeType(ft_);
  }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  [[nodiscard]] bool ready() const { return face_ != nullptr; }

  // One frame of each; false when the rasteriser fails.
  bool frame() {
    const double c0 = thread_cpu_ms();
    const long f0 = minor_faults();
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = r_.render(scene_, kW, kH, kBase).has_value();
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_ms();
    const long f1 = minor_faults();
    cairo_frame();
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = thread_cpu_ms();
    const long f2 = minor_faults();
    fig.own.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    fig.by_cairo.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    fig.own_cpu.push_back(c1 - c0);
    fig.by_cairo_cpu.push_back(c2 - c1);
    fig.own_faults += f1 - f0;
    fig.cairo_faults += f2 - f1;
    return ok;
  }

  Figures fig;

 private:
  static constexpr pv::Color kColor{0.9f, 0.92f, 0.95f, 1};
  static constexpr pv::Color kBase{0.05f, 0.06f, 0.09f, 1};

  void cairo_frame() {
    cairo_set_source_rgba(cr_, kBase.r, kBase.g, kBase.b, kBase.a);
    cairo_paint(cr_);
    cairo_set_source_rgba(cr_, kColor.r, kColor.g, kColor.b, kColor.a);
    for (const auto& e : ets_) {
      cg_.clear();
      for (const auto& g : e.glyphs) cg_.push_back({g.id, e.x + g.x, e.y + g.y});
      cairo_show_glyphs(cr_, cg_.data(), int(cg_.size()));
    }
    cairo_surface_flush(surf_);
  }

  std::vector<uint8_t> bytes_;
  FT_Library ft_ = nullptr;
  FT_Face face_ = nullptr;
  std::vector<Label> ets_;
  pv::Scene scene_;
  pv::RasterCpu r_;
  cairo_surface_t* surf_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_font_face_t* cf_ = nullptr;
  cairo_font_options_t* fo_ = nullptr;
  std::vector<cairo_glyph_t> cg_;
};

pv::GlyphDrawing drawing_of(int64_t arg) {
  return arg == 0 ? pv::GlyphDrawing::Cached : pv::GlyphDrawing::Outlines;
}

void BM_Glyphs2700At9pxVsCairoShowGlyphs(benchmark::State& st) {
  Frames fr(drawing_of(st.range(0)));
  if (!fr.ready()) {
    st.SkipWithError("sin Inter");
    return;
  }
  for (auto _ : st) {
    if (!fr.frame()) st.SkipWithError("render");
    st.SetIterationTime(fr.fig.own.back() / 1e3);
  }
  fr.fig.report(st);
}
BENCHMARK(BM_Glyphs2700At9pxVsCairoShowGlyphs)
    ->ArgName("contornos")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The child's side: runs before main when the variable is set, writes every frame's figures
// (ours and cairo's wall and CPU milliseconds, then both frames' faults) to standard
// output, and ends the process.
[[maybe_unused]] const bool child_ran = [] {
  const char* v = std::getenv(kChildVar);
  if (!v) return false;
  int status = 1;
  {
    Frames fr(drawing_of(std::atoi(v)));
    if (fr.ready()) {
      status = 0;
      const Figures& f = fr.fig;
      for (int i = 0; i < kChildFrames && status == 0; ++i) {
        const long of = f.own_faults, cf = f.cairo_faults;
        if (!fr.frame()) status = 2;
        std::printf("%.6f %.6f %.6f %.6f %ld %ld\n", f.own.back(), f.by_cairo.back(),
                    f.own_cpu.back(), f.by_cairo_cpu.back(), f.own_faults - of,
                    f.cairo_faults - cf);
      }
    }
  }
  std::fflush(stdout);
  std::_Exit(status);
}();

void BM_Glyphs2700At9pxVsCairoShowGlyphsInAFreshProcess(benchmark::State& st) {
  for (auto _ : st) {
    int out[2];
    if (pipe(out) != 0) {
      st.SkipWithError("pipe");
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
    char var[64];
    std::snprintf(var, sizeof var, "%s=%d", kChildVar, int(st.range(0)));
    env_s.emplace_back(var);
    std::vector<char*> env;
    for (auto& e : env_s) env.push_back(e.data());
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &fa, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 1;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      st.SkipWithError("el proceso de los cuadros falló");
      return;
    }
    Figures fig;
    long of = 0, cf = 0;
    double a, b, c, d;
    for (const char* p = text.c_str();
         p && std::sscanf(p, "%lf %lf %lf %lf %ld %ld", &a, &b, &c, &d, &of, &cf) == 6;) {
      fig.own.push_back(a);
      fig.by_cairo.push_back(b);
      fig.own_cpu.push_back(c);
      fig.by_cairo_cpu.push_back(d);
      fig.own_faults += of;
      fig.cairo_faults += cf;
      p = std::strchr(p, '\n');
      if (p) ++p;
    }
    if (fig.own.size() != size_t(kChildFrames)) {
      st.SkipWithError("el proceso de los cuadros no dio sus cifras");
      return;
    }
    st.SetIterationTime(median(fig.own) / 1e3);
    fig.report(st);
  }
}
BENCHMARK(BM_Glyphs2700At9pxVsCairoShowGlyphsInAFreshProcess)
    ->ArgName("contornos")
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
