// Text selection: the cutting rule, which nodes are selectable, a selection started by a
// press and extended by moves, its publication, and Ctrl+C copying it.
#include "orbelin-ui/entrada/seleccion.hpp"

#include <gtest/gtest.h>

#include "orbelin-ui/testing/puesto.hpp"

namespace orbelin::ui {
namespace {

using namespace testing;
namespace ev = platform::window::ev;
using platform::window::ElementState;
using platform::window::LogicalKey;

TEST(Recorte, CutsOnlyOnCharacterBoundaries) {
  struct Caso {
    const char* nombre;
    size_t a, b;
    std::optional<std::string> sale;
  };
  const std::string texto = "añb";  // ñ takes bytes 1 and 2
  for (const Caso& c : {
           Caso{"todo", 0, 4, "añb"},
           Caso{"la ñ", 1, 3, "ñ"},
           Caso{"extremos iguales", 2 + 1, 3, ""},
           Caso{"al revés", 3, 1, std::nullopt},
           Caso{"más allá del final", 0, 5, std::nullopt},
           Caso{"termina dentro de la ñ", 0, 2, std::nullopt},
           Caso{"empieza dentro de la ñ", 2, 4, std::nullopt},
           Caso{"en el final", 4, 4, ""},
       }) {
    EXPECT_EQ(recortar_seleccion(texto, c.a, c.b), c.sale) << c.nombre;
  }
}

// A selectable text, a text with spans and the same key again.
V textos(const Recibidos&) {
  V t = caja(0, 0, 400, 40, V().text("hola mundo", 16, {1, 1, 1, 1}));
  t.raro().selection_key = 1;
  V con_spans = caja(0, 100, 400, 40, V().text("con estilo", 16, {1, 1, 1, 1}));
  con_spans.nodo().text->spans = std::vector<compositor::TextSpan>{};
  con_spans.raro().selection_key = 2;
  return raiz({std::move(t), std::move(con_spans)});
}

TEST(Seleccion, APressAndReleaseInPlaceSelectsNothing) {
  Puesto p(textos);
  publicar_seleccion(std::string("viejo"));
  p.clic(30, 20);
  ASSERT_TRUE(p.st().entrada.seleccion);
  EXPECT_TRUE(p.st().entrada.seleccion->seleccion.is_collapsed());
  EXPECT_FALSE(p.st().entrada.seleccion->arrastrando);
  EXPECT_EQ(texto_seleccionado(), std::nullopt);  // the empty text was published
}

TEST(Seleccion, DraggingSelectsAndControlCCopiesIt) {
  Puesto p(textos);
  p.pulsar(1, 20);   // before the first character
  p.retener();       // the frame that follows the press
  p.mover(399, 20);  // past the last one
  EXPECT_EQ(texto_seleccionado(), "hola mundo");
  p.soltar();
  EXPECT_EQ(texto_seleccionado(), std::nullopt);  // the release found no retained frame
  p.retener();
  p.soltar();
  EXPECT_EQ(texto_seleccionado(), "hola mundo");
  p.evento(ev::ModifiersChanged{{.control = true}});
  p.evento(ev::KeyboardInput{
      {LogicalKey::character("c"), 54, std::nullopt, ElementState::Pressed, false}});
  EXPECT_EQ(p.f.platform->clipboard(), std::vector<std::string>{"hola mundo"});
  EXPECT_TRUE(p.app.teclas.empty());  // consumed
  // A press elsewhere clears it; Ctrl+C then goes to the hook.
  p.clic(500, 500);
  EXPECT_FALSE(p.st().entrada.seleccion);
  p.retener();
  p.evento(ev::KeyboardInput{
      {LogicalKey::character("c"), 54, std::nullopt, ElementState::Pressed, false}});
  EXPECT_EQ(p.app.teclas.size(), 1u);
  EXPECT_EQ(p.f.platform->clipboard().size(), 1u);
}

// The text sits inside its padding, and so does what a press and a drag select.
TEST(Seleccion, APaddedTextIsSelectedWhereItIsPainted) {
  Puesto p([](const Recibidos&) {
    V t = caja(0, 0, 400, 40, V().text("hola mundo", 16, {1, 1, 1, 1}));
    t.style.padding.left = platform::layout::LengthPercentage::length(300);
    t.raro().selection_key = 1;
    std::vector<V> hijos;
    hijos.push_back(std::move(t));
    return raiz(std::move(hijos));
  });
  p.pulsar(301, 20);  // before the first character, past the padding
  p.retener();
  p.mover(399, 20);
  EXPECT_EQ(texto_seleccionado(), "hola mundo");
  p.soltar();
}

TEST(Seleccion, TextWithSpansIsNeverSelectable) {
  Puesto p(textos);
  p.pulsar(10, 120);
  EXPECT_FALSE(p.st().entrada.seleccion);
}

TEST(Seleccion, AnOverLayerNodeThatIsNotSelectableDefersToTheMainTree) {
  auto montar = [](V v) {
    layout::LayoutTree arbol;
    auto m = compositor::render::montaje::mount(arbol, std::move(v.nodo()));
    auto r = arbol.compute(m.root, 960, 540);
    return std::pair{std::move(m), std::move(*r)};
  };
  V principal = caja(0, 0, 100, 20, V().text("principal", 12, {1, 1, 1, 1}));
  principal.raro().selection_key = 9;
  V sobre = caja(0, 0, 100, 20, V().text("sobre", 12, {1, 1, 1, 1}));
  sobre.nodo().text->runs = std::vector<compositor::ColorRun>{};
  sobre.raro().selection_key = 9;
  auto [m1, r1] = montar(raiz({std::move(principal)}));
  auto [m2, r2] = montar(raiz({std::move(sobre)}));
  RenderCache c{std::move(m1), std::move(r1), OverlayCache{std::move(m2), std::move(r2)},
                std::nullopt, std::nullopt};
  auto s = selectable_by_key(c, 9);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->spec.text, "principal");
  EXPECT_FALSE(selectable_node_in(c.overlay->montado, c.overlay->rects, 9));
  EXPECT_FALSE(selectable_by_key(c, 8));
  SeleccionTexto sel{9, {{0}, {4}}, false};
  EXPECT_EQ(texto_de_seleccion(&c, sel), "prin");
  EXPECT_EQ(texto_de_seleccion(nullptr, sel), std::nullopt);
}

}  // namespace
}  // namespace orbelin::ui
