// The program as an assistive technology sees it: a libatspi client on the session's
// accessibility bus (at-spi2-core's bus launcher and registry) finds the program's frame,
// lists every card's buttons by role and Spanish label, takes an object through the "Tomar"
// button's action, and reads the card's new state. On 10,000 objects, a button read before
// the list scrolls takes its own object or nothing, and two buttons pressed in a row both
// take theirs; of two cards that read alike, a button read on one never takes the other's.
#include <atspi/atspi.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/saltos.hpp"
#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "platform/a11y/testing/own_bus.hpp"
#include "vorsk-app/testing/comun_grande.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = vorsk::core;
using namespace std::chrono_literals;
using base::testing::salida_de;

constexpr const char* kTitulo = "vorsk · el común";

std::string leer(const fs::path& p) { return base::testing::leer_archivo_texto(p); }

bool hasta_que(const std::function<bool()>& cond) {
  for (int i = 0; i < 600; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

using platform::a11y::testing::a11y_status;

// One accessible with what the test reads of it; holds a reference.
struct Nodo {
  AtspiAccessible* obj = nullptr;
  AtspiRole rol = ATSPI_ROLE_INVALID;
  std::string nombre;
  int y = 0;  // the top of a named node in the window, when the walk reads it
};

std::string nombre_de(AtspiAccessible* a) {
  gchar* n = atspi_accessible_get_name(a, nullptr);
  std::string s = n ? n : "";
  g_free(n);
  return s;
}

int y_de(AtspiAccessible* a) {
  AtspiComponent* c = atspi_accessible_get_component_iface(a);
  if (!c) return 0;
  AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_WINDOW, nullptr);
  const int y = r ? r->y : 0;
  g_free(r);
  g_object_unref(c);
  return y;
}

// Every node under `a`, in order; the y of those whose name `con_y` picks.
using Eleccion = std::function<bool(const std::string&)>;
void recorrer(AtspiAccessible* a, std::vector<Nodo>& out, const Eleccion& con_y = {},
              int profundidad = 0) {
  if (profundidad > 64) return;
  out.push_back(
      {ATSPI_ACCESSIBLE(g_object_ref(a)), atspi_accessible_get_role(a, nullptr), nombre_de(a)});
  if (con_y && con_y(out.back().nombre)) out.back().y = y_de(a);
  const gint n = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr);
    if (!c) continue;
    recorrer(c, out, con_y, profundidad + 1);
    g_object_unref(c);
  }
}

void soltar(std::vector<Nodo>& v) {
  for (auto& n : v) g_object_unref(n.obj);
  v.clear();
}

