// The settings groups nested in the desktop settings record, and the one set of rules by
// which every group is read from JSON and written back.
//
// A group reads from an object (by key) or from an array (by position, in declaration
// order); unlisted keys are skipped, a field key repeated in JSON text is an error, missing
// keys take the group's missing-key defaults, null is a wrong type except for optional
// fields, integers must be integers in range, and the first failure ends the whole read.
// Writing always gives the key form, with keys in ascending byte order (the value tree's
// own order) and the group's omissions. Reading from text reports " at line L column C";
// no error text ever quotes a value from the input.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

// A failed read: the JSON reader's text, e.g. "invalid type: string, expected u32 at line 2
// column 9". It names kinds, never values.
struct ErrorLectura {
  std::string texto;
};

// Mouse and touchpad wheel direction words ("entrada").
struct EntradaConfig {
  std::string rueda_raton;
  std::string rueda_touchpad;

  // True when the mouse word, trimmed of Unicode White_Space, is exactly "natural".
  [[nodiscard]] bool raton_natural() const;
  // The same test on the touchpad word.
  [[nodiscard]] bool touchpad_natural() const;
  bool operator==(const EntradaConfig&) const = default;
};

// Switches of the trelvix feature ("trelvix"); both default on.
struct TrelvixSettings {
  bool reactiva = true;
  bool titila_idle = true;
  bool operator==(const TrelvixSettings&) const = default;
};

// Values of the quota feature ("cuota").
struct CuotaSettings {
  std::string certificador_bin;
  uint64_t historias = 0;
  bool operator==(const CuotaSettings&) const = default;
};

// One language-model provider.
struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;
  std::string endpoint;
  std::string alcance;

  // True when the backend, trimmed of Unicode White_Space, is not empty.
  [[nodiscard]] bool is_set() const;
  bool operator==(const LlmSettings&) const = default;
};

// The semantic index ("semantic").
struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  uint64_t dim = 0;
  bool operator==(const SemanticSettings&) const = default;
};

// Voice settings ("voz").
struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  // The trimmed wake name, or "veyla" when it is blank. The view points into `llamado`
  // (or at a constant) and is valid while the group is unchanged.
  [[nodiscard]] std::string_view effective_llamado() const;
  bool operator==(const VozSettings&) const = default;
};

// A provider the user has named; in JSON its provider keys stand flat beside "nombre",
// and it has no array form.
struct NamedLlm {
  std::string nombre;
  LlmSettings llm;
  bool operator==(const NamedLlm&) const = default;
};

// The AI group ("ai"). Default construction gives an empty principal backend; the
// record default sets it to "deepseek".
struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;                   // written only when not empty
  std::map<std::string, std::string> por_rol;  // written only when not empty
  std::map<std::string, std::string> por_app;  // written only when not empty
  SemanticSettings semantic;
  VozSettings voz;
  bool operator==(const AiConfig&) const = default;
};

// An agent's grant ("agente"): carried data, interpreted elsewhere.
struct AgenteSettings {
  std::string perfil;
  std::optional<bool> turno;
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> document_write;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;  // always written
  std::string concesion_path;
  std::vector<uint64_t> escritorios;     // this and the five below: written only when not empty
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  std::vector<std::string> documentos;
  bool operator==(const AgenteSettings&) const = default;
};

// Writing a group: an object with its keys (minus its omissions). Cannot fail.
// Reading: the group or the first error. Defined for every group above and for
// ZarnConfig; `leer_texto` reports positions and repeated field keys.
template <class G>
[[nodiscard]] nlohmann::json escribir(const G& g);
template <class G>
[[nodiscard]] std::expected<G, ErrorLectura> leer_arbol(const nlohmann::json& j);
template <class G>
[[nodiscard]] std::expected<G, ErrorLectura> leer_texto(std::string_view texto);

}  // namespace zarn
