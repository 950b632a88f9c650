// Reading a seed file without leaving copies behind; shared by identities and minutes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "base/error.hpp"

namespace vorsk::store::detail {

// Reads at most 33 bytes of a seed file into `out` and returns the count read; any count
// other than 32 means the seed is corrupt. Anything but a regular file is a read error. A
// file that group or others may read is set back to 0600, with one line on standard error.
[[nodiscard]] base::Resultado<size_t> leer_semilla(const std::filesystem::path& ruta,
                                                   std::array<uint8_t, 33>& out);

}  // namespace vorsk::store::detail
