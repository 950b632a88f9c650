// The store jobs on temporary stores: loading, taking and returning, opening a chain, and
// the bad stores and files they must survive.
#include "vorsk-app-orbelin/trabajos.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "base/archivo.hpp"
#include "base/testing/proceso.hpp"
#include "vorsk-app-orbelin/testing/buzon.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/testing/usuario_comun.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/dag.hpp"
#include "widgets/navigator/disposicion.hpp"

namespace vorsk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace guion = core::testing;
using base::testing::leer_archivo_texto;
using testing::ComunDePrueba;
using testing::kAhora;

std::vector<std::pair<std::string, std::string>> nombres_y_estados(const Modelo& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : m.filas) out.emplace_back(f.nombre, f.estado);
  return out;
}

Modelo cargado(const Msg& m) {
  const auto* c = m.como<Msg::Cargado>();
  EXPECT_NE(c, nullptr);
  return c ? c->modelo : Modelo{};
}

// CPU time that threads of this process other than the calling one spent while `f` ran: the
// work of the helpers it started (in CPU time, so a loaded machine does not hide them).
template <class F>
std::chrono::microseconds cpu_de_otros_hilos_durante(F&& f) {
  const auto cpu = [](int quien) {
    struct rusage u {};
    ::getrusage(quien, &u);
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const auto proceso = cpu(RUSAGE_SELF), hilo = cpu(RUSAGE_THREAD);
  f();
  return (cpu(RUSAGE_SELF) - proceso) - (cpu(RUSAGE_THREAD) - hilo);
}

unsigned nucleos_usables() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A store of nine births and one chain of `n` movements; the long chain's id.
IdObjeto con_una_cadena_larga(const ComunDePrueba& comun, size_t n) {
  for (int i = 0; i < 9; ++i) comun.poner(guion::cadena("nace ana nombre=o" + std::to_string(i)));
  auto c = guion::cadena("nace ana nombre=larga");
  guion::alargar(c, guion::clave("beto"), n);
  return comun.poner(c);
}

TEST(Cargar, AlmacenVacio) {
  ComunDePrueba comun;
  const Modelo m = cargar();
  EXPECT_EQ(m.identidad, "ana");
  EXPECT_TRUE(m.filas.empty());
  EXPECT_EQ(m.estado, "el común está vacío — da de alta un objeto con «vorsk object new»");
  EXPECT_EQ(m.scroll, 0);
  EXPECT_FALSE(m.grafo);
}

TEST(Cargar, AlmacenQueNoSeAbre) {
  ComunDePrueba comun;
  const fs::path archivo = comun.raiz() / "soy-un-archivo";
  std::ofstream(archivo) << "x";
  ::setenv("VORSK_HOME", archivo.c_str(), 1);
  const Modelo m = cargar();
  // The whole chain, as the `vorsk` command prints it: the outermost text lacks the reason.
  EXPECT_EQ(m.estado, "no pude abrir el almacén: creando " + (archivo / "identidad").string() +
                          ": Not a directory");
  EXPECT_TRUE(m.filas.empty());
  EXPECT_TRUE(m.identidad.empty());
}

// The text that sends the user to «vorsk identity new» only where that helps: with no
// marker, the first identity made becomes the active one. A marker that is there names what
// cannot be used, and why.
TEST(Cargar, IdentidadActivaQueNoSePuedeUsar) {
  const std::string parte = "no hay identidad activa (crea una con «vorsk identity new»)";
  const std::string no_puedo = "no puedo usar la identidad activa";
  struct Caso {
    const char* nombre;
    const char* identidad;  // the store's one identity ("": none, and no marker)
    std::function<void(const fs::path& carpeta)> romper;
    std::function<std::string(const fs::path& carpeta)> estado;
  };
  const auto marca = [](std::string bytes) {
    return [bytes](const fs::path& d) {
      std::ofstream(d / "activa", std::ios::binary | std::ios::trunc) << bytes;
    };
  };
  const auto seed = [](size_t largo) {
    return [largo](const fs::path& d) {
      std::ofstream(d / "Marta.seed", std::ios::binary | std::ios::trunc)
          << std::string(largo, 'k');
    };
  };
  const auto es = [](std::string t) { return [t](const fs::path&) { return t; }; };
  const Caso casos[] = {
      {"ni marca ni identidad", "", [](const fs::path&) {}, es(parte)},
      {"sin marca, con identidad", "Marta", [](const fs::path& d) { fs::remove(d / "activa"); },
       es(parte)},
      {"marca con espacios", "Marta", marca("  Marta \n"),
       es("el común está vacío — da de alta un objeto con «vorsk object new»")},
      {"marca con otro nombre", "Marta", marca("marta"),
       es(no_puedo + " «marta»: no existe ninguna identidad con ese nombre")},
      {"marca vacía", "Marta", marca(""),
       es(no_puedo + " «»: no existe ninguna identidad con ese nombre")},
      {"marca que no es texto", "Marta", marca("\xff\xfe"),
       [&](const fs::path& d) {
         return no_puedo + ": " + (d / "activa").string() + " no contiene un nombre";
       }},
      {"marca que es una carpeta", "Marta",
       [](const fs::path& d) {
         fs::remove(d / "activa");
         fs::create_directory(d / "activa");
       },
       [&](const fs::path& d) {
         return no_puedo + ": leyendo " + (d / "activa").string() + ": Is a directory";
       }},
      {"marca que es un enlace roto", "Marta",
       [](const fs::path& d) {
         fs::remove(d / "activa");
         fs::create_symlink("nada", d / "activa");
       },
       [&](const fs::path& d) {
         return no_puedo + ": leyendo " + (d / "activa").string() + ": No such file or directory";
       }},
      {"nombre no válido", "Marta", marca("a/b"),
       es(no_puedo + ": nombre de identidad no válido «a/b»: contiene «/»")},
      {"seed vacía", "Marta", seed(0),
       es(no_puedo + ": seed de «Marta» corrupta (no son 32 bytes)")},
      {"seed corta", "Marta", seed(31),
       es(no_puedo + ": seed de «Marta» corrupta (no son 32 bytes)")},
      {"seed larga", "Marta", seed(33),
       es(no_puedo + ": seed de «Marta» corrupta (no son 32 bytes)")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ComunDePrueba comun(c.identidad);
    const fs::path carpeta = comun.raiz() / "identidad";
    c.romper(carpeta);
    const Modelo m = cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 1});
    EXPECT_EQ(m.estado, c.estado(carpeta));
    EXPECT_TRUE(m.filas.empty());
    EXPECT_EQ(m.identidad, m.estado.starts_with("el común") ? c.identidad : "");
  }
}

