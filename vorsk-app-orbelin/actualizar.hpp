// The application's update: one message applied to the model.
//
// `actualizar` never touches the store: the store-related messages set a status text and
// start a job, whose one message comes back later; everything else (the list's scroll, the
// chain screen's camera, selection and node positions) changes the model directly. A close
// (the "Cerrar" button or Escape) also stands for every chain still being opened: a long
// chain takes seconds, and the list the user stayed on must not be replaced when it is ready.
#pragma once

#include <memory>

#include "vorsk-app-orbelin/geometria.hpp"
#include "vorsk-app-orbelin/lanzador.hpp"
#include "vorsk-app-orbelin/modelo.hpp"

namespace vorsk::app {

class Aperturas;

// The first model ("cargando el común…"), after handing the first load to `lanzar`.
[[nodiscard]] Modelo arranque(const Spawner& lanzar);

// The next model. Jobs are handed to `lanzar` before the status text is set; `geometria`
// lays out a chain being opened and zooms the open one. `aperturas`, when given, learns every
// open and close asked, so that an open overtaken before its turn is not run.
[[nodiscard]] Modelo actualizar(Modelo m, Msg msg, const Spawner& lanzar,
                                const Geometria& geometria,
                                const std::shared_ptr<Aperturas>& aperturas = nullptr);

}  // namespace vorsk::app
