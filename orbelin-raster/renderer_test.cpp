// The renderer and the atlas: image bookkeeping and uploads over the fake backend, and the
// rasterised pixels read back from a real device (lavapipe).
#include "orbelin-raster/renderer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "orbelin-hal/testing/gpu_falso.hpp"
#include "orbelin-hal/testing/backends_reales.hpp"
#include "orbelin-hal/testing/gpu_real.hpp"
#include "orbelin-raster/atlas.hpp"
#include "platform/gpu/fake.hpp"

namespace orbelin::raster {
namespace {

namespace vec = platform::vector;
using platform::geom::Affine;
using platform::geom::Rect;

// A context over the fake backend together with the script that records its calls. `guion` must
// stay declared before `ctx`, because members are initialised in declaration order and `ctx` is
// opened from it.
struct Falso {
  std::shared_ptr<gpu::fake::Script> guion = std::make_shared<gpu::fake::Script>();
  hal::Hal ctx = hal::testing::abrir_falso(guion);
  std::vector<std::string> escrituras_de_textura() const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
    // lines that mention write_texture further on are left out.
    for (const auto& l : guion->journal())
      if (l.rfind("write_texture", 0) == 0) out.push_back(l);
    return out;
  }
};

// A 4 x 4 image of 64 equal bytes. The tests pass different values to get images with different
// identities.
vec::ImageBrush imagen(uint8_t valor) {
  vec::ImageBrush im;
  im.data = vec::Blob::take(std::vector<uint8_t>(4 * 4 * 4, valor));
  im.width = 4;
  im.height = 4;
  return im;
}

TEST(Renderer, LineaDeCreacion) {
  Falso f;
  testing::internal::CaptureStderr();
  auto r = Renderer::nuevo(f.ctx);
  // The whole line is compared, with its newline, so extra output on stderr during creation fails
  // the test too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orbelin-raster: orbelin-vector (cpu+compute) sobre Vulkan · falso (Cpu)\n");
  ASSERT_TRUE(r);
}

TEST(Renderer, ImagenesMarcadasSoloLaPrimeraVez) {
  Falso f;
  testing::internal::CaptureStderr();
  auto r = Renderer::nuevo(f.ctx);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  auto destino = hal::create_intermediate(*f.ctx.device, 16, 16);
  const auto a = imagen(10);
  const auto b = imagen(200);
  vec::Scene con_imagenes;
  con_imagenes.draw_image(a, Affine());
  con_imagenes.draw_image(b, Affine::translate(4, 0));
  // The same image as the first draw at another place: it must not be marked a second time.
  con_imagenes.draw_image(a, Affine::translate(8, 0));
  vec::Scene sin_imagenes;
  sin_imagenes.fill(vec::FillRule::NonZero, Affine(), vec::Color{1, 0, 0, 1}, std::nullopt,
                    Rect{0, 0, 4, 4});

  // ASSERT_TRUE inside the lambda returns from the lambda alone, so after a failed paint the test
  // goes on to the checks that follow.
  auto pintar = [&](const vec::Scene& s) {
    auto ok =
        (*r)->render_to_view(*f.ctx.device, *f.ctx.queue, s, destino.view, 16, 16, {0, 0, 0, 1});
    ASSERT_TRUE(ok) << ok.error().texto();
  };
  pintar(con_imagenes);
  // Three draws give two marks, in the order of first appearance.
  EXPECT_EQ((*r)->ultimas_marcadas(), (std::vector<uint64_t>{a.data.id(), b.data.id()}));
  pintar(con_imagenes);
  EXPECT_TRUE((*r)->ultimas_marcadas().empty());
  // A scene with no images empties the list of known identities, which sets up the repeated
  // marking checked last.
  pintar(sin_imagenes);
  EXPECT_TRUE((*r)->imagenes_vistas().empty());
  pintar(con_imagenes);
  EXPECT_EQ((*r)->ultimas_marcadas().size(), 2u) << "marked again after a scene without images";
}

TEST(Renderer, ErrorDelRasterEsRender) {
  Falso f;
  testing::internal::CaptureStderr();
  auto r = Renderer::nuevo(f.ctx);
  (void)testing::internal::GetCapturedStderr();
  auto destino = hal::create_intermediate(*f.ctx.device, 16, 16);
  vec::Scene s;
  // A width of 0 makes the CPU rasteriser refuse the scene, so the error comes from the raster
  // step and not from the upload.
  auto e = (*r)->render_to_view(*f.ctx.device, *f.ctx.queue, s, destino.view, 0, 16, {0, 0, 0, 1});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().tipo, RasterError::Tipo::Render);
  EXPECT_THAT(e.error().texto(), testing::StartsWith("orbelin-vector render: "));
  EXPECT_THAT(e.error().debug(), testing::StartsWith("Render(\""));
  EXPECT_EQ((RasterError{RasterError::Tipo::Init, "a\r\x01\""}).debug(),
            "Init(\"a\\r\\u{1}\\\"\")");
}