// State text and class of each kind of row, for the active identity "ana".
TEST(Cargar, EstadoDeCadaFila) {
  ComunDePrueba comun;
  struct Caso {
    const char* guion;
    const char* estado;
    uint8_t clase;
  };
  const std::string vence_antes = std::to_string(kAhora - 1);
  const std::string vence_ahora = std::to_string(kAhora);
  const std::vector<Caso> casos = {
      {"nace beto nombre=a01", "disponible", kDisponible},
      {"nace beto nombre=a02; toma ana; devuelve ana", "disponible", kDisponible},
      {"nace beto nombre=a03; toma ana", "en tu mano", kEnTuMano},
      {"nace beto nombre=a04; toma ana vence=VA", "en tu mano · ⏰ vencido", kEnTuMano},
      {"nace beto nombre=a05; toma ana vence=VH", "en tu mano", kEnTuMano},
      {"nace beto nombre=a06; toma beto", "en mano de otro", kOtro},
      {"nace beto nombre=a07; toma ana por=beto", "en mano de otro", kOtro},
      {"nace beto nombre=a08; toma ana testigo", "en mano de otro", kOtro},
      {"nace ana nombre=a09 presta=beto; retira beto", "retirado del común", kOtro},
      {"nace ana nombre=a10 presta=ana; toma ana; retira ana", "retirado del común", kOtro},
      // Only the lender may withdraw: the unauthorised act is not applied.
      {"nace ana nombre=a10b presta=beto; retira ana", "disponible", kDisponible},
      // A tampered movement is not applied: the object still reads as available.
      {"nace beto nombre=a11; toma ana mala", "disponible", kDisponible},
  };
  std::vector<IdObjeto> ids;
  for (const auto& c : casos) {
    std::string g = c.guion;
    if (auto p = g.find("VA"); p != std::string::npos) g.replace(p, 2, vence_antes);
    if (auto p = g.find("VH"); p != std::string::npos) g.replace(p, 2, vence_ahora);
    ids.push_back(comun.poner(guion::cadena(g)));
  }
  const Modelo m = cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 1});
  EXPECT_EQ(m.identidad, "ana");
  EXPECT_EQ(m.estado, "");
  ASSERT_EQ(m.filas.size(), casos.size());
  for (size_t i = 0; i < casos.size(); ++i) {  // the names sort in script order
    SCOPED_TRACE(casos[i].guion);
    EXPECT_EQ(m.filas[i].id, ids[i]);
    EXPECT_EQ(m.filas[i].estado, casos[i].estado);
    EXPECT_EQ(m.filas[i].clase, casos[i].clase);
  }
  // Without a clock nothing is overdue.
  const Modelo sin_reloj = cargar_en(comun.almacen(), {.ahora = std::nullopt, .hilos = 1});
  EXPECT_EQ(sin_reloj.filas[3].estado, "en tu mano");
}

