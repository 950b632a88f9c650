// The custody program as the UI runtime's application.
//
// `VorskApp` ties the model, the update and the screens to the runtime: the first model
// starts the first load of the store, every store job goes to the runtime's handle through
// the process's one queue of store jobs, so jobs run one at a time in the order they were
// started whatever update started them, an open overtaken by a later one or by a close
// before its turn is not run, and Escape closes the open chain.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "orbelin-entrada/entrada.hpp"
#include "orbelin-ui/bucle/handle.hpp"
#include "vorsk-app-orbelin/geometria.hpp"
#include "vorsk-app-orbelin/lanzador.hpp"
#include "vorsk-app-orbelin/modelo.hpp"
#include "vorsk-app-orbelin/pantallas.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"

namespace vorsk::app {

// The window's title and the name of the accessibility tree's root.
inline constexpr const char* kTitulo = "vorsk · el común";

struct VorskApp {
  using Model = Modelo;
  using Msg = app::Msg;
  using Handle = orbelin::ui::Handle<Msg>;

  // "cargando el común…", with the first load started.
  Modelo init(Handle& h);
  [[nodiscard]] Vista view(const Modelo& m) const;
  Modelo update(Modelo m, Msg msg, Handle& h);
  // A pressed Escape closes the open chain; nothing else.
  std::optional<Msg> on_key(const Modelo& m, const orbelin::entrada::KeyEvent& k);
  // Dropped files mean nothing here.
  std::optional<Msg> on_file_drop(const Modelo& m, const std::filesystem::path& p);
  [[nodiscard]] std::string title() const { return kTitulo; }
  // The window manager keeps the window at least this big: every card then shows whole.
  [[nodiscard]] platform::window::LogicalSize min_size() const { return tamano_minimo(); }

  // The spawner over a handle: the process's queue of store jobs, each message posted
  // through `h.enviar` before the next job starts.
  [[nodiscard]] static Spawner lanzador(const Handle& h);

 private:
  // The model's opens and closes, for the open jobs still waiting their turn.
  std::shared_ptr<Aperturas> aperturas_ = std::make_shared<Aperturas>();
};

// The graph functions of the widgets: the navigator's layout and framing, the node graph's
// wheel zoom.
[[nodiscard]] const Geometria& geometria_de_widgets();

}  // namespace vorsk::app
