// Format, present-mode and switch choices of the window surface.
#include "orbelin-hal/eleccion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace orbelin::hal {
namespace {

using Nombres = std::vector<std::string_view>;

// One row of the table: the raw variable (none leaves it unset), the formats offered, and the
// exact format and report text expected.
struct CasoFormato {
  const char* nombre;
  std::optional<std::string_view> env;  // ORBELIN_COLOR
  Nombres ofrecidos;
  std::optional<std::string_view> esperado;
  std::optional<std::string_view> informe;  // none: nothing written
};

// What `formato_de_swapchain` decides and writes, composed from the pieces it calls.
std::pair<std::optional<std::string_view>, std::optional<std::string>> decidir(
    const CasoFormato& c) {
  // The view is copied into a string because setenv needs a terminated one. The final 1 overwrites
  // a value inherited from the environment, and the else branch removes it, so the outcome depends
  // on the row alone.
  if (c.env) setenv("ORBELIN_COLOR", std::string(*c.env).c_str(), 1);
  else unsetenv("ORBELIN_COLOR");
  const auto objetivo = objetivo_pedido();
  // The request is already held in objetivo, so the variable can go at once and does not leak into
  // the next row.
  unsetenv("ORBELIN_COLOR");
  const auto i = elegir_indice(c.ofrecidos, objetivo);
  std::optional<std::string_view> elegido;
  // An index is only produced for a non-empty list, which makes this access valid.
  if (i) elegido = c.ofrecidos[*i];
  std::optional<std::string> informe;
  // The report depends on an explicit request: a blank variable yields none and expects no text,
  // while "srgb" reports even though it picks from the same group as the default.
  if (objetivo) informe = informe_formato(*objetivo, elegido, c.ofrecidos);
  return {elegido, informe};
}

// Runs rows through parsing, choice and report together. In the "10" row, rgb10 finds no
// Rgb10a2Unorm, moves on to srgb8 and takes Bgra8Unorm at index 1, passing over Bgra8UnormSrgb at
// index 0.
TEST(FormatoDeSwapchain, Casos) {
  const std::vector<CasoFormato> casos = {
      {"sin pedido prefiere Bgra8",
       std::nullopt,
       {"Rgba8Unorm", "Bgra8Unorm"},
       "Bgra8Unorm",
       std::nullopt},
      {"sin pedido y solo float16: el primero",
       std::nullopt,
       {"Rgba16Float"},
       "Rgba16Float",
       std::nullopt},
      {"vacío es sin pedido", "  ", {"Bgra8UnormSrgb", "Bgra8Unorm"}, "Bgra8Unorm", std::nullopt},
      {"10 degrada a srgb8",
       "10",
       {"Bgra8UnormSrgb", "Bgra8Unorm"},
       "Bgra8Unorm",
       "ORBELIN_COLOR=rgb10 DEGRADADO a Bgra8Unorm: la surface no ofrece ninguno de "
       "[Rgb10a2Unorm]; "
       "ofrece [Bgra8UnormSrgb, Bgra8Unorm]"},
      {"hdr concedido",
       " HDR ",
       {"Rgb10a2Unorm", "Rgba16Float"},
       "Rgba16Float",
       "ORBELIN_COLOR=float16 concedido: Rgba16Float"},
      {"hdr sin float16 toma rgb10",
       "f16",
       {"Bgra8Unorm", "Rgb10a2Unorm"},
       "Rgb10a2Unorm",
       "ORBELIN_COLOR=float16 DEGRADADO a Rgb10a2Unorm: la surface no ofrece ninguno de "
       "[Rgba16Float]; "
       "ofrece [Bgra8Unorm, Rgb10a2Unorm]"},
      {"srgb8 explícito concedido",
       "srgb",
       {"Rgba8Unorm"},
       "Rgba8Unorm",
       "ORBELIN_COLOR=srgb8 concedido: Rgba8Unorm"},
      {"ningún formato",
       "10bit",
       {},
       std::nullopt,
       "ORBELIN_COLOR=rgb10: la surface no ofrece ningún formato"},
      {"nada de los grupos: el primero ofrecido",
       "8",
       {"Bgra8UnormSrgb"},
       "Bgra8UnormSrgb",
       "ORBELIN_COLOR=srgb8 DEGRADADO a Bgra8UnormSrgb: la surface no ofrece ninguno de "
       "[Bgra8Unorm, Rgba8Unorm]; "
       "ofrece [Bgra8UnormSrgb]"},
  };
  for (const auto& c : casos) {
    auto [elegido, informe] = decidir(c);
    EXPECT_EQ(elegido, c.esperado) << c.nombre;
    // The expected view becomes an owned string so both sides have the same type, and an expected
    // none matches only an absent report.
    EXPECT_EQ(informe,
              c.informe ? std::optional<std::string>(std::string(*c.informe)) : std::nullopt)
        << c.nombre;
  }
}

TEST(PresentMode, PedidoSoloSiSeOfrece) {
  using enum PresentMode;
  // Immediate comes first here, so getting Mailbox without a request shows that preference
  // decides, not position.
  const std::vector<PresentMode> xvfb = {Immediate, Mailbox, Fifo, FifoRelaxed};
  const std::vector<PresentMode> sin_mailbox = {Fifo, FifoRelaxed};
  const std::vector<PresentMode> solo_fifo = {Fifo};
  EXPECT_EQ(choose_present_mode(xvfb, std::nullopt), Mailbox);
  EXPECT_EQ(choose_present_mode(xvfb, Immediate), Immediate);
  EXPECT_EQ(choose_present_mode(sin_mailbox, Immediate), Fifo);
  EXPECT_EQ(choose_present_mode(xvfb, FifoRelaxed), FifoRelaxed);
  // Fifo is the result both when the request is not offered and when the list is empty.
  EXPECT_EQ(choose_present_mode(solo_fifo, Mailbox), Fifo);
  EXPECT_EQ(choose_present_mode({}, std::nullopt), Fifo);
  EXPECT_EQ(modo_de(PresentModePedido::Immediate), Immediate);
}

}  // namespace
}  // namespace orbelin::hal