TEST(Cargar, OrdenPorBytesDelNombre) {
  ComunDePrueba comun;
  // Two objects named "a" (different places, so different ids) keep the listing order.
  int lugar = 0;
  for (const char* n : {"b", "a", "ab", "Z", "ñ", "a"})
    comun.poner(
        guion::cadena(std::string("nace beto nombre=") + n + " en=l" + std::to_string(lugar++)));
  const Modelo m = cargar();
  std::vector<std::string> nombres;
  for (const auto& f : m.filas) nombres.push_back(f.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Z", "a", "a", "ab", "b", "ñ"}));
  std::vector<IdObjeto> listados_a;
  const auto listados = *comun.almacen().listar_objetos();
  for (const auto& id : listados)
    if (comun.almacen().cargar_cadena(id)->nacimiento.core.nombre == "a") listados_a.push_back(id);
  ASSERT_EQ(listados_a.size(), 2u);
  EXPECT_EQ(m.filas[1].id, listados_a[0]);
  EXPECT_EQ(m.filas[2].id, listados_a[1]);
}

// Files that hold no chain of their object (not there, not a regular file, undecodable)
// leave it out without a word; the rest still loads.
TEST(Cargar, ArchivosMalosQuedanFuera) {
  ComunDePrueba comun;
  const auto buena = guion::cadena("nace beto nombre=bueno; toma ana");
  comun.poner(buena);
  const auto bytes = core::codificar(guion::cadena("nace beto nombre=malo; toma beto"));
  const std::string entera(bytes.begin(), bytes.end());
  const auto otro_id = [](int i) {
    return store::hex(
        guion::cadena("nace beto nombre=x" + std::to_string(i)).nacimiento.id().bytes);
  };

  comun.poner_bytes(otro_id(1), entera.substr(0, entera.size() - 1));  // truncated
  comun.poner_bytes(otro_id(2), "");                                   // empty
  std::string indice_malo = entera;
  indice_malo[32] = 9;  // the title's variant index
  comun.poner_bytes(otro_id(3), indice_malo);
  // 64 upper-case digits are listed but name no file the store reads.
  std::string mayus = store::hex(guion::cadena("nace beto nombre=mayus").nacimiento.id().bytes);
  std::transform(mayus.begin(), mayus.end(), mayus.begin(), ::toupper);
  comun.poner_bytes(mayus, entera);
  fs::create_directories(comun.raiz() / "objetos" / otro_id(4));                // no chain file
  fs::create_directories(comun.raiz() / "objetos" / otro_id(5) / "cadena.pc");  // a folder
  fs::create_directories(comun.raiz() / "objetos" / otro_id(6));
  ASSERT_EQ(::mkfifo((comun.raiz() / "objetos" / otro_id(6) / "cadena.pc").c_str(), 0600), 0);
  fs::create_directories(comun.raiz() / "objetos" / "no-es-un-id");

  // Another spelling of the good object's folder: still one row.
  std::string otra = " " + store::hex(buena.nacimiento.id().bytes) + " ";
  std::transform(otra.begin(), otra.end(), otra.begin(), ::toupper);
  fs::create_directories(comun.raiz() / "objetos" / otra);

  const Modelo m = cargar();
  EXPECT_EQ(nombres_y_estados(m),
            (std::vector<std::pair<std::string, std::string>>{{"bueno", "en tu mano"}}));
  EXPECT_EQ(m.estado, "");  // the files' own faults, not failures of the load
  // Nothing was rewritten.
  EXPECT_EQ(leer_archivo_texto(comun.raiz() / "objetos" / mayus / "cadena.pc"), entera);
  EXPECT_EQ(leer_archivo_texto(comun.raiz() / "objetos" / otro_id(1) / "cadena.pc"),
            entera.substr(0, entera.size() - 1));
}

// A folder that cannot be read shows in the status row with its reason, never as an empty
// commons or as places without rosters; the identity is still shown.
TEST(Cargar, CarpetaIlegibleSeMuestra) {
  struct Caso {
    const char* nombre;
    void (*romper)(const fs::path& raiz);
    std::string (*estado)(const fs::path& raiz);
  } casos[] = {
      {"objetos es un archivo",
       [](const fs::path& r) {
         fs::remove_all(r / "objetos");
         std::ofstream(r / "objetos") << "x";
       },
       [](const fs::path& r) {
         return "no pude listar los objetos: listando " + (r / "objetos").string() +
                ": Not a directory";
       }},
      {"puntos es un archivo",
       [](const fs::path& r) {
         fs::remove_all(r / "puntos");
         std::ofstream(r / "puntos") << "x";
       },
       [](const fs::path& r) {
         return "no pude leer los puntos: listando " + (r / "puntos").string() +
                ": Not a directory";
       }},
      {"una carpeta entre los puntos",
       [](const fs::path& r) { fs::create_directories(r / "puntos" / "carpeta.pc"); },
       [](const fs::path& r) {
         return "no pude leer los puntos: leyendo " + (r / "puntos" / "carpeta.pc").string() +
                ": Is a directory";
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ComunDePrueba comun;
    comun.poner(guion::cadena("nace beto nombre=taladro"));
    c.romper(comun.raiz());
    const Modelo m = cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 1});
    EXPECT_EQ(m.estado, c.estado(comun.raiz()));
    EXPECT_EQ(m.identidad, "ana");
    EXPECT_TRUE(m.filas.empty());
  }
}

// Mode 000 on the objects or the places folder, for a user the mode binds.
TEST(Cargar, CarpetaSinPermisoSeMuestra) {
  for (const char* carpeta : {"objetos", "puntos"}) {
    SCOPED_TRACE(carpeta);
    ComunDePrueba comun("ana", testing::carpeta_al_alcance());
    comun.poner(guion::cadena("nace beto nombre=taladro"));
    testing::entregar_al_usuario_comun(comun.raiz());
    fs::permissions(comun.raiz() / carpeta, fs::perms::none);
    const auto estado = testing::como_usuario_comun(
        [&] { return cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 1}).estado; });
    fs::permissions(comun.raiz() / carpeta, fs::perms::owner_all);
    if (!estado) GTEST_SKIP() << "root cannot become an ordinary user here";
    const std::string que = std::string(carpeta) == "objetos" ? "no pude listar los objetos"
                                                              : "no pude leer los puntos";
    EXPECT_EQ(*estado,
              que + ": listando " + (comun.raiz() / carpeta).string() + ": Permission denied");
  }
}

// A part run as the ordinary user is another process of the program, with a new process's
// memory: the notices queued for this process's memory stay with it. A forked child shares
// the kernel's notice queue with its parent; its loads reading it would take the notice of
// this rewrite, and the reload after a gesture here would show the chain as it was.
TEST(Cargar, ParteComoUsuarioComunDejaLosAvisos) {
  ComunDePrueba comun("ana", testing::carpeta_al_alcance());
  const auto id = comun.poner(guion::cadena("nace beto nombre=taladro; toma ana"));
  testing::entregar_al_usuario_comun(comun.raiz());
  using Filas = std::vector<std::pair<std::string, std::string>>;
  ASSERT_EQ(nombres_y_estados(cargar()), (Filas{{"taladro", "en tu mano"}}));
  const auto devuelta =
      core::codificar(guion::cadena("nace beto nombre=taladro; toma ana; devuelve ana"));
  std::ofstream(comun.ruta_cadena(id), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(devuelta.data()),
             static_cast<std::streamsize>(devuelta.size()));
  const auto en_el_hijo = testing::como_usuario_comun([] {
    const Modelo m = cargar();
    return m.filas.empty() ? m.estado : m.filas[0].estado;
  });
  if (!en_el_hijo) GTEST_SKIP() << "root cannot become an ordinary user here";
  EXPECT_EQ(*en_el_hijo, "disponible");
  EXPECT_EQ(nombres_y_estados(cargar()), (Filas{{"taladro", "disponible"}}));
}

// A place whose roster leaves the signer out makes a host's movement not count.
TEST(Cargar, VerificaConLosRosters) {
  ComunDePrueba comun;
  comun.poner(guion::cadena("nace beto nombre=x en=plaza; toma ana por=carla"));
  EXPECT_EQ(cargar().filas.at(0).estado, "en mano de otro");
  ASSERT_TRUE(comun.almacen().guardar_punto(guion::punto_firmado("plaza", "beto", {"dora"})));
  EXPECT_EQ(cargar().filas.at(0).estado, "disponible");
}

