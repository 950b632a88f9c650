// inotify notifiers and the debounce loop.
#include "zarn-config/watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "zarn-config/acentos.hpp"
#include "zarn-config/aviso.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/dirs.hpp"
#include "zarn-config/reloj.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves both as the watch mask and as the filter in bucle. IN_MOVED_TO is what reports a file
// saved by renaming a temporary one over it.
constexpr uint32_t kCambios =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

ConfigError error_notificador(int e) {
  return ConfigError{ConfigError::Tipo::notificador, std::strerror(e), e};
}

// Linux allows 15 characters in a thread name, and "zarn-config-deb" uses them all. A longer one
// would be refused, unnoticed since the result is dropped.
void nombrar_hilo(const char* nombre) { (void)::pthread_setname_np(::pthread_self(), nombre); }

// Runs detached, so it holds its own share of the channel and its own callback and touches nothing
// of the ConfigWatcher. The settings loaded here are a baseline and are not reported.
void bucle_debounce(std::shared_ptr<CanalCambios> canal, ConfigWatcher::Callback cb) {
  nombrar_hilo("zarn-config-deb");
  ZarnConfig actual = ZarnConfig::load();
  std::optional<uint32_t> ultimo = paso_de_deriva_ahora(actual);
  char m;
  while (true) {
    base::EstadoRecepcion st =
        actual.theme_drift ? canal->recibir_durante(m, espera_de_tick(actual)) : canal->recibir(m);
    if (st == base::EstadoRecepcion::cerrado) return;
    if (st == base::EstadoRecepcion::tiempo_agotado) {
      // No step (drift paused) is remembered as none; any step after it is news.
      std::optional<uint32_t> p = paso_de_deriva_ahora(actual);
      bool nuevo = p.has_value() && p != ultimo;
      ultimo = p;
      if (nuevo) cb(actual);
      continue;
    }
    // Each message restarts the 200 ms wait, so ten writes 50 ms apart end in one reload about 200
    // ms after the last. A channel closed meanwhile ends the thread without a callback.
    while ((st = canal->recibir_durante(m, 200ms)) == base::EstadoRecepcion::valor) {}
    if (st == base::EstadoRecepcion::cerrado) return;
    actual = ZarnConfig::load();
    // The callback below already delivers this step; without the update the next tick could report
    // it a second time.
    ultimo = paso_de_deriva_ahora(actual);
    cb(actual);
  }
}

}  // namespace

std::chrono::milliseconds espera_de_tick(const ZarnConfig& cfg) {
  constexpr std::chrono::milliseconds kTope = 1h;
  // The tick is 1500 ms divided by the speed: 1 gives 1500, 3 gives 500, and 50 would give 30 but
  // is raised to 250. Speeds under 1 count as 1. During a recording the faster of the two speeds
  // sets the pace.
  if (sigue_al_gradiente(cfg)) {
    double f = velocidad_del_escritorio(cfg);
    RelojDeGrabacion r = reloj_de_grabacion();
    if (r.grabando && !std::isnan(r.velocidad)) f = std::max(f, r.velocidad);
    double ms = std::max(1500.0 / std::max(f, 1.0), 250.0);
    return std::chrono::milliseconds(static_cast<int64_t>(ms));
  }
  // Computed in 64 bits because 4294967295 * 5 does not fit in 32. One hour gives 5 / 2 = 2 s, 24
  // hours give 60 s, and from 1440 hours on the cap applies.
  uint64_t s = uint64_t{std::max<uint32_t>(cfg.theme_drift_hours, 1)} * 5 / 2;
  if (s >= 3600) return kTope;
  return std::chrono::seconds(s);
}

// The thread uses this object through a raw pointer, so it must be joined before the descriptors
// and the name go away. The eventfd write wakes its endless poll. A notifier whose setup failed
// early has no thread to join.
Notificador::~Notificador() {
  if (hilo_.joinable()) {
    uint64_t uno = 1;
    (void)::write(parar_.get(), &uno, sizeof uno);
    hilo_.join();
  }
}

