// The desktop-wide settings record: 25 settings of its own and five nested groups, 30
// JSON keys in all, with its defaults, module switches and palette slot names.
//
// Three fields read differently when their key is missing than default construction
// gives them: "wallpaper_kind" and "wallpaper_procedural" (empty instead of "remoto" and
// "fluido") and "ai" (an empty principal backend instead of "deepseek"). In the layered
// load the written default record lies under every file, so this shows only when a
// single file or some other tree is read on its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn-config/grupos.hpp"

namespace zarn {

// The settings layers, lowest first. System has no file; credentials sit between User
// and Context and are not a layer of their own.
enum class Layer : uint8_t { System, User, Context };

// Why a save (or the watcher) failed.
struct ConfigError {
  enum class Tipo : uint8_t { sin_directorio, io, json, notificador };
  Tipo tipo = Tipo::io;
  std::string detalle;  // no value of any settings file ever appears here
  int errnum = 0;       // for io errors from the operating system

  // "esta plataforma no ofrece...", "io: <detalle>", "json: <detalle>" or
  // "notificador: <detalle>".
  [[nodiscard]] std::string texto() const;
};

[[nodiscard]] std::string default_theme_variant();            // "selvio"
[[nodiscard]] std::string default_accent();                   // "gradient"
[[nodiscard]] std::vector<std::string> default_accents();     // the five area colours
[[nodiscard]] std::string default_lang();                     // "es-PE"
[[nodiscard]] std::map<std::string, bool> default_modules();  // six modules, all on

// True when the key, trimmed of Unicode White_Space, names one of the 16 palette slots.
[[nodiscard]] bool is_palette_slot(std::string_view clave);

struct ZarnConfig {
  std::string theme_variant = default_theme_variant();
  bool theme_drift = true;
  uint32_t theme_drift_hours = 24;
  uint32_t accent_gradient_span = 180;
  uint32_t accent_gradient_intensity = 50;
  uint32_t accent_gradient_speed = 100;
  std::string recording_fake_time;
  uint32_t recording_gradient_span = 180;
  uint32_t recording_gradient_speed = 100;
  std::string accent = default_accent();
  std::map<std::string, std::string> palette;
  std::map<std::string, std::string> icon_palette;
  std::vector<std::string> accents = default_accents();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  uint8_t veyla_opacidad = 92;
  std::string wallpaper_provider;
  uint32_t wallpaper_interval_hours = 1;
  std::string wallpaper_kind = "remoto";
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural = "fluido";
  AiConfig ai = ai_por_defecto();
  CuotaSettings cuota;
  EntradaConfig entrada;
  TrelvixSettings trelvix;
  AgenteSettings agente;

  bool operator==(const ZarnConfig&) const = default;

  // The record default (same as default construction).
  [[nodiscard]] static ZarnConfig por_defecto() { return ZarnConfig{}; }

  // The module's switch; a module the map does not mention counts as on.
  [[nodiscard]] bool module_enabled(std::string_view nombre) const;
  // Inverts the module's switch; an absent module is stored as false.
  void toggle_module(std::string_view nombre);

  // --- layered files (capas.cpp) ---

  // All layers merged over the defaults and decoded; the defaults when the merged tree
  // does not decode. Never fails; malformed files are skipped with a warning.
  [[nodiscard]] static ZarnConfig load();
  // One layer's file decoded on its own: none for System, a missing settings folder, a
  // missing file (silently), a read error or a decoding error (each with a warning).
  [[nodiscard]] static std::optional<ZarnConfig> load_layer(Layer capa);
  // home/.config/zarn/config.json on its own; the defaults on any failure, silently.
  [[nodiscard]] static ZarnConfig de_casa(const std::filesystem::path& home);

  // Writes into the layer what differs from the layers beneath it (for User, with the
  // secret-named keys moved into credenciales.json) and returns the file's path. Fails
  // with sin_directorio for System or without a settings folder; with json when
  // a settings file it would replace or delete, or the merged settings, cannot be read,
  // writing and deleting nothing then; with io or json on a failed write.
  [[nodiscard]] std::expected<std::filesystem::path, ConfigError> save_to(Layer capa) const;
  [[nodiscard]] std::expected<std::filesystem::path, ConfigError> save() const {
    return save_to(Layer::User);
  }

  // The user layer's file, as user_config_path().
  [[nodiscard]] static std::optional<std::filesystem::path> path();
  // The layer's file; none for System.
  [[nodiscard]] static std::optional<std::filesystem::path> path_for(Layer capa);

 private:
  static AiConfig ai_por_defecto() {
    AiConfig a;
    a.llm.backend = "deepseek";
    return a;
  }
};

}  // namespace zarn