// The rows do not depend on how many threads verified them.
TEST(Cargar, MismoResultadoConCualquierNumeroDeHilos) {
  ComunDePrueba comun;
  const char* finales[] = {"",
                           "; toma ana",
                           "; toma beto",
                           "; toma ana vence=5",
                           "; toma ana mala",
                           "; retira beto",
                           "; toma carla; devuelve carla"};
  for (int i = 0; i < 300; ++i)
    comun.poner(guion::cadena("nace beto nombre=o" + std::to_string(i % 50) + " en=p" +
                              std::to_string(i) + finales[i % 7]));
  comun.poner_bytes(store::hex(guion::cadena("nace x").nacimiento.id().bytes), "roto");
  const Modelo uno = cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 1});
  ASSERT_EQ(uno.filas.size(), 300u);
  for (unsigned h : {2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = h}), uno);
  }
  EXPECT_EQ(cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = 0}), uno);
}

// Ten objects, one of them a long chain: its signatures are not checked on one thread
// (spreading the objects over threads would give it one), with or without the memory, and
// the rows are those of a load on one thread.
TEST(Cargar, UnaCadenaLargaSeCompruebaEnVariosHilos) {
  ComunDePrueba comun;
  con_una_cadena_larga(comun, 4000);
  const auto cargar_con = [&](unsigned hilos, MemoriaDeCarga* memoria) {
    return cargar_en(comun.almacen(), {.ahora = kAhora, .hilos = hilos, .memoria = memoria});
  };
  const Modelo uno = cargar_con(1, nullptr);
  ASSERT_EQ(uno.filas.size(), 10u);
  for (const bool con_memoria : {false, true}) {
    SCOPED_TRACE(con_memoria ? "con memoria" : "sin memoria");
    MemoriaDeCarga memoria;
    Modelo m;
    // Some 3,000 checks on the helpers; 20 ms is a few hundred.
    EXPECT_GE(
        cpu_de_otros_hilos_durante([&] { m = cargar_con(4, con_memoria ? &memoria : nullptr); }),
        20ms);
    EXPECT_EQ(m, uno);
  }
}

// Take then return on an object named "" (a 138-byte chain): each gesture adds one movement
// signed by the active identity, and the job reloads the list.
TEST(Gesto, TomarYDevolverCrecenLaCadena) {
  ComunDePrueba comun;
  const auto id = comun.poner(guion::cadena("nace beto nombre= en=casa"));
  const auto ruta = comun.ruta_cadena(id);
  ASSERT_EQ(fs::file_size(ruta), 138u);
  const auto activa = comun.almacen().keypair_activo()->second.public_key();

  const uint64_t antes = *ahora_unix();
  Modelo m = cargado(trabajo_tomar(id)());
  const uint64_t despues = *ahora_unix();
  EXPECT_EQ(fs::file_size(ruta), 371u);
  EXPECT_EQ(nombres_y_estados(m),
            (std::vector<std::pair<std::string, std::string>>{{"", "en tu mano"}}));

  auto c = *comun.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 1u);
  const auto toma = c.movimientos[0];
  EXPECT_TRUE(toma.verificar_firma());
  EXPECT_EQ(toma.core.firmante, activa);
  EXPECT_EQ(toma.core.actor, core::Actor(core::Persona{activa}));
  EXPECT_EQ(toma.core.accion, core::Accion(core::Tomo{std::nullopt}));
  EXPECT_EQ(toma.core.objeto, c.nacimiento.id());
  EXPECT_EQ(toma.core.previo, c.nacimiento.id().bytes);
  EXPECT_EQ(toma.core.punto, guion::punto("casa"));
  EXPECT_EQ(toma.core.hash_1, std::nullopt);
  EXPECT_GE(toma.core.t, antes);
  EXPECT_LE(toma.core.t, despues);

  m = cargado(trabajo_devolver(id)());
  EXPECT_EQ(fs::file_size(ruta), 603u);
  EXPECT_EQ(nombres_y_estados(m),
            (std::vector<std::pair<std::string, std::string>>{{"", "disponible"}}));
  c = *comun.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 2u);
  const auto& devuelve = c.movimientos[1];
  EXPECT_TRUE(devuelve.verificar_firma());
  EXPECT_EQ(devuelve.core.firmante, activa);
  EXPECT_EQ(devuelve.core.accion, core::Accion(core::Devolvio{}));
  EXPECT_EQ(devuelve.core.previo, toma.hash());
  EXPECT_EQ(devuelve.core.punto, guion::punto("casa"));
  const auto inf = c.verificar();
  EXPECT_TRUE(inf.anomalias.empty());
  EXPECT_EQ(inf.aplicados, 2u);
}

TEST(Gesto, LugarDelMovimiento) {
  ComunDePrueba comun;
  // Returned elsewhere: a take happens where the object now is; a return records the
  // birth's place, wherever the object was taken.
  const auto id =
      comun.poner(guion::cadena("nace beto en=casa; toma carla; devuelve carla en=taller"));
  ASSERT_TRUE(gesto_en(comun.almacen(), id, core::Tomo{}));
  ASSERT_TRUE(gesto_en(comun.almacen(), id, core::Devolvio{}));
  const auto c = *comun.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 4u);
  EXPECT_EQ(c.movimientos[2].core.punto, guion::punto("taller"));
  EXPECT_EQ(c.movimientos[3].core.punto, guion::punto("casa"));
}

// The movement names the birth and follows the chain's head, and is appended whatever the
// verification says.
TEST(Gesto, SeAnadeSiempre) {
  ComunDePrueba comun;
  const auto c = guion::cadena("nace beto nombre=retirado; toma beto; retira beto");
  const auto id = comun.poner(c);
  ASSERT_TRUE(gesto_en(comun.almacen(), id, core::Tomo{}));
  const auto guardada = *comun.almacen().cargar_cadena(id);
  ASSERT_EQ(guardada.movimientos.size(), 3u);
  EXPECT_EQ(guardada.movimientos[2].core.objeto, id);
  EXPECT_EQ(guardada.movimientos[2].core.previo, c.cabeza());
  // The birth's place, since the verification does not report it available.
  EXPECT_EQ(guardada.movimientos[2].core.punto, c.nacimiento.core.punto);
}

