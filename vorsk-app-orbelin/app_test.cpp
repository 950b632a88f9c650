// The application as the runtime drives it: its hooks, and the road of a take, a return and
// an opened chain through the real screens, jobs and store, with the handle's messages
// collected as the event loop would deliver them.
#include "vorsk-app-orbelin/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/canal.hpp"
#include "orbelin-ui/runtime.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/testing/cuadro.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app {
namespace {

namespace fs = std::filesystem;
namespace ent = orbelin::entrada;
using testing::ComunDePrueba;
using testing::Cuadro;

// Checked at compile time, so a hook whose signature no longer fits the runtime stops the build
// here.
static_assert(orbelin::ui::App<VorskApp>);

ent::KeyEvent tecla(ent::Key k, ent::KeyState s = ent::KeyState::Pressed) {
  ent::KeyEvent e;
  e.key = std::move(k);
  e.state = s;
  return e;
}

TEST(VorskApp, Ganchos) {
  VorskApp app;
  EXPECT_EQ(app.title(), "vorsk · el común");
  Modelo abierto, lista;
  // An empty chain is enough: the hooks are asked with a chain open and with the list, and must
  // answer alike. Whether there is something to close is left to the update.
  abierto.grafo = GrafoData{};
  struct Caso {
    const char* nombre;
    ent::KeyEvent e;
    bool cierra;
  } casos[] = {
      {"Escape", tecla(ent::Key::nombrada(ent::NamedKey::Escape)), true},
      {"Escape repetido",
       [] {
         auto e = tecla(ent::Key::nombrada(ent::NamedKey::Escape));
         e.repeat = true;
         return e;
       }(),
       true},
      {"Escape soltado", tecla(ent::Key::nombrada(ent::NamedKey::Escape), ent::KeyState::Released),
       false},
      {"Enter", tecla(ent::Key::nombrada(ent::NamedKey::Enter)), false},
      {"Tab", tecla(ent::Key::nombrada(ent::NamedKey::Tab)), false},
      {"letra", tecla(ent::Key::caracter("q")), false},
  };
  for (const auto& c : casos) {
    for (const Modelo* m : {&abierto, &lista}) {
      const auto r = app.on_key(*m, c.e);
      EXPECT_EQ(r.has_value(), c.cierra) << c.nombre;
      if (r) {
        EXPECT_TRUE(r->como<Msg::CerrarCadena>()) << c.nombre;
      }
    }
  }
  EXPECT_FALSE(app.on_file_drop(abierto, "/tmp/algo.pc"));
  EXPECT_FALSE(app.on_file_drop(Modelo{}, ""));
}

// The loop's queue, as the runtime fills it from job threads.
class Bucle {
 public:
  // The sink holds its own share of the channel, so a job that posts late still finds it alive.
  // `canal_` must stay declared before `handle_`, whose initialiser copies it.
  Bucle()
      : canal_(std::make_shared<base::Canal<Msg>>()),
        handle_(VorskApp::Handle::sumidero(std::make_shared<const VorskApp::Handle::Sumidero>(
            [c = canal_](Msg m) { c->enviar(std::move(m)); }))) {}
  ~Bucle() { canal_->cerrar(); }

  VorskApp::Handle& handle() { return handle_; }
  // The next job's message.
  Msg siguiente() {
    // Only a place for the channel to write into. If nothing arrives in 60 seconds the expectation
    // fails and this value is returned, so a stuck job does not hang the test.
    Msg m = Msg::Refrescar{};
    const auto r = canal_->recibir_durante(m, std::chrono::seconds(60));
    EXPECT_EQ(r, base::EstadoRecepcion::valor);
    return m;
  }

