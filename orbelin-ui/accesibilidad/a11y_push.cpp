/*
 * Pushes the retained frame lazily through two nested builders: the outer push offers pointers
 * into the render cache, and the platform adapter turns them into a full tree only if it runs its
 * own builder.
 */
#include "orbelin-ui/accesibilidad/a11y_push.hpp"

#include "base/panic.hpp"
#include "orbelin-ui/accesibilidad/a11y.hpp"
#include "orbelin-ui/ventana/estado.hpp"

namespace orbelin::ui {

size_t AdaptadorPlataforma::update_if_active(
    platform::layout::FunctionRef<FuenteArbolA11y()> construir) {
  a_->update_if_active([&] {
    const FuenteArbolA11y f = construir();
    return build_tree(f.montado->nodes, *f.rects, f.foco, f.titulo, f.id_arbol);
  });
  return 0;  // requests travel through the loop's queue, never back from here
}

void push_a11y_tree(EstadoVentana& st, FuenteCuadro& fuente) {
  if (!st.cache) return;
  std::optional<size_t> foco;
  // With no focused key, or one that no mounted node carries, `foco` stays empty and `build_tree`
  // chooses the focus itself.
  if (const auto clave = fuente.foco()) {
    const auto& nodos = st.cache->montado.nodes;
    for (size_t i = 0; i < nodos.size(); ++i)
      if (nodos[i].rare && nodos[i].rare->focus_key == clave) {
        foco = i;
        break;
      }
  }
  if (!fuente.hay_modelo()) base::panic("model");
  if (st.a11y_prestado) base::panic("already borrowed: BorrowMutError");
  st.a11y_prestado = true;
  const size_t eventos = st.a11y->update_if_active([&] {
    // These point into the cache, so the tree has to be built before the cache is replaced or
    // reset.
    return FuenteArbolA11y{&st.cache->montado, &st.cache->rects, foco, fuente.titulo(),
                           st.id_arbol_a11y};
  });
  st.a11y_prestado = false;
  // Skipped for `AdaptadorPlataforma`, whose count is 0.
  if (eventos > 0) st.a11y->raise_events();
}

}  // namespace orbelin::ui
