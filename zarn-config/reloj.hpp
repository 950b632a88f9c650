// The recording clock: one small JSON file of the user's state folder that says whether
// a screen recording runs, where its fake and gradient time lines started, and the
// numbered stakes from which later takes can continue.
//
// The file is read strictly (any wrong type or missing required key reads as the
// default clock, whole) and written with every key in declaration order. Frequent
// readers go through a process-wide cache refreshed at most every 500 ms.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarn-config/zarn_config.hpp"

namespace zarn {

struct Estaca {
  uint32_t n = 0;                 // required in the file
  double hora = 0;                // required: fake time at the stake
  double gradiente = 0;           // required: gradient time at the stake
  std::optional<uint32_t> desde;  // the stake the take ending here started from
  double creada = 0;              // wall-clock time it was made
  std::string archivo;            // recording file of the take that ended here
  bool operator==(const Estaca&) const = default;
};

struct RelojDeGrabacion {
  bool grabando = false;
  double real_inicio = 0;
  double hora_inicio = 0;
  double gradiente_inicio = 0;
  double velocidad = 0;
  uint32_t arco = 0;
  std::string hora_pedida;
  double hora_fin = 0;
  double gradiente_fin = 0;
  std::vector<Estaca> estacas;
  std::optional<uint32_t> desde;
  std::optional<uint32_t> toma_desde;
  bool operator==(const RelojDeGrabacion&) const = default;

  // The first stake with that number. The reference is valid while the list is unchanged.
  [[nodiscard]] std::optional<std::reference_wrapper<const Estaca>> estaca(uint32_t n) const;
  // The chosen stake if it exists, else "toma_desde".
  [[nodiscard]] std::optional<uint32_t> partida() const;
  // One more than the largest stake number, 0 for none. When that would pass the u32
  // range, the smallest unused number, so numbers stay distinct.
  [[nodiscard]] uint32_t proxima() const;
};

// The uid and gid that a root-run caller wants the clock's new files and folders to have.
struct Dueno {
  uid_t uid;
  gid_t gid;
};

// <home>/.local/state/zarn/reloj-de-grabacion.json, or with no home the per-user state
// folder's zarn/reloj-de-grabacion.json; none without per-user folders.
[[nodiscard]] std::optional<std::filesystem::path> ruta_del_reloj(
    const std::optional<std::filesystem::path>& home);

// The file's clock; the default clock when it is missing, unreadable or malformed.
[[nodiscard]] RelojDeGrabacion reloj_de_grabacion_en(
    const std::optional<std::filesystem::path>& home);

// The default location's clock through the 500 ms process-wide cache.
[[nodiscard]] RelojDeGrabacion reloj_de_grabacion();

// The written form (keys in declaration order, floats always with a fraction or
// exponent, non-finite floats as null); none when a text is not valid UTF-8.
[[nodiscard]] std::optional<std::string> texto_del_reloj(const RelojDeGrabacion& r);

// Writes the clock atomically, creating its folders. Every failure is silent, and a
// clock whose texts are not valid UTF-8 is not written at all. With an owner, only the
// folders this call created and the file are given to it (never anything at or above
// home, never through a symbolic link).
void guardar(const RelojDeGrabacion& r, const std::optional<std::filesystem::path>& home,
             std::optional<Dueno> dueno = std::nullopt);

// Wall-clock Unix seconds with fraction; 0.0 before 1970.
[[nodiscard]] double reloj_real();
// The fake current time: during a recording it runs on from "hora_inicio".
[[nodiscard]] double reloj_ahora();
// min(accent_gradient_speed, 1000) / 100.
[[nodiscard]] double velocidad_del_escritorio(const ZarnConfig& cfg);
// The gradient time at wall-clock time t.
[[nodiscard]] double gradiente_en(const RelojDeGrabacion& r, const ZarnConfig& cfg, double t);
// The current gradient time (cached clock, then the wall clock).
[[nodiscard]] double tiempo_del_gradiente(const ZarnConfig& cfg);
// The recording's arc while one runs with a non-zero arc, else accent_gradient_span.
[[nodiscard]] uint32_t arco_del_gradiente(const ZarnConfig& cfg);

// Test seam: forgets the cached clock.
void vaciar_cache_reloj();

}  // namespace zarn