void Notificador::bucle() {
  nombrar_hilo("zarn-config-not");
  alignas(inotify_event) char buf[8192];
  while (true) {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {parar_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      avisar("zarn-config: watcher error", {{"error", std::strerror(errno)}});
      return;
    }
    // Tested before the inotify descriptor, so pending file events do not delay the destructor's
    // join.
    if (fds[1].revents != 0) return;
    ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      avisar("zarn-config: watcher error", {{"error", std::strerror(errno)}});
      return;
    }
    bool cambio = false;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Records vary in length: the header is followed by len bytes holding the name and its
      // padding. The offset moves on before the checks, so that a continue cannot loop on the same
      // event.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // An overflow event carries no name and would be lost if the name filter came first.
      if (ev->mask & IN_Q_OVERFLOW) {
        cambio = true;  // events were lost; one of them may have been ours
        continue;
      }
      if (ev->mask & (IN_IGNORED | IN_DELETE_SELF)) {
        avisar("zarn-config: watcher error", {{"error", "la carpeta vigilada ya no existe"}});
        continue;
      }
      if (ev->len == 0 || nombre_ != ev->name) continue;
      if (ev->mask & kCambios) cambio = true;
    }
    // However many matching events one read brought, a single message goes out. Its value means
    // nothing, and a failed send needs no handling here because the channel is then closed.
    if (cambio) (void)canal_->enviar(0);
  }
}

std::expected<std::unique_ptr<Notificador>, ConfigError> spawn_layer_watcher(
    const fs::path& archivo, std::shared_ptr<CanalCambios> canal, bool crear_dir) {
  if (!archivo.has_parent_path() || !archivo.has_filename())
    return std::unexpected(ConfigError{ConfigError::Tipo::io, "config path sin parent", 0});
  fs::path dir = archivo.parent_path();
  if (crear_dir) {
    if (int e = crear_carpetas_privadas(dir); e != 0)
      return std::unexpected(ConfigError{ConfigError::Tipo::io, std::strerror(e), e});
  } else {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
      return std::unexpected(
          ConfigError{ConfigError::Tipo::io, "directorio de capa de sistema ausente", ENOENT});
  }
  // The constructor is private, so make_unique cannot reach it; this function is a friend.
  std::unique_ptr<Notificador> n(new Notificador);
  n->nombre_ = archivo.filename().string();
  n->canal_ = std::move(canal);
  n->inotify_ = base::Descriptor(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!n->inotify_) return std::unexpected(error_notificador(errno));
  n->parar_ = base::Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!n->parar_) return std::unexpected(error_notificador(errno));
  // The folder is watched instead of the file, so a file that does not exist yet, or is replaced
  // by a rename, is still noticed.
  if (::inotify_add_watch(n->inotify_.get(), dir.c_str(), kCambios | IN_DELETE_SELF | IN_ONLYDIR) <
      0)
    return std::unexpected(error_notificador(errno));
  try {
    // Started last because bucle reads the other fields without a lock. The pointer stays valid
    // when the unique_ptr is moved, since the object itself stays on the heap.
    n->hilo_ = std::thread([p = n.get()] { p->bucle(); });
  } catch (const std::system_error& e) {
    return std::unexpected(error_notificador(e.code().value()));
  }
  return n;
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(Callback cb) {
  auto canal = std::make_shared<CanalCambios>();
  auto usuario = user_config_path();
  if (!usuario) return std::unexpected(ConfigError{ConfigError::Tipo::sin_directorio, {}, 0});
  ConfigWatcher w;
  w.canal_ = canal;
  auto nu = spawn_layer_watcher(*usuario, canal, true);
  if (!nu) return std::unexpected(std::move(nu.error()));
  w.notificadores_.push_back(std::move(*nu));
  // The context file is optional, unlike the user one. If its notifier fails, returning destroys
  // w, which stops the first notifier as well.
  if (auto ctx = context_config_path()) {
    auto nc = spawn_layer_watcher(*ctx, canal, true);
    if (!nc) return std::unexpected(std::move(nc.error()));
    w.notificadores_.push_back(std::move(*nc));
  }
  try {
    std::thread(bucle_debounce, canal, std::move(cb)).detach();
    w.con_hilo_ = true;
  } catch (const std::system_error&) {
    canal->cerrar();  // nobody receives: sends must fail instead of piling up
  }
  return w;
}

// The notifiers are joined first, so none is left to send when the channel closes. Closing then
// wakes the debounce thread. A moved-from watcher has a null channel, hence the check.
void ConfigWatcher::detener() {
  notificadores_.clear();
  if (canal_) canal_->cerrar();
  canal_.reset();
}

ConfigWatcher& ConfigWatcher::operator=(ConfigWatcher&& otro) noexcept {
  if (this == &otro) return *this;
  // A plain member-wise move would let go of the old channel without closing it, and the old
  // debounce thread, which holds its own share, would go on running.
  detener();
  notificadores_ = std::move(otro.notificadores_);
  canal_ = std::move(otro.canal_);
  con_hilo_ = otro.con_hilo_;
  return *this;
}

ConfigWatcher::~ConfigWatcher() { detener(); }

}  // namespace zarn
