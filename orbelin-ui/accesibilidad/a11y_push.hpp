// The accessibility push of a frame: after the new render cache is in place, the platform's
// adapter gets a builder for the frame's tree. The builder runs only while a client listens,
// so with nobody listening a push costs the focus search alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orbelin-ui/ventana/adaptador_a11y.hpp"
#include "orbelin-ui/ventana/estado.hpp"
#include "platform/a11y/adapter.hpp"
#include "platform/layout/tree.hpp"

namespace orbelin::ui {

// The platform's adapter: the builder, when the adapter runs it, gives `build_tree` of the
// frame's tree.
class AdaptadorPlataforma final : public AdaptadorA11y {
 public:
  explicit AdaptadorPlataforma(std::unique_ptr<platform::a11y::Adapter> a) : a_(std::move(a)) {}
  size_t update_if_active(platform::layout::FunctionRef<FuenteArbolA11y()> construir) override;
  [[nodiscard]] platform::a11y::Adapter& plataforma() { return *a_; }

 private:
  std::unique_ptr<platform::a11y::Adapter> a_;
};

// Makes a main window's adapter from its title and the handler of the adapter's requests.
using FabricaA11y = std::function<std::shared_ptr<AdaptadorA11y>(const std::string& titulo,
                                                                 platform::a11y::EventHandler)>;

// Hands the adapter a builder for the tree of the render cache (nothing without one); the
// focus is the first mounted node whose focus key is the keyboard focus. A missing model
// stops the process ("model"), and so does a push during a push.
void push_a11y_tree(EstadoVentana& st, FuenteCuadro& fuente);

[[nodiscard]] inline uint64_t node_id_for(size_t indice) { return uint64_t{indice} + 1000; }

}  // namespace orbelin::ui