class Accesibilidad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (!platform::a11y::testing::own_a11y_bus())
      GTEST_SKIP() << "sin dbus-daemon o at-spi-bus-launcher";
    ASSERT_FALSE(a11y_status("IsEnabled").empty()) << "org.a11y.Bus no responde en el bus propio";
    antes_ = a11y_status("IsEnabled").find("true") != std::string::npos;
    platform::a11y::testing::set_a11y_enabled(true);
    atspi_init();
    home_ = dir_ / "almacen";
    entorno_ = {"VORSK_HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override {
    if (ventana_atspi_) g_object_unref(ventana_atspi_);
    base::testing::terminar(app_);
    if (!antes_ && std::getenv("DBUS_SESSION_BUS_ADDRESS")) platform::a11y::testing::set_a11y_enabled(false);
    // A mount a failed test left over the store.
    if (montado_) (void)base::testing::codigo_del_programa({"umount", "-l", home_.string()});
  }

  pid_t lanzar(const std::vector<std::string>& args, const fs::path& err) {
    auto entorno = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("ORBELIN_") || v.starts_with("VORSK_HOME=") ||
                 v.starts_with("XDG_CONFIG_HOME=");
        },
        entorno_);
    return base::testing::lanzar(args, entorno, err).pid;
  }

  int vorsk(const std::vector<std::string>& args) {
    std::vector<std::string> todo{VORSK_BIN};
    todo.insert(todo.end(), args.begin(), args.end());
    const pid_t p = lanzar(todo, dir_ / "vorsk.err");
    return p > 0 ? base::testing::esperar(p, 60s).value_or(-1) : -1;
  }

  // The program's frame among the applications the registry lists.
  AtspiAccessible* buscar_ventana() {
    AtspiAccessible* escritorio = atspi_get_desktop(0);
    atspi_accessible_clear_cache(escritorio);
    AtspiAccessible* hallado = nullptr;
    const gint n = atspi_accessible_get_child_count(escritorio, nullptr);
    for (gint i = 0; i < n && !hallado; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(escritorio, i, nullptr);
      if (!app) continue;
      if (atspi_accessible_get_process_id(app, nullptr) == guint(app_)) {
        const gint m = atspi_accessible_get_child_count(app, nullptr);
        for (gint k = 0; k < m && !hallado; ++k) {
          AtspiAccessible* f = atspi_accessible_get_child_at_index(app, k, nullptr);
          if (!f) continue;
          if (atspi_accessible_get_role(f, nullptr) == ATSPI_ROLE_FRAME && nombre_de(f) == kTitulo)
            hallado = f;
          else g_object_unref(f);
        }
      }
      g_object_unref(app);
    }
    g_object_unref(escritorio);
    return hallado;
  }

  // Opens the program on `comun`'s store and finds its frame and its X window.
  void abrir_sobre(const vorsk::app::testing::ComunDePrueba& comun) {
    entorno_ = {"VORSK_HOME=" + comun.raiz().string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
    app_ = lanzar({VORSK_APP_BIN}, dir_ / "app.err");
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(hasta_que([&] { return (ventana_atspi_ = buscar_ventana()) != nullptr; }))
        << leer(dir_ / "app.err");
    ventana_x_ =
        salida_de("xdotool search --all --pid " + std::to_string(app_) + " --name 'el com'");
    ventana_x_ = ventana_x_.substr(0, ventana_x_.find('\n'));
    ASSERT_FALSE(ventana_x_.empty());
  }

  // Wheel steps over the list: down, or up when negative.
  void rueda(int pasos) {
    salida_de("xdotool mousemove --window " + ventana_x_ + " 400 300 click --repeat " +
              std::to_string(std::abs(pasos)) + " --delay 1 " + (pasos > 0 ? "5" : "4"));
  }

  // The frame's whole tree, read afresh.
  std::vector<Nodo> arbol(const Eleccion& con_y = {}) {
    std::vector<Nodo> v;
    atspi_accessible_clear_cache(ventana_atspi_);
    recorrer(ventana_atspi_, v, con_y);
    return v;
  }

  // Presses the first push button named `nombre` through its "click" action.
  static void pulsar(const std::vector<Nodo>& v, const std::string& nombre) {
    const Nodo* boton = nullptr;
    for (const auto& n : v)
      if (n.rol == ATSPI_ROLE_PUSH_BUTTON && n.nombre == nombre) {
        boton = &n;
        break;
      }
    ASSERT_NE(boton, nullptr) << nombre;
    pulsar(*boton);
  }
  // Asks for the "click" of a button read earlier, which may be gone since; whether the
  // window took the request.
  static bool pedir_clic(const Nodo& boton) {
    AtspiAction* accion = atspi_accessible_get_action_iface(boton.obj);
    if (!accion) return false;
    GError* err = nullptr;
    const bool hecho = atspi_action_do_action(accion, 0, &err);
    g_clear_error(&err);
    g_object_unref(accion);
    return hecho;
  }
  static void pulsar(const Nodo& boton) {
    AtspiAction* accion = atspi_accessible_get_action_iface(boton.obj);
    ASSERT_NE(accion, nullptr);
    ASSERT_GE(atspi_action_get_n_actions(accion, nullptr), 1);
    gchar* nombre_accion = atspi_action_get_action_name(accion, 0, nullptr);
    EXPECT_STREQ(nombre_accion, "click");
    g_free(nombre_accion);
    GError* err = nullptr;
    EXPECT_TRUE(atspi_action_do_action(accion, 0, &err)) << (err ? err->message : "");
    g_clear_error(&err);
    g_object_unref(accion);
  }

  // The first name that starts with `inicio`, or "".
  static std::string nombre_que_empieza(const std::vector<Nodo>& v, const std::string& inicio) {
    for (const auto& n : v)
      if (n.nombre.starts_with(inicio)) return n.nombre;
    return "";
  }

  static std::vector<std::string> botones(const std::vector<Nodo>& v) {
    std::vector<std::string> out;
    for (const auto& n : v)
      if (n.rol == ATSPI_ROLE_PUSH_BUTTON) out.push_back(n.nombre);
    return out;
  }

  // What a walk read: each node's role and name, in order.
  static std::vector<std::pair<AtspiRole, std::string>> lectura(const std::vector<Nodo>& v) {
    std::vector<std::pair<AtspiRole, std::string>> out;
    for (const auto& n : v) out.emplace_back(n.rol, n.nombre);
    return out;
  }

  static int cuantos(const std::vector<Nodo>& v, const std::string& nombre) {
    int k = 0;
    for (const auto& n : v) k += n.nombre == nombre;
    return k;
  }

  // The push button named `boton` on the card named `tarjeta` (in a walk, a card's name comes
  // before its buttons).
  static const Nodo* boton_de(const std::vector<Nodo>& v, const std::string& tarjeta,
                              const std::string& boton) {
    std::string actual;
    for (const auto& n : v) {
      if (n.nombre.size() == 6 && n.nombre[0] == 'o') actual = n.nombre;
      if (n.rol == ATSPI_ROLE_PUSH_BUTTON && n.nombre == boton && actual == tarjeta) return &n;
    }
    return nullptr;
  }

  // The tree once two walks in a row read the same (a walk that crosses a new tree reads
  // parts of both) and `listo` holds of it; the walks read where the nodes that `con_y`
  // picks are too.
  std::vector<Nodo> arbol_quieto(
      const Eleccion& con_y = {}, const std::function<bool(const std::vector<Nodo>&)>& listo =
                                      [](const auto&) { return true; }) {
    std::vector<Nodo> v;
    std::vector<std::tuple<AtspiRole, std::string, int>> previa;
    EXPECT_TRUE(hasta_que([&] {
      soltar(v);
      v = arbol(con_y);
      std::vector<std::tuple<AtspiRole, std::string, int>> ahora;
      for (const auto& n : v) ahora.emplace_back(n.rol, n.nombre, n.y);
      const bool quieto = ahora == previa && !ahora.empty();
      previa = std::move(ahora);
      return quieto && listo(v);
    }));
    return v;
  }

  base::testing::TempDir dir_;
  fs::path home_;
  std::vector<std::string> entorno_;
  pid_t app_ = -1;
  AtspiAccessible* ventana_atspi_ = nullptr;
  std::string ventana_x_;
  bool antes_ = false;
  bool montado_ = false;  // something is mounted over home_
};

