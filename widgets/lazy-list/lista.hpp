// The fixed-row lazy list as a view: only the rows of the visible window are built.
//
// The list is stateless. The caller keeps the offset and receives pixel deltas as its own
// messages from the wheel, a thumb drag and a track click; each handler keeps the numbers
// of the rebuild that made it, so a view tree always scrolls from the offset it was built
// with.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "orbelin-compositor/view.hpp"
#include "widgets/lazy-list/plan.hpp"
#include "widgets/scroll/palette.hpp"

namespace widgets::lazy_list {

namespace detail {
using Dim = platform::layout::Dimension;

template <class Msg>
orbelin::compositor::View<Msg> caja_de_fila(orbelin::compositor::View<Msg> fila, float row_height,
                                            std::optional<uint64_t> clave) {
  std::vector<orbelin::compositor::View<Msg>> uno;
  uno.push_back(std::move(fila));
  auto caja = orbelin::compositor::View<Msg>().children(std::move(uno));
  caja.style.size = {Dim::percent(1.0f), Dim::length(row_height)};
  caja.style.flex_shrink = 0;
  if (clave) caja = std::move(caja).key(*clave);
  return caja;
}

// Both lists: `row_key(i)` -> std::optional<uint64_t>, row i's key if it has one.
template <class Msg, class BuildRow, class RowKey, class ToMsg>
orbelin::compositor::View<Msg> lista_fija(size_t count, float row_height, float offset,
                                          float viewport_height, size_t overscan,
                                          BuildRow&& build_row, RowKey&& row_key,
                                          const scroll::ScrollPalette& palette, ToMsg to_msg) {
  using V = orbelin::compositor::View<Msg>;
  const PlanLista plan = plan_lista(count, row_height, offset, viewport_height, overscan);
  auto a_msg = std::make_shared<const ToMsg>(std::move(to_msg));

  std::vector<V> filas;
  filas.reserve(plan.ventana.len);
  for (size_t k = 0; k < plan.ventana.len; ++k) {
    const size_t i = plan.ventana.start + k;
    filas.push_back(caja_de_fila<Msg>(V(build_row(i)), row_height, row_key(i)));
  }

  V columna = V().children(std::move(filas));
  columna.style.position = platform::layout::Position::Absolute;
  columna.style.inset = {Dim::length(0), Dim::length(0), Dim::length(plan.columna_top),
                         Dim::automatic()};
  columna.style.flex_direction = platform::layout::FlexDirection::Column;

  std::vector<V> hijos;
  hijos.reserve(2);
  hijos.push_back(std::move(columna));

  if (plan.barra) {
    const scroll::ThumbGeometry barra = *plan.barra;
    const auto relleno = palette.thumb.with_alpha_factor(alfa_de_pulgar(palette.thumb_alpha));
    V pulgar = V().draggable(
        [a_msg, barra](orbelin::compositor::DragPhase fase, float, float dy) -> std::optional<Msg> {
          auto d = arrastre_de_pulgar(static_cast<uint8_t>(fase), dy, barra);
          if (!d) return std::nullopt;
          return (*a_msg)(*d);
        });
    pulgar.style.position = platform::layout::Position::Absolute;
    pulgar.style.inset = {Dim::automatic(), Dim::length(0), Dim::length(barra.thumb_offset),
                          Dim::automatic()};
    pulgar.style.size = {Dim::length(palette.width), Dim::length(barra.thumb_length)};
    pulgar.background = relleno;
    pulgar.hover_background = palette.thumb_hover;
    pulgar.corner_radius = static_cast<double>(palette.width) * 0.5;

    std::vector<V> uno;
    uno.push_back(std::move(pulgar));
    V pista = V().children(std::move(uno))
                  .on_click_at([a_msg, barra, viewport_height](float, float y, float,
                                                               float) -> std::optional<Msg> {
                    auto d = clic_en_pista(y, barra, viewport_height);
                    if (!d) return std::nullopt;
                    return (*a_msg)(*d);
                  });
    pista.style.position = platform::layout::Position::Absolute;
    pista.style.inset = {Dim::automatic(), Dim::length(0), Dim::length(0), Dim::length(0)};
    pista.style.size = {Dim::length(palette.width), Dim::automatic()};
    pista.background = palette.track;
    hijos.push_back(std::move(pista));
  }

  const float paso = palette.wheel_step, max_scroll = plan.max_scroll;
  V vista = V().children(std::move(hijos))
                .on_scroll_take([a_msg, paso, offset, max_scroll](float dx, float dy) {
                  const RuedaLista r = rueda_lista(dy, paso, offset, max_scroll);
                  orbelin::compositor::TomaScroll<Msg> t;
                  if (r.delta) t.msg = (*a_msg)(*r.delta);
                  t.left_x = dx;
                  t.left_y = r.resto_dy;
                  return t;
                });
  vista.style.size = {Dim::percent(1.0f), Dim::length(viewport_height)};
  vista.clip = true;
  return vista;
}

}  // namespace detail

// `build_row(i)` -> View<Msg> is called once per row of the window, in order, during the
// call only; `to_msg(float)` -> Msg turns a pixel delta into the caller's message and is
// shared by the three handlers. `offset` must already be clamped by the caller.
template <class Msg, class BuildRow, class ToMsg>
orbelin::compositor::View<Msg> lazy_list_fixed(size_t count, float row_height, float offset,
                                               float viewport_height, size_t overscan,
                                               BuildRow&& build_row,
                                               const scroll::ScrollPalette& palette, ToMsg to_msg) {
  return detail::lista_fija<Msg>(
      count, row_height, offset, viewport_height, overscan, std::forward<BuildRow>(build_row),
      [](size_t) { return std::optional<uint64_t>(); }, palette, std::move(to_msg));
}

// As above, each row's box keyed with `row_key(i)` -> uint64_t, called beside `build_row(i)`:
// the identity of what row i shows (its object), which the row's accessible nodes then
// carry, so that rows that read alike are told apart wherever they scroll.
template <class Msg, class BuildRow, class RowKey, class ToMsg>
orbelin::compositor::View<Msg> lazy_list_fixed(size_t count, float row_height, float offset,
                                               float viewport_height, size_t overscan,
                                               BuildRow&& build_row, RowKey&& row_key,
                                               const scroll::ScrollPalette& palette, ToMsg to_msg) {
  return detail::lista_fija<Msg>(
      count, row_height, offset, viewport_height, overscan, std::forward<BuildRow>(build_row),
      [&](size_t i) { return std::optional<uint64_t>(row_key(i)); }, palette, std::move(to_msg));
}

}  // namespace widgets::lazy_list