// A chain file that is not its folder's object is a chain that cannot be loaded: its object
// is left out of the list, a gesture on it is refused naming the cause, nothing is written.
TEST(Gesto, CadenaDeOtroObjetoSeRechaza) {
  const auto ajena = core::codificar(guion::cadena("nace beto nombre=ajeno; toma beto"));
  const struct {
    const char* nombre;
    std::string bytes;
  } casos[] = {
      {"ceros", std::string(4096, '\0')},
      {"la cadena de otro objeto", std::string(ajena.begin(), ajena.end())},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto contenida = core::decodificar_cadena(
        std::span(reinterpret_cast<const uint8_t*>(caso.bytes.data()), caso.bytes.size()));
    ASSERT_TRUE(contenida);  // it decodes: only its birth gives it away
    ComunDePrueba comun;
    comun.poner(guion::cadena("nace beto nombre=bueno"));
    const IdObjeto carpeta = guion::cadena("nace beto nombre=carpeta").nacimiento.id();
    comun.poner_bytes(store::hex(carpeta.bytes), caso.bytes);

    for (const bool tomar : {true, false}) {
      Trabajo trabajo = tomar ? trabajo_tomar(carpeta) : trabajo_devolver(carpeta);
      const Modelo m = cargado(trabajo());
      EXPECT_EQ(nombres_y_estados(m),
                (std::vector<std::pair<std::string, std::string>>{{"bueno", "disponible"}}));
      EXPECT_EQ(m.estado, std::string(tomar ? "no pude tomar" : "no pude devolver") +
                              " el objeto " + store::hex(carpeta.bytes) +
                              ": la cadena guardada como " + store::hex(carpeta.bytes) +
                              " es la de otro objeto (" +
                              store::hex(contenida->nacimiento.id().bytes) + ")");
    }
    const auto r = gesto(carpeta, core::Tomo{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la cadena guardada como " + store::hex(carpeta.bytes) +
                             " es la de otro objeto (" +
                             store::hex(contenida->nacimiento.id().bytes) + ")");
    EXPECT_EQ(leer_archivo_texto(comun.ruta_cadena(carpeta)), caso.bytes);
    EXPECT_EQ(fs::directory_iterator(comun.raiz() / "objetos" / store::hex(carpeta.bytes))
                  ->path()
                  .filename(),
              "cadena.pc");  // no other file was left beside it
    EXPECT_FALSE(abrir_cadena(carpeta, Geometria{}).como<Msg::CadenaCargada>()->grafo);
  }
}

TEST(Gesto, FallosNoEscribenNada) {
  const IdObjeto desconocido = guion::cadena("nace nadie").nacimiento.id();
  {
    ComunDePrueba comun;
    const auto r = gesto(desconocido, core::Tomo{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no conozco el objeto " + store::hex(desconocido.bytes));
  }
  {
    ComunDePrueba comun("");
    const auto id = comun.poner(guion::cadena("nace beto"));
    const auto r = gesto(id, core::Tomo{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no hay identidad activa; corre «vorsk identity new <nombre>»");
    EXPECT_EQ(comun.almacen().cargar_cadena(id)->movimientos.size(), 0u);
  }
  {
    ComunDePrueba comun;
    std::ofstream(comun.raiz() / "identidad" / "ana.seed", std::ios::binary | std::ios::trunc)
        << "corta";
    const auto id = comun.poner(guion::cadena("nace beto"));
    EXPECT_EQ(gesto(id, core::Tomo{}).error(), "seed de «ana» corrupta (no son 32 bytes)");
  }
  {
    ComunDePrueba comun;
    const auto bytes = core::codificar(guion::cadena("nace beto; toma ana"));
    const std::string truncada(bytes.begin(), bytes.end() - 10);
    const auto id = guion::cadena("nace beto").nacimiento.id();
    comun.poner_bytes(store::hex(id.bytes), truncada);
    const Modelo m = cargado(trabajo_tomar(id)());
    EXPECT_EQ(gesto(id, core::Tomo{}).error(),
              "deserializando cadena: Hit the end of buffer, expected more data");
    EXPECT_EQ(m.estado, "no pude tomar el objeto " + store::hex(id.bytes) +
                            ": deserializando cadena: Hit the end of buffer, expected more data");
    EXPECT_EQ(leer_archivo_texto(comun.ruta_cadena(id)), truncada);  // never overwritten
    EXPECT_TRUE(m.filas.empty());
  }
  {
    ComunDePrueba comun;
    const auto id = comun.poner(guion::cadena("nace beto"));
    ::setenv("VORSK_HOME", (comun.ruta_cadena(id)).c_str(), 1);
    // The window's jobs open the store that is there; a file in its place is not one.
    const std::string no_se_abre =
        "abriendo el almacén " + comun.ruta_cadena(id).string() + ": Not a directory";
    EXPECT_EQ(gesto(id, core::Tomo{}).error(), no_se_abre);
    // The gesture's failure is what the status row says, over the load's own.
    const Modelo m = cargado(trabajo_devolver(id)());
    EXPECT_EQ(m.estado, "no pude devolver el objeto " + store::hex(id.bytes) + ": " + no_se_abre);
  }
}

// The store's folder moved away or removed while the window is open: every job of the
// window fails naming that folder and makes nothing there, so the store moved back is the
// one the window finds again. The program's first load still makes a missing store.
TEST(AlmacenQueSeVa, NingunTrabajoDeLaVentanaLoVuelveAHacer) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& raiz, const fs::path& aparte)> quitar;
  };
  const Caso casos[] = {{"movido", [](const fs::path& r, const fs::path& a) { fs::rename(r, a); }},
                        {"borrado", [](const fs::path& r, const fs::path& a) {
                           fs::copy(r, a, fs::copy_options::recursive);
                           fs::remove_all(r);
                         }}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ComunDePrueba comun;
    const IdObjeto id = comun.poner(guion::cadena("nace beto nombre=carretilla"));
    const fs::path raiz = comun.raiz(), aparte = raiz.parent_path() / "aparte";
    ASSERT_EQ(nombres_y_estados(cargado(trabajo_cargar()())),
              (std::vector<std::pair<std::string, std::string>>{{"carretilla", "disponible"}}));
    c.quitar(raiz, aparte);

    const std::string ido =
        "la carpeta del almacén " + raiz.string() + " ya no está (¿se movió o se borró?)";
    EXPECT_EQ(cargado(trabajo_tomar(id, "carretilla")()).estado,
              "no pude tomar «carretilla»: " + ido);
    EXPECT_EQ(cargado(trabajo_devolver(id, "carretilla")()).estado,
              "no pude devolver «carretilla»: " + ido);
    const Modelo refrescado = cargado(trabajo_refrescar()());
    EXPECT_EQ(refrescado.estado, "no pude abrir el almacén: " + ido);
    EXPECT_TRUE(refrescado.filas.empty());
    Msg abierta = trabajo_abrir_cadena(id, geometria_de_widgets(), 1)();
    EXPECT_FALSE(abierta.como<Msg::CadenaCargada>()->grafo);
    EXPECT_FALSE(fs::exists(raiz));

    // Put back, it is the store the window goes on with: the take lands in it.
    fs::rename(aparte, raiz);
    EXPECT_EQ(cargado(trabajo_refrescar()()).filas.size(), 1u);
    const Modelo tomado = cargado(trabajo_tomar(id, "carretilla")());
    EXPECT_EQ(tomado.estado, "");
    EXPECT_EQ(nombres_y_estados(tomado),
              (std::vector<std::pair<std::string, std::string>>{{"carretilla", "en tu mano"}}));
    EXPECT_EQ(comun.almacen().cargar_cadena(id)->movimientos.size(), 1u);

    // A first start on a path where there is no store yet makes it, as `vorsk` does.
    fs::remove_all(raiz);
    EXPECT_EQ(cargado(trabajo_cargar()()).estado,
              "no hay identidad activa (crea una con «vorsk identity new»)");
    EXPECT_TRUE(fs::is_directory(raiz / "objetos"));
  }
}

// Jobs started one after the other through the serial queue, which runs them on its thread,
// land in the order they were started.
TEST(Gesto, GestosRapidosSobreUnObjetoLleganEnOrden) {
  ComunDePrueba comun;
  const auto id = comun.poner(guion::cadena("nace beto"));
  const testing::Buzon buzon;
  const Spawner lanzar = buzon.en_serie();
  constexpr size_t kGestos = 8;
  Modelo m;
  for (size_t i = 0; i < kGestos; ++i)
    m = actualizar(std::move(m), i % 2 == 0 ? Msg(Msg::Tomar{id}) : Msg(Msg::Devolver{id}), lanzar,
                   Geometria{});
  const auto recibidos = buzon.esperar(kGestos);
  ASSERT_TRUE(recibidos);
  const auto c = *comun.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), kGestos);
  for (size_t i = 0; i < kGestos; ++i) EXPECT_EQ(c.movimientos[i].core.accion.index(), i % 2) << i;
  EXPECT_TRUE(c.verificar().anomalias.empty());
  // Each reload saw its own gesture land: half of them show the object taken.
  const auto en_mano = std::ranges::count_if(*recibidos, [](const Msg& r) {
    return r.como<Msg::Cargado>()->modelo.filas.at(0).estado == "en tu mano";
  });
  EXPECT_EQ(en_mano, kGestos / 2);
}

