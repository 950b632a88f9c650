// Text selection in the main window, and the selected text published for the process.
//
// A node is selectable when it carries a selection key and plain text (no runs, no styled
// spans). A left press on one starts a collapsed selection at the cursor under the pointer,
// moves extend it while the button is held, the release publishes its text, and Ctrl+C or
// Meta+C copies it. The text is cut from the node's string by byte range; a range that
// does not fall on character boundaries gives nothing, never part of a character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "platform/text/layout.hpp"

namespace orbelin::ui {

struct SeleccionTexto {
  uint64_t clave = 0;  // the node's selection key
  platform::text::Selection seleccion;
  bool arrastrando = false;  // from the press until the next left release
};

// A selectable node's text and rectangle.
struct Seleccionable {
  compositor::TextSpec spec;
  layout::Rect rect;
};

// Bytes [inicio, fin) of `texto`: none when reversed, past the end or inside a UTF-8
// character (the end itself is allowed); empty when the ends are equal.
[[nodiscard]] std::optional<std::string> recortar_seleccion(std::string_view texto, size_t inicio,
                                                            size_t fin);

// The first node of this tree with the key decides: selectable with a rectangle gives its
// text and rectangle, anything else none.
[[nodiscard]] std::optional<Seleccionable> selectable_node_in(const compositor::Mounted& montado,
                                                              const layout::ComputedLayout& rects,
                                                              uint64_t clave);
// The over-layer's node with the key when it is selectable, else the main tree's.
[[nodiscard]] std::optional<Seleccionable> selectable_by_key(const RenderCache& cache,
                                                             uint64_t clave);
// The selected text of the selection's node; none without a cache, when the node is gone or
// the range is invalid.
[[nodiscard]] std::optional<std::string> texto_de_seleccion(const RenderCache* cache,
                                                            const SeleccionTexto& sel);

// The node's text laid out at `ancho` as the frame draws it, for selection geometry.
[[nodiscard]] orbelin::text::Layout build_selectable_layout(orbelin::text::Typesetter& ts,
                                                            const compositor::TextSpec& spec,
                                                            float ancho);

// The process-wide selected text (behind a lock, for readers on any thread).
void publicar_seleccion(std::optional<std::string> texto);
// The published text; none when nothing or the empty text is published.
[[nodiscard]] std::optional<std::string> texto_seleccionado();

}  // namespace orbelin::ui