 private:
  std::shared_ptr<base::Canal<Msg>> canal_;
  VorskApp::Handle handle_;
};

bool muestra(const Cuadro& w, std::string_view t) { return w.con_texto(t).has_value(); }

TEST(VorskApp, TomarDevolverYAbrirLaCadenaPorLaPantalla) {
  ComunDePrueba comun;
  const auto id = comun.poner(core::testing::cadena("nace ana nombre=taladro"));
  const auto archivo = comun.ruta_cadena(id);
  // The size before any gesture, against which each recorded movement is measured below.
  const auto tam0 = fs::file_size(archivo);
  VorskApp app;
  Bucle bucle;
  Cuadro w;

  Modelo m = app.init(bucle.handle());
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "cargando el común…"));
  m = app.update(std::move(m), bucle.siguiente(), bucle.handle());
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "vorsk — ana · el común del barrio"));
  EXPECT_TRUE(muestra(w, "disponible"));

  // "Tomar" where the screen puts the first card's first button.
  auto clic = w.clic(740, 104);
  ASSERT_TRUE(clic);
  ASSERT_TRUE(clic->como<Msg::Tomar>());
  m = app.update(std::move(m), std::move(*clic), bucle.handle());
  // Mounted again after the update, since the texts and clicks that follow must meet the screen of
  // the new model.
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "tomando…"));
  m = app.update(std::move(m), bucle.siguiente(), bucle.handle());
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "en tu mano"));
  EXPECT_FALSE(muestra(w, "tomando…"));
  // The take reached the disk: the file grew by exactly 233 bytes. The return further down adds
  // 232 to that, so the earlier record is still counted.
  EXPECT_EQ(fs::file_size(archivo), tam0 + 233);

  // "Devolver" takes the same place.
  clic = w.clic(740, 104);
  ASSERT_TRUE(clic);
  ASSERT_TRUE(clic->como<Msg::Devolver>());
  m = app.update(std::move(m), std::move(*clic), bucle.handle());
  // Two updates in a row: the first starts the return's job, the second applies the list which
  // that job loaded.
  m = app.update(std::move(m), bucle.siguiente(), bucle.handle());
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "disponible"));
  EXPECT_EQ(fs::file_size(archivo), tam0 + 233 + 232);

  // "Cadena" opens the chain screen; Escape closes it.
  clic = w.clic(868, 104);
  ASSERT_TRUE(clic);
  ASSERT_TRUE(clic->como<Msg::AbrirCadena>());
  m = app.update(std::move(m), std::move(*clic), bucle.handle());
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "abriendo la cadena…"));
  m = app.update(std::move(m), bucle.siguiente(), bucle.handle());
  ASSERT_TRUE(m.grafo);
  w.montar(app.view(m));
  EXPECT_TRUE(muestra(w, "taladro · cadena de custodia"));
  for (const char* t : {"▣ ★ taladro", "▣ Tomó", "◈ Devolvió"}) EXPECT_TRUE(muestra(w, t)) << t;
  // A wheel notch over the canvas zooms out about the view's centre.
  const float zoom = m.grafo->zoom;
  const auto rueda = w.rueda(900, 500, 1);
  ASSERT_EQ(rueda.size(), 1u);
  // `rueda[0]` is copied into the call, so the collected messages stay intact.
  m = app.update(std::move(m), rueda[0], bucle.handle());
  EXPECT_LT(m.grafo->zoom, zoom);

  auto esc = app.on_key(m, tecla(ent::Key::nombrada(ent::NamedKey::Escape)));
  ASSERT_TRUE(esc);
  m = app.update(std::move(m), std::move(*esc), bucle.handle());
  w.montar(app.view(m));
  EXPECT_FALSE(m.grafo);
  EXPECT_TRUE(muestra(w, "Tomar"));
  EXPECT_TRUE(m.estado.empty());
}

TEST(VorskApp, GestosSeguidosLleganTodosEnOrden) {
  // A refresh, a double click on "Tomar" and a return, faster than any job: each update
  // hands its job to the runtime's handle, and they still run one after the other.
  ComunDePrueba comun;
  const auto id = comun.poner(core::testing::cadena("nace ana nombre=taladro"));
  VorskApp app;
  Bucle bucle;
  Modelo m;
  // The elements of a braced list are const, so each message is copied into `msg` first and only
  // that copy is moved on.
  for (Msg msg :
       {Msg(Msg::Refrescar{}), Msg(Msg::Tomar{id}), Msg(Msg::Tomar{id}), Msg(Msg::Devolver{id})})
    m = app.update(std::move(m), std::move(msg), bucle.handle());
  // Also the wait for the jobs: the store is read below only after all four have posted their
  // result.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(bucle.siguiente().como<Msg::Cargado>());
  const auto c = comun.almacen().cargar_cadena(id);
  ASSERT_TRUE(c);
  // The refresh writes nothing, so three movements remain. The second take, by someone who already
  // holds the object, is recorded like the first and, as checked below, is no anomaly.
  ASSERT_EQ(c->movimientos.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<core::Tomo>(c->movimientos[0].core.accion));
  EXPECT_TRUE(std::holds_alternative<core::Tomo>(c->movimientos[1].core.accion));
  EXPECT_TRUE(std::holds_alternative<core::Devolvio>(c->movimientos[2].core.accion));
  EXPECT_TRUE(c->verificar().anomalias.empty());
}

TEST(VorskApp, SinIdentidadNiObjetosLosTextosNombranLasOrdenes) {
  struct Caso {
    const char* identidad;
    const char* estado;
  } casos[] = {
      {"", "no hay identidad activa (crea una con «vorsk identity new»)"},
      {"ana", "el común está vacío — da de alta un objeto con «vorsk object new»"},
  };
  for (const auto& c : casos) {
    // No object is put in the store, so with an identity the screen reports an empty store; with
    // an empty name the missing identity is reported instead.
    ComunDePrueba comun(c.identidad);
    VorskApp app;
    Bucle bucle;
    Modelo m = app.init(bucle.handle());
    m = app.update(std::move(m), bucle.siguiente(), bucle.handle());
    Cuadro w;
    w.montar(app.view(m));
    EXPECT_TRUE(muestra(w, c.estado)) << c.identidad;
    // The button is there in both cases, so the user can reload after running the command named in
    // the text.
    EXPECT_TRUE(muestra(w, "Refrescar"));
  }
}

}  // namespace
}  // namespace vorsk::app
