// Checks that hostile bytes cannot break the decoders and the handler: each probe decodes
// the bytes one way and, when they decode, requires the value to encode and decode back to
// itself and the handler to answer with a response that does the same. A failure aborts
// (the fuzzers report it; a test dies). Shared by the fuzz targets and the mutation run.
#pragma once

#include <cstdlib>
#include <span>

#include "fork-proof/cable.hpp"

namespace fork_proof::testing {

inline void exigir(bool c) {
  if (!c) std::abort();
}

// The result holds exactly `v` (compared by value: the fuzzing build's stand-in for
// std::expected has no comparison).
template <class R, class T>
bool da(const R& r, const T& v) {
  return r.has_value() && *r == v;
}

template <class R>
void error_con_texto(const R& r) {
  if (!r) exigir(!r.error().texto.empty() && r.error().mostrar().size() > r.error().texto.size());
}

inline void sondear_respuesta(std::span<const uint8_t> b) {
  const auto r = Respuesta::desde_bytes(b);
  error_con_texto(r);
  if (!r) return;
  const auto bytes = r->a_bytes();
  exigir(bytes && bytes->size() <= b.size());
  exigir(da(Respuesta::desde_bytes(*bytes), *r));
}

inline void sondear_peticion(std::span<const uint8_t> b, Servidor& s) {
  const auto p = Peticion::desde_bytes(b);
  error_con_texto(p);
  if (!p) return;
  const auto bytes = p->a_bytes();
  exigir(bytes && bytes->size() <= b.size());
  exigir(da(Peticion::desde_bytes(*bytes), *p));
  const Respuesta r = s.atender(*p);
  const auto rb = r.a_bytes();
  exigir(rb.has_value());
  exigir(da(Respuesta::desde_bytes(*rb), r));
  if (const auto* e = std::get_if<respuesta::Error>(&r.valor))
    exigir(e->texto.starts_with("log ilegible: error de codificación compacta: "));
}

inline void sondear_checkpoint(std::span<const uint8_t> b) {
  const auto c = checkpoint_desde_bytes(b);
  error_con_texto(c);
  if (c) exigir(da(checkpoint_desde_bytes(*checkpoint_a_bytes(*c)), *c));
}

// An import that must export and import back to itself, never longer than what was read.
template <class Importar, class Exportar, class Comprobar>
void ida_y_vuelta(std::span<const uint8_t> b, Importar importar, Exportar exportar,
                  Comprobar comprobar) {
  const auto v = importar(b);
  error_con_texto(v);
  if (!v) return;
  comprobar(*v);
  const auto bytes = exportar(*v);
  exigir(bytes && bytes->size() <= b.size());
  exigir(da(importar(*bytes), *v));
}

inline void sondear_log(std::span<const uint8_t> b) {
  ida_y_vuelta(b, importar_log, exportar_log, [](const LogFirmado& l) { (void)l.verificar(); });
}

inline void sondear_prueba(std::span<const uint8_t> b) {
  ida_y_vuelta(b, importar_prueba, exportar_prueba,
               [](const ForkProof& p) { (void)p.verificar(); });
}

inline void sondear_testigo(std::span<const uint8_t> b) {
  const auto t = importar_testigo(b);
  error_con_texto(t);
  if (!t) return;
  // What a replay keeps replays to itself.
  const auto bytes = exportar_testigo(*t);
  exigir(bytes.has_value());
  const auto otra = importar_testigo(*bytes);
  exigir(otra && otra->logs() == t->logs() && otra->sellos() == t->sellos());
  for (const auto& [autor, log] : t->logs()) {
    exigir(log.verificar().has_value());
    exigir(t->cotejar(*t->checkpoint(autor)) == Cotejo::Coincide);
  }
}

}  // namespace fork_proof::testing
