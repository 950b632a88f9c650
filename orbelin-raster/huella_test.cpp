/*
 * Builds small vector scenes and compares their fingerprints, both whole and stream by stream. One
 * fixed scene, varied through three parameters, mixes a clip, a blur, fills, a stroke, a gradient,
 * an image and glyphs. A static initialiser lets the same binary act as a child that prints this
 * scene's fingerprint, and a test starts that child to compare the value between two processes.
 * Other tests build tiny scenes by hand, where one changed input can be tied to one stream or to
 * exact path words.
 */
#include "orbelin-raster/huella.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace orbelin::raster {
namespace {

namespace pv = platform::vector;
using platform::geom::Affine;
using platform::geom::Rect;
using platform::geom::RoundedRect;

// The same painting steps every time; `dx` moves one coordinate of the first card, `trazo`
// strokes the glyph run with that width instead of filling it.
pv::Scene escena(double dx = 0, float verde = 0.5f, std::optional<double> trazo = std::nullopt) {
  pv::Scene s;
  s.push_clip_layer(pv::FillRule::NonZero, Affine{}, Rect{0, 0, 200, 100});
  s.draw_blurred_rounded_rect(Affine{}, Rect{10, 10, 90, 60}, {0, 0, 0, 0.4f}, 8, 6);
  // `dx` is added to the left edge alone, so the card gets narrower instead of sliding, and the
  // change lands in the path data. `verde` goes into the solid colour, which is draw data.
  s.fill(pv::FillRule::NonZero, Affine::translate(2, 3), pv::Color{0.1f, verde, 0.9f, 1},
         std::nullopt, RoundedRect::from_rect(Rect{10 + dx, 10, 90, 60}, 8));
  pv::Stroke st;
  st.width = 2;
  st.dash_pattern = {4, 4};
  s.stroke(st, Affine{}, pv::Color{1, 1, 1, 1}, std::nullopt,
           platform::geom::Line{{0, 80}, {200, 80}});
  s.fill(pv::FillRule::EvenOdd, Affine{},
         pv::Gradient::linear({0, 0}, {1, 0})
             .with_colors(std::initializer_list<pv::Color>{{1, 0, 0, 1}, {0, 0, 1, 1}}),
         Affine{100, 0, 0, 1, 100, 0}, Rect{100, 0, 200, 50});
  pv::ImageBrush img;
  // Each call takes a new blob, so the tests that compare two builds of the scene need equal bytes
  // to get equal identities.
  img.data = pv::Blob::take(std::vector<uint8_t>(2 * 2 * 4, 200));
  img.width = img.height = 2;
  s.draw_image(img, Affine::translate(150, 60));
  const pv::FontData font{pv::Blob::take({1, 2, 3, 4}), 0};
  const pv::Glyph glyphs[] = {{36, 0, 12}, {37, 8, 12}};
  pv::GlyphStyle estilo = pv::FillRule::NonZero;
  if (trazo) {
    pv::Stroke g;
    g.width = *trazo;
    estilo = g;
  }
  s.draw_glyphs(font).font_size(12).transform(Affine::translate(5, 5)).draw(estilo, glyphs);
  s.pop_layer();
  return s;
}

// Run as a child: print the fingerprint of the fixed scene and stop before the tests.
[[maybe_unused]] const bool kHijo = [] {
  // Runs during static initialisation, ahead of main. In the parent the variable is unset and the
  // initialiser just returns false.
  if (!std::getenv("HUELLA_HIJO")) return false;
  std::printf("%016llx\n", static_cast<unsigned long long>(*huella_escena(escena().encoding())));
  // _exit does not flush stdio and stdout is a pipe here, so without this the buffered line would
  // be lost.
  std::fflush(stdout);
  _exit(0);
}();

TEST(Huella, EqualAcrossProcesses) {
  // The parent's own pid is spelled out because /proc/self, resolved inside the shell that popen
  // starts, would name the shell.
  const std::string cmd = "HUELLA_HIJO=1 /proc/" + std::to_string(getpid()) + "/exe";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  // The line is 16 hex digits and a newline. fgets keeps the newline, which is why `mine` is
  // formatted with one too.
  ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
  ASSERT_EQ(pclose(p), 0);
  char mine[64];
  std::snprintf(mine, sizeof mine, "%016llx\n",
                static_cast<unsigned long long>(*huella_escena(escena().encoding())));
  EXPECT_STREQ(buf, mine);
  EXPECT_EQ(huella_escena(escena().encoding()), huella_escena(escena().encoding()));
}

TEST(Huella, ChangedCoordinateOrColourChangesTheRightStreams) {
  const auto base = huella_por_tramo(escena().encoding());
  // The loops below index up to 5, so a wrong size has to end the test here.
  ASSERT_EQ(base.size(), 6u);
  const char* names[] = {"path_tags", "path_data",  "draw_tags",
                         "draw_data", "transforms", "resources"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(base[i].first, names[i]);

  // `changed` lists the streams that must differ from the base; a stream left out of it must stay
  // equal.
  struct Caso {
    const char* name;
    pv::Scene scene;
    std::vector<std::string> changed;
  };
  // The colour step of 1e-4 is about 0.026 of an 8-bit level (1e-4 x 255), so a hash of quantised
  // colours would miss it.
  Caso casos[] = {
      {"one coordinate", escena(0.001), {"path_data"}},
      {"colour below 1/255", escena(0, 0.5f + 1e-4f), {"draw_data"}},
      {"glyph run stroked", escena(0, 0.5f, 1.0), {"resources"}},
  };
  for (const auto& c : casos) {
    EXPECT_NE(huella_escena(c.scene.encoding()), huella_escena(escena().encoding())) << c.name;
    const auto v = huella_por_tramo(c.scene.encoding());
    for (size_t i = 0; i < 6; ++i) {
      const bool expect =
          std::find(c.changed.begin(), c.changed.end(), base[i].first) != c.changed.end();
      // Comparing the two booleans checks both directions: a listed stream that stayed equal
      // fails, and so does an unlisted one that changed.
      EXPECT_EQ(v[i].second != base[i].second, expect) << c.name << " " << base[i].first;
    }
  }
  // The run keeps its stroke width in f64: a change below f32 precision still shows.
  EXPECT_NE(huella_escena(escena(0, 0.5f, 1.0).encoding()),
            huella_escena(escena(0, 0.5f, 1.0 + 1e-12).encoding()));

  // A moved transform changes only the transforms stream.
  pv::Scene a, b;
  a.fill(pv::FillRule::NonZero, Affine::translate(1, 0), pv::Color{}, std::nullopt,
         Rect{0, 0, 1, 1});
  b.fill(pv::FillRule::NonZero, Affine::translate(2, 0), pv::Color{}, std::nullopt,
         Rect{0, 0, 1, 1});
  const auto ta = huella_por_tramo(a.encoding()), tb = huella_por_tramo(b.encoding());
  // Index 4 is "transforms" in the fixed order checked above.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(ta[i].second != tb[i].second, i == 4) << ta[i].first;
}

TEST(Huella, EmptySceneAndImagePixels) {
  const pv::Scene empty;
  const auto v = huella_por_tramo(empty.encoding());
  // With nothing to hash, the six values must agree, which also shows that a stream's name does
  // not enter its hash.
  for (const auto& [name, h] : v) EXPECT_EQ(h, v[0].second) << name;

  // New pixels under the same identity leave the fingerprint unchanged; a new id does not.
  auto with_image = [](std::vector<uint8_t> px, uint64_t id) {
    pv::Scene s;
    pv::ImageBrush img;
    // The identity is given by hand, so pixels and id can be varied independently.
    img.data = pv::Blob::take_with_id(std::move(px), id);
    img.width = img.height = 1;
    s.draw_image(img, Affine{});
    return huella_escena(s.encoding());
  };
  EXPECT_EQ(with_image({1, 2, 3, 4}, 7), with_image({9, 9, 9, 9}, 7));
  EXPECT_NE(with_image({1, 2, 3, 4}, 7), with_image({1, 2, 3, 4}, 8));
}

TEST(Huella, CoordsAreThePathWordsAsFloats) {
  pv::Scene s;
  s.fill(pv::FillRule::NonZero, Affine{}, pv::Color{}, std::nullopt, Rect{1.5, 2, 3, 4.25});
  // The four corners as x, y pairs, starting at (1.5, 2) and going through (3, 2); the first point
  // is not repeated on closing. The values are exact in f32, so plain equality works.
  const std::vector<float> expect = {1.5f, 2, 3, 2, 3, 4.25f, 1.5f, 4.25f};
  EXPECT_EQ(coords_de_paths(s.encoding()), expect);
}

}  // namespace
}  // namespace orbelin::raster
