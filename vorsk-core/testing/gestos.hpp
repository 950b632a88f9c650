// Test support: RapidCheck generators of custody chains grown the way the application grows
// them (each gesture signed on top of the chain's `cabeza`), with many gestures in one
// second, clocks that step back, every action and actor kind, and spoiled signatures.
// Header-only: only tests that link RapidCheck include it.
#pragma once

#include <rapidcheck.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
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

// Every movement comes after every movement (if any) whose hash it names as `previo`.
inline bool sigue_sus_enlaces(const CadenaCustodia& c) {
  std::vector<Bytes32> hashes;
  for (const auto& m : c.movimientos) hashes.push_back(m.hash());
  for (size_t i = 0; i < hashes.size(); ++i)
    if (std::find(hashes.begin() + i, hashes.end(), c.movimientos[i].core.previo) != hashes.end())
      return false;
  return true;
}

// A genuine history: gestures as the application signs them, none spoiled.
inline rc::Gen<CadenaCustodia> gen_cadena_genuina(size_t max_gestos = 40) {
  return rc::gen::exec([max_gestos] {
    const uint64_t t0 = *rc::gen::element<uint64_t>(0, 1765000000, UINT64_MAX - 3);
    auto gestos = *rc::gen::container<std::vector<Gesto>>(
        *rc::gen::inRange<size_t>(0, max_gestos + 1), gen_gesto());
    for (auto& g : gestos) g.mala = false;
    return cadena_de_gestos(gestos, t0);
  });
}

// What a neighbour's copy of `m` can carry in place of its signature, `m`'s core being fixed
// by its hash: a signature that does not verify under `firmante` (any bytes, the genuine one
// with a bit flipped or with S ≥ L, another record's, the core signed by another key), or,
// when `validas`, a second one that verifies.
// Generators hold copies: RapidCheck shrinks values after the call that made them returned.
inline rc::Gen<Signature> gen_otra_firma(const CadenaCustodia& c, const Movimiento& m,
                                         bool validas = false) {
  return rc::gen::exec([c, m, validas] {
    Signature f = m.firma;
    switch (*rc::gen::inRange(0, validas ? 6 : 5)) {
      case 0: {
        const size_t bit = *rc::gen::inRange<size_t>(0, 512);
        f.bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        break;
      }
      case 1:
        f.bytes = *rc::gen::arbitrary<std::array<uint8_t, 64>>();
        break;
      case 2: {
        // S + L: the same point, a scalar no verifier may take.
        static constexpr uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                           0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                           0,    0,    0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0x10};
        unsigned acarreo = 0;
        for (size_t i = 0; i < 32; ++i) {
          acarreo += f.bytes[32 + i] + kL[i];
          f.bytes[32 + i] = static_cast<uint8_t>(acarreo);
          acarreo >>= 8;
        }
        break;
      }
      case 3: {
        const size_t i = *rc::gen::inRange<size_t>(0, c.movimientos.size() + 1);
        f = i == c.movimientos.size() ? c.nacimiento.firma : c.movimientos[i].firma;
        break;
      }
      case 4:
        f = clave(*rc::gen::element<std::string>("ana", "hugo", "iris")).sign(codificar(m.core));
        break;
      default: {
        // Only the signer can make one: find who by the key.
        for (const char* quien : {"ana", "beto", "carla", "hugo"})
          if (publica(quien) == m.core.firmante)
            f = otra_firma_valida(m, quien, *rc::gen::arbitrary<std::array<uint8_t, 32>>());
        break;
      }
    }
    return f;
  });
}

// The movements of a genuine history and copies of them carrying other signatures, shuffled
// and dealt into the copies that neighbours send: any grouping, any order inside a copy,
// several copies of one movement in one copy. `completa` when every genuine movement is
// among them.
struct Reparto {
  std::vector<CadenaCustodia> copias;
  bool completa = true;
};

inline rc::Gen<Reparto> gen_reparto(const CadenaCustodia& genuina, bool validas) {
  return rc::gen::exec([genuina, validas] {
    Reparto r;
    std::vector<Movimiento> todos;
    for (const auto& m : genuina.movimientos) {
      if (*rc::gen::weightedElement<bool>({{6, true}, {1, false}})) todos.push_back(m);
      else r.completa = false;
    }
    if (!genuina.movimientos.empty()) {
      const size_t n = *rc::gen::inRange<size_t>(0, 2 * genuina.movimientos.size() + 1);
      for (size_t k = 0; k < n; ++k) {
        Movimiento m =
            genuina.movimientos[*rc::gen::inRange<size_t>(0, genuina.movimientos.size())];
        m.firma = *gen_otra_firma(genuina, m, validas);
        todos.push_back(std::move(m));
      }
    }
    for (size_t i = todos.size(); i > 1; --i)
      std::swap(todos[i - 1], todos[*rc::gen::inRange<size_t>(0, i)]);
    size_t desde = 0;
    do {
      const size_t hasta = std::min(todos.size(), desde + *rc::gen::inRange<size_t>(1, 12));
      r.copias.push_back(
          CadenaCustodia{genuina.nacimiento, {todos.begin() + desde, todos.begin() + hasta}});
      desde = hasta;
    } while (desde < todos.size());
    return r;
  });
}

// The chain with one copy of each movement that has one that verifies (the first such),
// the others dropped: what is left of a neighbour's file that held twins.
inline CadenaCustodia sin_gemelos(CadenaCustodia c) {
  std::set<Bytes32> con_valida, puestas;
  for (const auto& m : c.movimientos)
    if (m.verificar_firma()) con_valida.insert(m.hash());
  std::erase_if(c.movimientos, [&](const Movimiento& m) {
    const Bytes32 h = m.hash();
    if (!con_valida.contains(h)) return false;
    return !m.verificar_firma() || !puestas.insert(h).second;
  });
  return c;
}

// The report's state and its gaps, by the hashes they name rather than by position, and
// each once: a twin that verifies repeats the gap of the movement it copies.
inline std::pair<Informe, std::set<std::pair<Bytes32, Bytes32>>> estado_y_huecos(Informe inf) {
  std::set<std::pair<Bytes32, Bytes32>> huecos;
  for (const auto& a : inf.anomalias)
    if (const auto* h = std::get_if<Hueco>(&a)) huecos.emplace(h->esperado, h->encontrado);
  inf.anomalias.clear();
  return {std::move(inf), std::move(huecos)};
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
