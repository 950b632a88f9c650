/*
 * Measures, places and builds the label box shown beside the pointer during a drag.
 * ancho_contenido gives the content width, caja turns such a width into a rectangle near the
 * pointer, and vista builds the node tree at a given rectangle. The text sizes, gap and padding
 * used for measuring must agree with those in vista, since the width is fixed before the content
 * is laid out.
 */
#include "orbelin-ui/cuadro/fantasma.hpp"

#include <algorithm>
#include <string>

#include "orbelin-text/medir.hpp"

namespace orbelin::ui::fantasma {

namespace {
using compositor::Color;
using compositor::TextSpec;
using compositor::ViewNode;
using platform::layout::AlignItems;
using platform::layout::Dimension;
using platform::layout::JustifyContent;
using platform::layout::LengthPercentage;

constexpr float kSeparacion = 14;
constexpr float kAlto = 26;

TextSpec texto(std::string t, float size, Color c) {
  TextSpec s = compositor::texto_por_defecto(std::move(t), size, c);
  s.weight = 400;
  s.line_height = 1.2f;
  return s;
}
}  // namespace

float ancho_contenido(text::Typesetter& ts, const compositor::CargaArrastre& carga) {
  float w = text::text_width_with(ts, carga.label, 12);
  // 18 is the gap of 8 before the badge plus its 5 + 5 padding in vista.
  if (carga.count >= 2) w += text::text_width_with(ts, std::to_string(carga.count), 11) + 18;
  return w;
}

layout::Rect caja(float x, float y, float ancho_contenido, float ancho_superficie,
                  float alto_superficie) {
  // 20 is the 10 + 10 side padding of the box. Content 30 gives 50, raised to 64; content 300
  // gives 320, cut to 260.
  const float w = std::min(std::max(ancho_contenido + 20, 64.0f), 260.0f);
  // Each axis flips on its own. With x = 780, w = 100 and a surface 800 wide, 894 does not fit, so
  // the box goes to 780 - 14 - 100 = 666.
  const float cx = x + kSeparacion + w <= ancho_superficie ? x + kSeparacion
                                                           : std::max(x - kSeparacion - w, 0.0f);
  const float cy = y + kSeparacion + kAlto <= alto_superficie
                       ? y + kSeparacion
                       : std::max(y - kSeparacion - kAlto, 0.0f);
  return {cx, cy, w, kAlto};
}

ViewNode vista(const compositor::CargaArrastre& carga, const layout::Rect& c) {
  ViewNode etiqueta;
  etiqueta.text = texto(carga.label, 12, Color::from_rgba8(238, 238, 242, 255));
  etiqueta.style.size = {Dimension::percent(1), Dimension::percent(1)};
  // A zero minimum lets the label shrink below its text width when the box is cut to 260; the
  // badge has no shrink and keeps its size.
  etiqueta.style.min_size = {Dimension::length(0), Dimension::length(0)};
  etiqueta.style.flex_grow = 1;
  etiqueta.style.flex_shrink = 1;

  ViewNode caja_v;
  caja_v.style.position = platform::layout::Position::Absolute;
  caja_v.style.inset.left = Dimension::length(c.x);
  caja_v.style.inset.top = Dimension::length(c.y);
  caja_v.style.size = {Dimension::length(c.w), Dimension::length(c.h)};
  caja_v.style.padding.left = caja_v.style.padding.right = LengthPercentage::length(10);
  caja_v.style.gap = {LengthPercentage::length(8), LengthPercentage::length(0)};
  caja_v.style.align_items = AlignItems::Center;
  caja_v.background = Color::from_rgba8(24, 24, 28, 236);
  caja_v.corner_radius = 7;
  caja_v.raro().border = compositor::Border{Color::from_rgba8(255, 255, 255, 46), 1};
  caja_v.children.push_back(std::move(etiqueta));

  if (carga.count > 1) {
    ViewNode insignia;
    insignia.text = texto(std::to_string(carga.count), 11, Color::from_rgba8(255, 255, 255, 255));
    insignia.style.size = {Dimension::length(0), Dimension::length(18)};
    insignia.style.min_size = {Dimension::length(18), Dimension::length(18)};
    insignia.style.padding.left = insignia.style.padding.right = LengthPercentage::length(5);
    insignia.style.flex_shrink = 0;
    insignia.style.align_items = AlignItems::Center;
    insignia.style.justify_content = JustifyContent::Center;
    insignia.background = Color::from_rgba8(86, 148, 246, 255);
    // Half the height of 18, which rounds the ends fully.
    insignia.corner_radius = 9;
    caja_v.children.push_back(std::move(insignia));
  }

  ViewNode raiz;
  // The box is absolute, so its insets are measured from this full-size root.
  raiz.style.size = {Dimension::percent(1), Dimension::percent(1)};
  raiz.children.push_back(std::move(caja_v));
  return raiz;
}

}  // namespace orbelin::ui::fantasma
