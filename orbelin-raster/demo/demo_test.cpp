// The demo under a real X server, on each backend (ORBELIN_GPU_BACKEND: Vulkan on lavapipe,
// OpenGL on llvmpipe): it presents 30 frames, a screenshot of its window (xwd) matches the
// CPU raster of the same scene outside the rectangles that the passes change, the passes
// visibly act inside them, and with simulated device losses it rebuilds its GPU stack and
// keeps presenting.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "orbelin-hal/testing/backends_reales.hpp"
#include "orbelin-hal/testing/gpu_real.hpp"

namespace {

// Runs the demo binary as a child process and judges it by its exit code, its stderr log and the
// files it leaves in a temporary directory. correr starts it and gathers the first two;
// leer_archivo and leer_xwd turn the screenshot into plain RGB, which the first test compares
// pixel by pixel with the reference raster. The second test counts messages in the log. Sizes,
// fractions and message texts repeat those of the scene and the demo, so a change there must be
// made here too.
struct Salida {
  int codigo = -1;
  std::string err;
};

Salida correr(const std::vector<std::string>& args, const std::vector<std::string>& entorno_extra,
              const std::filesystem::path& err_path) {
  const auto entorno = base::testing::entorno_filtrado(
      [](const std::string& v) { return v.starts_with("ORBELIN_"); }, entorno_extra);
  Salida s;
  const auto p = base::testing::lanzar(args, entorno, err_path);
  // The code stays -1 when the launch gives no pid or the wait gives no status, so the tests'
  // check for 0 fails.
  if (p.pid > 0) s.codigo = base::testing::esperar(p.pid, std::chrono::minutes(5)).value_or(-1);
  // Read after the wait, so the log of a finished child is whole.
  s.err = base::testing::leer_archivo_texto(err_path);
  return s;
}

// A file that cannot be opened gives an empty vector, which leer_xwd and the size check on the
// reference then reject.
std::vector<uint8_t> leer_archivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Needs o + 3 < b.size(): there is no check here, so callers compare sizes first.
uint32_t be32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
}

