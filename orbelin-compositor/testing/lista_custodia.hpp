// A view shaped like the custody application's object list, for tests and benchmarks: a
// padded column with a header (title and "Refrescar") above a clipped 400-pixel list
// viewport whose rows (74 pixels apart) each hold a card with the object's name and state on
// the left and its buttons on the right.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor::testing {

struct MsgLista {
  enum class Tipo { Refrescar, Tomar, Devolver, Cadena, Scroll } tipo;
  // The row index for Tomar and Cadena; a Scroll message carries its vertical delta here instead.
  int fila = 0;
  friend bool operator==(const MsgLista&, const MsgLista&) = default;
};

using VL = View<MsgLista>;

inline Color rgb(uint32_t hex) {
  // Each cast keeps the low 8 bits, so 0xD6DEE8 splits into 214, 222 and 232, and bits above the
  // lower 24 are ignored.
  return Color::from_rgba8(uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255);
}

inline VL boton(std::string texto, Color fondo, Color tinta, MsgLista msg) {
  VL b = VL().text(std::move(texto), 16, tinta).on_click(msg);
  b.style.size = {px(120), px(40)};
  b.style.align_items = AlignItems::Center;
  b.style.justify_content = JustifyContent::Center;
  b.background = fondo;
  b.corner_radius = 10;
  return b;
}

// The same button with a lighter fill under the pointer.
inline VL boton_hover(std::string texto, Color fondo, Color tinta, MsgLista msg) {
  VL b = boton(std::move(texto), fondo, tinta, msg);
  // Each channel is capped at 1, so 0.95 becomes 1 and not 1.05. The alpha is set to 1 whatever
  // `fondo` has.
  b.hover_background = Color{std::min(fondo.r + 0.1f, 1.0f), std::min(fondo.g + 0.1f, 1.0f),
                             std::min(fondo.b + 0.1f, 1.0f), 1};
  return b;
}

inline VL tarjeta(int fila, const std::string& nombre, bool disponible, bool boundary = false) {
  // The vector is filled by moving views in; a braced list would copy each of them.
  VL info = VL().children([&] {
    std::vector<VL> v;
    v.push_back(VL().text(nombre, 17, rgb(0xD6DEE8)));
    v.push_back(VL().text(disponible ? "disponible" : "en mano de otro", 13, rgb(0x8C98AA)));
    return v;
  }());
  info.style.flex_direction = FlexDirection::Column;
  info.style.gap.height = lp(3);
  // A row has two buttons when the object is available and only "Cadena" otherwise, so code that
  // looks for a button by position must allow for both.
  std::vector<VL> botones;
  if (disponible)
    botones.push_back(boton("Tomar", rgb(0x6E8CDC), rgb(0x0E1016), {MsgLista::Tipo::Tomar, fila}));
  botones.push_back(
      boton_hover("Cadena", rgb(0x242A38), rgb(0x8C98AA), {MsgLista::Tipo::Cadena, fila}));
  VL acciones = VL().children(std::move(botones));
  acciones.style.gap.width = lp(8);
  std::vector<VL> partes;
  partes.push_back(std::move(info));
  partes.push_back(std::move(acciones));
  VL t = VL().children(std::move(partes)).role(16);
  t.style.size = {pct(100), px(64)};
  t.style.padding = {lp(14), lp(14), lp(14), lp(14)};
  t.style.align_items = AlignItems::Center;
  t.style.justify_content = JustifyContent::SpaceBetween;
  t.background = rgb(0x161A24);
  t.corner_radius = 12;
  VL r = VL().children([&] {
    std::vector<VL> v;
    v.push_back(std::move(t));
    return v;
  }());
  // The row is 74 pixels high around a card of 64, and the 10 left over separate the cards.
  // Without shrinking, the spacing stays the same however many rows there are.
  r.style.size = {pct(100), px(74)};
  r.style.flex_shrink = 0;
  // One more than the row index, so row 0 gets key 1 and each row's key differs.
  if (boundary) r.raro().repaint_boundary = uint64_t(fila) + 1;
  return r;
}

// The list screen with `filas` rows ("objeto 000", ...), every third one held by another;
// with `boundaries`, each row is a repaint boundary.
inline VL lista_custodia(int filas, bool boundaries = false) {
  VL titulo = VL().text("vorsk — ana · el común del barrio", 20, rgb(0xD6DEE8));
  std::vector<VL> cab;
  cab.push_back(std::move(titulo));
  cab.push_back(boton("Refrescar", rgb(0x242A38), rgb(0xD6DEE8), {MsgLista::Tipo::Refrescar, 0}));
  VL cabecera = VL().children(std::move(cab));
  cabecera.style.size = {pct(100), px(44)};
  cabecera.style.align_items = AlignItems::Center;
  cabecera.style.justify_content = JustifyContent::SpaceBetween;

  std::vector<VL> rows;
  for (int i = 0; i < filas; ++i) {
    std::string n = std::to_string(i);
    // Pads the number to three digits: 7 gives "007". The `min` keeps the subtraction from
    // wrapping around for numbers longer than three digits, so 1000 stays "1000".
    rows.push_back(tarjeta(i, "objeto " + std::string(3 - std::min<size_t>(3, n.size()), '0') + n,
                           i % 3 != 2, boundaries));
  }
  VL contenido = VL().children(std::move(rows));
  // Pinned left, right and top but not at the bottom: the width follows the viewport while the
  // height grows with the rows. 100 rows make 7400 pixels, of which the viewport shows 400.
  contenido.style.position = platform::layout::Position::Absolute;
  contenido.style.inset.left = px(0);
  contenido.style.inset.right = px(0);
  contenido.style.inset.top = px(0);
  contenido.style.flex_direction = FlexDirection::Column;
  std::vector<VL> vp;
  vp.push_back(std::move(contenido));
  // The message takes the delta with its fraction dropped, so 2.7 arrives as 2. The delta must be
  // finite and fit in an int for the conversion to be defined.
  VL viewport = VL().children(std::move(vp)).on_scroll_take([](float, float dy) {
    return TomaScroll<MsgLista>{MsgLista{MsgLista::Tipo::Scroll, int(dy)}, 0, 0};
  });
  viewport.style.size = {pct(100), px(400)};
  // Keeps the viewport at 400 pixels even when the window is too short for the whole column.
  viewport.style.flex_shrink = 0;
  viewport.clip = true;

  std::vector<VL> partes;
  partes.push_back(std::move(cabecera));
  partes.push_back(std::move(viewport));
  VL raiz = VL().children(std::move(partes));
  // The percentages need a definite window size to resolve against. When the height suffices, the
  // viewport starts at 18 + 44 + 10 = 72, so row `i` begins at 72 + 74 * i.
  raiz.style.size = {pct(100), pct(100)};
  raiz.style.flex_direction = FlexDirection::Column;
  raiz.style.padding = {lp(18), lp(18), lp(18), lp(18)};
  raiz.style.gap.height = lp(10);
  raiz.background = rgb(0x0E1016);
  return raiz;
}

}  // namespace orbelin::compositor::testing