TEST(Atlas, LadoCeroYSubidasRecortadas) {
  Falso f;
  gpu::BindGroupLayoutDescriptor bgl;
  bgl.label = "atlas-bgl";
  bgl.entries.push_back({0, gpu::ShaderStage::FRAGMENT, gpu::TextureBindingLayout{}});
  bgl.entries.push_back({1, gpu::ShaderStage::FRAGMENT, gpu::SamplerBindingLayout{}});
  auto layout = f.ctx.device->create_bind_group_layout(bgl);
  auto sampler = f.ctx.device->create_sampler();

  // A side of 0 is raised to 1, so the atlas still owns a real texture.
  AtlasTextura uno(*f.ctx.device, layout, sampler, 0);
  EXPECT_EQ(uno.lado(), 1u);
  EXPECT_EQ(uno.textura()->width(), 1u);

  AtlasTextura atlas(*f.ctx.device, layout, sampler, 8);
  const std::vector<uint8_t> origen(64, 7);
  f.guion->erase_registry();
  atlas.subir(*f.ctx.queue, origen, 8, 0, 2, 2);  // x at the side: nothing
  atlas.subir(*f.ctx.queue, origen, 0, 0, 0, 2);  // empty
  EXPECT_TRUE(f.escrituras_de_textura().empty());
  // In an atlas of side 8, x = 6 leaves 2 columns and y = 5 leaves 3 rows of the 4 x 4 asked for.
  atlas.subir(*f.ctx.queue, origen, 6, 5, 4, 4);  // cut to 2 x 3
  EXPECT_EQ(f.escrituras_de_textura(),
            (std::vector<std::string>{"write_texture 'orbelin-raster-gpu-atlas' 2x3"}));
}

TEST(AtlasDeathTest, OrigenCortoDetieneElProceso) {
  Falso f;
  gpu::BindGroupLayoutDescriptor bgl;
  bgl.entries.push_back({0, gpu::ShaderStage::FRAGMENT, gpu::TextureBindingLayout{}});
  bgl.entries.push_back({1, gpu::ShaderStage::FRAGMENT, gpu::SamplerBindingLayout{}});
  AtlasTextura atlas(*f.ctx.device, f.ctx.device->create_bind_group_layout(bgl),
                     f.ctx.device->create_sampler(), 8);
  // 20 bytes cannot fill an 8 x 8 region, which has 64 pixels.
  const std::vector<uint8_t> corto(20, 1);
  // The statement runs in a child process, so the test program survives the exit. Both the exit
  // code 101 and the name on stderr are required.
  EXPECT_EXIT(atlas.subir(*f.ctx.queue, corto, 0, 0, 8, 8), testing::ExitedWithCode(101),
              "AtlasTextura::subir");
}

// The upload on the real devices (Vulkan and OpenGL) gives the CPU raster byte for byte.
struct RendererReal : testing::TestWithParam<gpu::Backend> {};

TEST_P(RendererReal, PixelesComoElRasterCpu) {
  auto c = hal::testing::abrir(GetParam());
  // A machine without this backend skips the case instead of failing it.
  if (!c) GTEST_SKIP() << "sin adapter " << gpu::name(GetParam());
  testing::internal::CaptureStderr();
  auto r = Renderer::nuevo(*c);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().texto();
  constexpr uint32_t W = 37, H = 23;  // not multiples of the 8 x 8 workgroup
  auto destino = hal::testing::textura_rgba8(*c->device, W, H);
  vec::Scene s;
  // The fractional left edge gives partly covered pixels, and the half-transparent circle below
  // overlaps the rectangle between x = 17 and x = 20, so blended values are compared too.
  s.fill(vec::FillRule::NonZero, Affine(), vec::Color{1, 0.5f, 0, 1}, std::nullopt,
         Rect{2.5, 3, 20, 15});
  s.fill(vec::FillRule::NonZero, Affine(), vec::Color{0, 0, 1, 0.5f}, std::nullopt,
         platform::geom::Circle{{25, 12}, 8});
  auto ok = (*r)->render_to_view(*c->device, *c->queue, s, destino->create_view(), W, H,
                                 {0.1f, 0.2f, 0.3f, 1});
  ASSERT_TRUE(ok) << ok.error().texto();
  const auto gpu_px = hal::testing::leer(*c->device, *c->queue, destino);
  // The bytes read back from the texture must equal the CPU raster exactly, with no tolerance for
  // rounding in the upload.
  EXPECT_EQ(gpu_px, (*r)->cpu().rgba8());
  // The first pixel lies outside both shapes, so its red is the base's 0.1 x 255 = 25.5, and the
  // tolerance admits either rounding. With red and blue exchanged it would be about 77.
  EXPECT_NEAR(gpu_px[0], 26, 1) << "base colour 0.1";
}

INSTANTIATE_TEST_SUITE_P(Backends, RendererReal, hal::testing::kBackendsReales,
                         hal::testing::nombre_backend);

}  // namespace
}  // namespace orbelin::raster
