/*
 * Checks desde_id and destino_diente from tables whose rows hold the arguments and the expected
 * optional, so that a mismatch prints the word or the row's name.
 */
#include "orbelin-entrada/entrada.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace orbelin::entrada {
namespace {

TEST(DesdeId, ExactWordsOnly) {
  struct Caso {
    const char* id;
    std::optional<SentidoRueda> r;
  };
  // The last four rows pin down what is refused: a capital, a leading space, the empty word, and a
  // space where the accepted forms have a hyphen or an underscore.
  const Caso casos[] = {
      {"natural", SentidoRueda::Natural},
      {"reverso", SentidoRueda::Natural},
      {"invertido", SentidoRueda::Natural},
      {"invertida", SentidoRueda::Natural},
      {"clasico", SentidoRueda::Clasico},
      {"clásico", SentidoRueda::Clasico},
      {"directo", SentidoRueda::Clasico},
      {"no-reverso", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico},
      {"Natural", std::nullopt},
      {" natural", std::nullopt},
      {"", std::nullopt},
      {"no reverso", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(desde_id(c.id), c.r) << c.id;
}

TEST(DestinoDiente, StepsThroughARing) {
  struct Caso {
    const char* nombre;
    PasoDiente paso;
    size_t pedido, actual, count;
    std::optional<size_t> r;
  };
  // With SIZE_MAX the position has to be reduced before the step is added: SIZE_MAX % 10 is 5, so
  // the results are 4 backwards and 6 forwards, while adding first would wrap round and give 8 and
  // 0.
  const Caso casos[] = {
      {"siguiente", PasoDiente::Siguiente, 0, 1, 4, 2},
      {"siguiente desde el último vuelve a 0", PasoDiente::Siguiente, 0, 3, 4, 0},
      {"anterior", PasoDiente::Anterior, 0, 2, 4, 1},
      {"anterior desde 0 va al último", PasoDiente::Anterior, 0, 0, 4, 3},
      {"salto", PasoDiente::Salto, 2, 0, 4, 2},
      {"salto más allá se queda en el último", PasoDiente::Salto, 9, 0, 4, 3},
      {"último", PasoDiente::Ultimo, 0, 0, 4, 3},
      {"un solo diente", PasoDiente::Siguiente, 0, 0, 1, 0},
      {"actual enorme no desborda", PasoDiente::Anterior, 0, SIZE_MAX, 10,
       (SIZE_MAX % 10 + 9) % 10},
      {"siguiente con actual enorme", PasoDiente::Siguiente, 0, SIZE_MAX, 10,
       (SIZE_MAX % 10 + 1) % 10},
  };
  for (const auto& c : casos)
    EXPECT_EQ(destino_diente(c.paso, c.pedido, c.actual, c.count), c.r) << c.nombre;
  // An empty ring has no target for any of the four steps, not even for Ultimo, whose count - 1
  // would wrap round.
  for (auto p :
       {PasoDiente::Siguiente, PasoDiente::Anterior, PasoDiente::Salto, PasoDiente::Ultimo})
    EXPECT_EQ(destino_diente(p, 0, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace orbelin::entrada
