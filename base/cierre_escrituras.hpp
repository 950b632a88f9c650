// The process's end and the writes under way on its other threads.
//
// A program that returns from main while another thread is inside `escribir_atomico` or
// `crear_exclusivo` cuts that write: the new file is not in place and its temporary stays in
// the folder. A program whose threads write calls `cerrar_escrituras` before it ends: from
// then on no write begins, and it returns once every write that had begun has finished.
#pragma once

#include <chrono>

namespace base {

// No write of `escribir_atomico` or `crear_exclusivo` begins after this call: each fails with
// ECANCELED and touches nothing. Returns once every write that had begun has ended, rename
// and folder fsync included (its temporary gone either way). A write is bounded, so this is
// too. Idempotent; from any thread but a writing one.
void cerrar_escrituras();

// Test seam for a program's writes held at an instant: waits until `cerrar_escrituras` is
// called or `tope` has passed. True when the writes were closed.
bool esperar_cierre_de_escrituras(std::chrono::milliseconds tope);

}  // namespace base
