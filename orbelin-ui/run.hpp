// The runtime's entry: milestones, wheel policy, panic hook, the event loop and the
// main window over the GPU stack. Returns the process exit code (0 after a close or
// SIGTERM); no display ends the process with exit code 3.
#pragma once

#include <memory>

#include "base/panic.hpp"
#include "platform/a11y/adapter.hpp"
#include "orbelin-entrada/rueda.hpp"
#include "orbelin-ui/bucle/bucle.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/gpu.hpp"
#include "orbelin-ui/runtime.hpp"

namespace orbelin::ui {

template <App A>
int run(A& app, std::unique_ptr<Presentacion<typename A::Model>> presentacion = nullptr) {
  timing_hito("run:entrada");
  entrada::sembrar_politica_rueda();
  base::instalar_panico();
  auto loop = crear_bucle_eventos<UserEvent<typename A::Msg>>();
  if (!presentacion) presentacion = std::make_unique<PresentacionGpu<typename A::Model>>();
  Runtime<A> rt(app, Handle<typename A::Msg>::proxy(loop.create_proxy()), std::move(presentacion));
  rt.usar_a11y([](const std::string& titulo, platform::a11y::EventHandler h) {
    return std::make_shared<AdaptadorPlataforma>(
        platform::a11y::attach_atk({titulo}, std::move(h)));
  });
  return codigo_de_salida(loop.run_app(rt));
}

}  // namespace orbelin::ui
