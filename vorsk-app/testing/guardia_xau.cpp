// Preloaded into the program by its start test (LD_PRELOAD): wraps libXau's lookup of the
// authority entry, the unlocked part that every X connection opening goes through, and
// writes one line per entry and exit to the file named in VORSK_GUARDIA_XAU:
//   "entra <tid> <main|otro>", "sale <tid> <main|otro>", and "solape <tid> <main|otro>" when
// a thread enters while another is still inside.
// Each call is held inside for a while, so that openings the program does not order would
// meet there; openings it orders never do, however long the hold.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<int> dentro{0};

void anotar(const char* que) {
  const char* ruta = std::getenv("VORSK_GUARDIA_XAU");
  if (ruta == nullptr) return;
  const pid_t tid = ::gettid();
  const std::string linea = std::string(que) + " " + std::to_string(tid) +
                            (tid == ::getpid() ? " main\n" : " otro\n");
  const int fd = ::open(ruta, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, linea.data(), linea.size());  // one write: lines of two threads stay whole
  ::close(fd);
}

}  // namespace

extern "C" void* XauGetBestAuthByAddr(unsigned short family, unsigned short address_length,
                                      const char* address, unsigned short number_length,
                                      const char* number, int types_length, char** types,
                                      const int* type_lengths) {
  using Real = void* (*)(unsigned short, unsigned short, const char*, unsigned short,
                         const char*, int, char**, const int*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "XauGetBestAuthByAddr"));
  anotar(dentro.fetch_add(1) > 0 ? "solape" : "entra");
  const timespec espera{0, 500'000'000};
  ::nanosleep(&espera, nullptr);
  void* r = real(family, address_length, address, number_length, number, types_length, types,
                 type_lengths);
  dentro.fetch_sub(1);
  anotar("sale");
  return r;
}
