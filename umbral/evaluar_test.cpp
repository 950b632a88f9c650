// The threshold counter over the two id types it serves: identity ids (here a small
// stand-in) and 32-byte guardian keys.
#include "umbral/evaluar.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <array>
#include <set>
#include <string>

namespace {

using umbral::Conteo;
using umbral::evaluar;
using Clave = std::array<uint8_t, 32>;
using V = umbral::Voto<Clave>;

Clave clave(uint8_t n) {
  Clave k{};
  k[31] = n;  // ids that differ only in their last byte
  return k;
}

TEST(Evaluar, Casos) {
  const Clave a = clave(1), b = clave(2), c = clave(3);
  struct Caso {
    const char* nombre;
    std::vector<V> votos;
    std::optional<std::vector<Clave>> lista;
    Conteo esperado;
  } casos[] = {
      {"nada", {}, std::nullopt, {0, 0, 0}},
      {"nada con lista", {}, std::vector<Clave>{a}, {0, 0, 0}},
      {"un firmante dos veces y uno malo",
       {{a, true}, {a, true}, {b, false}},
       std::nullopt,
       {2, 1, 1}},
      {"dos firmantes", {{a, true}, {b, true}}, std::nullopt, {2, 0, 2}},
      {"malo y bueno del mismo", {{a, false}, {a, true}}, std::nullopt, {1, 1, 1}},
      {"solo malos", {{a, false}, {b, false}}, std::nullopt, {0, 2, 0}},
      // Unlisted signers count neither way, valid or not.
      {"fuera de la lista",
       {{a, true}, {c, true}, {c, false}},
       std::vector<Clave>{a, b},
       {1, 0, 1}},
      {"lista vacia", {{a, true}, {b, false}}, std::vector<Clave>{}, {0, 0, 0}},
      {"lista repetida", {{a, true}, {b, true}}, std::vector<Clave>{b, b, a}, {2, 0, 2}},
      {"orden indistinto",
       {{c, true}, {a, true}, {c, true}, {b, true}, {a, true}},
       std::nullopt,
       {5, 0, 3}},
  };
  for (const auto& k : casos) {
    std::optional<std::span<const Clave>> lista;
    if (k.lista) lista = std::span<const Clave>(*k.lista);
    EXPECT_EQ(evaluar(k.votos, lista), k.esperado) << k.nombre;
  }
}

// The registry names a guardian by its key: one key that two guardian entries carry is
// one signer, so it cannot meet a threshold of 2 by itself.
TEST(Evaluar, UnaClaveBajoDosNombresCuentaUnaVez) {
  struct Guardian {
    std::string nombre;
    Clave clave;
  };
  const std::vector<Guardian> guardianes = {{"ana", clave(7)}, {"ana-movil", clave(7)}};
  std::vector<V> votos;
  std::vector<Clave> permitidas;
  for (const auto& g : guardianes) {
    votos.push_back({g.clave, true});
    permitidas.push_back(g.clave);
  }
  const Conteo c = evaluar(votos, std::span<const Clave>(permitidas));
  EXPECT_EQ(c, (Conteo{2, 0, 1}));
  EXPECT_FALSE(c.distintas >= 2);
}

// Any id type with == and <: a plain integer id behaves the same.
TEST(Evaluar, OtroTipoDeId) {
  const std::vector<umbral::Voto<int>> votos = {{1, true}, {2, true}, {1, true}, {3, false}};
  EXPECT_EQ(evaluar(votos), (Conteo{3, 1, 2}));
  const std::vector<int> lista = {2, 3};
  EXPECT_EQ(evaluar(votos, std::span<const int>(lista)), (Conteo{1, 1, 1}));
}

// Against the counting rule written out with an ordered set, on ids drawn from a small
// range so that repeats and unlisted signers are common.
TEST(Evaluar, ComoElConjuntoOrdenado) {
  const bool ok = rc::check([](const std::vector<std::pair<uint8_t, bool>>& crudos, bool con_lista,
                               const std::vector<uint8_t>& lista_cruda) {
    std::vector<V> votos;
    for (auto [n, valida] : crudos) votos.push_back({clave(n % 8), valida});
    std::vector<Clave> lista;
    for (uint8_t n : lista_cruda) lista.push_back(clave(n % 8));

    Conteo modelo;
    std::set<Clave> vistos;
    for (const V& v : votos) {
      if (con_lista && std::find(lista.begin(), lista.end(), v.id) == lista.end()) continue;
      if (v.valida) {
        ++modelo.validas;
        vistos.insert(v.id);
      } else {
        ++modelo.invalidas;
      }
    }
    modelo.distintas = vistos.size();
    std::optional<std::span<const Clave>> l;
    if (con_lista) l = std::span<const Clave>(lista);
    RC_ASSERT(evaluar(votos, l) == modelo);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
