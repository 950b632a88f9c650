// The two screens mounted and laid out headless at the window's 960 × 540: where the
// buttons are and what they send, the texts each model shows, the list's clamp and wheel,
// and the chain screen's gestures.
#include "vorsk-app-orbelin/pantallas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/saltos.hpp"

#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/testing/cuadro.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app {
namespace {

namespace guion = core::testing;
using testing::Cuadro;

IdObjeto id(uint8_t b) {
  IdObjeto r;
  r.bytes.fill(b);
  return r;
}

Fila fila(std::string nombre, std::string estado, uint8_t b, uint8_t clase) {
  return Fila{
      .nombre = std::move(nombre), .estado = std::move(estado), .id = id(b), .clase = clase};
}

Modelo tres_filas() {
  Modelo m;
  m.identidad = "ana";
  m.filas = {fila("bicicleta", "disponible", 1, kDisponible),
             fila("escalera", "en tu mano · ⏰ vencido", 2, kEnTuMano),
             fila("taladro", "en mano de otro", 3, kOtro)};
  return m;
}

Modelo n_filas(size_t n) {
  Modelo m;
  m.identidad = "ana";
  for (size_t i = 0; i < n; ++i)
    m.filas.push_back(fila("objeto " + std::to_string(i), "disponible", uint8_t(i), kDisponible));
  return m;
}

bool contiene(const std::vector<std::string>& v, std::string_view t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

// A failure whose reason needs more than one line at either window size.
const std::string kFalloLargo =
    "no pude tomar «escalera de tres metros»: escribiendo /home/marta/.local/share/vorsk/"
    "objetos/3f5e8a9c0d1b2e4f6a7b8c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b/cadena.pc: No "
    "space left on device";

// The object list's viewport (the node that takes the wheel) and its thumb.
std::optional<size_t> vista_lista(const Cuadro& w) {
  for (size_t i = 0; i < w.nodos().size(); ++i)
    if (w.nodos()[i].raro().on_scroll_take) return i;
  return std::nullopt;
}
std::optional<size_t> pulgar(const Cuadro& w) {
  for (size_t i = 0; i < w.nodos().size(); ++i)
    if (w.nodos()[i].raro().on_drag) return i;
  return std::nullopt;
}

// Messages compare by variant index and payload as the tests need them.
std::string describir(const std::optional<Msg>& m) {
  if (!m) return "nada";
  std::string s = "#" + std::to_string(m->index());
  if (auto* t = m->como<Msg::Tomar>()) s += " " + std::to_string(t->id.bytes[0]);
  if (auto* t = m->como<Msg::Devolver>()) s += " " + std::to_string(t->id.bytes[0]);
  if (auto* t = m->como<Msg::AbrirCadena>()) s += " " + std::to_string(t->id.bytes[0]);
  if (auto* t = m->como<Msg::Scroll>()) s += " " + std::to_string(t->delta);
  if (auto* t = m->como<Msg::SeleccionarNodo>()) s += " " + std::to_string(t->nodo);
  if (auto* t = m->como<Msg::MoverNodo>())
    s += " " + std::to_string(t->nodo) + " " + std::to_string(t->dx) + " " + std::to_string(t->dy);
  if (auto* t = m->como<Msg::Pan>()) s += " " + std::to_string(t->dx) + " " + std::to_string(t->dy);
  if (auto* t = m->como<Msg::Zoom>()) s += " " + std::to_string(t->delta);
  return s;
}

std::string tomar(uint8_t b) { return describir(Msg(Msg::Tomar{id(b)})); }
std::string devolver(uint8_t b) { return describir(Msg(Msg::Devolver{id(b)})); }
std::string cadena(uint8_t b) { return describir(Msg(Msg::AbrirCadena{id(b)})); }

TEST(ListaPantalla, PuntosDeClicA960x540) {
  Cuadro w;
  w.montar(ver_propia(tres_filas()));
  struct Caso {
    float x, y;
    std::string esperado;
  } casos[] = {
      {740, 104, tomar(1)},                         // the first card's first button
      {868, 104, cadena(1)},                        // and its second
      {740, 178, devolver(2)},                      // the second row is in the user's hand
      {868, 178, cadena(2)},   {740, 252, "nada"},  // the third offers only "Cadena"
      {868, 252, cadena(3)},   {880, 40, describir(Msg(Msg::Refrescar{}))},
      {300, 104, "nada"},  // the card itself is inert
      {740, 320, "nada"},  // below the last card
  };
  for (const auto& c : casos)
    EXPECT_EQ(describir(w.clic(c.x, c.y)), c.esperado) << c.x << "," << c.y;

  const auto t = w.objetivo(740, 104);
  ASSERT_TRUE(t);
  EXPECT_EQ(w.rect(*t), (testing::Rect{680, 84, 120, 40}));
  // Class 2's empty view sits 8 px left of "Cadena".
  const auto c3 = w.objetivo(868, 252);
  ASSERT_TRUE(c3);
  const auto vacio = *c3 - 1;
  EXPECT_EQ(w.rect(vacio).w, 0);
  EXPECT_EQ(w.rect(vacio).h, 0);
  EXPECT_FLOAT_EQ(w.rect(vacio).x + 8, w.rect(*c3).x);
}

TEST(ListaPantalla, TextosSegunElModelo) {
  struct Caso {
    const char* nombre;
    std::string identidad, estado;
    size_t filas;
    std::string titulo;
    float lista_y;  // the first card's top; 0: no list
  } casos[] = {
      {"identidad y filas", "ana", "", 3, "vorsk — ana · el común del barrio", 72},
      {"sin identidad", "", "", 3, "vorsk — el común del barrio", 72},
      {"estado bajo la lista", "ana", "tomando…", 3, "vorsk — ana · el común del barrio", 72},
      {"sin filas", "", "no hay identidad activa (crea una con «vorsk identity new»)", 0,
       "vorsk — el común del barrio", 0},
      {"vacío", "ana", "el común está vacío — da de alta un objeto con «vorsk object new»", 0,
       "vorsk — ana · el común del barrio", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Modelo m = n_filas(c.filas);
    m.identidad = c.identidad;
    m.estado = c.estado;
    Cuadro w;
    w.montar(ver_propia(m));
    const auto textos = w.textos();
    EXPECT_EQ(textos.front(), c.titulo);
    EXPECT_TRUE(contiene(textos, "Refrescar"));
    EXPECT_EQ(contiene(textos, c.estado), !c.estado.empty());
    if (!c.estado.empty()) {
      const auto e = w.con_texto(c.estado);
      ASSERT_TRUE(e);
      EXPECT_FLOAT_EQ(w.rect(*e - 1).y, 540 - 18 - 28);  // the status row at the bottom
      EXPECT_FLOAT_EQ(w.rect(*e - 1).h, 28);
    }
    const auto primera = w.con_texto("objeto 0");
    EXPECT_EQ(primera.has_value(), c.lista_y > 0);
    if (primera) {
      EXPECT_FLOAT_EQ(w.rect(*primera - 2).y, c.lista_y);  // name < info < card
    }
    // No rows: nothing answers the wheel, so no list and no scrollbar.
    if (c.filas == 0) {
      EXPECT_TRUE(w.rueda(300, 200, 1).empty());
    }
  }
}

TEST(ListaPantalla, EstadosYBotonesPorClase) {
  Cuadro w;
  w.montar(ver_propia(tres_filas()));
  const auto textos = w.textos();
  const std::vector<std::string> esperados = {"vorsk — ana · el común del barrio",
                                              "Refrescar",
                                              "bicicleta",
                                              "disponible",
                                              "Tomar",
                                              "Cadena",
                                              "escalera",
                                              "en tu mano · ⏰ vencido",
                                              "Devolver",
                                              "Cadena",
                                              "taladro",
                                              "en mano de otro",
                                              "Cadena"};
  EXPECT_EQ(textos, esperados);
}

// The name and the state stack in a column and keep a text view's own alignment: a card
// sets none of its own.
TEST(Tarjeta, NombreYEstadoConLaAlineacionPorDefecto) {
  const Vista t =
      tarjeta(Theme::default_theme(), fila("escalera de mano", "disponible", 1, kDisponible));
  ASSERT_FALSE(t.nodo().children.empty());
  const auto& info = t.nodo().children[0];
  EXPECT_EQ(info.style.flex_direction, platform::layout::FlexDirection::Column);
  const uint8_t por_defecto = Vista().text("x", 17, {}).nodo().text->alignment;
  ASSERT_EQ(info.children.size(), 2u);
  for (const auto& hijo : info.children) {
    ASSERT_TRUE(hijo.text);
    EXPECT_EQ(hijo.text->alignment, por_defecto) << hijo.text->text;
  }
}

TEST(ListaPantalla, DesplazamientoRecortadoYRueda) {
  struct Caso {
    size_t filas;
    float scroll;
    float primera_y;      // where the first built card's top lands
    size_t primera_fila;  // which row that is
    bool barra;
  } casos[] = {
      {5, 1000, 72, 0, false},  // 370 px of content: always at 0
      {5, -50, 72, 0, false},
      {10, 0, 72, 0, true},
      {10, 10'000, 72 + 74 - 328, 1, true},  // clamped to 10·74 − 412; row 1 is the first built
      {100, 740, 72 - 222, 7, true},         // overscan: rows 7.. built, column at −222
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.filas) + " filas en " + std::to_string(c.scroll));
    Modelo m = n_filas(c.filas);
    m.scroll = c.scroll;
    Cuadro w;
    w.montar(ver_propia(m));
    const auto t = w.con_texto("objeto " + std::to_string(c.primera_fila));
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(w.rect(*t - 2).y, c.primera_y);
    EXPECT_FALSE(w.con_texto("objeto " + std::to_string(c.primera_fila + 13)));
    // The wheel over the list: a message while there is room to move.
    const auto msgs = w.rueda(300, 200, 1);  // one notch: 48 px
    if (c.barra && c.scroll < 10'000) {
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(describir(msgs[0]), describir(Msg(Msg::Scroll{48})));
    } else {
      EXPECT_TRUE(msgs.empty());
    }
  }
}

// Letters cycling through a word, `n` of them with no break opportunity.
std::string letras(size_t n) {
  const std::string_view base = "escaleradealuminio";
  std::string r;
  for (size_t i = 0; i < n; ++i) r += base[i % base.size()];
  return r;
}

struct NombreLargo {
  const char* caso;
  std::string nombre;
};

std::vector<NombreLargo> nombres_largos() {
  return {
      {"palabra de 120 letras", letras(120)},
      {"10 000 letras", letras(10'000)},
      {"tres líneas", "Escalera\nde 3 m\n(plegable)"},
      {"frase de 216 caracteres",
       "Escalera de aluminio de tres metros, plegable y con bandeja para herramientas, que se "
       "guarda en el garaje de la calle Mayor y hay que devolver limpia, cerrada y con las patas "
       "antideslizantes puestas antes del domingo"},
      {"de derecha a izquierda con emoji",
       "سلّم ألمنيوم قابل للطي 🪜🔧 بثلاث درجات للجيران في الشارع الكبير 🏠 "
       "سلّم "
       "ألمنيوم "
       "قابل للطي 🪜 بثلاث درجات للجيران"},
  };
}

bool dentro(const testing::Rect& a, const testing::Rect& b) {
  constexpr float e = 0.01f;
  return a.x >= b.x - e && a.y >= b.y - e && a.x + a.w <= b.x + b.w + e &&
         a.y + a.h <= b.y + b.h + e;
}

std::string texto_rect(const testing::Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
         " × " + std::to_string(r.h) + ")";
}

// A text that is painted as one line within its own box, its line breaks shown as spaces,
// ending in "…" where it is cut.
void una_linea_dentro(const Cuadro& w, size_t nodo) {
  const auto l = w.texto_pintado(nodo);
  const auto r = w.caja_de_texto(nodo);
  const std::string& texto = w.nodos()[nodo].text->text;
  ASSERT_EQ(l.lines().size(), 1u) << texto.substr(0, 40);
  const auto& linea = l.lines()[0];
  EXPECT_GE(linea.offset, -0.5f);
  EXPECT_LE(linea.offset + linea.advance, r.w + 1.0f) << texto_rect(r);
  EXPECT_LE(l.height(), r.h + 1.0f);  // the layout's boxes are whole pixels
  const std::string_view pintado = l.text();
  EXPECT_EQ(base::saltos_como_espacios(pintado), pintado) << texto.substr(0, 40);
  if (pintado != texto) {
    EXPECT_TRUE(pintado.ends_with("…")) << pintado.substr(0, 40);
    EXPECT_TRUE(texto.starts_with(pintado.substr(0, pintado.size() - std::strlen("…"))));
  }
}

// A button: fixed size, inside the window, and the message it sends where it is drawn.
void boton_alcanzable(const Cuadro& w, size_t boton, const testing::Rect& ventana,
                      const std::string& mensaje) {
  const auto r = w.rect(boton);
  EXPECT_FLOAT_EQ(r.w, 120);
  EXPECT_FLOAT_EQ(r.h, 40);
  EXPECT_TRUE(dentro(r, ventana)) << texto_rect(r);
  EXPECT_EQ(describir(w.clic(r.x + r.w / 2, r.y + r.h / 2)), mensaje) << texto_rect(r);
}

GrafoData abierta(const core::CadenaCustodia& c) {
  GrafoData g;
  g.cadena = c;
  g.titulo = c.nacimiento.core.nombre;
  g.pan = {30, 38};
  g.zoom = 2;
  return g;
}

// A chain born with the name `nombre`, signed by "ana".
core::CadenaCustodia nacida_como(const std::string& nombre) {
  auto c = guion::cadena("nace ana");
  auto nucleo = c.nacimiento.core;
  nucleo.nombre = nombre;
  c.nacimiento = core::Nacimiento::firmar(std::move(nucleo), guion::clave("ana"));
  return c;
}

// The birth node's title on the chain screen ("▣ ★ …").
std::optional<size_t> titulo_de_nacimiento(const Cuadro& w) {
  for (size_t i = 0; i < w.nodos().size(); ++i)
    if (w.nodos()[i].text && w.nodos()[i].text->text.find(" ★ ") != std::string::npos &&
        w.nodos()[i].raro().on_drag)
      return i;
  return std::nullopt;
}

// Whatever the name, a card keeps its texts inside it on one line and its buttons at its
// right end, the header keeps "Refrescar", and the chain screen keeps "Cerrar" on screen.
TEST(NombresLargos, TextosEnSuCajaYBotonesAlAlcance) {
  for (const auto& [caso, nombre] : nombres_largos()) {
    for (const auto& [ancho, alto] : {std::pair{960.0f, 540.0f}, std::pair{560.0f, 360.0f}}) {
      SCOPED_TRACE(std::string(caso) + " a " + std::to_string(int(ancho)) + "×" +
                   std::to_string(int(alto)));
      const testing::Rect ventana{0, 0, ancho, alto};
      Modelo m;
      m.identidad = nombre;
      m.filas = {fila(nombre, "disponible", 1, kDisponible),
                 fila(nombre, "en tu mano · ⏰ vencido", 2, kEnTuMano),
                 fila(nombre, "en mano de otro", 3, kOtro)};
      Cuadro w(ancho, alto);
      w.montar(ver_propia(m));

      // The header: the title left of "Refrescar", which keeps its place at the right.
      const std::string una_linea = base::saltos_como_espacios(nombre);
      const auto titulo = w.con_texto(base::saltos_como_espacios(titulo_lista(nombre)));
      const auto refrescar = w.con_texto("Refrescar");
      ASSERT_TRUE(titulo && refrescar);
      const auto rb = w.rect(*refrescar - 1);
      boton_alcanzable(w, *refrescar - 1, ventana, describir(Msg(Msg::Refrescar{})));
      EXPECT_FLOAT_EQ(rb.x + rb.w, ancho - 18);
      EXPECT_LE(w.rect(*titulo).x + w.rect(*titulo).w, rb.x + 0.01f);
      una_linea_dentro(w, *titulo);

      // Each card, found by its name: name < info < card.
      size_t tarjetas = 0;
      for (size_t n = 0; n < w.nodos().size(); ++n) {
        if (!w.nodos()[n].text || w.nodos()[n].text->text != una_linea) continue;
        SCOPED_TRACE("tarjeta " + std::to_string(tarjetas));
        const size_t tarjeta = n - 2, info = n - 1, acciones = w.nodos()[info].subtree_end;
        const auto rt = w.rect(tarjeta);
        EXPECT_TRUE(dentro(rt, ventana)) << texto_rect(rt);
        for (const size_t t : {n, n + 1}) {
          EXPECT_TRUE(dentro(w.rect(t), rt)) << texto_rect(w.rect(t)) << " en " << texto_rect(rt);
          una_linea_dentro(w, t);
        }
        EXPECT_TRUE(dentro(w.rect(info), rt));
        // The buttons: the actions row ends at the card's padding, right of the texts.
        const auto ra = w.rect(acciones);
        EXPECT_FLOAT_EQ(ra.x + ra.w, rt.x + rt.w - 14);
        EXPECT_LE(w.rect(info).x + w.rect(info).w, ra.x + 0.01f);
        const uint8_t b = uint8_t(tarjetas + 1);
        const std::vector<std::string> esperados = tarjetas == 0 ? std::vector{tomar(b), cadena(b)}
                                                   : tarjetas == 1
                                                       ? std::vector{devolver(b), cadena(b)}
                                                       : std::vector{cadena(b)};
        std::vector<size_t> botones;
        for (size_t k = acciones; k < w.nodos()[acciones].subtree_end; ++k)
          if (w.nodos()[k].on_click) botones.push_back(k);
        ASSERT_EQ(botones.size(), esperados.size());
        for (size_t k = 0; k < botones.size(); ++k) {
          boton_alcanzable(w, botones[k], ventana, esperados[k]);
          EXPECT_TRUE(dentro(w.rect(botones[k]), rt));
        }
        EXPECT_FLOAT_EQ(w.rect(botones.back()).x + 120, rt.x + rt.w - 14);
        ++tarjetas;
      }
      EXPECT_EQ(tarjetas, 3u);

      // The chain screen of an object of that name, and its birth's node title.
      Modelo c;
      c.grafo = abierta(nacida_como(nombre));
      c.grafo->pan = {0, 0};
      c.grafo->zoom = 1;
      Cuadro wc(ancho, alto);
      wc.montar(ver_propia(c));
      const auto cerrar = wc.con_texto("Cerrar");
      const auto tc = wc.con_texto(base::saltos_como_espacios(titulo_cadena(nombre)));
      ASSERT_TRUE(cerrar && tc);
      boton_alcanzable(wc, *cerrar - 1, ventana, describir(Msg(Msg::CerrarCadena{})));
      EXPECT_FLOAT_EQ(wc.rect(*cerrar - 1).x + 120, ancho - 18);
      EXPECT_LE(wc.rect(*tc).x + wc.rect(*tc).w, wc.rect(*cerrar - 1).x + 0.01f);
      una_linea_dentro(wc, *tc);
      const auto nodo = titulo_de_nacimiento(wc);
      ASSERT_TRUE(nodo);
      una_linea_dentro(wc, *nodo);
      // Every one of these names is longer than the graph's label keeps.
      EXPECT_TRUE(wc.texto_pintado(*nodo).text().ends_with("…"))
          << wc.texto_pintado(*nodo).text().substr(0, 60);
    }
  }
}

// Rows with distinct ids up to 65 536 of them, all available.
IdObjeto id_de(size_t i) {
  IdObjeto r;
  r.bytes.fill(0xAB);
  r.bytes[0] = uint8_t(i);
  r.bytes[1] = uint8_t(i >> 8);
  return r;
}

Modelo filas_unicas(size_t n) {
  Modelo m;
  m.identidad = "ana";
  m.filas.reserve(n);
  for (size_t i = 0; i < n; ++i)
    m.filas.push_back(Fila{.nombre = "objeto " + std::to_string(i),
                           .estado = "disponible",
                           .id = id_de(i),
                           .clase = kDisponible});
  return m;
}

// A message with the full row number of the object it names.
std::string que_hace(const std::optional<Msg>& m) {
  if (!m) return "nada";
  const auto fila = [](const IdObjeto& id) {
    return " fila " + std::to_string(id.bytes[0] | (id.bytes[1] << 8));
  };
  std::string s = "#" + std::to_string(m->index());
  if (auto* t = m->como<Msg::Tomar>()) s += fila(t->id);
  if (auto* t = m->como<Msg::AbrirCadena>()) s += fila(t->id);
  return s;
}

struct Boton {
  testing::Rect r;
  std::string msg;
  friend bool operator==(const Boton&, const Boton&) = default;
};

// The list's buttons as drawn: those whose whole box shows inside the viewport.
std::vector<Boton> botones_de_la_lista(const Cuadro& w) {
  std::vector<Boton> r;
  const auto lista = vista_lista(w);
  if (!lista) return r;
  const auto vista = w.rect(*lista);
  for (size_t i = *lista; i < w.nodos()[*lista].subtree_end; ++i) {
    if (!w.nodos()[i].on_click) continue;
    const auto b = w.rect(i);
    if (b.y >= vista.y && b.y + b.h <= vista.y + vista.h)
      r.push_back({b, que_hace(*w.nodos()[i].on_click->get<Msg>())});
  }
  return r;
}

// Clicks at the centre and on the lowest pixels of each button land on that button.
void clics_donde_se_dibujaron(const Cuadro& w, const std::vector<Boton>& botones) {
  for (const auto& b : botones) {
    const float x = b.r.x + b.r.w / 2;
    EXPECT_EQ(que_hace(w.clic(x, b.r.y + b.r.h / 2)), b.msg) << texto_rect(b.r);
    EXPECT_EQ(que_hace(w.clic(x, b.r.y + b.r.h - 1)), b.msg) << texto_rect(b.r);
  }
}

// The smallest window the program asks the window manager for.
constexpr std::pair<float, float> kMinima{float(tamano_minimo().width),
                                          float(tamano_minimo().height)};
constexpr std::pair<float, float> kVentanas[] = {{960, 540}, {960, 420}, {560, 360}, kMinima};

// A job sets its status as it starts and its result clears or replaces it: whatever the
// status, every button of the list is where the frame before showed it, so a click aimed
// at a drawn button acts on that button's object.
TEST(ListaPantalla, ElEstadoDeUnTrabajoNoMueveLasTarjetas) {
  const std::string estados[] = {"cargando el común…",
                                 "refrescando…",
                                 "tomando…",
                                 "devolviendo…",
                                 "abriendo la cadena…",
                                 "no pude cargar la cadena de custodia",
                                 "no pude tomar «bicicleta»: No space left on device",
                                 kFalloLargo};
  for (const auto& [ancho, alto] : kVentanas) {
    for (const size_t n : {3, 10'000}) {
      const float vista = alto - 128;  // header, status line, padding and gaps
      const float fin = std::max(float(n) * kAltoFila - vista, 0.0f);
      for (const float scroll : {0.0f, 1000.0f, fin, fin + 300}) {
        SCOPED_TRACE(std::to_string(int(ancho)) + "×" + std::to_string(int(alto)) + ", " +
                     std::to_string(n) + " filas en " + std::to_string(scroll));
        Modelo m = filas_unicas(n);
        m.scroll = scroll;
        Cuadro sin_estado(ancho, alto);
        sin_estado.montar(ver_propia(m));
        const auto antes = botones_de_la_lista(sin_estado);
        ASSERT_FALSE(antes.empty());
        for (const auto& e : estados) {
          // A failure longer than one line takes its extra lines from the list's bottom,
          // where the last buttons then hide (none moves); a list scrolled past its end
          // shows more of that end then, so that one case is left out.
          const bool varias_lineas = e == kFalloLargo;
          if (varias_lineas && scroll > fin) continue;
          SCOPED_TRACE(e);
          Modelo con = m;
          con.estado = e;
          Cuadro con_estado(ancho, alto);
          con_estado.montar(ver_propia(con));
          const auto despues = botones_de_la_lista(con_estado);
          if (varias_lineas) {
            for (const auto& b : despues)
              EXPECT_NE(std::find(antes.begin(), antes.end(), b), antes.end()) << b.msg;
          } else {
            EXPECT_EQ(despues, antes);
          }
          clics_donde_se_dibujaron(con_estado, despues);  // the job starts
          clics_donde_se_dibujaron(sin_estado, despues);  // it ends
        }
      }
    }
  }
}

// In any window down to the smallest one asked for and under any status, the list's
// viewport is the height left to it, and every card can be brought fully into it by the
// wheel and by the thumb, its name and state then inside the window and its buttons sending
// its own messages where they are drawn.
TEST(ListaPantalla, CadaTarjetaSeAlcanzaEnCualquierVentana) {
  const Geometria& geo = geometria_de_widgets();
  const auto aplicar = [&](Modelo m, const std::optional<Msg>& msg) {
    EXPECT_TRUE(msg && msg->como<Msg::Scroll>()) << que_hace(msg);
    if (!msg) return m;
    return actualizar(
        std::move(m), msg->clone(), [](Trabajo) { ADD_FAILURE() << "a job"; }, geo);
  };
  for (const auto& [ancho, alto] : kVentanas) {
    for (const size_t n : {5, 12, 10'000}) {
      for (const std::string& estado : {std::string(), std::string("tomando…"), kFalloLargo}) {
        // In the smallest window the lines of a long failure take all the list's room.
        if (estado == kFalloLargo && std::pair{ancho, alto} == kMinima) continue;
        SCOPED_TRACE(std::to_string(int(ancho)) + "×" + std::to_string(int(alto)) + ", " +
                     std::to_string(n) + " filas, estado «" + estado.substr(0, 12) + "»");
        Modelo m = filas_unicas(n);
        m.estado = estado;
        Cuadro w(ancho, alto);
        const testing::Rect ventana{0, 0, ancho, alto};
        // Whether row k's card shows whole in the viewport, its buttons answering for it.
        const auto entera = [&](size_t k) {
          const auto t = w.con_texto("objeto " + std::to_string(k));
          if (!t) return false;
          const auto c = w.rect(*t - 2), v = w.rect(*vista_lista(w));
          if (c.y < v.y || c.y + c.h > v.y + v.h) return false;
          for (const size_t texto : {*t, *t + 1}) {  // the name and the state
            const auto r = w.rect(texto);
            EXPECT_TRUE(r.w > 0 && r.h > 0 && dentro(r, c) && dentro(r, ventana))
                << w.nodos()[texto].text->text << " " << texto_rect(r);
          }
          const auto id = std::to_string(k);
          std::vector<std::string> enviados;
          for (const auto& b : botones_de_la_lista(w))
            if (b.r.y >= c.y && b.r.y + b.r.h <= c.y + c.h) enviados.push_back(b.msg);
          EXPECT_EQ(enviados, (std::vector<std::string>{"#2 fila " + id, "#5 fila " + id}));
          clics_donde_se_dibujaron(w, botones_de_la_lista(w));
          return true;
        };

        w.montar(ver_propia(m));
        const auto lista = vista_lista(w);
        ASSERT_TRUE(lista);
        const auto estado_y =
            estado.empty() ? alto - 18 - kAltoEstado : w.rect(*w.con_texto(estado) - 1).y;
        EXPECT_FLOAT_EQ(w.rect(*lista).y, 72);
        EXPECT_FLOAT_EQ(w.rect(*lista).h, estado_y - 10 - 72);  // all the height left

        // The wheel, a notch at a time, from the top to the last card (the first cards of
        // a long list).
        const size_t hasta = n > 12 ? 3 : n;
        for (size_t k = 0; k < hasta; ++k) {
          for (int paso = 0; !entera(k); ++paso) {
            ASSERT_LT(paso, 20) << "la fila " << k << " no se alcanza con la rueda";
            const auto v = w.rect(*vista_lista(w));
            const auto msgs = w.rueda(v.x + v.w / 2, v.y + v.h / 2, 1);
            ASSERT_EQ(msgs.size(), 1u) << "la rueda no mueve la lista hacia la fila " << k;
            m = aplicar(std::move(m), msgs[0]);
            w.montar(ver_propia(m));
          }
        }

        // The thumb, dragged down a few pixels at a time from the top to past the end. A
        // pixel of a long list's thumb is thousands of rows: it shows the rows that are whole
        // at the list's two ends (two, or one in the smallest window).
        m.scroll = 0;
        w.montar(ver_propia(m));
        const size_t a_la_vista =
            std::min<size_t>(2, size_t((w.rect(*lista).h - kAltoTarjeta) / kAltoFila) + 1);
        const auto por_la_barra = [&](size_t k) {
          return n <= 12 || k < a_la_vista || k + a_la_vista >= n;
        };
        std::vector<bool> vista(n, false);
        for (int paso = 0; paso < 200; ++paso) {
          for (size_t k = 0; k < n; ++k)
            if (!vista[k] && por_la_barra(k)) vista[k] = entera(k);
          const auto p = pulgar(w);
          if (!p) {  // only when every row fits
            ASSERT_LE(float(n) * kAltoFila, w.rect(*vista_lista(w)).h) << "sin barra";
            break;
          }
          const auto r = w.rect(*p);
          const auto [mueve, suelta] = w.arrastre(r.x + r.w / 2, r.y + r.h / 2, 0, 4);
          EXPECT_FALSE(suelta);
          m = aplicar(std::move(m), mueve);
          w.montar(ver_propia(m));
        }
        for (size_t k = 0; k < n; ++k) {
          if (por_la_barra(k)) {
            EXPECT_TRUE(vista[k]) << "la fila " << k << " no se alcanza con la barra";
          }
        }
      }
    }
  }
}

// The part of `a` inside `b` (empty: no width or no height).
testing::Rect interseccion(const testing::Rect& a, const testing::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}
bool se_ve(const testing::Rect& r) { return r.w > 0 && r.h > 0; }

// In windows smaller than the one asked for (made so without a window manager), a card that
// shows a button shows its object's name: with the list at its top, and with each row in turn
// scrolled into view, every button of those cards that shows any pixel in the window stands
// beside its card's name, which shows some too. Below the smallest window asked for in
// either direction no card shows a button; from that size up they stay.
TEST(ListaPantalla, BajoElMinimoNingunBotonSinSuNombre) {
  const auto [ancho_min, alto_min] = kMinima;
  struct Caso {
    float ancho, alto;
    bool botones;  // whether cards still offer buttons
    std::string estado = {};
  } casos[] = {
      {200, 150, false},
      {250, 180, false},
      {320, 220, false},
      {960, 190, false},  // a list shorter than a card
      {960, 200, false},  // a card fits, but the wheel steps over some cards' whole places
      {960, 160, false},
      {ancho_min - 1, alto_min, false},
      {ancho_min, alto_min - 1, false},
      {ancho_min, alto_min, true},
      {ancho_min, alto_min + 1, true},
      // The window, not the list, decides: a failure's lines shorten the list but leave
      // the buttons.
      {960, alto_min, true, kFalloLargo},
  };
  Modelo m;
  m.identidad = "ana";
  for (uint8_t i = 0; i < 12; ++i)
    m.filas.push_back(fila("objeto " + std::to_string(i), "disponible", i, uint8_t(i % 3)));
  for (const auto& c : casos) {
    m.estado = c.estado;
    const testing::Rect ventana{0, 0, c.ancho, c.alto};
    for (size_t k = 0; k < m.filas.size(); ++k) {
      SCOPED_TRACE(std::to_string(int(c.ancho)) + "×" + std::to_string(int(c.alto)) + ", fila " +
                   std::to_string(k) + " a la vista");
      m.scroll = float(k) * kAltoFila;
      Cuadro w(c.ancho, c.alto);
      w.montar(ver_propia(m));
      const auto lista = vista_lista(w);
      ASSERT_TRUE(lista);
      const auto visible = interseccion(w.rect(*lista), ventana);
      size_t botones = 0;
      for (size_t j = 0; j < m.filas.size(); ++j) {
        const auto nombre = w.con_texto(m.filas[j].nombre);
        if (!nombre || (k > 0 && j != k)) continue;
        const size_t tarjeta = *nombre - 2;
        const auto rn = w.rect(*nombre);
        if (j == k) {
          EXPECT_TRUE(se_ve(interseccion(rn, visible))) << texto_rect(rn);
        }
        for (size_t b = tarjeta; b < w.nodos()[tarjeta].subtree_end; ++b) {
          if (!w.nodos()[b].on_click || !se_ve(interseccion(w.rect(b), visible))) continue;
          ++botones;
          EXPECT_TRUE(se_ve(interseccion(rn, visible)))
              << "un botón de «" << m.filas[j].nombre << "» sin su nombre " << texto_rect(rn);
        }
      }
      EXPECT_EQ(botones > 0, c.botones);
    }
  }
}

// What a one-line text node shows once painted.
std::string pintado(const Cuadro& w, std::optional<size_t> nodo) {
  if (!nodo) return "(ninguno)";
  return std::string(w.texto_pintado(*nodo).text());
}

// Two names that differ only after a line break read differently on their cards, as the
// chain screen's title and as its birth node's title, whatever the break and the window.
TEST(UnaLinea, NombresQueDifierenTrasUnSaltoSeDistinguen) {
  for (const char* salto : {"\n", "\r\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
    for (const auto& [ancho, alto] : {std::pair{960.0f, 540.0f}, std::pair{560.0f, 360.0f}}) {
      SCOPED_TRACE(ancho);
      SCOPED_TRACE(::testing::PrintToString(std::string(salto)));
      const std::string a = std::string("Escalera") + salto + "de 3 m (plegable)";
      const std::string b = std::string("Escalera") + salto + "de 5 m (plegable)";
      Modelo m;
      m.identidad = "ana";
      m.filas = {fila(a, "disponible", 1, kDisponible), fila(b, "disponible", 2, kDisponible)};
      Cuadro w(ancho, alto);
      w.montar(ver_propia(m));
      EXPECT_EQ(pintado(w, w.con_texto("Escalera de 3 m (plegable)")),
                "Escalera de 3 m (plegable)");
      EXPECT_EQ(pintado(w, w.con_texto("Escalera de 5 m (plegable)")),
                "Escalera de 5 m (plegable)");

      std::string titulos[2], nodos[2];
      for (int i = 0; i < 2; ++i) {
        Modelo c;
        c.grafo = abierta(nacida_como(i == 0 ? a : b));
        Cuadro wc(ancho, alto);
        wc.montar(ver_propia(c));
        titulos[i] =
            pintado(wc, wc.con_texto(base::saltos_como_espacios(titulo_cadena(c.grafo->titulo))));
        nodos[i] = pintado(wc, titulo_de_nacimiento(wc));
        EXPECT_NE(titulos[i].find(i == 0 ? "de 3 m" : "de 5 m"), std::string::npos) << titulos[i];
        EXPECT_NE(nodos[i].find(i == 0 ? "de 3 m" : "de 5 m"), std::string::npos) << nodos[i];
      }
      EXPECT_NE(titulos[0], titulos[1]);
      EXPECT_NE(nodos[0], nodos[1]);
    }
  }
}

// An RTL name in a title is drawn as its own run: the title stays a left-to-right line
// whose own words follow the name, never pulled into it.
TEST(UnaLinea, NombreDeDerechaAIzquierdaAisladoEnLosTitulos) {
  const std::string nombre = "سلّم ألمنيوم";
  struct Caso {
    const char* pantalla;
    std::string titulo, propio;  // the title and its own words after the name
  } casos[] = {
      {"lista", titulo_lista(nombre), " · el común del barrio"},
      {"cadena", titulo_cadena(nombre), " · cadena de custodia"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pantalla);
    Modelo m;
    m.identidad = nombre;
    m.filas = {fila("taladro", "disponible", 1, kDisponible)};
    if (std::string(c.pantalla) == "cadena") m.grafo = abierta(nacida_como(nombre));
    Cuadro w;
    w.montar(ver_propia(m));
    const auto t = w.con_texto(c.titulo);
    ASSERT_TRUE(t);
    const auto l = w.texto_pintado(*t);
    EXPECT_FALSE(l.rtl_paragraph());
    const size_t propio = l.text().rfind(c.propio);
    ASSERT_NE(propio, std::string::npos);
    float fin_del_nombre = 0, inicio_propio = 1e9f;
    for (const auto& run : l.runs()) {
      if (run.text_start >= propio) {
        EXPECT_FALSE(run.rtl()) << run.text_start;
        inicio_propio = std::min(inicio_propio, run.offset);
      } else if (run.rtl()) {
        fin_del_nombre = std::max(fin_del_nombre, run.offset + run.advance);
      }
    }
    EXPECT_GT(fin_del_nombre, 0);
    EXPECT_GE(inicio_propio + 0.5f, fin_del_nombre);
  }
  // Names without a right-to-left letter or a direction control are quoted as they are.
  EXPECT_EQ(nombre_en_titulo("taladro de 18 V"), "taladro de 18 V");
  EXPECT_EQ(nombre_en_titulo("١٢٣"), "١٢٣");  // Arabic digits are not strong
  EXPECT_EQ(nombre_en_titulo("a\u202Eb"), "\u2068a\u202Eb\u2069");
  EXPECT_EQ(nombre_en_titulo("x\u2067y"), "\u2068x\u2067y\u2069");
}

// A failure's text ends in its reason: all of it shows, inside the window, at the bottom,
// and the list above it keeps its cards where they were instead of being drawn over.
TEST(ListaPantalla, EstadoLargoSeLeeEntero) {
  for (const auto& [ancho, alto] : {std::pair{960.0f, 540.0f}, std::pair{560.0f, 360.0f}}) {
    SCOPED_TRACE(ancho);
    Modelo m = n_filas(2);
    m.estado = kFalloLargo;
    Cuadro w(ancho, alto);
    w.montar(ver_propia(m));
    const auto t = w.con_texto(kFalloLargo);
    ASSERT_TRUE(t);
    const auto fila = w.rect(*t - 1), texto = w.rect(*t);
    EXPECT_FLOAT_EQ(fila.y + fila.h, alto - 18);
    EXPECT_GT(fila.h, kAltoEstado);  // more than one line
    EXPECT_TRUE(dentro(texto, fila)) << texto_rect(texto) << " en " << texto_rect(fila);
    EXPECT_TRUE(dentro(fila, testing::Rect{0, 0, ancho, alto}));
    const auto l = w.texto_pintado(*t);
    ASSERT_FALSE(l.lines().empty());
    EXPECT_EQ(l.lines().back().text_end, kFalloLargo.size());  // nothing cut off
    for (const auto& linea : l.lines()) EXPECT_LE(linea.offset + linea.advance, texto.w + 1.0f);
    EXPECT_LE(l.height(), fila.h + 1.0f);
    const auto lista = vista_lista(w);
    ASSERT_TRUE(lista);
    EXPECT_FLOAT_EQ(w.rect(*lista).y + w.rect(*lista).h + 10, fila.y);
    const auto primera = w.con_texto("objeto 0");
    ASSERT_TRUE(primera);
    EXPECT_FLOAT_EQ(w.rect(*primera - 2).y, 72);
  }
}

TEST(CadenaPantalla, CabeceraYNavegador) {
  Modelo m = tres_filas();
  m.estado = "abriendo la cadena…";  // never shown on the chain screen
  m.grafo = abierta(guion::cadena("nace ana nombre=taladro; toma beto; devuelve beto"));
  Cuadro w;
  w.montar(ver_propia(m));
  const auto textos = w.textos();
  EXPECT_EQ(textos.front(), "taladro · cadena de custodia");
  EXPECT_TRUE(contiene(textos, "Cerrar"));
  EXPECT_FALSE(contiene(textos, m.estado));
  EXPECT_FALSE(contiene(textos, "Refrescar"));
  for (const char* t : {"▣ ★ taladro", "▣ Tomó", "◈ Devolvió"})
    EXPECT_TRUE(contiene(textos, t)) << t;
  const auto cerrar = w.con_texto("Cerrar");
  ASSERT_TRUE(cerrar);
  const auto r = w.rect(*cerrar);
  EXPECT_EQ(describir(w.clic(r.x + r.w / 2, r.y + r.h / 2)), describir(Msg(Msg::CerrarCadena{})));
  // The navigator's row: the full width below the header.
  const auto cab = w.con_texto("▣ ★ taladro");
  ASSERT_TRUE(cab);
  size_t lienzo = *cab;
  while (lienzo > 0 && !w.nodos()[lienzo].clip) --lienzo;
  EXPECT_FLOAT_EQ(w.rect(lienzo).x, 18);
  EXPECT_FLOAT_EQ(w.rect(lienzo).y, 72);
  EXPECT_FLOAT_EQ(w.rect(lienzo).w, 924);
}

// The graph keeps the first 24 characters of the name and 18 of a note; a title cut there
// ends in "…", one that is whole does not.
TEST(CadenaPantalla, TitulosRecortadosTerminanEnElipsis) {
  struct Caso {
    std::string nombre, nota, titulo, falta;  // the note as the script takes it: "_" for " "
  } casos[] = {
      {"taladro", "broca", "★ taladro", "Falta: broca"},
      {"  " + std::string(24, 'x') + "\n ", std::string(18, 'n'), "★ " + std::string(24, 'x'),
       "Falta: " + std::string(18, 'n')},
      {std::string(25, 'x'), std::string(19, 'n'), "★ " + std::string(24, 'x') + "…",
       "Falta: " + std::string(18, 'n') + "…"},
      {"Escalera\nde 3 m (plegable) grande", "ñandú_ñandú_ñandú_ñandú",
       "★ Escalera de 3 m (plegabl…", "Falta: ñandú ñandú ñandú …"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto cadena = nacida_como(c.nombre);
    cadena.movimientos.push_back(guion::siguiente(cadena, "falta ana nota=" + c.nota));
    Modelo m;
    m.grafo = abierta(cadena);
    m.grafo->pan = {0, 0};
    m.grafo->zoom = 1;
    Cuadro w;
    w.montar(ver_propia(m));
    std::vector<std::string> titulos;
    for (const auto& t : w.textos())
      if (t.find("★") != std::string::npos || t.find("Falta") != std::string::npos)
        titulos.push_back(t.substr(t.find(' ') + 1));  // past the kind's glyph
    EXPECT_EQ(titulos, (std::vector<std::string>{c.titulo, c.falta}));
  }
}

TEST(CadenaPantalla, Gestos) {
  Modelo m;
  m.grafo = abierta(guion::cadena("nace ana nombre=taladro; toma beto; devuelve beto"));
  m.grafo->seleccion = 1;
  Cuadro w;
  w.montar(ver_propia(m));
  // Card 0's header at zoom 2 with pan (30, 38): inside the canvas at (18, 72).
  const auto cab = w.con_texto("▣ ★ taladro");
  ASSERT_TRUE(cab);
  const auto r = w.rect(*cab);
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  EXPECT_EQ(describir(w.clic(cx, r.y + r.h + 10)),
            describir(Msg(Msg::SeleccionarNodo{0})));  // the body
  const auto [mueve, suelta] = w.arrastre(cx, cy, 20, 10);
  EXPECT_EQ(describir(mueve), describir(Msg(Msg::MoverNodo{0, 10, 5})));  // graph units at zoom 2
  EXPECT_EQ(describir(suelta), describir(Msg(Msg::SeleccionarNodo{0})));
  // The empty canvas pans while the drag moves, and its end sends nothing.
  const auto [pan, fin] = w.arrastre(900, 500, 7, -3);
  EXPECT_EQ(describir(pan), describir(Msg(Msg::Pan{7, -3})));
  EXPECT_EQ(describir(fin), "nada");
  const auto zoom = w.rueda(900, 500, 2);
  ASSERT_EQ(zoom.size(), 1u);
  EXPECT_EQ(describir(zoom[0]), describir(Msg(Msg::Zoom{2})));
}

TEST(CadenaPantalla, LaCadenaCambiadaSeLeeDeNuevo) {
  // The screen keeps what it read of the last chain; a different chain is read afresh,
  // even one that differs only in a signature.
  const auto buena = guion::cadena("nace ana nombre=taladro; toma beto; devuelve beto");
  const auto mala = guion::cadena("nace ana nombre=taladro; toma beto mala; devuelve beto");
  Modelo m;
  for (const auto* c : {&buena, &mala, &buena}) {
    m.grafo = abierta(*c);
    Cuadro w;
    w.montar(ver_propia(m));
    EXPECT_EQ(contiene(w.textos(), "· Tomó"), c == &mala);
    EXPECT_EQ(contiene(w.textos(), "▣ Tomó"), c == &buena);
  }
}

TEST(CadenaPantalla, PaletaDelTema) {
  // A theme other than the default colours the screen's background and the navigator.
  Theme otro = Theme::default_theme();
  otro.colors[0] = orbelin::theme::Color{1, 0, 0, 1};
  Modelo m;
  m.grafo = abierta(guion::cadena("nace ana nombre=taladro"));
  Cuadro w;
  w.montar(ver_propia_con(m, otro));
  EXPECT_EQ(w.nodos()[0].background, otro[0]);
  EXPECT_EQ(widgets::navigator::NavPalette::de_tema(Theme::default_theme()),
            widgets::navigator::NavPalette::default_palette());
  EXPECT_EQ(widgets::navigator::NavPalette::de_tema(otro).slots[8], otro[0]);
}

}  // namespace
}  // namespace vorsk::app
