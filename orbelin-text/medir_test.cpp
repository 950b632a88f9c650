/*
 * Checks clamped, span-styled and run-coloured layouts, text widths and the measuring of a
 * request. The fixture's typesetter holds only the embedded fonts, so what is laid out with it
 * does not vary with the installed ones. Wrapping widths are measured from the text itself, and
 * expected heights come from size times line height. The cache is observed through the formas()
 * counter, read before and after a call.
 */
#include "orbelin-text/medir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orbelin::text {
namespace {

struct Fixture : ::testing::Test {
  Typesetter ts = Typesetter::solo_embebidas();
  Layout clamp(std::string_view t, float max, std::optional<size_t> lineas, bool elipsis) {
    return ts.layout_clamped(t, 14, max, 0, 1.2f, false, std::nullopt, 400, lineas, elipsis, false,
                             false, 0, 0, false, "", "", 100);
  }
  static std::string lineas(const Layout& l) {
    std::string r;
    for (auto& ln : l.lines())
      r += std::string(l.text().substr(ln.text_start, ln.text_end - ln.text_start)) + "|";
    return r;
  }
  Layout spans(std::string_view t, std::vector<TextSpan> s, bool italic = false) {
    return ts.layout_spans(t, 14, Color{0, 0, 0, 1}, 400, 1.2f, italic, std::nullopt, false, false,
                           s, std::nullopt, 0);
  }
};

TEST_F(Fixture, ClampedLayouts) {
  const std::string t = "uno dos tres cuatro cinco seis siete";
  // Wide enough for the first three words, with one unit of slack against rounding. The text then
  // needs at least three lines, so a limit of two really cuts something.
  float w = text_width_with(ts, "uno dos tres", 14) + 1;
  Layout full = clamp(t, w, std::nullopt, false);
  ASSERT_GE(full.lines().size(), 3u);
  EXPECT_EQ(clamp(t, w, 0, false).lines().size(), full.lines().size());
  EXPECT_EQ(clamp(t, w, 10, false).text(), t);

  Layout dos = clamp(t, w, 2, false);
  EXPECT_EQ(dos.lines().size(), 2u);
  // The end of a line may take in the space at the break. layout_clamped trims it before laying
  // the head out again, so the expected text is trimmed as well.
  std::string esperado = t.substr(0, full.lines()[1].text_end);
  while (esperado.back() == ' ') esperado.pop_back();
  EXPECT_EQ(dos.text(), esperado);

  // The full layout is already cached here, so a rise in the counter can only come from candidates
  // ending in the ellipsis.
  uint64_t antes = ts.formas();
  Layout el = clamp(t, w, 2, true);
  EXPECT_LE(el.lines().size(), 2u);
  std::string_view tx = el.text();
  ASSERT_GE(tx.size(), 3u);
  // The ellipsis is one character but three bytes in UTF-8, hence the 3 in these offsets.
  EXPECT_EQ(tx.substr(tx.size() - 3), "…");
  EXPECT_EQ(std::string(tx.substr(0, tx.size() - 3)), esperado.substr(0, tx.size() - 3));
  // The text was shortened a character at a time: the head is the longest that fits.
  EXPECT_GT(ts.formas(), antes);
  uint64_t despues = ts.formas();
  (void)clamp(t, w, 2, true);
  EXPECT_EQ(ts.formas(), despues);  // every step came from the cache

  // One overflowing line is not clamped; every word on its own line keeps the first.
  EXPECT_EQ(clamp("palabra", 1, 1, true).text(), "palabra");
  // The first line gives the head "a". With the ellipsis it still overflows the width, but it is a
  // single line, and only the number of lines decides.
  EXPECT_EQ(clamp("a b c", 1, 1, true).text(), "a…");
  EXPECT_EQ(clamp("a b c", 1, 2, false).text(), "a b");
}

TEST_F(Fixture, SpansAreAppliedOrIgnored) {
  // Offsets are bytes: "hola" is 0 to 4, ñ takes 5 to 7, and the whole text is 12 bytes long.
  // Offset 6 therefore falls inside ñ.
  const std::string t = "hola ñandú";
  EXPECT_EQ(spans(t, {}).styles().size(), 1u);
  struct Caso {
    const char* nombre;
    TextSpan span;
    // 1 means that only the default style remains, 2 that the span added its own.
    size_t estilos;
  } casos[] = {
      {"vacío", {5, 5, {}, 30.f}, 1},     {"más allá del final", {5, 40, {}, 30.f}, 1},
      {"invertido", {6, 2, {}, 30.f}, 1}, {"dentro de ñ", {6, 8, {}, 30.f}, 1},
      {"válido", {5, 7, {}, 30.f}, 2},
  };
  for (auto& c : casos) EXPECT_EQ(spans(t, {c.span}).styles().size(), c.estilos) << c.nombre;

  TextSpan mono{0, 4, std::string("Liberation Mono")};
  Layout m = spans(t, {mono});
  EXPECT_EQ(m.styles()[m.runs()[0].style].families, "Liberation Mono");

  // An explicit false overrides the italic default, while an unset field would leave it in force.
  // The rest of the text stays italic.
  TextSpan recto{0, 4};
  recto.italic = false;
  Layout r = spans(t, {recto}, true);
  EXPECT_FALSE(r.styles()[r.runs()[0].style].italic);
  EXPECT_TRUE(r.styles()[r.runs().back().style].italic);

  // Red covers "hola" and blue only "la", so the first run is a red "ho" and the second a blue
  // "la".
  TextSpan rojo{0, 4};
  rojo.color = Color{1, 0, 0, 1};
  TextSpan azul{2, 4};
  azul.color = Color{0, 0, 1, 1};
  Layout c = spans(t, {rojo, azul});  // the later span wins where they overlap
  EXPECT_EQ(c.styles()[c.runs()[0].style].brush, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(c.styles()[c.runs()[1].style].brush, (std::array<float, 4>{0, 0, 1, 1}));
}

TEST_F(Fixture, ColouredRunsBreakOnlyAtHardBreaks) {
  // The third run ends at 99, past the 24 bytes of the text, so it is dropped and green keeps all
  // of 3 to 6.
  std::vector<ColorRun> runs{
      {0, 3, Color{1, 0, 0, 1}}, {3, 6, Color{0, 1, 0, 1}}, {4, 99, Color{0, 0, 1, 1}}};
  Layout l = ts.layout_runs("abcdef ghijkl mnopqr\nstu", 14, Color{0, 0, 0, 1}, runs, 0, 1.2f, 400,
                            false, false, std::nullopt);
  EXPECT_EQ(l.lines().size(), 2u);
  EXPECT_EQ(l.styles()[l.runs()[0].style].brush, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(l.styles()[l.runs()[1].style].brush, (std::array<float, 4>{0, 1, 0, 1}));
}

TEST_F(Fixture, TextWidths) {
  EXPECT_EQ(text_width_with(ts, "", 14), 0.0f);
  EXPECT_EQ(text_width("", 14), 0.0f);
  float a = text_width_with(ts, "abc", 14);
  EXPECT_GT(a, 0);
  EXPECT_FLOAT_EQ(text_width_with(ts, "abc   ", 14), a);
  TextBlock b{"abc"};
  b.size = 14;
  auto [w, h] = measure(ts, b);
  EXPECT_FLOAT_EQ(w, a);
  EXPECT_NEAR(h, 14 * 1.2f, 1e-3);

  float principal = text_width("Ancho medido", 14);
  // Sized before the threads start: each one writes its own element, and nothing may reallocate
  // meanwhile. The values are read only after every join.
  std::vector<float> r(4);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 4; ++i)
    hilos.emplace_back([&r, i] { r[i] = text_width("Ancho medido", 14); });
  for (auto& h : hilos) h.join();
  for (float x : r) EXPECT_EQ(x, principal);
}

TEST_F(Fixture, WireRequests) {
  const std::string t = "uno dos tres cuatro cinco seis";
  PeticionMedida p;
  p.size = 14;
  p.max_lines = 1;
  float w = text_width_with(ts, "uno dos", 14) + 1;
  auto [w1, fw1, h1] = medir::medir_peticion(ts, t, p, w);
  EXPECT_NEAR(h1, 14 * 1.2f, 1e-3);  // clamped to one line
  EXPECT_LE(w1, fw1);
  p.ranges.push_back({std::nullopt, 20.f, {}, {}, {}, {}, 0, 3});
  auto [w2, fw2, h2] = medir::medir_peticion(ts, t, p, w);
  EXPECT_GT(h2, 3 * 14 * 1.2f);  // with ranges, not clamped
  // One range is reversed and the other ends past the two bytes of "ñ". If size 20 were applied,
  // the line would be taller than 14 * 1.2 = 16.8.
  p.ranges = {{std::nullopt, 20.f, {}, {}, {}, {}, 3, 1},
              {std::nullopt, 20.f, {}, {}, {}, {}, 0, 999}};
  auto [w3, fw3, h3] = medir::medir_peticion(ts, "ñ", p, std::nullopt);
  EXPECT_NEAR(h3, 14 * 1.2f, 1e-3);  // both ranges ignored
}

}  // namespace
}  // namespace orbelin::text
