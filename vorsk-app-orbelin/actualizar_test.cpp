// The update over every message, the first model, deep copies of messages and the summary.
#include "vorsk-app-orbelin/actualizar.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>

#include "vorsk-app-orbelin/testing/buzon.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app {
namespace {

// Repeats one byte through the whole id, so a test can name an object without creating a chain for
// it.
IdObjeto id_de(uint8_t b) {
  IdObjeto id;
  id.bytes.fill(b);
  return id;
}

// The id comes from the class as well, so rows of one class share an id and differ by name only.
Fila fila(std::string nombre, uint8_t clase) {
  return Fila{.nombre = std::move(nombre), .estado = "x", .id = id_de(clase), .clase = clase};
}

GrafoData grafo(std::string titulo) {
  GrafoData g;
  // Has to come before `titulo` is moved out below, since the script still reads the name.
  g.cadena = core::testing::cadena("nace ana nombre=" + titulo + "; toma beto");
  g.titulo = std::move(titulo);
  // The number 1 stands twice, so a move by number can show that it stops at the first match.
  g.posiciones = {{0, 24, 24}, {1, 228, 24}, {1, 500, 500}};
  g.pan = {10, 20};
  g.zoom = 2;
  return g;
}

// The status "antes" is a marker: if it is still there after an update, the message left the
// status alone.
Modelo lista(float scroll = 0, size_t filas = 3) {
  Modelo m;
  m.identidad = "ana";
  for (size_t i = 0; i < filas; ++i) m.filas.push_back(fila("f" + std::to_string(i), 0));
  m.estado = "antes";
  m.scroll = scroll;
  return m;
}

// Scroll 30, pan {10, 20}, zoom 2 and selection 1 are all set, so a message that wrongly resets
// one of them shows up in the comparison.
Modelo con_cadena() {
  Modelo m = lista(30);
  m.grafo = grafo("taladro");
  m.grafo->seleccion = 1;
  return m;
}

// Takes the model by value and returns it changed, so an expected result is written as the
// starting model plus its differences. Whatever `f` leaves alone is thereby expected to stay as it
// was.
template <class F>
Modelo cambiado(Modelo m, F&& f) {
  f(m);
  return m;
}

// Records what the update asks of the widgets' geometry and answers with recognisable values.
struct GeometriaFalsa {
  std::vector<std::pair<float, float>> pasos;  // (zoom, delta)
  // Each entry is (camera before, new zoom, view width, view height).
  std::vector<std::tuple<Camara, float, float, float>> centrados;
  // The functions capture `this`, so the fake must outlive the `Geometria` it returns. The layout
  // function gives back an empty result, because these tests do not look at node placement.
  Geometria geometria() {
    return Geometria{
        .trazar = [](const CadenaCustodia&, const core::GrafoNavegable&, float,
                     float) { return Trazado{}; },
        .paso_zoom =
            [this](float z, float d) {
              pasos.emplace_back(z, d);
              // Ignores the delta and halves the zoom: 2 becomes 1, a value the update could not
              // reach without asking here.
              return z * 0.5f;
            },
        .zoom_al_centro =
            [this](Camara c, float z, float w, float h) {
              centrados.emplace_back(c, z, w, h);
              // Shifts the pan by (1, 2), so {10, 20} comes back as {11, 22} and the result shows
              // that the update took this camera whole.
              return Camara{{c.pan.first + 1, c.pan.second + 2}, z};
            },
    };
  }
};

// `trabajos` is how many jobs the message must hand to the spawner; it stays 0 for messages that
// change the model directly.
struct Caso {
  const char* nombre;
  Modelo antes;
  Msg msg;
  Modelo despues;
  size_t trabajos = 0;
};

TEST(Actualizar, CadaMensaje) {
  // Differs from the starting models in every field set below, but the expected results take over
  // identity, rows and status only. The scroll of 99 must not replace the user's 30: a load
  // refreshes the data under a list that stays where it was.
  Modelo nuevo = lista(0, 1);
  nuevo.identidad = "beto";
  nuevo.filas = {fila("z", 2)};
  nuevo.estado = "";
  nuevo.scroll = 99;
  nuevo.grafo = grafo("otro");  // a chain carried by a load is dropped

  // Rows that expect the starting model back cover messages with nothing to act on: a close with
  // no chain open, a node number that is not there, and chain screen gestures sent while the list
  // shows.
  const Caso casos[] = {
      {"cargado en la lista", lista(30), Msg::Cargado{nuevo},
       cambiado(lista(30),
                [&](Modelo& m) {
                  m.identidad = "beto";
                  m.filas = nuevo.filas;
                  m.estado = "";
                })},
      {"cargado con la cadena abierta", con_cadena(), Msg::Cargado{nuevo},
       cambiado(con_cadena(),
                [&](Modelo& m) {
                  m.identidad = "beto";
                  m.filas = nuevo.filas;
                  m.estado = "";
                })},
      {"refrescar", con_cadena(), Msg::Refrescar{},
       cambiado(con_cadena(), [](Modelo& m) { m.estado = "refrescando…"; }), 1},
      {"tomar", lista(), Msg::Tomar{id_de(1)},
       cambiado(lista(), [](Modelo& m) { m.estado = "tomando…"; }), 1},
      {"devolver", lista(), Msg::Devolver{id_de(1)},
       cambiado(lista(), [](Modelo& m) { m.estado = "devolviendo…"; }), 1},
      {"abrir cadena deja la abierta", con_cadena(), Msg::AbrirCadena{id_de(1)},
       cambiado(con_cadena(),
                [](Modelo& m) {
                  m.estado = "abriendo la cadena…";
                  // The first open asked on this model counts as 1. The chain already on screen
                  // stays until the new one arrives.
                  m.aperturas = 1;
                }),
       1},
      {"cadena cargada reemplaza", con_cadena(),
       Msg::CadenaCargada{std::make_unique<GrafoData>(grafo("nuevo"))},
       cambiado(con_cadena(),
                [](Modelo& m) {
                  // The whole graph is replaced, so the selection made in the earlier chain does
                  // not carry over to the new one.
                  m.grafo = grafo("nuevo");
                  m.estado = "";
                })},
      {"cadena que no cargó", con_cadena(), Msg::CadenaCargada{},
       cambiado(con_cadena(),
                [](Modelo& m) { m.estado = "no pude cargar la cadena de custodia"; })},
      {"cadena que no cargó, con su causa", con_cadena(),
       Msg::CadenaCargada::fallida("/x/cadena.pc: no conozco el objeto 01"),
       cambiado(con_cadena(),
                [](Modelo& m) {
                  // The cause follows the fixed phrase after a colon; the row above, with no
                  // cause, expects the phrase alone.
                  m.estado =
                      "no pude cargar la cadena de custodia: /x/cadena.pc: no conozco el "
                      "objeto 01";
                })},
      {"cerrar cadena", con_cadena(), Msg::CerrarCadena{},
       cambiado(con_cadena(), [](Modelo& m) { m.grafo.reset(); })},
      {"cerrar sin cadena", lista(), Msg::CerrarCadena{}, lista()},
      {"seleccionar", con_cadena(), Msg::SeleccionarNodo{7},
       cambiado(con_cadena(), [](Modelo& m) { m.grafo->seleccion = 7; })},
      {"mover el primero con ese número", con_cadena(), Msg::MoverNodo{1, 2.5f, -4},
       cambiado(con_cadena(),
                [](Modelo& m) {
                  // 228 + 2.5 = 230.5 and 24 − 4 = 20, at index 1. Index 2 carries the same number
                  // and must stay at {500, 500}.
                  m.grafo->posiciones[1] = {1, 230.5f, 20};
                })},
      {"mover un nodo que no está", con_cadena(), Msg::MoverNodo{9, 1, 1}, con_cadena()},
      {"pan", con_cadena(), Msg::Pan{-3, 4},
       cambiado(con_cadena(),
                [](Modelo& m) {
                  // 10 − 3 = 7 and 20 + 4 = 24: the delta is added as it comes, not scaled by the
                  // zoom of 2.
                  m.grafo->pan = {7, 24};
                })},
      {"zoom alrededor del centro", con_cadena(), Msg::Zoom{1},
       cambiado(con_cadena(),
                [](Modelo& m) {
                  // Both values come from the fake geometry: pan {10 + 1, 20 + 2} and zoom 2 × 0.5
                  // = 1.
                  m.grafo->pan = {11, 22};
                  m.grafo->zoom = 1;
                })},
      {"seleccionar en la lista", lista(), Msg::SeleccionarNodo{1}, lista()},
      {"mover en la lista", lista(), Msg::MoverNodo{1, 5, 5}, lista()},
      {"pan en la lista", lista(), Msg::Pan{5, 5}, lista()},
      {"zoom en la lista", lista(), Msg::Zoom{1}, lista()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<Trabajo> lanzados;
    GeometriaFalsa geo;
    // Jobs are only collected and counted, never run, so this table needs no store.
    const Spawner lanzar = [&](Trabajo t) { lanzados.push_back(std::move(t)); };
    const Modelo despues = actualizar(c.antes, c.msg.clone(), lanzar, geo.geometria());
    EXPECT_EQ(despues, c.despues);
    EXPECT_EQ(lanzados.size(), c.trabajos);
  }
}

// Escape while a chain is being opened (its job is running): when the job ends the list stays
// and the status line is cleared; an open asked for after the close opens. The jobs run for
// real, one at a time in the order they were handed over, as the window runs them.
TEST(Actualizar, CerrarMientrasSeAbreLaCadenaDejaLaLista) {
  testing::ComunDePrueba comun;
  const IdObjeto taladro = comun.poner(core::testing::cadena("nace ana nombre=taladro; toma beto"));
  const IdObjeto escalera = comun.poner(core::testing::cadena("nace ana nombre=escalera"));
  // This chain is built but never put in the store, so opening its id makes the job fail.
  const IdObjeto nadie = core::testing::cadena("nace nadie").nacimiento.id();
  std::vector<Trabajo> lanzados;
  const Spawner lanzar = [&](Trabajo t) { lanzados.push_back(std::move(t)); };
  GeometriaFalsa geo;
  Modelo m = lista();
  const auto paso = [&](Msg msg) {
    m = actualizar(std::move(m), std::move(msg), lanzar, geo.geometria());
  };
  // The next job handed over, run now.
  size_t corridos = 0;
  // `corridos` is the index of the first job not yet run, and `at` throws if a step expects a job
  // that nobody handed over. The job ends before `paso` begins, so a job added by that update
  // cannot reallocate the vector under the running one.
  const auto termina = [&] { paso(lanzados.at(corridos++)()); };
  const auto abierta = [&] { return m.grafo ? m.grafo->titulo : std::string("(lista)"); };

  paso(Msg::AbrirCadena{taladro});
  paso(Msg::CerrarCadena{});
  EXPECT_EQ(m.estado, "");  // no chain is opening for the user any more
  termina();
  EXPECT_EQ(abierta(), "(lista)");
  EXPECT_EQ(m.estado, "");
  EXPECT_EQ(m.filas, lista().filas);

  // The closed open's end leaves the status of what was asked after it.
  paso(Msg::AbrirCadena{taladro});
  paso(Msg::CerrarCadena{});
  paso(Msg::Tomar{escalera});
  termina();
  EXPECT_EQ(abierta(), "(lista)");
  EXPECT_EQ(m.estado, "tomando…");
  // Runs the take, so that the next `termina` meets the open asked for below and not this older
  // job.
  termina();

  paso(Msg::AbrirCadena{taladro});
  termina();
  EXPECT_EQ(abierta(), "taladro");
  paso(Msg::CerrarCadena{});
  EXPECT_EQ(abierta(), "(lista)");

  // A close between two opens stands for the first only.
  paso(Msg::AbrirCadena{taladro});
  paso(Msg::CerrarCadena{});
  paso(Msg::AbrirCadena{escalera});
  // Ends the closed open of `taladro`. The one of `escalera` is still waiting, so its status text
  // has to survive this result.
  termina();
  EXPECT_EQ(abierta(), "(lista)");
  EXPECT_EQ(m.estado, "abriendo la cadena…");
  termina();
  EXPECT_EQ(abierta(), "escalera");

  // With a chain open, the close shuts it and the open still running with it.
  paso(Msg::AbrirCadena{taladro});
  paso(Msg::CerrarCadena{});
  EXPECT_EQ(abierta(), "(lista)");
  termina();
  EXPECT_EQ(abierta(), "(lista)");

  // A closed open that fails says nothing: the user no longer waits for it. One not closed
  // says so.
  paso(Msg::AbrirCadena{nadie});
  paso(Msg::CerrarCadena{});
  termina();
  EXPECT_EQ(abierta(), "(lista)");
  EXPECT_EQ(m.estado, "");
  paso(Msg::AbrirCadena{nadie});
  termina();
  EXPECT_EQ(m.estado, "no pude cargar la cadena de custodia: " + comun.ruta_cadena(nadie).string() +
                          ": no conozco el objeto " + store::hex(nadie.bytes));
  // Every job handed over has also been run, so no step above left a result unseen.
  EXPECT_EQ(corridos, lanzados.size());
}

// "Cadena" on one object, then on another: the chain asked for last is the one that opens,
// whichever job's result arrives last, and an earlier open's failure says nothing.
TEST(Actualizar, LaCadenaPedidaLaUltimaGana) {
  testing::ComunDePrueba comun;
  const IdObjeto taladro = comun.poner(core::testing::cadena("nace ana nombre=taladro; toma beto"));
  const IdObjeto escalera = comun.poner(core::testing::cadena("nace ana nombre=escalera"));
  const IdObjeto nadie = core::testing::cadena("nace nadie").nacimiento.id();
  GeometriaFalsa geo;
  struct Caso {
    const char* nombre;
    IdObjeto primera, segunda;
    bool primera_al_final;  // the first open's result arrives after the second's
    const char* abierta;
    std::string estado;
  };
  // Built at run time because the message contains the path of this run's store.
  const std::string no_carga =
      "no pude cargar la cadena de custodia: " + comun.ruta_cadena(nadie).string() +
      ": no conozco el objeto " + store::hex(nadie.bytes);
  // In the last row the second open fails and its result comes first. The first chain, arriving
  // afterwards, must neither open nor wipe the failure text, since the user had already given it
  // up for the other.
  const Caso casos[] = {
      {"en orden", taladro, escalera, false, "escalera", ""},
      {"la primera llega al final", taladro, escalera, true, "escalera", ""},
      {"la primera falla al final", nadie, escalera, true, "escalera", ""},
      {"la primera falla antes", nadie, escalera, false, "escalera", ""},
      {"la segunda falla, la primera llega al final", taladro, nadie, true, "(lista)", no_carga},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<Trabajo> lanzados;
    const Spawner lanzar = [&](Trabajo t) { lanzados.push_back(std::move(t)); };
    Modelo m = lista();
    const auto paso = [&](Msg msg) {
      // No `aperturas` is passed, so neither job can learn that it was overtaken: both deliver a
      // result, and the model alone has to turn the older one away.
      m = actualizar(std::move(m), std::move(msg), lanzar, geo.geometria());
    };
    paso(Msg::AbrirCadena{c.primera});
    paso(Msg::AbrirCadena{c.segunda});
    ASSERT_EQ(lanzados.size(), 2u);
    // Both jobs run before either result is applied, so the swap below changes only the order of
    // arrival.
    Msg primera = lanzados[0]();
    Msg segunda = lanzados[1]();
    if (c.primera_al_final) std::swap(primera, segunda);
    paso(std::move(primera));
    paso(std::move(segunda));
    EXPECT_EQ(m.grafo ? m.grafo->titulo : std::string("(lista)"), c.abierta);
    EXPECT_EQ(m.estado, c.estado);
  }
}

// Ten "Cadena" on one card while the queue is held, then what follows them, then "Tomar" on
// another card: of the opens, only one whose chain can still show when its turn comes reads
// its chain, the take behind them lands, and the messages in order leave the screen asked
// for last.
TEST(Actualizar, LaAperturaQueYaNoSeVeriaNoSeLee) {
  struct Caso {
    const char* nombre;
    bool cerrar;          // Escape after the ten
    bool otra;            // "Cadena" on the second card after that
    int leidas;           // opens that read their chain
    const char* abierta;  // the screen at the end
  };
  // Only the last request can still show. Of ten opens of `taladro` the tenth alone reads its
  // chain; Escape overtakes all ten, leaving 0; an open of `escalera` after them is then the only
  // one worth reading, with or without the Escape between.
  const Caso casos[] = {
      {"nada más", false, false, 1, "taladro"},
      {"Escape", true, false, 0, "(lista)"},
      {"otra cadena", false, true, 1, "escalera"},
      {"Escape y otra cadena", true, true, 1, "escalera"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    testing::ComunDePrueba comun;
    const IdObjeto taladro = comun.poner(core::testing::cadena("nace ana nombre=taladro"));
    const IdObjeto escalera = comun.poner(core::testing::cadena("nace ana nombre=escalera"));
    const testing::Buzon buzon;
    const Spawner lanzar = buzon.en_serie();
    // Atomic because the jobs count from outside the test's thread, and shared so that the counter
    // lives as long as any copy of the layout function.
    auto leidas = std::make_shared<std::atomic<int>>(0);
    // The zoom functions are left empty, as this test sends no `Zoom` message.
    const Geometria geo{
        .trazar =
            [leidas](const CadenaCustodia&, const core::GrafoNavegable&, float, float) {
              // The layout needs a loaded chain as its argument, so counting its calls counts the
              // opens that did read one.
              ++*leidas;
              return Trazado{};
            },
        .paso_zoom = {},
        .zoom_al_centro = {},
    };
    const auto aperturas = std::make_shared<Aperturas>();
    std::promise<void> soltar;
    // Holds the queue until `soltar` is set, so every open and close below is known before the
    // first open gets its turn. Without it an early open could run before being overtaken, and the
    // count would depend on timing.
    lanzar([hecho = soltar.get_future()]() mutable {
      hecho.wait();
      return Msg(Msg::Scroll{});
    });
    Modelo m = lista();
    const auto paso = [&](Msg msg, const Spawner& s) {
      m = actualizar(std::move(m), std::move(msg), s, geo, aperturas);
    };
    for (int i = 0; i < 10; ++i) paso(Msg::AbrirCadena{taladro}, lanzar);
    if (c.cerrar) paso(Msg::CerrarCadena{}, lanzar);
    if (c.otra) paso(Msg::AbrirCadena{escalera}, lanzar);
    // Stands behind every open, so its effect on the store shows that skipped opens do not block
    // the queue.
    paso(Msg::Tomar{escalera}, lanzar);
    soltar.set_value();
    // One message from the holding job, ten from the opens, one from the second card's open if
    // there is one, and one from the take: 13 in the last case. An open that is skipped still
    // posts its message, so all ten are counted.
    auto recibidos = buzon.esperar(1 + 10 + (c.otra ? 1 : 0) + 1);
    ASSERT_TRUE(recibidos);
    EXPECT_EQ(leidas->load(), c.leidas);
    // The script for `escalera` only creates it, so its single movement is the take.
    EXPECT_EQ(comun.almacen().cargar_cadena(escalera)->movimientos.size(), 1u);
    const Spawner nada = [](Trabajo) {};
    // The results reach the model only here, after all the jobs have ended and in the order
    // received, through a spawner that discards jobs.
    for (auto& r : *recibidos) paso(std::move(r), nada);
    EXPECT_EQ(m.grafo ? m.grafo->titulo : std::string("(lista)"), c.abierta);
    EXPECT_EQ(m.estado, "");
  }
}

// Follows one zoom through the geometry: the step function gets the current zoom 2 and the raw
// delta, and its answer 1 goes to the centring function with the camera as it was before. The size
// 924 × 452 is the update's own, as this message is given only a delta.
TEST(Actualizar, ZoomPideElPasoYCentraEnLaVistaNominal) {
  GeometriaFalsa geo;
  const Spawner nada = [](Trabajo) {};
  (void)actualizar(con_cadena(), Msg::Zoom{-2.5f}, nada, geo.geometria());
  ASSERT_EQ(geo.pasos.size(), 1u);
  EXPECT_EQ(geo.pasos[0], (std::pair{2.0f, -2.5f}));
  ASSERT_EQ(geo.centrados.size(), 1u);
  EXPECT_EQ(geo.centrados[0], (std::tuple{Camara{{10, 20}, 2}, 1.0f, 924.0f, 452.0f}));
}

struct CasoScroll {
  const char* nombre;
  size_t filas;
  float antes;
  float delta;
  float despues;
  float vista = 400;  // the viewport's height that the message carries
};

// The old scroll is first held between 0 and rows × 74 − viewport (0 if the rows are shorter),
// then the delta is added and the result floored at 0. With 10 rows and a viewport of 400, 1000 is
// cut to 340 and −10 gives 330. The sum has no upper bound: 3 rows make 222, less than 400, yet 0
// + 10 stays 10 until a later message cuts it. A NaN in either operand ends at 0.
TEST(Actualizar, Scroll) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CasoScroll casos[] = {
      {"no baja de cero", 3, 20, -50, 0},
      {"hacia el final sin tope propio", 3, 0, 10, 10},
      {"la base pasada del final se acota", 10, 1000, -10, 330},  // 10 × 74 − 400 = 340
      {"dentro del recorrido", 10, 100, 25, 125},
      {"lista más corta que la vista", 2, 50, -10, 0},
      {"sin filas", 0, 0, 10, 10},
      {"delta NaN", 10, 100, nan, 0},
      {"base NaN", 10, nan, 5, 0},
      {"menos infinito", 10, 100, -std::numeric_limits<float>::infinity(), 0},
      // The bound is the viewport the list had when it sent the message.
      {"vista de 274: 5 filas aún se mueven", 5, 1000, -10, 86, 274},  // 370 − 274 = 96
      {"vista de 330: 12 filas", 12, 1000, -10, 548, 330},             // 888 − 330 = 558
      {"vista más alta que las filas", 5, 50, -10, 0, 412},
      {"vista de 0", 2, 1000, -10, 138, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    GeometriaFalsa geo;
    const Modelo m = actualizar(
        lista(c.antes, c.filas), Msg::Scroll{c.delta, c.vista}, [](Trabajo) {}, geo.geometria());
    // NaN is not equal to anything, so this comparison also fails if a NaN gets through to the
    // model.
    EXPECT_EQ(m.scroll, c.despues);
  }
  // Two steps in a row: back to the top, then down again.
  GeometriaFalsa geo;
  // 20 − 50 stops at 0, so the next step of 10 lands on 10. If the overshoot were kept, the list
  // would still be at −20 and seem stuck.
  Modelo m = actualizar(
      lista(20), Msg::Scroll{-50, 400}, [](Trabajo) {}, geo.geometria());
  m = actualizar(
      std::move(m), Msg::Scroll{10, 400}, [](Trabajo) {}, geo.geometria());
  EXPECT_EQ(m.scroll, 10);
}

// The job is kept and not run: the first model has to be ready to show before the store has
// answered, with no rows and only the status set.
TEST(Arranque, LanzaLaPrimeraCargaYEspera) {
  std::vector<Trabajo> lanzados;
  const Modelo m = arranque([&](Trabajo t) { lanzados.push_back(std::move(t)); });
  EXPECT_EQ(lanzados.size(), 1u);
  EXPECT_EQ(m, cambiado(Modelo{}, [](Modelo& x) { x.estado = "cargando el común…"; }));
}

TEST(Msg, CopiaProfunda) {
  const Msg cargada = Msg::CadenaCargada{std::make_unique<GrafoData>(grafo("taladro"))};
  Msg copia = cargada.clone();
  ASSERT_EQ(copia.index(), 6u);
  auto* g = std::get<Msg::CadenaCargada>(copia.v).grafo.get();
  const auto* original = cargada.como<Msg::CadenaCargada>()->grafo.get();
  ASSERT_NE(g, nullptr);
  // A different address with equal contents: the clone owns its own graph. Clearing parts of it
  // below must then leave the original as built.
  EXPECT_NE(g, original);
  EXPECT_EQ(*g, *original);
  g->posiciones.clear();
  g->cadena.movimientos.clear();
  EXPECT_EQ(*original, grafo("taladro"));

  Modelo m = con_cadena();
  const Msg cargado = Msg::Cargado{m};
  // Plain copying has to be as deep as `clone`, here for a message that carries a whole model with
  // a chain inside.
  Msg otra = cargado;
  std::get<Msg::Cargado>(otra.v).modelo.grafo->titulo = "cambiado";
  std::get<Msg::Cargado>(otra.v).modelo.filas.clear();
  EXPECT_EQ(cargado.como<Msg::Cargado>()->modelo, m);

  // A load that failed carries no graph, so cloning must pass the null pointer on and not
  // dereference it.
  EXPECT_EQ(Msg(Msg::CadenaCargada{}).clone().como<Msg::CadenaCargada>()->grafo, nullptr);
  Msg fallida = Msg::CadenaCargada::fallida("por qué");
  const Msg fallida_copia = fallida.clone();
  // Emptied after cloning, to show that the copy holds its own text.
  std::get<Msg::CadenaCargada>(fallida.v).fallo.clear();
  EXPECT_EQ(fallida_copia.como<Msg::CadenaCargada>()->fallo, "por qué");
  // The 7 is the number of the open that this result answers; a clone that lost it could not be
  // matched to its request.
  const Msg numerada = Msg::CadenaCargada{std::make_unique<GrafoData>(grafo("taladro")), 7};
  EXPECT_EQ(numerada.clone().como<Msg::CadenaCargada>()->apertura, 7u);
  const Msg mover = Msg::MoverNodo{3, 1.5f, 2};
  const Msg kept = mover.clone();
  EXPECT_EQ(kept.como<Msg::MoverNodo>()->nodo, 3u);
  EXPECT_EQ(kept.como<Msg::MoverNodo>()->dy, 2.0f);
}

// Fixes the position of each alternative, which `index()` reports; the deep copy test relies on 6
// being `CadenaCargada`. Reordering the variant breaks this table.
TEST(Msg, OrdenDeLasVariantes) {
  const std::pair<Msg, size_t> casos[] = {
      {Msg::Cargado{}, 0},       {Msg::Refrescar{}, 1},    {Msg::Tomar{}, 2},
      {Msg::Devolver{}, 3},      {Msg::Scroll{}, 4},       {Msg::AbrirCadena{}, 5},
      {Msg::CadenaCargada{}, 6}, {Msg::CerrarCadena{}, 7}, {Msg::SeleccionarNodo{}, 8},
      {Msg::MoverNodo{}, 9},     {Msg::Pan{}, 10},         {Msg::Zoom{}, 11},
  };
  for (const auto& [m, i] : casos) EXPECT_EQ(m.index(), i);
}

// Class 0 has a, c and f, giving 3, and class 1 has b and e, giving 2. The row of class 2 enters
// neither count.
TEST(Resumen, CuentaPorClase) {
  Modelo m;
  m.identidad = "ana";
  m.filas = {fila("a", 0), fila("b", 1), fila("c", 0), fila("d", 2), fila("e", 1), fila("f", 0)};
  EXPECT_EQ(resumen(m), (std::tuple{std::string("ana"), size_t{3}, size_t{2}}));
  EXPECT_EQ(resumen(Modelo{}), (std::tuple{std::string(), size_t{0}, size_t{0}}));
}

}  // namespace
}  // namespace vorsk::app
