// How the application starts its store jobs.
//
// A job is a one-shot callable that runs off the main thread and returns one message; the
// spawner is whatever starts it (the UI runtime's handle, in the program). Store jobs read,
// change and write the same files, so they go through `en_serie`: each one waits until
// every job started before it has finished, so two quick gestures on one object land one
// after the other, and each job's message is handed back before the next job starts.
#pragma once

#include <functional>

#include "vorsk-app-orbelin/modelo.hpp"

namespace vorsk::app {

using Trabajo = std::move_only_function<Msg()>;
using Spawner = std::function<void(Trabajo)>;

// A spawner that hands every job to `base` wrapped so that the jobs run one at a time, in
// the order they were handed over. Each call makes a new, independent queue; the spawners
// copied from one result share it. `base` must run every job it is given, eventually.
[[nodiscard]] Spawner en_serie(Spawner base);

// As `en_serie`, over the process's one queue of store jobs: every spawner made here shares
// it, so a spawner built afresh around the runtime's handle for each update still keeps the
// jobs of every update in one line.
[[nodiscard]] Spawner en_serie_del_proceso(Spawner base);

}  // namespace vorsk::app
