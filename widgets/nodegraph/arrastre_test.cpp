// Drag payloads and the edge-end drag's coordinates.
#include "widgets/nodegraph/arrastre.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace widgets::nodegraph {
namespace {

TEST(Cargas, SoltarEnTarjetaYEntrada) {
  EXPECT_EQ(carga_de_pin(7, 3), (uint64_t{7} << 32) | 3);
  EXPECT_EQ(soltar_en_tarjeta(carga_de_pin(7, 0), 9), (Conexion{7, 0, 9, 0}));
  EXPECT_EQ(soltar_en_tarjeta(carga_de_pin(7, 2), 9), (Conexion{7, 2, 9, 0}));
  EXPECT_EQ(soltar_en_tarjeta(carga_de_pin(9, 0), 9), std::nullopt);     // onto itself
  EXPECT_EQ(soltar_en_tarjeta(uint64_t{1} << 63 | 5, 9), std::nullopt);  // top bit set
  // An input dot checks nothing further, not even the source.
  EXPECT_EQ(soltar_en_entrada(carga_de_pin(4, 1), 4, 2), (Conexion{4, 1, 4, 2}));
  EXPECT_EQ(soltar_en_entrada(~uint64_t{0}, 1, 0), (Conexion{0xFFFFFFFF, 0xFFFF, 1, 0}));
}

TEST(Coordenadas, IdaYVuelta) {
  const Camera cam{{30, -12}, 2};
  EXPECT_EQ(a_unidades_de_grafo({50, 8}, cam), (Vec2f{10, 10}));
  EXPECT_EQ(a_pantalla({10, 10}, cam), (Vec2f{50, 8}));
  // A zoom of 0 divides by the epsilon, never by 0.
  const auto g = a_unidades_de_grafo({1, 1}, {{0, 0}, 0});
  EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
}

}  // namespace
}  // namespace widgets::nodegraph
