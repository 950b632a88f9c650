// The text sample's scene.
#include "orbelin-text/demo/muestra_escena.hpp"

#include <string>
#include <vector>

namespace orbelin::text::demo {

namespace pv = platform::vector;

// Places each row at a fixed y, so a larger size or an extra wrapped line in one row can run into
// the next one.
void escena_muestra(Scene& s, Typesetter& ts) {
  const Color tinta{0.1f, 0.1f, 0.15f, 1};
  // Wraps at 560, which is the 600 pixel scene less the 20 pixel left margin and an equal one on
  // the right.
  auto plano = [&](std::string_view t, float size, double y, bool sub = false, bool tach = false) {
    draw_layout(s, ts.layout(t, size, 560.f, 0, 1.2f, false, std::nullopt, 400, sub, tach, 0, 0),
                tinta, 20, y);
  };
  plano("¿Dónde está el niño? ¡Allí, junto al río!", 24, 16);
  plano("Ñandú, pingüino, «café» y acción — 1 234,56 €", 18, 56);
  plano("Símbolos: ◈ ▣ ★ ⏰ ☂ ✓ → ∞", 22, 90, true);
  plano("Tachado y subrayado", 16, 130, true, true);
  Layout mono = ts.layout("let x = cadena.verificar();", 16, std::nullopt, 0, 1.2f, false,
                          "Liberation Mono", 400, false, false, 0, 0);
  draw_layout(s, mono, Color{0.2f, 0.4f, 0.2f, 1}, 20, 160);
  std::string parrafo =
      "Este párrafo largo se corta a dos líneas con puntos suspensivos al final, porque no cabe "
      "entero en el "
      "ancho que se le da dentro de la tarjeta de la muestra.";
  Layout clamp = ts.layout_clamped(parrafo, 16, 360.f, 0, 1.3f, false, std::nullopt, 400, 2, true,
                                   false, false, 0, 0, false, "", "", 100);
  // The panel goes in before the text because later drawing covers earlier drawing. It follows the
  // clamped height: with text at x 20 wrapped to 360 and y 196, the rectangle from 16 to 384 and
  // from 192 to 192 + height + 8 leaves 4 pixels on each side.
  s.fill(pv::FillRule::NonZero, Affine::identity(), Color{0.92f, 0.93f, 0.96f, 1}, std::nullopt,
         pv::Rect{16, 192, 384, 192 + clamp.height() + 8});
  draw_layout(s, clamp, tinta, 20, 196);
  // Ranges are byte offsets with the end excluded: 0 to 7 is "Colores", 7 to 15 is " por tra", and
  // the final "mo" lies outside both.
  std::vector<ColorRun> runs{{0, 7, Color{0.8f, 0.1f, 0.1f, 1}},
                             {7, 15, Color{0.1f, 0.5f, 0.1f, 1}}};
  draw_layout_runs(s,
                   ts.layout_runs("Colores por tramo", 20, Color{0.1f, 0.2f, 0.8f, 1}, runs, 0,
                                  1.2f, 700, false, false, std::nullopt),
                   20, 250);
  draw_layout(s,
              ts.layout("Hello שלום עולם world", 20, std::nullopt, 0, 1.2f, false, std::nullopt,
                        400, false, false, 0, 0),
              tinta, 20, 284);
}

void reloj_en_color_y_contorno(Scene& s, Typesetter& ts, double x, double y, float size,
                               const Color& tinta) {
  auto reloj = [&](std::string_view texto, const char* familia, double at) {
    draw_layout(
        s, ts.layout(texto, size, std::nullopt, 0, 1.2f, false, familia, 400, false, false, 0, 0),
        tinta, at, y);
  };
  // Both clocks share y; the second starts one and a half sizes to the right, so at x 420 and size
  // 32 it starts at 468.
  reloj("⏰", "Noto Color Emoji", x);
  // The text presentation selector keeps the character out of the emoji family.
  reloj("⏰\uFE0E", "Symbola", x + 1.5 * size);
}

}  // namespace orbelin::text::demo
