// Record defaults, module switches and palette slot names.
#include "zarn-config/zarn_config.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zarn {

// Supplies the starting values of the settings record, recognises palette slot names, reads and
// flips module switches, and turns an error into text. The record's member initialisers call the
// default functions, so a value changed here reaches each newly built record. Both module methods
// treat a name missing from the map as on and must keep agreeing on that.
std::string default_theme_variant() { return "selvio"; }
std::string default_accent() { return "gradient"; }
std::vector<std::string> default_accents() {
  return {"#6E8CDC", "#B9C9E8", "#E8C97A", "#E89B6E", "#8FB58C"};
}
std::string default_lang() { return "es-PE"; }
std::map<std::string, bool> default_modules() {
  std::map<std::string, bool> m;
  for (const char* n : {"sintor", "veyla", "rondelo", "mirvax", "kelpa", "doxel"})
    m.emplace(n, true);
  return m;
}

bool is_palette_slot(std::string_view clave) {
  static constexpr std::array<std::string_view, 16> kRanuras = {
      "bg_app",         "bg_panel",  "bg_panel_alt",    "bg_input",
      "bg_input_focus", "bg_button", "bg_button_hover", "bg_selected",
      "bg_row_hover",   "fg_text",   "fg_muted",        "fg_placeholder",
      "fg_destructive", "border",    "border_focus",    "accent"};
  std::string_view t = base::recortar_espacios(clave);
  // The match is exact and case-sensitive once trimmed: " bg_app " passes, "BG_APP" does not.
  for (std::string_view r : kRanuras)
    if (r == t) return true;
  return false;
}

bool ZarnConfig::module_enabled(std::string_view nombre) const {
  auto it = modules.find(std::string(nombre));
  return it == modules.end() ? true : it->second;
}

void ZarnConfig::toggle_module(std::string_view nombre) {
  // An absent name goes in as true and is flipped to false at once; a stored false becomes true.
  auto [it, nuevo] = modules.try_emplace(std::string(nombre), true);
  it->second = !it->second;
}

std::string ConfigError::texto() const {
  switch (tipo) {
    case Tipo::sin_directorio:
      return "esta plataforma no ofrece un directorio de configuración por usuario";
    case Tipo::io:
      return "io: " + detalle;
    case Tipo::json:
      return "json: " + detalle;
    case Tipo::notificador:
      return "notificador: " + detalle;
  }
  return detalle;
}

}  // namespace zarn