// A take or a return that cannot be written says so in the status row, with the reason,
// over the reload that shows the card as it was; nothing is written. The gesture goes
// through the update, which names the object as its card does (long names cut).
TEST(Gesto, FalloAlEscribirSeMuestra) {
  ComunDePrueba comun("ana", testing::carpeta_al_alcance());
  const std::string largo(100, 'm');
  const auto taladro = comun.poner(guion::cadena("nace beto nombre=taladro"));
  const auto escalera = comun.poner(guion::cadena("nace beto nombre=escalera; toma ana"));
  const auto carretilla = comun.poner(guion::cadena("nace beto nombre=" + largo));
  std::vector<std::string> antes;
  for (const auto& id : {taladro, escalera, carretilla})
    antes.push_back(leer_archivo_texto(comun.ruta_cadena(id)));
  testing::entregar_al_usuario_comun(comun.raiz());
  const auto solo_lectura = fs::perms::owner_read | fs::perms::owner_exec;
  for (const auto& id : {taladro, escalera, carretilla})
    fs::permissions(comun.ruta_cadena(id).parent_path(), solo_lectura);
  const auto estados = testing::como_usuario_comun([&] {
    std::vector<Msg> resultados;
    const Spawner aqui = [&](Trabajo t) { resultados.push_back(t()); };
    Modelo m = cargar();
    std::string r;
    for (const Msg& gesto :
         {Msg(Msg::Tomar{taladro}), Msg(Msg::Devolver{escalera}), Msg(Msg::Tomar{carretilla})}) {
      m = actualizar(std::move(m), gesto, aqui, Geometria{});
      m = actualizar(std::move(m), std::move(resultados.back()), aqui, Geometria{});
      r += m.estado + "\n";
      for (const auto& f : m.filas) r += "  " + f.nombre.substr(0, 8) + ": " + f.estado + "\n";
    }
    return r;
  });
  for (const auto& id : {taladro, escalera, carretilla})
    fs::permissions(comun.ruta_cadena(id).parent_path(), fs::perms::owner_all);
  if (!estados) GTEST_SKIP() << "root cannot become an ordinary user here";
  const auto fallo = [&](const std::string& que, const IdObjeto& id) {
    return "no pude " + que + ": escribiendo " + comun.ruta_cadena(id).string() +
           ": Permission denied\n"
           "  escalera: en tu mano\n"
           "  mmmmmmmm: disponible\n"
           "  taladro: disponible\n";
  };
  EXPECT_EQ(*estados, fallo("tomar «taladro»", taladro) + fallo("devolver «escalera»", escalera) +
                          fallo("tomar «" + largo.substr(0, 39) + "…»", carretilla));
  size_t i = 0;
  for (const auto& id : {taladro, escalera, carretilla}) {
    EXPECT_EQ(leer_archivo_texto(comun.ruta_cadena(id)), antes[i++]);
    EXPECT_EQ(std::distance(fs::directory_iterator(comun.ruta_cadena(id).parent_path()),
                            fs::directory_iterator{}),
              1);
  }
}

