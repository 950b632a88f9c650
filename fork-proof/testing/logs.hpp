// Small builders for tests, fuzz seeds and benchmarks: zero bytes, seeds named by a word,
// honest logs with numbered payloads, and seals signed for any field values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/hash.hpp"
#include "fork-proof/log.hpp"
#include "fork-proof/monotonico.hpp"

namespace fork_proof::testing {

// All zeros: a seed, a digest or a key.
inline const Bytes32 kCeros{};

// A seed named by a word: its content hash.
inline Bytes32 semilla(std::string_view nombre) { return format::hash(nombre); }

inline std::vector<uint8_t> carga(std::string_view s) { return {s.begin(), s.end()}; }

// A writer over `n` entries whose payloads are "<prefijo><i>".
inline Escritor escritor(std::string_view nombre, size_t n, std::string_view prefijo = "e") {
  Escritor w = Escritor::desde_semilla(semilla(nombre));
  for (size_t i = 0; i < n; ++i) w.anexar(carga(std::string(prefijo) + std::to_string(i)));
  return w;
}

inline LogFirmado log(std::string_view nombre, size_t n, std::string_view prefijo = "e") {
  return escritor(nombre, n, prefijo).log();
}

// The same author's log sharing the first `comun` entries of `log(nombre, ...)`, then
// going its own way for `resto` entries.
inline LogFirmado bifurcado(std::string_view nombre, size_t comun, size_t resto) {
  Escritor w = escritor(nombre, comun);
  for (size_t i = 0; i < resto; ++i) w.anexar(carga("otra" + std::to_string(i)));
  return w.log();
}

// A seal with the given fields, its account key and signature set by the seed's key.
inline SelloEpoca sello(std::string_view nombre, SelloEpoca s) {
  const Escritor w = Escritor::desde_semilla(semilla(nombre));
  s.cuenta = w.log().autor.bytes;
  s.firma = w.firmar_mensaje(s.mensaje()).bytes;
  return s;
}

}  // namespace fork_proof::testing
