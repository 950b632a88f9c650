/*
 * Resolves a selection key to its text node, cuts the selected bytes out of that node's text and
 * builds the layout for such text. A separate mutex-guarded slot holds the last published
 * selection text, so it can be read without touching the render cache. Lookups that fail return
 * nullopt.
 */
#include "orbelin-ui/entrada/seleccion.hpp"

#include <mutex>

#include "base/utf8.hpp"
#include "orbelin-compositor/render/rango.hpp"

namespace orbelin::ui {

namespace {

// Text with runs or spans is refused, since build_selectable_layout lays out a single plain style.
bool es_seleccionable(const compositor::MountedNode& n) {
  return n.raro().selection_key && n.text && !n.text->runs && !n.text->spans;
}

struct Publicada {
  std::mutex m;
  std::optional<std::string> texto;
};
// Read from any thread, never destroyed.
Publicada& SELECCION_TEXTO() {
  // Initialising a local static is thread-safe, and leaking the object keeps the mutex valid for
  // threads still running at process exit.
  static Publicada* p = new Publicada();
  return *p;
}

}  // namespace

// Offsets are bytes, with fin exclusive. In "año" the ñ fills bytes 1 and 2, so 0 to 3 gives "añ"
// while 0 to 2 would split it and gives nullopt. Equal valid offsets give an empty string.
std::optional<std::string> recortar_seleccion(std::string_view texto, size_t inicio, size_t fin) {
  // Must precede the subtraction below, which would wrap around in size_t.
  if (fin < inicio) return std::nullopt;
  if (inicio > texto.size() || fin > texto.size()) return std::nullopt;
  if (!base::es_limite_utf8(texto, inicio) || !base::es_limite_utf8(texto, fin))
    return std::nullopt;
  return std::string(texto.substr(inicio, fin - inicio));
}

std::optional<Seleccionable> selectable_node_in(const compositor::Mounted& montado,
                                                const layout::ComputedLayout& rects,
                                                uint64_t clave) {
  for (size_t i = 0; i < montado.nodes.size(); ++i) {
    const compositor::MountedNode& n = montado.nodes[i];
    if (n.raro().selection_key != clave) continue;
    // The first node with the key decides the result; later duplicates are not tried.
    if (!es_seleccionable(n)) return std::nullopt;
    auto r = rects.get(n.layout_node);
    if (!r) return std::nullopt;
    return Seleccionable{*n.text, compositor::render::caja_de_texto(montado.nodes, i, *r, rects)};
  }
  return std::nullopt;
}

std::optional<Seleccionable> selectable_by_key(const RenderCache& cache, uint64_t clave) {
  // The overlay wins when both trees hold the key; if its node is unusable, the main tree is still
  // searched.
  if (cache.overlay) {
    if (auto s = selectable_node_in(cache.overlay->montado, cache.overlay->rects, clave)) return s;
  }
  return selectable_node_in(cache.montado, cache.rects, clave);
}

std::optional<std::string> texto_de_seleccion(const RenderCache* cache, const SeleccionTexto& sel) {
  if (!cache) return std::nullopt;
  auto s = selectable_by_key(*cache, sel.clave);
  if (!s) return std::nullopt;
  const auto [a, b] = sel.seleccion.text_range();
  return recortar_seleccion(s->spec.text, a, b);
}

orbelin::text::Layout build_selectable_layout(orbelin::text::Typesetter& ts,
                                              const compositor::TextSpec& t, float ancho) {
  // Only a view into t.family, so t has to stay alive through the layout call.
  const std::optional<std::string_view> familia =
      t.family ? std::optional<std::string_view>(*t.family) : std::nullopt;
  // The frame's own plain-text layout: the rectangle's width plus one pixel of slack.
  const std::optional<float> limite = t.no_wrap ? std::nullopt : std::optional<float>(ancho + 1.0f);
  return ts.layout_clamped(t.text, t.size, limite, t.alignment, t.line_height, t.italic, familia,
                           t.weight, t.max_lines, t.ellipsis, t.underline, t.strikethrough,
                           t.letter_spacing, t.word_spacing, t.overflow_anywhere, t.features,
                           t.variations, t.width);
}

// Replaces the previous text; passing nullopt clears it.
void publicar_seleccion(std::optional<std::string> texto) {
  Publicada& p = SELECCION_TEXTO();
  std::lock_guard l(p.m);
  p.texto = std::move(texto);
}

std::optional<std::string> texto_seleccionado() {
  Publicada& p = SELECCION_TEXTO();
  std::lock_guard l(p.m);
  // An empty selection reads the same as none. The returned string is copied while the lock is
  // held.
  if (!p.texto || p.texto->empty()) return std::nullopt;
  return p.texto;
}

}  // namespace orbelin::ui