// The open-chain job checks a long chain's signatures on more than one thread (all usable
// cores), and its one layout gives the framing and the positions that the navigator gives
// the chain's graph, on chains long, forked and spoilt alike.
TEST(AbrirCadena, EnVariosHilosYConUnSoloTrazado) {
  ComunDePrueba comun;
  const IdObjeto larga = con_una_cadena_larga(comun, 4000);
  std::vector<CadenaCustodia> cadenas{*comun.almacen().cargar_cadena(larga),
                                      guion::cadena("nace ana nombre=sola"),
                                      guion::cadena("nace ana mala; toma beto; devuelve beto mala; "
                                                    "toma carla previo=1; falta ana nota=mango "
                                                    "objeto=otro; toma beto previo=fuera")};
  cadenas.push_back(cadenas[2]);
  cadenas.back().movimientos.push_back(cadenas.back().movimientos[0]);
  for (const auto& escrita : cadenas) {
    SCOPED_TRACE(escrita.nacimiento.core.nombre + " " + std::to_string(escrita.movimientos.size()));
    const IdObjeto id = comun.poner(escrita);
    const CadenaCustodia c = *comun.almacen().cargar_cadena(id);  // as the store reads it
    Msg msg = Msg::CadenaCargada{};
    const auto otros =
        cpu_de_otros_hilos_durante([&] { msg = abrir_cadena(id, geometria_de_widgets()); });
    if (c.movimientos.size() > 1000 && nucleos_usables() > 1) {
      EXPECT_GE(otros, 20ms);
    }
    const auto* cargada = msg.como<Msg::CadenaCargada>();
    ASSERT_TRUE(cargada && cargada->grafo);
    const GrafoData& g = *cargada->grafo;
    EXPECT_EQ(g.cadena, c);
    const core::GrafoCustodia grafo(c);
    const auto cam = widgets::navigator::grafo_fit_camera(grafo, 924, 452, true);
    EXPECT_EQ(g.pan, (std::pair{cam.pan.x, cam.pan.y}));
    EXPECT_EQ(g.zoom, cam.zoom);
    std::vector<Posicion> posiciones;
    for (const auto& p : widgets::navigator::grafo_posiciones(grafo, true))
      posiciones.push_back({p.numero, p.x, p.y});
    EXPECT_EQ(g.posiciones, posiciones);
    ASSERT_TRUE(g.disposicion.p);
    const auto kinds = g.disposicion.p->kinds();
    std::vector<widgets::navigator::NavKind> esperados;
    for (const auto& n : widgets::navigator::flat_from_grafo(grafo)) esperados.push_back(n.kind);
    EXPECT_EQ(std::vector(kinds.begin(), kinds.end()), esperados);
  }
}

// The open-chain job hands the chain to the widgets' geometry once and keeps what it answers.
TEST(AbrirCadena, CamaraYPosicionesDeLaGeometria) {
  ComunDePrueba comun;
  const auto c = guion::cadena("nace beto nombre=taladro; toma ana; devuelve ana");
  const auto id = comun.poner(c);
  std::vector<std::tuple<size_t, float, float>> encuadres;
  const Geometria geo{
      .trazar =
          [&](const CadenaCustodia& cadena, const core::GrafoNavegable& g, float w, float h) {
            EXPECT_EQ(cadena, c);
            encuadres.emplace_back(g.nodos().size(), w, h);
            Trazado t{.camara = Camara{{3, 4}, 1.5f}, .posiciones = {}, .disposicion = {}};
            for (const auto& n : g.nodos()) t.posiciones.push_back({n.indice, 10.0f * n.indice, 5});
            return t;
          },
      .paso_zoom = {},
      .zoom_al_centro = {},
  };
  const Msg msg = trabajo_abrir_cadena(id, geo)();
  const auto* cargada = msg.como<Msg::CadenaCargada>();
  ASSERT_TRUE(cargada && cargada->grafo);
  const GrafoData esperado{.seleccion = std::nullopt,
                           .cadena = c,
                           .titulo = "taladro",
                           .posiciones = {{0, 0, 5}, {1, 10, 5}, {2, 20, 5}},
                           .pan = {3, 4},
                           .zoom = 1.5f};
  EXPECT_EQ(*cargada->grafo, esperado);
  EXPECT_EQ(encuadres, (std::vector<std::tuple<size_t, float, float>>{{3, 924, 452}}));

  // Unknown object, undecodable chain, unopenable store: no chain state.
  EXPECT_FALSE(abrir_cadena(guion::cadena("nace nadie").nacimiento.id(), geo)
                   .como<Msg::CadenaCargada>()
                   ->grafo);
  comun.poner_bytes(store::hex(id.bytes), "\x01");
  EXPECT_FALSE(abrir_cadena(id, geo).como<Msg::CadenaCargada>()->grafo);
  ::setenv("VORSK_HOME", "/proc/no-se-puede", 1);
  EXPECT_FALSE(abrir_cadena(id, geo).como<Msg::CadenaCargada>()->grafo);
  EXPECT_EQ(encuadres.size(), 1u);
}

// The status line of an open through the update and the job, as the window runs them.
std::string estado_al_abrir(const IdObjeto& id, const Geometria& geo) {
  std::vector<Trabajo> lanzados;
  const Spawner lanzar = [&](Trabajo t) { lanzados.push_back(std::move(t)); };
  Modelo m = actualizar(Modelo{}, Msg::AbrirCadena{id}, lanzar, geo);
  if (lanzados.size() != 1) return "(sin trabajo)";
  m = actualizar(std::move(m), lanzados[0](), lanzar, geo);
  return m.grafo ? "(abierta)" : m.estado;
}

