// Text of the demo's scene: the typesetter with the embedded fonts only, so the frame is
// the same on every machine, drawn with the glyph drawing of the text library.
#include "orbelin-raster/demo/texto_demo.hpp"

#include "orbelin-text/dibujo.hpp"
#include "orbelin-text/typesetter.hpp"

namespace orbelin::demo {

struct Texto::Impl {
  text::Typesetter ts = text::Typesetter::solo_embebidas();
};

Texto::Texto() : impl_(std::make_unique<Impl>()) {}
Texto::~Texto() = default;

DibujarTexto Texto::dibujador() {
  return [this](vec::Scene& s, double x, double y, float size, vec::Color color,
                std::string_view texto) {
    const auto layout = impl_->ts.layout(texto, size, std::nullopt, 0, 1.2f, false, std::nullopt,
                                         400, false, false, 0, 0);
    const double base = layout.lines().empty() ? 0.0 : layout.lines().front().baseline;
    text::draw_layout(s, layout, color, x, y - base);
  };
}

}  // namespace orbelin::demo
