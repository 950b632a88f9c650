// The settings groups nested in the desktop settings record. Their JSON forms are in
// grupos_json.hpp, apart, so that readers of the settings do not compile the JSON library.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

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
  std::vector<uint64_t> escritorios;  // this and the five below: written only when not empty
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  std::vector<std::string> documentos;
  bool operator==(const AgenteSettings&) const = default;
};

}  // namespace zarn