// An open that fails says «no pude cargar la cadena de custodia» and after it, as the list's
// load does, which file it could not open and why (the store's folder when there is no store):
// every way the store or the chain can fail, and memory that runs out while it is laid out.
TEST(AbrirCadena, UnFalloNombraElArchivoYLaCausa) {
  const auto entera = core::codificar(guion::cadena("nace beto nombre=taladro; toma ana"));
  const std::string ceros(4096, '\0');
  const auto de_los_ceros = core::decodificar_cadena(
      std::span(reinterpret_cast<const uint8_t*>(ceros.data()), ceros.size()));
  ASSERT_TRUE(de_los_ceros);
  const Geometria sin_memoria{
      .trazar = [](const CadenaCustodia&, const core::GrafoNavegable&, float,
                   float) -> Trazado { throw std::bad_alloc(); },
      .paso_zoom = {},
      .zoom_al_centro = {},
  };
  // Where the failure is: the store, its chain file, the object (in hex).
  struct Donde {
    fs::path raiz;
    std::string archivo, h;
  };
  const std::string limite = std::to_string(base::kLimiteRegistro);
  struct Caso {
    const char* nombre;
    std::function<void(const Donde&)> romper;
    std::function<std::string(const Donde&)> causa;  // what follows that text
    const Geometria* geo = nullptr;                  // else the widgets'
  };
  const Caso casos[] = {
      {"el objeto no está", [](const Donde& d) { fs::remove(d.archivo); },
       [](const Donde& d) { return d.archivo + ": no conozco el objeto " + d.h; }},
      {"una carpeta en lugar del archivo",
       [](const Donde& d) {
         fs::remove(d.archivo);
         fs::create_directory(d.archivo);
       },
       [](const Donde& d) { return d.archivo + ": no conozco el objeto " + d.h; }},
      {"un archivo que no decodifica",
       [&](const Donde& d) {
         std::ofstream(d.archivo, std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(entera.data()),
                    static_cast<std::streamsize>(entera.size() - 10));
       },
       [](const Donde& d) {
         return d.archivo + ": deserializando cadena: Hit the end of buffer, expected more data";
       }},
      {"la cadena de otro objeto",
       [&](const Donde& d) {
         std::ofstream(d.archivo, std::ios::binary | std::ios::trunc) << ceros;
       },
       [&](const Donde& d) {
         return d.archivo + ": la cadena guardada como " + d.h + " es la de otro objeto (" +
                store::hex(de_los_ceros->nacimiento.id().bytes) + ")";
       }},
      {"más grande que el límite",
       [](const Donde& d) { fs::resize_file(d.archivo, base::kLimiteRegistro + 1); },  // sparse
       [&](const Donde& d) {
         return "la cadena de " + d.h + " es demasiado grande (más de " + limite + " bytes): " +
                d.archivo + ": más de " + limite + " bytes: File too large";
       }},
      {"el almacén ya no está",
       [](const Donde& d) { fs::rename(d.raiz, d.raiz.parent_path() / "aparte"); },
       [](const Donde& d) {
         return "la carpeta del almacén " + d.raiz.string() +
                " ya no está (¿se movió o se borró?)";
       }},
      {"el almacén es un archivo",
       [](const Donde& d) { ::setenv("VORSK_HOME", d.archivo.c_str(), 1); },
       [](const Donde& d) { return "abriendo el almacén " + d.archivo + ": Not a directory"; }},
      {"sin memoria al trazarla", [](const Donde&) {},
       [](const Donde& d) {
         return d.archivo + ": sin memoria para trazarla: Cannot allocate memory";
       },
       &sin_memoria},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ComunDePrueba comun;
    const IdObjeto id = comun.poner(guion::cadena("nace beto nombre=taladro; toma ana"));
    const Donde d{comun.raiz(), comun.ruta_cadena(id).string(), store::hex(id.bytes)};
    ASSERT_EQ(estado_al_abrir(id, geometria_de_widgets()), "(abierta)");
    c.romper(d);
    EXPECT_EQ(estado_al_abrir(id, c.geo ? *c.geo : geometria_de_widgets()),
              "no pude cargar la cadena de custodia: " + c.causa(d));
  }
}

// A chain file that the program may not read (mode 000, for a user the mode binds): the
// system's refusal, after the store's text, with the file.
TEST(AbrirCadena, SinPermisoNombraElArchivo) {
  ComunDePrueba comun("ana", testing::carpeta_al_alcance());
  const IdObjeto id = comun.poner(guion::cadena("nace beto nombre=taladro"));
  testing::entregar_al_usuario_comun(comun.raiz());
  fs::permissions(comun.ruta_cadena(id), fs::perms::none);
  const auto estado =
      testing::como_usuario_comun([&] { return estado_al_abrir(id, geometria_de_widgets()); });
  fs::permissions(comun.ruta_cadena(id), fs::perms::owner_read | fs::perms::owner_write);
  if (!estado) GTEST_SKIP() << "root cannot become an ordinary user here";
  EXPECT_EQ(*estado, "no pude cargar la cadena de custodia: no conozco el objeto " +
                         store::hex(id.bytes) + ": " + comun.ruta_cadena(id).string() +
                         ": Permission denied");
}

TEST(AbrirCadena, LaPausaDePruebaSoloAceptaMilisegundosEnteros) {
  using std::chrono::milliseconds;
  const std::pair<const char*, milliseconds> casos[] = {
      {nullptr, milliseconds(0)}, {"", milliseconds(0)},        {"1500", milliseconds(1500)},
      {"0", milliseconds(0)},     {"-5", milliseconds(0)},      {"12ms", milliseconds(0)},
      {" 7", milliseconds(0)},    {"999999", milliseconds(60'000)},
      {"99999999999999999999", milliseconds(0)},
  };
  for (const auto& [valor, pausa] : casos)
    EXPECT_EQ(pausa_de_apertura(valor), pausa) << (valor ? valor : "(sin valor)");
}

}  // namespace
}  // namespace vorsk::app
