// Keeps a program's settings current: inotify notifiers on config.json and context.json
// feed a channel; a debounce thread waits for 200 ms of quiet after a burst, reloads the
// layered settings and calls back with the new record. The same thread produces the
// theme-drift and gradient ticks, calling back whenever the drift step changes. With
// drift off it sleeps until a file event; no wait is ever shorter than 0.25 s or longer
// than one hour.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/canal.hpp"
#include "base/descriptor.hpp"
#include "zarn-config/zarn_config.hpp"

namespace zarn {

// The channel of empty messages from the notifiers to the debounce thread.
using CanalCambios = base::Canal<char>;

// Watches one settings file: a thread reading inotify events of the file's folder,
// sending one message per create, modify or remove of that exact name (and one for a
// queue overflow, which may hide any change). Destruction stops and joins the thread.
class Notificador {
 public:
  ~Notificador();
  Notificador(const Notificador&) = delete;
  Notificador& operator=(const Notificador&) = delete;

 private:
  friend std::expected<std::unique_ptr<Notificador>, ConfigError> spawn_layer_watcher(
      const std::filesystem::path&, std::shared_ptr<CanalCambios>, bool);
  Notificador() = default;
  void bucle();
  base::Descriptor inotify_;
  base::Descriptor parar_;  // eventfd
  std::string nombre_;
  std::shared_ptr<CanalCambios> canal_;
  std::thread hilo_;
};

// Starts a notifier for `archivo`. With `crear_dir` the folder is created (0700) when
// missing; without it a missing folder fails ("directorio de capa de sistema ausente").
// Fails with io for a path without a parent or a failed creation, with notificador when
// inotify cannot be set up.
[[nodiscard]] std::expected<std::unique_ptr<Notificador>, ConfigError> spawn_layer_watcher(
    const std::filesystem::path& archivo, std::shared_ptr<CanalCambios> canal, bool crear_dir);

class ConfigWatcher {
 public:
  using Callback = std::function<void(ZarnConfig)>;

  // Watches the user and context files and runs the debounce loop on a thread named
  // "zarn-config-deb", which owns the callback and alone calls it. Fails with
  // sin_directorio without a settings folder, or with the notifier's error. When the
  // thread cannot start, the watcher is returned without one (no reload ever happens).
  [[nodiscard]] static std::expected<ConfigWatcher, ConfigError> spawn(Callback cb);

  ConfigWatcher(ConfigWatcher&&) noexcept = default;
  // Drops the watcher it replaces, as the destructor does.
  ConfigWatcher& operator=(ConfigWatcher&& otro) noexcept;
  // Stops the notifiers and closes the channel; the detached thread then ends at once.
  ~ConfigWatcher();

  [[nodiscard]] bool con_hilo() const { return con_hilo_; }

 private:
  ConfigWatcher() = default;
  void detener();
  std::vector<std::unique_ptr<Notificador>> notificadores_;
  std::shared_ptr<CanalCambios> canal_;
  bool con_hilo_ = false;
};

// The wait before the next tick for a record with drift on (the gradient pace or half a
// drift step), capped at one hour.
[[nodiscard]] std::chrono::milliseconds espera_de_tick(const ZarnConfig& cfg);

}  // namespace zarn