struct Imagen {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

// A 24/32-bit ZPixmap XWD file, as `xwd` writes it for a TrueColor window.
std::optional<Imagen> leer_xwd(const std::vector<uint8_t>& b) {
  // The fixed XWD header takes 100 bytes, so after this check its fields can be read.
  if (b.size() < 100) return std::nullopt;
  const uint32_t header = be32(b, 0), formato = be32(b, 8), w = be32(b, 16), h = be32(b, 20);
  const uint32_t orden = be32(b, 28), bpp = be32(b, 44), fila = be32(b, 48);
  const uint32_t rmask = be32(b, 56), gmask = be32(b, 60), bmask = be32(b, 64),
                 ncolores = be32(b, 76);
  if (formato != 2 || bpp != 32) return std::nullopt;
  // The colour map, 12 bytes per entry, lies between the header and the pixels: a header of 107
  // bytes with 256 entries puts the first pixel at 107 + 3072 = 3179.
  const size_t datos = size_t{header} + size_t{ncolores} * 12;
  if (b.size() < datos + size_t{fila} * h) return std::nullopt;
  // Counts the zero bits below the mask and shifts the pixel by as many: mask 0x00ff00 gives s =
  // 8, so 0x123456 yields 0x34. A zero mask would never reach a set bit, hence the test for it.
  auto canal = [](uint32_t v, uint32_t m) {
    int s = 0;
    while (m != 0 && (m & 1) == 0) {
      m >>= 1;
      ++s;
    }
    return static_cast<uint8_t>((v >> s) & 0xff);
  };
  Imagen im{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Rows start fila bytes apart, which may be more than w * 4 when they are padded.
      const size_t o = datos + size_t{y} * fila + size_t{x} * 4;
      // Byte order 0 is least significant byte first; otherwise the pixel is big-endian like the
      // header.
      const uint32_t v = orden == 0 ? (uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 |
                                       uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24)
                                    : be32(b, o);
      uint8_t* p = &im.rgb[(size_t{y} * w + x) * 3];
      p[0] = canal(v, rmask);
      p[1] = canal(v, gmask);
      p[2] = canal(v, bmask);
    }
  return im;
}

namespace gpu = platform::gpu;

// Opens the backend in the test process as a probe and drops it at once; the demo makes its own.
bool entorno_listo(gpu::Backend b) {
  if (std::getenv("DISPLAY") == nullptr) return false;
  return orbelin::hal::testing::abrir(b).has_value();
}

// The switch that makes the demo bring the backend up.
std::string forzar(gpu::Backend b) {
  return std::string("ORBELIN_GPU_BACKEND=") + (b == gpu::Backend::Gl ? "gl" : "vulkan");
}

struct Demo : ::testing::TestWithParam<gpu::Backend> {};

// A positive margin grows the rectangle and a negative one shrinks it. For x0 = 115.2 and w =
// 86.4, margin 1 accepts columns 115 to 202 and margin -1 only 117 to 200.
bool dentro(uint32_t x, uint32_t y, double x0, double y0, double w, double h, double margen) {
  return x + margen >= x0 && x < x0 + w + margen && y + margen >= y0 && y < y0 + h + margen;
}

// Searches PATH as a shell would, skipping empty entries; an unset PATH counts as empty. The demo
// exits with 4 when its capture fails, so the test must know beforehand.
bool hay_xwd() {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  for (std::string dir; std::getline(ss, dir, ':');)
    if (!dir.empty() && access((std::filesystem::path(dir) / "xwd").c_str(), X_OK) == 0)
      return true;
  return false;
}

TEST_P(Demo, PresentaYLaCapturaCoincideConElRasterCpu) {
  if (!entorno_listo(GetParam())) GTEST_SKIP() << "sin display o sin " << gpu::name(GetParam());
  if (!hay_xwd()) GTEST_SKIP() << "sin xwd (x11-apps)";
  base::testing::TempDir dir;
  const auto xwd = dir.ruta() / "ventana.xwd";
  const auto ref = dir.ruta() / "ref.rgba";
  // Away from the top-left corner, where the windows of other tests open: nothing may
  // cover the window while it is captured.
  auto s = correr({ORBELIN_DEMO, "--frames", "30", "--size", "320x200", "--posicion", "940,580",
                   "--captura", xwd.string(), "--referencia", ref.string()},
                  {forzar(GetParam())}, dir.ruta() / "err.txt");
  ASSERT_EQ(s.codigo, 0) << s.err;
  EXPECT_NE(s.err.find("orbelin-demo: 30 cuadros presentados, 0 reconstrucciones"),
            std::string::npos)
      << s.err;
  EXPECT_NE(s.err.find(std::string("orbelin-raster: orbelin-vector (cpu+compute) sobre ") +
                       std::string(gpu::name(GetParam())) + " · "),
            std::string::npos)
      << s.err;

  auto img = leer_xwd(leer_archivo(xwd));
  ASSERT_TRUE(img);
  ASSERT_EQ(img->w, 320u);
  ASSERT_EQ(img->h, 200u);
  const auto r = leer_archivo(ref);
  // The pixels start right after this 13-byte line, 4 bytes each, against 3 in the screenshot. The
  // scene's background is opaque, so the premultiplied bytes are the colours themselves.
  const std::string cabecera = "RGBA 320 200\n";
  ASSERT_EQ(r.size(), cabecera.size() + 320u * 200 * 4);
  ASSERT_EQ(std::string(r.begin(), r.begin() + cabecera.size()), cabecera);
  const uint8_t* cpu = r.data() + cabecera.size();

  // Rectangles of the passes, as the scene places them at 320 x 200.
  const double W = 320, H = 200;
  int peor = 0, distintos_blur = 0, no_grises = 0;
  std::string donde;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      const uint8_t* a = &img->rgb[(y * 320 + x) * 3];
      const uint8_t* b = &cpu[(y * 320 + x) * 4];
      // Pixels on a pass rectangle's edge may or may not be in it: left out of every check.
      const bool borde = dentro(x, y, W * 0.36, H * 0.22, W * 0.27, H * 0.40, 1) !=
                             dentro(x, y, W * 0.36, H * 0.22, W * 0.27, H * 0.40, -1) ||
                         dentro(x, y, W * 0.67, H * 0.22, W * 0.27, H * 0.40, 1) !=
                             dentro(x, y, W * 0.67, H * 0.22, W * 0.27, H * 0.40, -1);
      // The grown rectangles serve here because the edge pixels, where growing and shrinking
      // disagree, are skipped before these flags are used.
      const bool en_blur = dentro(x, y, W * 0.36, H * 0.22, W * 0.27, H * 0.40, 1);
      const bool en_filtro = dentro(x, y, W * 0.67, H * 0.22, W * 0.27, H * 0.40, 1);
      // The over-layer measures 320 / 3 = 106 by 200 / 8 = 25, 16 pixels from the right and bottom
      // edges. It is skipped because the reference holds only the main scene.
      const bool en_encima = dentro(x, y, W - 106 - 16, H - 25 - 16, 106, 25, 1);
      if (borde || en_encima) continue;
      if (en_blur) {
        // Counts channels, not pixels, so one pixel can add up to 3.
        for (int k = 0; k < 3; ++k) distintos_blur += std::abs(int(a[k]) - int(b[k])) > 8;
      } else if (en_filtro) {
        // Grey means equal channels; a difference of up to 2 is tolerated.
        no_grises += std::abs(int(a[0]) - int(a[1])) > 2 || std::abs(int(a[1]) - int(a[2])) > 2;
      } else {
        for (int k = 0; k < 3; ++k)
          if (std::abs(int(a[k]) - int(b[k])) > peor) {
            // Keeps the largest difference and the first pixel that showed it, for the failure
            // message.
            peor = std::abs(int(a[k]) - int(b[k]));
            donde = std::to_string(x) + "," + std::to_string(y);
          }
      }
    }
  EXPECT_LE(peor, 2) << "the screenshot differs from the CPU raster outside the passes, at "
                     << donde;
  EXPECT_GT(distintos_blur, 50) << "the blur changed nothing";
  EXPECT_EQ(no_grises, 0) << "the colour filter left coloured pixels";
}

