// Writes a PNG of the text sample (Spanish, symbols through the fallback, a clamped
// paragraph, decorations, coloured runs, right-to-left text) drawn into a scene and
// rasterised on the CPU, with a colour emoji beside Symbola's outline of the same
// character below it.
//
//   orbelin_text_muestra salida.png [--contornos]
//
// --contornos fills every outline glyph in place instead of drawing it from the glyph cache.
#include <cstdio>
#include <cstring>

#include "orbelin-text/demo/muestra_escena.hpp"
#include "platform/vector/raster_cpu.hpp"

using namespace orbelin::text;
namespace pv = platform::vector;

int main(int argc, char** argv) {
  const char* salida = argc > 1 ? argv[1] : "muestra-texto.png";
  const bool contornos = argc > 2 && std::strcmp(argv[2], "--contornos") == 0;
  Typesetter ts;
  Scene s;
  demo::escena_muestra(s, ts);
  demo::reloj_en_color_y_contorno(s, ts, 420, 236, 32, Color{0.1f, 0.1f, 0.15f, 1});
  pv::RasterCpu r;
  if (contornos) r.set_glyph_drawing(pv::GlyphDrawing::Outlines);
  if (auto ok = r.render(s, demo::kMuestraAncho, demo::kMuestraAlto, Color{1, 1, 1, 1}); !ok) {
    std::fprintf(stderr, "render: %s\n", ok.error().c_str());
    return 1;
  }
  if (auto ok = r.write_png(salida); !ok) {
    std::fprintf(stderr, "png: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
