/*
 * Keeps one frame in three linked pieces: the mounted nodes, the layout computed from them and the
 * state retained for the next mount. montar fills all three and has to run first, because the
 * other methods dereference them. Queries take or return indices into nodos(), and those hold only
 * until the next montar. Clicks, drags and wheel turns call the handlers found by hit-testing and
 * return their messages without applying them.
 */
#include "vorsk-app-orbelin/testing/cuadro.hpp"

#include <utility>

#include "base/panic.hpp"
#include "orbelin-compositor/layout_builder.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "platform/vector/raster_cpu.hpp"

namespace vorsk::app::testing {

namespace oc = orbelin::compositor;
namespace hit = orbelin::compositor::render::hit;

orbelin::text::Typesetter& tipografia_embebida() {
  static auto* t = new orbelin::text::Typesetter(orbelin::text::Typesetter::solo_embebidas());
  return *t;
}

orbelin::text::Typesetter& tipografia_del_sistema() {
  static auto* t = new orbelin::text::Typesetter();
  return *t;
}

// A null `ts` selects the embedded fonts. The typesetter is not owned, so one passed in must
// outlive this object.
Cuadro::Cuadro(float ancho, float alto, orbelin::text::Typesetter* ts)
    : ancho_(ancho), alto_(alto), ts_(ts ? ts : &tipografia_embebida()) {}

void Cuadro::montar(Vista v) {
  // Layout builders are expanded at this frame's size, as the runtime expands them.
  oc::ViewNode vista = std::move(v.nodo());
  if (oc::layout_builder::has_layout_builder(vista)) {
    // The callback gives expandir a copy, so the source tree stays whole however often it is
    // called.
    const oc::ViewNode construida = std::move(vista);
    vista =
        oc::layout_builder::expandir([&] { return oc::ViewNode(construida); }, ancho_, alto_, *ts_);
  }
  // The previous frame's state is moved in and replaced by the result; on the first call both
  // optionals are empty.
  auto r = oc::render::retenido::mount_incremental_reciclando(
      tree_, std::move(vista), std::move(retained_), std::move(mounted_));
  retained_ = std::move(r.retained);
  mounted_ = std::move(r.mounted);
  // The measurer is given *mounted_, so the new nodes must already be in place.
  oc::render::medicion::MedidorHojas medir(*ts_, *mounted_,
                                           oc::render::medicion::Tablas::TextoEIntrinsecos);
  auto l = tree_.compute_with_measure_reciclando(mounted_->root, ancho_, alto_, medir,
                                                 std::move(layout_));
  base::invariante(l.has_value(), "layout");
  layout_ = std::move(*l);
}

Rect Cuadro::rect(size_t nodo) const {
  // A mounted node's index is not its layout key: layout_node translates it. at() throws when
  // `nodo` is out of range.
  const auto r = layout_->get(nodos().at(nodo).layout_node);
  base::invariante(r.has_value(), "nodo sin rectángulo");
  return *r;
}

std::optional<size_t> Cuadro::objetivo(float x, float y) const {
  return hit::hit_test_click(nodos(), *layout_, x, y);
}

std::optional<Msg> Cuadro::clic(float x, float y) const {
  const auto i = objetivo(x, y);
  if (!i) return std::nullopt;
  const auto& n = nodos()[*i];
  // A plain on_click wins; on_click_at is tried only without one.
  if (n.on_click) return *n.on_click->get<Msg>();
  if (n.raro().on_click_at) {
    const Rect r = rect(*i);
    // The handler gets coordinates relative to the node: a click at (110, 45) on a rectangle at
    // (100, 40) arrives as (10, 5), followed by the width and height.
    if (auto m = n.raro().on_click_at(x - r.x, y - r.y, r.w, r.h)) return *m->template get<Msg>();
  }
  return std::nullopt;
}

std::pair<std::optional<Msg>, std::optional<Msg>> Cuadro::arrastre(float x, float y, float dx,
                                                                   float dy) const {
  const auto i = hit::hit_test_pred(nodos(), *layout_, x, y, [](const oc::MountedNode& n) {
    return static_cast<bool>(n.raro().on_drag);
  });
  if (!i) return {};
  const auto& f = nodos()[*i].raro().on_drag;
  const auto a_msg = [](oc::OptMsg m) -> std::optional<Msg> {
    if (!m) return std::nullopt;
    return *m->template get<Msg>();
  };
  // Braces evaluate left to right, so the handler sees Move before End, and End carries no
  // displacement.
  return {a_msg(f(oc::DragPhase::Move, dx, dy)), a_msg(f(oc::DragPhase::End, 0, 0))};
}

std::vector<Msg> Cuadro::rueda(float x, float y, float dy) const {
  const auto cadena = hit::hit_test_scroll_chain(nodos(), *layout_, x, y);
  std::vector<Msg> r;
  for (const auto& m : hit::consume_scroll_chain(nodos(), cadena, 0, dy))
    r.push_back(*m.get<Msg>());
  return r;
}

std::vector<std::string> Cuadro::textos() const {
  std::vector<std::string> r;
  // Nodes without text are skipped, so a position in this result is not a node index; con_texto
  // gives that.
  for (const auto& n : nodos())
    if (n.text) r.push_back(n.text->text);
  return r;
}

std::optional<size_t> Cuadro::con_texto(std::string_view t) const {
  for (size_t i = 0; i < nodos().size(); ++i)
    if (nodos()[i].text && nodos()[i].text->text == t) return i;
  return std::nullopt;
}

Rect Cuadro::caja_de_texto(size_t nodo) const {
  return oc::render::caja_de_texto(nodos(), nodo, rect(nodo), *layout_);
}

orbelin::text::Layout Cuadro::texto_pintado(size_t nodo) const {
  // The node must have text.
  const oc::TextSpec& t = *nodos().at(nodo).text;
  // Wrapping text gets one unit beyond its box: a box 120 wide is laid out at 121, so text
  // measuring 120.4 stays on one line.
  const std::optional<float> ancho =
      t.no_wrap ? std::nullopt : std::optional<float>(caja_de_texto(nodo).w + 1.0f);
  const std::optional<std::string_view> familia =
      t.family ? std::optional<std::string_view>(*t.family) : std::nullopt;
  return ts_->layout_clamped(t.text, t.size, ancho, t.alignment, t.line_height, t.italic, familia,
                             t.weight, t.max_lines, t.ellipsis, t.underline, t.strikethrough,
                             t.letter_spacing, t.word_spacing, t.overflow_anywhere, t.features,
                             t.variations, t.width);
}

void Cuadro::pintar(platform::vector::Scene& scene) const {
  oc::Affine identidad{};
  oc::render::paint_range(scene, nodos(), *layout_, *ts_, std::nullopt, std::nullopt, 0,
                          nodos().size(), identidad);
}

std::vector<uint8_t> Cuadro::pixeles() const {
  platform::vector::Scene scene;
  pintar(scene);
  platform::vector::RasterCpu r;
  // The casts drop fractions: a width of 960.5 gives 960 pixels.
  const auto ok = r.render(scene, static_cast<uint32_t>(ancho_), static_cast<uint32_t>(alto_),
                           platform::vector::Color{0, 0, 0, 1});
  base::invariante(ok.has_value(), "raster");
  return r.rgba8();
}

bool Cuadro::png(const std::filesystem::path& salida, std::string* error) const {
  platform::vector::Scene scene;
  pintar(scene);
  platform::vector::RasterCpu r;
  auto ok = r.render(scene, static_cast<uint32_t>(ancho_), static_cast<uint32_t>(alto_),
                     platform::vector::Color{0, 0, 0, 1});
  // Writing happens only after a successful render, so `ok` ends up holding whichever step failed.
  if (ok) ok = r.write_png(salida.string());
  if (!ok && error) *error = ok.error();
  return ok.has_value();
}

}  // namespace vorsk::app::testing