TEST_F(Accesibilidad, UnClienteAtSpiTomaUnObjetoConElBotonTomar) {
  ASSERT_EQ(vorsk({"identity", "new", "ana"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "sierra"}), 0) << leer(dir_ / "vorsk.err");

  app_ = lanzar({VORSK_APP_BIN}, dir_ / "app.err");
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(hasta_que([&] { return (ventana_atspi_ = buscar_ventana()) != nullptr; }))
      << "el registro no lista el frame \"" << kTitulo << "\"\n"
      << leer(dir_ / "app.err");

  // Once the list has loaded: the header's button, then each card's two.
  const std::vector<std::string> esperados{"Refrescar", "Tomar", "Cadena", "Tomar", "Cadena"};
  std::vector<Nodo> v;
  ASSERT_TRUE(hasta_que([&] {
    soltar(v);
    v = arbol();
    return botones(v) == esperados;
  })) << ::testing::PrintToString(botones(v));

  pulsar(v, "Tomar");
  EXPECT_EQ(cuantos(v, "en tu mano"), 0);

  // The take goes through the store; the reloaded card reads "en tu mano" and offers "Devolver".
  // A walk over D-Bus that crosses the window's next tree reads parts of both (node ids follow
  // the frame's order), so the tree counts once two walks in a row read the same.
  std::vector<std::pair<AtspiRole, std::string>> previa;
  ASSERT_TRUE(hasta_que([&] {
    soltar(v);
    v = arbol();
    auto ahora = lectura(v);
    const bool quieto = ahora == previa;
    previa = std::move(ahora);
    return quieto && cuantos(v, "en tu mano") == 1;
  })) << leer(dir_ / "app.err");
  const auto b = botones(v);
  EXPECT_EQ(b.size(), 5u) << ::testing::PrintToString(b);
  EXPECT_EQ(std::count(b.begin(), b.end(), "Devolver"), 1) << ::testing::PrintToString(b);
  EXPECT_EQ(std::count(b.begin(), b.end(), "Tomar"), 1) << ::testing::PrintToString(b);
  soltar(v);

  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(base::testing::esperar(app_, 60s).value_or(-1), 0) << leer(dir_ / "app.err");
  app_ = -1;
}

