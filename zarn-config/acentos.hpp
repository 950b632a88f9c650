// Meaning of some settings values: accent names and colours, theme display names, the
// theme-drift step, the swinging angle of the accent gradient, and the power source
// (drift pauses on battery).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zarn-config/zarn_config.hpp"

namespace zarn {

using Rgb = std::array<uint8_t, 3>;

// Trimmed, leading '#'s dropped, then 6 hex digits or 3 (each d·17); else none.
[[nodiscard]] std::optional<Rgb> parse_hex_rgb(std::string_view texto);
// An area name's colour or a hex colour; none for "default", "gradient" and junk.
[[nodiscard]] std::optional<Rgb> accent_rgb(std::string_view accent);
// The same colour as "#RRGGBB" in upper case.
[[nodiscard]] std::optional<std::string> accent_hex(std::string_view accent);
// Fails with "accent inválido: <trimmed> (usar default|...|gradient o un hex #RRGGBB)".
[[nodiscard]] std::expected<void, std::string> validate_accent(std::string_view accent);
[[nodiscard]] bool accent_is_gradient(std::string_view accent);
// The accent is "gradient" and the palette sets no explicit "accent".
[[nodiscard]] bool sigue_al_gradiente(const ZarnConfig& cfg);
// "Selvio Light" for "SELVIO-LIGHT"; ASCII lower-casing only, no trimming.
[[nodiscard]] std::optional<std::string> canonical_theme_name(std::string_view id);

// The drift step (0..719) of Unix second `s` in a cycle of max(horas,1) hours.
[[nodiscard]] uint32_t paso_de_deriva(uint64_t s, uint32_t horas);
// None when drift is off or on battery; the gradient step (100000 + round(2A)) when the
// accent follows the gradient; else the drift step of now.
[[nodiscard]] std::optional<uint32_t> paso_de_deriva_ahora(const ZarnConfig& cfg);
// The current step only when it differs from the one the previous call saw (process-wide).
[[nodiscard]] std::optional<uint32_t> deriva_paso_nuevo(const ZarnConfig& cfg);

// The gradient's angle in degrees for gradient time t, rounded to halves.
[[nodiscard]] float giro_del_gradiente(double t);
[[nodiscard]] float giro_continuo_con(const ZarnConfig& cfg);
[[nodiscard]] float giro_del_gradiente_con(const ZarnConfig& cfg);
[[nodiscard]] float giro_del_gradiente_ahora();

// Whether the machine runs on mains, probed at most every 10 s.
[[nodiscard]] bool en_corriente();
// Probes /sys/class/power_supply now (or the folder set by fijar_raiz_energia).
[[nodiscard]] bool en_corriente_ahora();
// Probes a power-supply folder: on mains unless a battery of the system is present and
// no mains supply is online. Entries whose "scope" is "Device" (a mouse's battery) are
// not the machine's power source. A missing folder means mains.
[[nodiscard]] bool en_corriente_ahora_en(const std::filesystem::path& raiz);

// Test seams: the folder en_corriente_ahora probes; resets of the process-wide caches.
void fijar_raiz_energia(std::filesystem::path raiz);
void vaciar_caches_deriva();

}  // namespace zarn
