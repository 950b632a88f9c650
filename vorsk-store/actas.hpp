// The minutes of a signed registry kept in the store, with the random seed made for them.
//
//   actas/<hex>.pc     the minutes: their entries and the registry heads issued
//   actas/<hex>.seed   the minutes' 32-byte seed, raw (0600, in a 0700 folder)
//
// Minutes are rewritten atomically, like every record file of the store.
//
// The seed is made once and then kept: it is created exclusively (written to a synced
// temporary, then linked onto its name), so callers that race to make it all end up with
// the one that landed first, and a crash leaves no seed or a whole one. Seed bytes are
// wiped from every buffer this code owns and never appear in a text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"
#include "pelmor-core/tipos.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {

// The stored minutes of a signed registry. Encoded as its fields in order: the entries as
// a sequence of byte strings (opaque here), then the heads in the registry's encoding.
struct Actas {
  std::vector<std::vector<uint8_t>> actos;
  std::vector<pelmor::Cabeza> cabezas;
  static auto campos(auto& s) { return std::tie(s.actos, s.cabezas); }
  bool operator==(const Actas&) const = default;
};

// None when actas/<hex(id)>.pc does not exist; "leyendo actas" wraps another read failure
// and "deserializando actas" a decode failure. Bytes after the record are ignored.
[[nodiscard]] Resultado<std::optional<Actas>> cargar_actas(const Almacen& a,
                                                           const format::Bytes32& id);
// Minutes that would not decode again (a head's name that is not UTF-8) fail with
// "serializando actas" and write nothing; a write failure is the plain system error.
[[nodiscard]] Resultado<void> guardar_actas(const Almacen& a, const format::Bytes32& id,
                                            const Actas& m);

// The seed of the minutes `id`, drawn from /dev/urandom the first time (that source's own
// errors on failure) and read back afterwards. A stored seed that is not exactly 32 bytes
// fails with "semilla de actas corrupta"; other read or write failures are the system error.
[[nodiscard]] Resultado<std::array<uint8_t, 32>> semilla_actas(const Almacen& a,
                                                               const format::Bytes32& id);

}  // namespace vorsk::store