// How a store was spoilt, and what the status row must then say.
struct Fallo {
  const char* nombre;
  bool solo_root;     // needs mounts
  const char* boton;  // the failure shows once this button is pressed; none: at the start
  std::string inicio, final;
};

// Each failure read from the window as an assistive technology reads it: a store that cannot
// be opened (with the reason), a marker naming an identity that does not exist, a chain that
// turned into a folder after the list showed it, opened with "Cadena" (its file and the
// store's text), and a take on a store that is read-only or full (these need root, for the
// mounts). A screenshot of each is kept in capturas/.
TEST_F(Accesibilidad, LosFallosSeLeenEnLaFilaDeEstado) {
  const Fallo fallos[] = {
      {"almacen-que-no-se-abre", false, nullptr, "no pude abrir el almacén: creando ",
       "/identidad: Not a directory"},
      {"marca-con-otro-nombre", false, nullptr,
       "no puedo usar la identidad activa «marta»: no existe ninguna identidad con ese nombre", ""},
      // The object's folder and id are filled in below.
      {"cadena-que-no-se-abre", false, "Cadena",
       "no pude cargar la cadena de custodia: ", ": no conozco el objeto "},
      {"solo-lectura", true, "Tomar", "no pude tomar «taladro»: escribiendo ",
       ": Read-only file system"},
      {"disco-lleno", true, "Tomar", "no pude tomar «taladro»: escribiendo ",
       ": No space left on device"},
  };
  const fs::path capturas = fs::path(CAPTURAS);
  fs::create_directories(capturas);
  const std::string h = home_.string();
  // Without a shell: a path with a blank stays one argument.
  const auto orden = [](const std::vector<std::string>& args) {
    return base::testing::codigo_del_programa(args) == 0;
  };
  for (const auto& f : fallos) {
    SCOPED_TRACE(f.nombre);
    if (f.solo_root && ::geteuid() != 0) continue;
    const std::string caso = f.nombre;
    fs::remove_all(home_);
    fs::create_directories(home_);
    if (caso == "disco-lleno") {
      ASSERT_TRUE(montado_ = orden({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", h}));
    }
    if (caso == "almacen-que-no-se-abre") {
      // The store's root is a file: none of its folders can be made.
      fs::remove_all(home_);
      std::ofstream(home_) << "x";
    } else {
      ASSERT_EQ(vorsk({"identity", "new", "Marta"}), 0) << leer(dir_ / "vorsk.err");
      ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
    }
    if (caso == "marca-con-otro-nombre") {
      std::ofstream(home_ / "identidad" / "activa", std::ios::trunc) << "marta";
    } else if (caso == "solo-lectura") {
      montado_ = orden({"mount", "--bind", h, h});
      ASSERT_TRUE(montado_ && orden({"mount", "-o", "remount,bind,ro", h}))
          << "read-only bind mount";
    } else if (caso == "disco-lleno") {
      // Fills what is left; the take's temporary then finds no room.
      (void)orden({"dd", "if=/dev/zero", "of=" + (home_ / "relleno").string(), "bs=4k"});
    }

    app_ = lanzar({VORSK_APP_BIN}, dir_ / "app.err");
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(hasta_que([&] { return (ventana_atspi_ = buscar_ventana()) != nullptr; }))
        << leer(dir_ / "app.err");
    std::vector<Nodo> v;
    std::string inicio = f.inicio, final = f.final;
    if (f.boton) {
      ASSERT_TRUE(hasta_que([&] {
        soltar(v);
        v = arbol();
        return cuantos(v, f.boton) > 0;
      }));
      if (caso == "cadena-que-no-se-abre") {
        const fs::path objeto = fs::directory_iterator(home_ / "objetos")->path();
        fs::remove(objeto / "cadena.pc");
        fs::create_directory(objeto / "cadena.pc");
        inicio += (objeto / "cadena.pc").string() + final + objeto.filename().string();
        final.clear();
      }
      pulsar(v, f.boton);
    }
    std::string estado;
    const bool leido = hasta_que([&] {
      soltar(v);
      v = arbol();
      estado = nombre_que_empieza(v, inicio);
      return !estado.empty() && estado.ends_with(final);
    });
    EXPECT_TRUE(leido) << "leído: " << estado << "\n" << leer(dir_ / "app.err");
    if (f.boton) {
      EXPECT_EQ(cuantos(v, "disponible"), 1);  // the card is as it was
    }
    soltar(v);
    (void)orden({"import", "-window", "root", (capturas / (caso + ".png")).string()});
    ::kill(app_, SIGTERM);
    EXPECT_EQ(base::testing::esperar(app_, 60s).value_or(-1), 0) << leer(dir_ / "app.err");
    app_ = -1;
    g_object_unref(ventana_atspi_);
    ventana_atspi_ = nullptr;
    if (montado_) {
      EXPECT_TRUE(orden({"umount", h}));
    }
    montado_ = false;
  }
}

class AccesibilidadGrande : public Accesibilidad {
 protected:
  void SetUp() override {
    Accesibilidad::SetUp();
    if (IsSkipped()) return;
    cadenas_ = vorsk::app::testing::poner_objetos(comun_, 10000);
    abrir_sobre(comun_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hasta_que([&] {
      std::vector<Nodo> v = arbol();
      const bool listo = cuantos(v, "Tomar") >= 5;
      soltar(v);
      return listo;
    })) << leer(dir_ / "app.err");
  }
  [[nodiscard]] std::vector<uintmax_t> tamanos() const {
    std::vector<uintmax_t> t;
    for (size_t i = 0; i < 60; ++i) t.push_back(fs::file_size(cadenas_[i]));
    return t;
  }
  static size_t indice(const std::string& nombre) { return std::stoul(nombre.substr(1)); }

  vorsk::app::testing::ComunDePrueba comun_;
  std::vector<fs::path> cadenas_;
};

// A screen reader reads a card's "Tomar", the list scrolls by 1 to 4 wheel steps, and the
// button read is pressed: its own object is taken, or (its card gone from that place)
// nothing; never another object.
TEST_F(AccesibilidadGrande, UnBotonLeidoAntesDeDesplazarTomaSuObjetoONada) {
  if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
  rueda(12);
  size_t tomados = 0;
  for (int pasos : {1, 2, 3, 4, 1, 2, 3, 4}) {
    SCOPED_TRACE(pasos);
    std::vector<Nodo> v = arbol_quieto();
    // The third card with a "Tomar" that shows.
    std::string nombre;
    int vistos = 0;
    for (const auto& n : v)
      if (n.nombre.size() == 6 && n.nombre[0] == 'o' && boton_de(v, n.nombre, "Tomar") &&
          ++vistos == 3) {
        nombre = n.nombre;
        break;
      }
    ASSERT_FALSE(nombre.empty()) << ::testing::PrintToString(lectura(v));
    const Nodo* boton = boton_de(v, nombre, "Tomar");
    const std::vector<uintmax_t> antes = tamanos();
    rueda(pasos);
    std::vector<Nodo> despues = arbol_quieto();  // the scrolled tree has reached the reader
    soltar(despues);
    pulsar(*boton);
    soltar(v);
    std::this_thread::sleep_for(1500ms);  // a take would have landed
    std::vector<uintmax_t> ahora = tamanos();
    for (size_t i = 0; i < ahora.size(); ++i) {
      if (i == indice(nombre)) {
        EXPECT_TRUE(ahora[i] == antes[i] || ahora[i] == antes[i] + 233) << nombre;
        tomados += ahora[i] != antes[i];
      } else {
        EXPECT_EQ(ahora[i], antes[i]) << "o" << i << " moved; the button read was " << nombre;
      }
    }
  }
  std::fprintf(stderr, "%zu de 8 tomados\n", tomados);
}

// Two cards' "Tomar", read together and pressed one right after the other: both objects are
// taken, although the first press changes the window before the second arrives.
TEST_F(AccesibilidadGrande, DosBotonesPulsadosSeguidosTomanSusObjetos) {
  std::vector<Nodo> v = arbol_quieto();
  const Nodo* a = boton_de(v, "o00001", "Tomar");
  const Nodo* b = boton_de(v, "o00003", "Tomar");
  ASSERT_TRUE(a && b) << ::testing::PrintToString(lectura(v));
  const std::vector<uintmax_t> antes = tamanos();
  pulsar(*a);
  pulsar(*b);
  std::vector<uintmax_t> esperado = antes;
  esperado[1] += 233;
  esperado[3] += 233;
  std::vector<uintmax_t> ahora;
  EXPECT_TRUE(hasta_que([&] { return (ahora = tamanos()) == esperado; }))
      << ::testing::PrintToString(ahora) << "\n"
      << leer(dir_ / "app.err");
  soltar(v);
}

// Two neighbours each put a drill in the pool: two cards that read alike (one name,
// "disponible"), born of two identities, among 30 objects. The list orders by name, so one
// name keeps them side by side; names that differ only in a line break and a space read
// alike too (the card shows the break as a space), with other drills between them.
class AccesibilidadParecidas : public Accesibilidad {
 protected:
  struct Objeto {
    std::string nombre;
    const char* quien = "ana";
  };

  // Puts `parecidas` (the two look-alikes and what lies between them) and then o00000, …
  // up to 30 objects, and opens the window on them.
  void abrir(const std::vector<Objeto>& parecidas) {
    std::vector<Objeto> todos = parecidas;
    for (size_t i = 0; todos.size() < 30; ++i) todos.push_back({fmt::format("o{:05}", i)});
    for (const Objeto& o : todos) {
      core::NacimientoCore n;
      n.nombre = o.nombre;
      n.punto = core::testing::punto("plaza");
      const core::CadenaCustodia c{
          core::Nacimiento::firmar(std::move(n), core::testing::clave(o.quien)), {}};
      ids_.push_back(comun_.poner(c));
      cadenas_.push_back(comun_.ruta_cadena(ids_.back()));
      crudos_.push_back(o.nombre);
      nombres_.push_back(base::saltos_como_espacios(o.nombre));
    }
    abrir_sobre(comun_);
  }

  // The look-alikes `abrir` was given first and last: the one the list shows first, then the
  // other. The list orders by name, and one name by the order of the store's listing.
  [[nodiscard]] std::pair<size_t, size_t> parecidas(size_t primera, size_t ultima) const {
    if (crudos_[primera] != crudos_[ultima]) return {primera, ultima};
    const auto listados = comun_.almacen().listar_objetos();
    for (const auto& id : listados.value()) {
      if (id == ids_[primera]) return {primera, ultima};
      if (id == ids_[ultima]) return {ultima, primera};
    }
    ADD_FAILURE();
    return {primera, ultima};
  }

  // Each card the walk read: its name, its state and its buttons.
  struct Tarjeta {
    std::string nombre, estado;
    const Nodo* tomar = nullptr;
    const Nodo* devolver = nullptr;
    int y = 0;
  };
  [[nodiscard]] std::vector<Tarjeta> tarjetas(const std::vector<Nodo>& v) const {
    std::vector<Tarjeta> out;
    for (const auto& n : v) {
      if (n.rol == ATSPI_ROLE_PUSH_BUTTON) {
        if (out.empty()) continue;
        if (n.nombre == "Tomar") out.back().tomar = &n;
        if (n.nombre == "Devolver") out.back().devolver = &n;
      } else if (std::find(nombres_.begin(), nombres_.end(), n.nombre) != nombres_.end()) {
        out.push_back({n.nombre, "", nullptr, nullptr, n.y});
      } else if (!out.empty() && out.back().estado.empty() &&
                 (n.nombre == "disponible" || n.nombre.starts_with("en "))) {
        out.back().estado = n.nombre;
      }
    }
    return out;
  }

  // A card's name, as a walk meets it.
  [[nodiscard]] Eleccion es_tarjeta() const {
    return [this](const std::string& n) {
      return std::find(nombres_.begin(), nombres_.end(), n) != nombres_.end();
    };
  }

  [[nodiscard]] std::vector<uintmax_t> tamanos() const {
    std::vector<uintmax_t> t;
    for (const auto& c : cadenas_) t.push_back(fs::file_size(c));
    return t;
  }

  // The list at its top, quiet, its first card at `y_arriba_` (read the first time), and
  // the first card named as object `i` as `como` wants it.
  std::vector<Nodo> arriba(size_t i, const std::function<bool(const Tarjeta&)>& como) {
    rueda(-30);
    return arbol_quieto(es_tarjeta(), [&](const std::vector<Nodo>& v) {
      const auto t = tarjetas(v);
      if (t.size() < 8) return false;
      if (y_arriba_ == 0) y_arriba_ = t.front().y;
      if (t.front().y != y_arriba_) return false;
      for (const auto& k : t)
        if (k.nombre == nombres_[i]) return como(k);
      return false;
    });
  }

  // Reads the first look-alike's "Tomar" at the list's top, scrolls by each number of wheel
  // steps, presses the button read: it takes its own object or nothing, never the other's,
  // and it takes its own whenever that card is still in the tree. A "Tomar" pressed next, on
  // a card still shown, marks when any take the first press made has landed (jobs run in
  // order). Returns how many presses found the first card gone and the other still there.
  int probar(size_t propia, size_t otra, std::initializer_list<int> pasos) {
    int solo_la_otra = 0;
    const std::string& nombre = nombres_[propia];
    for (int p : pasos) {
      SCOPED_TRACE(p);
      std::vector<Nodo> v =
          arriba(propia, [](const Tarjeta& t) { return t.tomar && t.estado == "disponible"; });
      const auto antes_t = tarjetas(v);
      // The look-alikes are the first two cards of their name, the first one read.
      const Tarjeta* leida = nullptr;
      for (const auto& t : antes_t)
        if (t.nombre == nombre) {
          leida = &t;
          break;
        }
      if (!leida) {
        ADD_FAILURE() << ::testing::PrintToString(lectura(v));
        soltar(v);
        return solo_la_otra;
      }
      const int y0 = antes_t.back().y;
      const std::string ref = antes_t.back().nombre;
      const std::vector<uintmax_t> antes = tamanos();
      rueda(p);
      // Quiet, and scrolled by p steps of 48 px: the last card read moved by as much.
      std::vector<Nodo> despues = arbol_quieto(es_tarjeta(), [&](const std::vector<Nodo>& w) {
        for (const auto& t : tarjetas(w))
          if (t.nombre == ref) return t.y == y0 - 48 * p;
        return false;
      });
      const auto ahora_t = tarjetas(despues);
      const auto mismas = std::count_if(ahora_t.begin(), ahora_t.end(),
                                        [&](const Tarjeta& t) { return t.nombre == nombre; });
      const bool propia_montada = mismas == 2;
      solo_la_otra += mismas == 1;
      const Tarjeta* marca = nullptr;
      for (const auto& t : ahora_t)
        if (t.tomar && t.estado == "disponible" && t.nombre.starts_with("o")) marca = &t;
      if (!marca) {
        ADD_FAILURE() << ::testing::PrintToString(lectura(despues));
        soltar(v);
        soltar(despues);
        return solo_la_otra;
      }
      const size_t i_marca =
          size_t(std::find(nombres_.begin(), nombres_.end(), marca->nombre) - nombres_.begin());
      (void)pedir_clic(*leida->tomar);
      pulsar(*marca->tomar);
      soltar(v);
      soltar(despues);
      std::vector<uintmax_t> ahora;
      EXPECT_TRUE(hasta_que([&] { return (ahora = tamanos())[i_marca] != antes[i_marca]; }))
          << leer(dir_ / "app.err");
      for (size_t i = 0; i < ahora.size(); ++i) {
        if (i == i_marca) continue;
        if (i == propia) {
          EXPECT_EQ(ahora[i] != antes[i], propia_montada)
              << "the card read " << (propia_montada ? "was" : "was not") << " in the tree";
        } else {
          EXPECT_EQ(ahora[i], antes[i]) << nombres_[i] << " changed; the button read was on "
                                        << nombre << (i == otra ? " (its look-alike)" : "");
        }
      }
      if (ahora[propia] != antes[propia]) devolver(propia, ahora[propia]);
    }
    return solo_la_otra;
  }

  // Gives back object `i`, the first card of its name, taken: its chain grows past `tamano`
  // again.
  void devolver(size_t i, uintmax_t tamano) {
    std::vector<Nodo> v = arriba(i, [](const Tarjeta& t) { return t.devolver != nullptr; });
    const Nodo* boton = nullptr;
    for (const auto& t : tarjetas(v))
      if (t.nombre == nombres_[i]) {
        boton = t.devolver;
        break;
      }
    ASSERT_NE(boton, nullptr) << ::testing::PrintToString(lectura(v));
    pulsar(*boton);
    soltar(v);
    EXPECT_TRUE(hasta_que([&] { return fs::file_size(cadenas_[i]) != tamano; }));
  }

  vorsk::app::testing::ComunDePrueba comun_;
  std::vector<core::IdObjeto> ids_;
  std::vector<fs::path> cadenas_;
  std::vector<std::string> crudos_;   // as born
  std::vector<std::string> nombres_;  // as the cards show them
  int y_arriba_ = 0;
};

// Side by side: the first card leaves the tree after 7 steps, the other after 8.
TEST_F(AccesibilidadParecidas, UnTaladroLeidoNuncaTomaElDeAlLado) {
  if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
  ASSERT_NO_FATAL_FAILURE(abrir({{"Taladro", "ana"}, {"Taladro", "beto"}}));
  const auto [propia, otra] = parecidas(0, 1);
  EXPECT_GT(probar(propia, otra, {1, 6, 7, 8}), 0) << "no press found the other drill alone";
}

// Four drills between them: the first card leaves the tree after 7 steps, the other after 14.
TEST_F(AccesibilidadParecidas, UnTaladroLeidoNuncaTomaElDeMasAbajo) {
  if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
  ASSERT_NO_FATAL_FAILURE(abrir({{"Taladro\nazul", "ana"},
                                 {"Taladro\nde 3 m", "carla"},
                                 {"Taladro\nnegro", "ana"},
                                 {"Taladro\npercutor", "beto"},
                                 {"Taladro\nrojo", "carla"},
                                 {"Taladro azul", "beto"}}));
  const auto [propia, otra] = parecidas(0, 5);
  EXPECT_GT(probar(propia, otra, {1, 6, 7, 10, 13, 14}), 0)
      << "no press found the other drill alone";
}

}  // namespace
