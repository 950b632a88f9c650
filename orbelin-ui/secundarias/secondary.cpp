/*
 * Puts a new surface in each window after a GPU rebuild; one that fails is logged and skipped, and
 * the rest still go on.
 */
#include "orbelin-ui/secundarias/secondary.hpp"

#include <fmt/format.h>

namespace orbelin::ui {

void rehacer_secundarias(std::vector<SecondaryState>& ventanas, const FabricaSuperficie& nueva) {
  for (SecondaryState& s : ventanas) {
    auto r = nueva(s);
    if (!r) {
      aviso_error(
          "orbelin-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: " +
          r.error());
      continue;
    }
    s.surface = std::move(*r);
    // Until the redraw fills it again, presses and wheel turns in this window find no nodes and do
    // nothing.
    s.sec_render_cache.reset();
    s.window->request_redraw();
  }
  aviso_error(
      fmt::format("orbelin-ui: stack GPU reconstruido tras DeviceLost "
                  "(device+surface+renderer+compositores+{} secundaria/s).",
                  ventanas.size()));
}

}  // namespace orbelin::ui
