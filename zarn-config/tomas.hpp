// Takes and stakes of the recording clock: the fake-time reader, the pure transitions
// (start, end, drive a stake, remove stakes) and the file operations that read the
// clock file, apply one transition at the current wall-clock time and write it back.
// File operations are read-modify-write without a lock: two that overlap may lose one
// change, as for any writer of the clock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn-config/reloj.hpp"

namespace zarn {

// The local time (system time zone, TZ honoured) that the trimmed text names in
// "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M" or "%Y-%m-%d" (midnight), as Unix seconds.
// None for other texts and for a local time that does not exist; of a repeated local
// time the earlier instant.
[[nodiscard]] std::optional<double> leer_hora_falsa(std::string_view texto);

[[nodiscard]] RelojDeGrabacion arranque(const RelojDeGrabacion& p, const ZarnConfig& cfg,
                                        double ahora);
[[nodiscard]] RelojDeGrabacion cierre(const RelojDeGrabacion& p, double ahora);
[[nodiscard]] RelojDeGrabacion clavar(const RelojDeGrabacion& p, double ahora, std::string archivo);
// The clock without those stakes (links repaired, or the default clock when none
// remains) and the recording files of the removed stakes.
[[nodiscard]] std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(
    const RelojDeGrabacion& k, const std::vector<uint32_t>& numeros);

using Casa = std::optional<std::filesystem::path>;

void empezar_grabacion_en(const Casa& home, std::optional<Dueno> dueno, const ZarnConfig& cfg);
void terminar_grabacion_en(const Casa& home, std::optional<Dueno> dueno);
// A file name that is not valid UTF-8 is refused (the clock stays as it was).
void clavar_estaca_en(const Casa& home, std::optional<Dueno> dueno, std::string_view archivo);
void elegir_estaca(std::optional<uint32_t> n);
void borrar_estacas();
[[nodiscard]] std::vector<std::string> borrar_tomas(const std::vector<uint32_t>& numeros);

}  // namespace zarn
