// Every branch of the acquisition recovery, with the exact lines it writes.
#include "orbelin-hal/recuperacion.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace orbelin::hal {
namespace {

// Answers scripted in advance; records the steps taken.
struct Guion final : PasosAdquisicion {
  // Each request takes one answer from the front. The script needs at least as many answers as the
  // requests the case makes, because reading the front of an empty deque is undefined.
  std::deque<SurfaceStatus> estados;
  // An empty value means the step succeeds; a text is returned as its error. The same answer is
  // given however often the step is called.
  std::optional<std::string> fallo_reconfigurar;
  std::optional<std::string> fallo_recrear;
  std::vector<std::string> pasos;
  SurfaceStatus pedir_textura() override {
    // The step is noted before it answers, so `pasos` keeps the exact order of the calls.
    pasos.push_back("textura");
    auto e = estados.front();
    estados.pop_front();
    return e;
  }
  std::optional<std::string> reconfigurar() override {
    pasos.push_back("reconfigurar");
    return fallo_reconfigurar;
  }
  std::optional<std::string> recrear() override {
    pasos.push_back("recrear");
    return fallo_recrear;
  }
};

// One row of the table: the scripted answers first, then the expected outcome, diagnostics and
// steps. The rows are filled by position, so moving a field means moving it in every row.
struct Caso {
  const char* nombre;
  TipoSuperficie tipo;
  std::deque<SurfaceStatus> estados;
  std::optional<std::string> fallo_reconfigurar;
  std::optional<std::string> fallo_recrear;
  FinAdquisicion fin;
  std::vector<std::string> lineas;
  std::vector<std::string> pasos;
};

TEST(AdquirirConRecuperacion, CadaRama) {
  using enum SurfaceStatus;
  using V = TipoSuperficie;
  // A row can be traced by hand. In "lost, recrear basta" the first answer is Lost, reconfiguring
  // fails with E1, recreating works and writes the RECREADA line, and the second answer,
  // Suboptimal, counts as a frame. That gives four steps and one line.
  const std::vector<Caso> casos = {
      {"éxito", V::Ventana, {Success}, {}, {}, FinAdquisicion::Frame, {}, {"textura"}},
      {"subóptimo es éxito",
       V::Ventana,
       {Suboptimal},
       {},
       {},
       FinAdquisicion::Frame,
       {},
       {"textura"}},
      {"timeout", V::Ventana, {Timeout}, {}, {}, FinAdquisicion::Timeout, {}, {"textura"}},
      {"tapada", V::Ventana, {Occluded}, {}, {}, FinAdquisicion::Occluded, {}, {"textura"}},
      {"validación", V::Ventana, {Validation}, {}, {}, FinAdquisicion::Validation, {}, {"textura"}},
      {"outdated, reconfigurar basta: sin línea",
       V::Ventana,
       {Outdated, Success},
       {},
       {},
       FinAdquisicion::Frame,
       {},
       {"textura", "reconfigurar", "textura"}},
      {"lost, recrear basta",
       V::Ventana,
       {Lost, Suboptimal},
       "E1",
       {},
       FinAdquisicion::Frame,
       {"orbelin-hal: WindowSurface RECREADA tras Lost (reconfigure falló: E1)"},
       {"textura", "reconfigurar", "recrear", "textura"}},
      {"outdated, todo falla",
       V::Ventana,
       {Outdated},
       "E1",
       "create_surface: sin X",
       FinAdquisicion::DeviceLost,
       {"orbelin-hal: reconfigurar tras Outdated falló (E1); recrear también falló "
        "(create_surface: sin X) → DeviceLost"},
       {"textura", "reconfigurar", "recrear"}},
      {"tras reconfigurar sigue outdated",
       V::Ventana,
       {Outdated, Outdated},
       {},
       {},
       FinAdquisicion::DeviceLost,
       {},
       {"textura", "reconfigurar", "textura"}},
      {"tras reconfigurar timeout",
       V::Ventana,
       {Lost, Timeout},
       {},
       {},
       FinAdquisicion::Timeout,
       {},
       {"textura", "reconfigurar", "textura"}},
      {"tras reconfigurar tapada",
       V::Ventana,
       {Lost, Occluded},
       {},
       {},
       FinAdquisicion::Occluded,
       {},
       {"textura", "reconfigurar", "textura"}},
      {"layer: RECREADA con su texto",
       V::Layer,
       {Outdated, Success},
       "E1",
       {},
       FinAdquisicion::Frame,
       {"orbelin-hal: surface RECREADA tras Outdated (reconfigure falló: E1)"},
       {"textura", "reconfigurar", "recrear", "textura"}},
      {"layer: tras recuperar, timeout es DeviceLost",
       V::Layer,
       {Lost, Timeout},
       {},
       {},
       FinAdquisicion::DeviceLost,
       {},
       {"textura", "reconfigurar", "textura"}},
  };
  for (const auto& c : casos) {
    // A new script for each row, since the answers are used up and the steps pile up as it runs.
    Guion g;
    g.estados = c.estados;
    g.fallo_reconfigurar = c.fallo_reconfigurar;
    g.fallo_recrear = c.fallo_recrear;
    std::vector<std::string> lineas;
    auto fin = adquirir_con_recuperacion(g, c.tipo,
                                         [&](std::string l) { lineas.push_back(std::move(l)); });
    EXPECT_EQ(fin, c.fin) << c.nombre;
    EXPECT_EQ(lineas, c.lineas) << c.nombre;
    // Comparing the whole list also shows what did not happen: a first answer of Timeout must
    // leave only "textura", with no recovery attempted.
    EXPECT_EQ(g.pasos, c.pasos) << c.nombre;
  }
}

TEST(PerdidaSimulada, CadaEneSimaAdquisicion) {
  // A local state keeps this test apart from the count and the environment switch shared by the
  // process.
  detail::PerdidaSimulada p;
  p.periodo = 3;
  std::vector<int> perdidas;
  for (int i = 1; i <= 9; ++i)
    if (detail::disparo(p)) perdidas.push_back(i);
  EXPECT_EQ(perdidas, (std::vector<int>{3, 6, 9}));
  detail::PerdidaSimulada apagada;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(detail::disparo(apagada));
  // With no period set the calls are not even counted, so the counter stays at zero.
  EXPECT_EQ(apagada.cuenta.load(), 0u);
}

}  // namespace
}  // namespace orbelin::hal
