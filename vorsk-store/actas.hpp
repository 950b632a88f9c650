// The minutes of a signed registry kept in the store, with the random seed made for them.
//
//   actas/<hex>.seed   the minutes' 32-byte seed, raw (0600, in a 0700 folder)
//
// The seed is made once and then kept: it is created exclusively (written to a synced
// temporary, then linked onto its name), so callers that race to make it all end up with
// the one that landed first, and a crash leaves no seed or a whole one. Seed bytes are
// wiped from every buffer this code owns and never appear in a text.
#pragma once

#include <array>
#include <cstdint>

#include "format/bytes.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {

// The seed of the minutes `id`, drawn from /dev/urandom the first time (that source's own
// errors on failure) and read back afterwards. A stored seed that is not exactly 32 bytes
// fails with "semilla de actas corrupta"; other read or write failures are the system error.
[[nodiscard]] Resultado<std::array<uint8_t, 32>> semilla_actas(const Almacen& a, const format::Bytes32& id);

}  // namespace vorsk::store
