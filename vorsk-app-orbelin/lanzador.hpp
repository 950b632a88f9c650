// How the application starts its store jobs.
//
// A job is a one-shot callable that runs off the main thread and returns one message; the
// message is handed back through an `Entrega` (the UI runtime's handle, in the program).
// Store jobs read, change and write the same files, so they go through `en_serie`: one thread
// takes them from a queue, one at a time, and hands each message back before it takes the
// next, so two quick gestures on one object land one after the other and the update sees
// their results in the order they were started. Jobs waiting their turn hold no thread.
#pragma once

#include <functional>

#include "vorsk-app-orbelin/modelo.hpp"

namespace vorsk::app {

using Trabajo = std::move_only_function<Msg()>;
using Spawner = std::function<void(Trabajo)>;
// Hands a finished job's message to the update, from the job's thread (a post into the
// loop's queue, which keeps its order).
using Entrega = std::function<void(Msg)>;

// A spawner whose jobs run on the queue's one thread, in the order they were handed over,
// each message handed to `entregar` before the next job starts. Each call makes a new,
// independent queue with a thread of its own; the spawners copied from one result share it,
// and its thread ends once they are all gone and it has run what they handed over.
[[nodiscard]] Spawner en_serie(Entrega entregar);

// As `en_serie`, over the process's one queue of store jobs: every spawner made here shares
// it, so a spawner built afresh around the runtime's handle for each update still keeps the
// jobs of every update in one line.
[[nodiscard]] Spawner en_serie_del_proceso(Entrega entregar);

}  // namespace vorsk::app
