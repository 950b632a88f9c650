// Close signals: SIGINT (Ctrl+C), SIGTERM (a kill) and SIGHUP (what a closing terminal sends
// to its whole job) end the program as a close request of its main window.
//
// One handler of ours serves the three. It records the request and, once the event loop
// exists, wakes the loop (both async-signal-safe, on whichever thread the signal lands); the
// loop then hands the request to the main window, or to none before a window exists, however
// early the signal came. SDL's own handlers are left off, so that this is the only path.
//
// A program installs it as early as it can: from its `.preinit_array`, which the dynamic
// loader runs before any library's initialiser, so that from the program's first own code
// on no close signal meets the default action (which would end it with the signal's status).
// The SDL loop installs it too, for programs that did not.
#pragma once

namespace platform::window {

// Installs the handler for each of the three signals whose action is the default one: a
// signal ignored (nohup, a background job's SIGINT) or handled by the embedder stays so.
// Allocates nothing and needs no constructor of ours to have run, so it may be called before
// main; any number of times, from any thread.
void catch_close_signals();

}  // namespace platform::window
