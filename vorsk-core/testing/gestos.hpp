// Test support: RapidCheck generators of custody chains grown the way the application grows
// them (each gesture signed on top of the chain's `cabeza`), with many gestures in one
// second, clocks that step back, every action and actor kind, and spoiled signatures.
// Header-only: only tests that link RapidCheck include it.
#pragma once

#include <rapidcheck.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "vorsk-core/cadena.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::core::testing {

struct Gesto {
  int accion = 0;     // 0 take, 1 return, 2 fault, 3 withdrawal
  int quien = 0;      // index into kGente
  int forma = 0;      // 0 in person, 1 on behalf (signed by hugo), 2 as a witness
  int64_t dt = 0;     // seconds after the previous gesture; mostly 0
  bool mala = false;  // signature spoiled after signing
  std::string nota;
};

inline constexpr const char* kGente[] = {"ana", "beto", "carla"};

inline std::ostream& operator<<(std::ostream& os, const Gesto& g) {
  return os << "{accion " << g.accion << ", quien " << g.quien << ", forma " << g.forma << ", dt "
            << g.dt << (g.mala ? ", mala" : "") << "}";
}

// Any text the chain file can hold: valid UTF-8 over every plane, controls and NUL included.
inline rc::Gen<std::string> gen_texto() {
  return rc::gen::map(
      rc::gen::container<std::vector<uint32_t>>(rc::gen::oneOf(
          rc::gen::inRange<uint32_t>(0, 0x80), rc::gen::inRange<uint32_t>(0x80, 0xD800),
          rc::gen::inRange<uint32_t>(0xE000, 0x110000))),
      [](const std::vector<uint32_t>& cps) {
        std::string s;
        for (uint32_t cp : cps) base::utf8_agregar(s, static_cast<char32_t>(cp));
        return s;
      });
}

inline rc::Gen<Gesto> gen_gesto() {
  return rc::gen::exec([] {
    Gesto g;
    g.accion = *rc::gen::weightedElement<int>({{4, 0}, {4, 1}, {1, 2}, {1, 3}});
    g.quien = *rc::gen::inRange(0, 3);
    g.forma = *rc::gen::weightedElement<int>({{6, 0}, {1, 1}, {1, 2}});
    g.dt = *rc::gen::weightedElement<int64_t>({{12, 0}, {3, 1}, {1, -1}, {1, 86400}});
    g.mala = *rc::gen::weightedElement<bool>({{15, false}, {1, true}});
    if (g.accion == 2) g.nota = *gen_texto();
    return g;
  });
}

// The movement a gesture signs on top of `c`, at time `t`.
inline Movimiento movimiento_de(const CadenaCustodia& c, const Gesto& g, uint64_t t) {
  MovimientoCore core;
  core.objeto = c.nacimiento.id();
  core.previo = c.cabeza();
  switch (g.accion) {
    case 0:
      core.accion = Tomo{g.quien == 1 ? std::optional<uint64_t>(t + 7 * 86400) : std::nullopt};
      break;
    case 1:
      core.accion = Devolvio{};
      break;
    case 2:
      core.accion = FaltaObservada{g.nota};
      break;
    default:
      core.accion = Retiro{};
      break;
  }
  const std::string quien = kGente[g.quien];
  std::string firmante = quien;
  if (g.forma == 1) {
    core.actor = Encargo{publica(quien)};
    firmante = "hugo";
  } else if (g.forma == 2) {
    core.actor = Testimonio{publica(quien), "vi"};
  } else {
    core.actor = Persona{publica(quien)};
  }
  core.punto = punto(g.accion == 1 && g.quien == 2 ? "taller" : "plaza");
  core.t = t;
  Movimiento m = Movimiento::firmar(std::move(core), clave(firmante));
  if (g.mala) m.firma.bytes[9] ^= 0x10;
  return m;
}

// A chain lent by beto (so that his withdrawals pass) grown by the gestures from `t0`.
// Times are unsigned and wrap, as a clock set anywhere may.
inline CadenaCustodia cadena_de_gestos(const std::vector<Gesto>& gestos, uint64_t t0) {
  CadenaCustodia c = cadena("nace ana presta=beto");
  uint64_t t = t0;
  for (const auto& g : gestos) {
    t += static_cast<uint64_t>(g.dt);
    c.movimientos.push_back(movimiento_de(c, g, t));
  }
  return c;
}

inline rc::Gen<CadenaCustodia> gen_cadena(size_t max_gestos = 40) {
  return rc::gen::exec([max_gestos] {
    const uint64_t t0 = *rc::gen::element<uint64_t>(0, 1765000000, UINT64_MAX - 3);
    const size_t n = *rc::gen::inRange<size_t>(0, max_gestos + 1);
    return cadena_de_gestos(*rc::gen::container<std::vector<Gesto>>(n, gen_gesto()), t0);
  });
}

// The first `k` movements of `c`: a copy that has not heard of the rest.
inline CadenaCustodia prefijo(const CadenaCustodia& c, size_t k) {
  return CadenaCustodia{c.nacimiento, {c.movimientos.begin(), c.movimientos.begin() + k}};
}

// Every movement comes after the first movement (if any) whose hash it names as `previo`.
inline bool sigue_sus_enlaces(const CadenaCustodia& c) {
  std::vector<Bytes32> hashes;
  for (const auto& m : c.movimientos) hashes.push_back(m.hash());
  const auto en = [&](size_t desde, size_t hasta, const Bytes32& h) {
    return std::find(hashes.begin() + desde, hashes.begin() + hasta, h) != hashes.begin() + hasta;
  };
  for (size_t i = 0; i < hashes.size(); ++i) {
    const Bytes32& p = c.movimientos[i].core.previo;
    if (en(i, hashes.size(), p) && !en(0, i, p)) return false;
  }
  return true;
}

// The movements as the former merge left them: sorted by time, then hash, nothing else.
inline CadenaCustodia en_orden_antiguo(CadenaCustodia c) {
  std::ranges::stable_sort(c.movimientos, [](const Movimiento& a, const Movimiento& b) {
    if (a.core.t != b.core.t) return a.core.t < b.core.t;
    return a.hash() < b.hash();
  });
  return c;
}

}  // namespace vorsk::core::testing