TEST_P(Demo, ConPerdidaSimuladaReconstruyeYSigue) {
  if (!entorno_listo(GetParam())) GTEST_SKIP() << "sin display o sin " << gpu::name(GetParam());
  base::testing::TempDir dir;
  auto s = correr({ORBELIN_DEMO, "--frames", "30", "--size", "200x120"},
                  {"ORBELIN_SIMULATE_DEVICE_LOSS=5", forzar(GetParam())}, dir.ruta() / "err.txt");
  ASSERT_EQ(s.codigo, 0) << s.err;
  // The demo logs this line once per rebuild. Searching on from i + 1 finds each occurrence once.
  size_t n = 0;
  for (size_t i = s.err.find("orbelin-demo: DeviceLost; reconstruyo la pila GPU");
       i != std::string::npos;
       i = s.err.find("orbelin-demo: DeviceLost; reconstruyo la pila GPU", i + 1))
    ++n;
  // Acquisitions 5, 10, …, 35 are lost: 37 acquisitions give 30 frames.
  EXPECT_EQ(n, 7u) << s.err;
  // A lost device counts as a rebuild and not as a failed frame, hence 0 fallidos.
  EXPECT_NE(s.err.find("orbelin-demo: 30 cuadros presentados, 7 reconstrucciones, 0 fallidos"),
            std::string::npos)
      << s.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, Demo, orbelin::hal::testing::kBackendsReales,
                         orbelin::hal::testing::nombre_backend);

}  // namespace
