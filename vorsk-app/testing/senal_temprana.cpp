// Preloaded into the program by its signal tests (LD_PRELOAD): while the libraries initialise,
// before main, the program sends itself the signal numbered in VORSK_SENAL_TEMPRANA.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void senal_temprana() {
  if (const char* s = std::getenv("VORSK_SENAL_TEMPRANA")) ::kill(::getpid(), std::atoi(s));
}

}  // namespace
