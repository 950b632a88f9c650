// The `vorsk` command, driven as a program on temporary stores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/lecturas.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-app-orbelin/testing/usuario_comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Salida {
  int codigo = -1;
  std::string out;
  std::string err;
};

// The child's exit code when it could not become an ordinary user.
constexpr int kSinUsuario = 77;

// Runs the command with VORSK_HOME set to `home`, collecting both outputs through files;
// `comun`: as an ordinary user, for whom file modes bind.
Salida correr(const fs::path& home, const std::vector<std::string>& args, bool comun = false) {
  TempDir salidas(comun ? app::testing::carpeta_al_alcance() : fs::temp_directory_path());
  // The ordinary user may not reach the build tree (a clone in a private folder): it runs a
  // copy of the command kept beside its outputs.
  fs::path bin = VORSK_BIN;
  if (comun) {
    bin = salidas / "vorsk";
    fs::copy_file(VORSK_BIN, bin);
    app::testing::entregar_al_usuario_comun(salidas.ruta());
  }
  const fs::path out = salidas / "out", err = salidas / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (comun && !app::testing::ser_usuario_comun()) ::_exit(kSinUsuario);
    ::setenv("VORSK_HOME", home.c_str(), 1);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return Salida{WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, leer(out), leer(err)};
}

const std::string kUso =
    "uso: vorsk identity new <nombre>\n"
    "     vorsk object new <nombre>\n";

TEST(Vorsk, ArgumentosMalos) {
  TempDir tmp;
  const fs::path home = tmp / "vorsk";
  const std::vector<std::vector<std::string>> casos = {
      {},
      {"identity"},
      {"identity", "new"},
      {"identity", "new", "ana", "beto"},
      {"identity", "old", "ana"},
      {"identidad", "new", "ana"},
      {"object"},
      {"object", "new"},
      {"new", "object", "taladro"},
      {"--help"},
  };
  for (const auto& args : casos) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Salida s = correr(home, args);
    EXPECT_EQ(s.codigo, 2);
    EXPECT_EQ(s.err, kUso);
    EXPECT_EQ(s.out, "");
  }
  for (const std::string nombre : {"", "   ", "\t\n", "\xff\xfe"}) {
    for (const char* orden : {"identity", "object"}) {
      SCOPED_TRACE(std::string(orden) + " «" + nombre + "»");
      const Salida s = correr(home, {orden, "new", nombre});
      EXPECT_EQ(s.codigo, 2);
      EXPECT_EQ(s.err, "vorsk: el nombre no puede estar en blanco ni ser texto inválido\n" + kUso);
    }
  }
  EXPECT_FALSE(fs::exists(home));  // nothing was touched
}

TEST(Vorsk, Identidades) {
  TempDir tmp;
  const fs::path home = tmp / "vorsk";
  const store::Almacen a(home);

  Salida s = correr(home, {"identity", "new", "ana"});
  ASSERT_EQ(s.codigo, 0) << s.err;
  const auto ana = a.keypair_activo();
  ASSERT_TRUE(ana);
  EXPECT_EQ(ana->first, "ana");
  EXPECT_EQ(s.out, "identidad «ana» creada y activa: " +
                       store::hex(ana->second.identity_id().bytes) + "\n");
  EXPECT_EQ(s.err, "");
  struct stat st {};
  ASSERT_EQ(::stat(a.seed_path("ana").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string semilla = leer(a.seed_path("ana"));
  EXPECT_EQ(s.out.find(store::hex(std::span(reinterpret_cast<const uint8_t*>(semilla.data()), 32))),
            std::string::npos);  // the seed never shows

  s = correr(home, {"identity", "new", "beto"});
  ASSERT_EQ(s.codigo, 0) << s.err;
  EXPECT_EQ(s.out.rfind("identidad «beto» creada: ", 0), 0u);
  EXPECT_EQ(*a.identidad_activa(), "ana");

  s = correr(home, {"identity", "new", "ana"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.err, "vorsk: la identidad «ana» ya existe\n");
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(leer(a.seed_path("ana")), semilla);

  // Names the store refuses: its own text, nothing written.
  for (const char* nombre : {"a/b", " ana"}) {
    s = correr(home, {"identity", "new", nombre});
    EXPECT_EQ(s.codigo, 1) << nombre;
    EXPECT_EQ(s.err.rfind("vorsk: ", 0), 0u) << s.err;
    EXPECT_EQ(*a.listar_identidades(), (std::vector<std::string>{"ana", "beto"}));
  }
}

TEST(Vorsk, Objetos) {
  TempDir tmp;
  const fs::path home = tmp / "vorsk";
  const store::Almacen a(home);

  Salida s = correr(home, {"object", "new", "taladro"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.err, "vorsk: no hay identidad activa; corre «vorsk identity new <nombre>»\n");

  ASSERT_EQ(correr(home, {"identity", "new", "ana"}).codigo, 0);
  s = correr(home, {"object", "new", "taladro"});
  ASSERT_EQ(s.codigo, 0) << s.err;
  const auto ids = *a.listar_objetos();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(s.out, "objeto «taladro» dado de alta: " + store::hex(ids[0].bytes) + "\n");
  const auto c = *a.cargar_cadena(ids[0]);
  const auto clave = a.keypair_activo()->second;
  EXPECT_EQ(c.nacimiento.id(), ids[0]);
  EXPECT_TRUE(c.nacimiento.verificar_firma());
  EXPECT_EQ(c.nacimiento.core.autor, clave.public_key());
  EXPECT_EQ(c.nacimiento.core.nombre, "taladro");
  EXPECT_EQ(c.nacimiento.core.titulo, core::Titulo(core::Donacion{}));
  EXPECT_EQ(c.nacimiento.core.punto, core::IdPunto::desde_nombre("ana"));
  EXPECT_TRUE(c.movimientos.empty());
  EXPECT_TRUE(c.verificar().anomalias.empty());

  // The same object again: refused, and the chain it has grown keeps its movements.
  ASSERT_TRUE(app::gesto_en(a, ids[0], core::Tomo{}));
  const std::string antes = leer(home / "objetos" / store::hex(ids[0].bytes) / "cadena.pc");
  s = correr(home, {"object", "new", "taladro"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.err, "vorsk: el objeto «taladro» ya existe: " + store::hex(ids[0].bytes) + "\n");
  EXPECT_EQ(leer(home / "objetos" / store::hex(ids[0].bytes) / "cadena.pc"), antes);

  // A store made with the command is what the application lists.
  ASSERT_EQ(correr(home, {"object", "new", "escalera de mano"}).codigo, 0);
  ::setenv("VORSK_HOME", home.c_str(), 1);
  const app::Modelo m = app::cargar();
  ::unsetenv("VORSK_HOME");
  ASSERT_EQ(m.filas.size(), 2u);
  EXPECT_EQ(m.identidad, "ana");
  EXPECT_EQ(m.filas[0].nombre, "escalera de mano");
  EXPECT_EQ(m.filas[0].estado, "disponible");
  EXPECT_EQ(m.filas[1].nombre, "taladro");
  EXPECT_EQ(m.filas[1].estado, "en tu mano");
}

// An active marker that is there but cannot be used is named, as the window names it:
// `vorsk identity new` would not mend it (only a store's first identity takes the marker).
TEST(Vorsk, UnaMarcaActivaQueNoSePuedeUsarSeNombra) {
  struct Caso {
    const char* nombre;
    std::string marca;
    std::string err;  // after the marker's path, or the whole text when it names none
    bool con_ruta;
  };
  const Caso casos[] = {
      {"no es texto", "\xff\xfe", " no contiene un nombre", true},
      {"otro nombre", "marta",
       "vorsk: no puedo usar la identidad activa «marta»: no existe ninguna identidad con ese "
       "nombre\n",
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TempDir tmp;
    const fs::path home = tmp / "vorsk";
    ASSERT_EQ(correr(home, {"identity", "new", "ana"}).codigo, 0);
    const fs::path marca = home / "identidad" / "activa";
    std::ofstream(marca, std::ios::binary | std::ios::trunc) << c.marca;
    const Salida s = correr(home, {"object", "new", "taladro"});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.err, c.con_ruta ? "vorsk: no puedo usar la identidad activa: " + marca.string() +
                                      c.err + "\n"
                                : c.err);
    EXPECT_EQ(s.out, "");
    EXPECT_TRUE(store::Almacen(home).listar_objetos()->empty());
  }
}

TEST(Vorsk, AlmacenQueNoSeAbre) {
  TempDir tmp;
  std::ofstream(tmp / "archivo") << "x";
  for (const char* orden : {"identity", "object"}) {
    const Salida s = correr(tmp / "archivo", {orden, "new", "ana"});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.err,
              "vorsk: creando " + (tmp / "archivo" / "identidad").string() + ": Not a directory\n");
  }
}

// A store that its user cannot write or read: each error names the path and the reason.
TEST(Vorsk, AlmacenSinPermisoNombraRutaYMotivo) {
  struct Caso {
    const char* nombre;
    const char* carpeta;  // set to mode 000
    const char* orden;
    std::string (*esperado)(const fs::path& home);  // how stderr starts
  } casos[] = {
      {"objetos", "objetos", "object",
       [](const fs::path& h) { return "vorsk: creando " + (h / "objetos").string() + "/"; }},
      {"identidad al crear", "identidad", "identity",
       [](const fs::path& h) {
         return "vorsk: escribiendo " + (h / "identidad" / "beto.seed").string() + ": ";
       }},
      {"identidad al leer la activa", "identidad", "object",
       [](const fs::path& h) {
         return "vorsk: no puedo usar la identidad activa: leyendo " +
                (h / "identidad" / "activa").string() + ": ";
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TempDir tmp(app::testing::carpeta_al_alcance());
    const fs::path home = tmp / "vorsk";
    ASSERT_EQ(correr(home, {"identity", "new", "ana"}).codigo, 0);
    app::testing::entregar_al_usuario_comun(home);
    fs::permissions(home / c.carpeta, fs::perms::none);
    const Salida s = correr(home, {c.orden, "new", "beto"}, true);
    fs::permissions(home / c.carpeta, fs::perms::owner_all);
    if (s.codigo == kSinUsuario) GTEST_SKIP() << "root cannot become an ordinary user here";
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.err.rfind(c.esperado(home), 0), 0u) << s.err;
    EXPECT_TRUE(s.err.ends_with(": Permission denied\n")) << s.err;
    EXPECT_EQ(s.out, "");
  }
}

// A store made with the command: identity ana, then the objects.
void con_objetos(const fs::path& home, const std::vector<std::string>& objetos) {
  ASSERT_EQ(correr(home, {"identity", "new", "ana"}).codigo, 0);
  for (const auto& o : objetos) ASSERT_EQ(correr(home, {"object", "new", o}).codigo, 0);
}

// Takes and returns made in one second, some of whose returns have the lower hash (a
// double-click on "Tomar" makes such a pair): a failed "object new" of the same name leaves
// the chain file as it was, bytes and inode, and the object shows as its links say.
TEST(Vorsk, ObjetoRepetidoNoTocaLaCadena) {
  TempDir tmp;
  const fs::path home = tmp / "vorsk";
  const store::Almacen a(home);
  ASSERT_NO_FATAL_FAILURE(con_objetos(home, {"taladro"}));
  const core::IdObjeto id = a.listar_objetos()->at(0);
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(app::gesto_en(a, id, i % 2 == 0 ? core::Accion(core::Tomo{}) : core::Devolvio{}));
  // Some return sorts before its take by (time, hash): the order that used to be written.
  const auto c = *a.cargar_cadena(id);
  bool alguno_invertido = false;
  for (size_t i = 1; i < c.movimientos.size(); ++i)
    alguno_invertido |= c.movimientos[i].core.t == c.movimientos[i - 1].core.t &&
                        c.movimientos[i].hash() < c.movimientos[i - 1].hash();
  ASSERT_TRUE(alguno_invertido);

  const fs::path archivo = home / "objetos" / store::hex(id.bytes) / "cadena.pc";
  struct stat antes {
  }, despues{};
  ASSERT_EQ(::stat(archivo.c_str(), &antes), 0);
  const std::string bytes = leer(archivo);
  const Salida s = correr(home, {"object", "new", "taladro"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.err, "vorsk: el objeto «taladro» ya existe: " + store::hex(id.bytes) + "\n");
  ASSERT_EQ(::stat(archivo.c_str(), &despues), 0);
  EXPECT_EQ(leer(archivo), bytes);
  EXPECT_EQ(despues.st_ino, antes.st_ino) << "rewritten";

  const core::Informe inf = a.cargar_cadena(id)->verificar();
  EXPECT_TRUE(inf.anomalias.empty());
  EXPECT_EQ(inf.aplicados, 40u);
  const app::Modelo m = app::cargar_en(a, {});
  ASSERT_EQ(m.filas.size(), 1u);
  EXPECT_EQ(m.filas[0].estado, "disponible");
}

// A chain file that is a link to a procfs file (it says it is empty and yields without
// end): a load, with or without the window's load memory, reads no more than with a FIFO
// there, and the object is left out as one that cannot be read.
TEST(Vorsk, CargaConUnEnlaceAProcCuestaLoQueUnFifo) {
  TempDir tmp;
  const fs::path home = tmp / "vorsk";
  const store::Almacen a(home);
  ASSERT_NO_FATAL_FAILURE((con_objetos(home, {"taladro", "escalera"})));
  const auto ids = *a.listar_objetos();
  const fs::path archivo = home / "objetos" / store::hex(ids[0].bytes) / "cadena.pc";
  const auto cargar = [&](app::MemoriaDeCarga* memoria) {
    const uint64_t antes = base::testing::bytes_leidos();
    const app::Modelo m = app::cargar_en(a, {.ahora = 0, .hilos = 2, .memoria = memoria});
    const uint64_t leidos = base::testing::bytes_leidos() - antes;
    EXPECT_EQ(m.filas.size(), 1u);
    return leidos;
  };
  fs::remove(archivo);
  ASSERT_EQ(::mkfifo(archivo.c_str(), 0600), 0);
  const uint64_t con_fifo = cargar(nullptr);
  fs::remove(archivo);
  fs::create_symlink("/proc/self/pagemap", archivo);
  EXPECT_LE(cargar(nullptr), con_fifo + 64 + 16);
  app::MemoriaDeCarga memoria;
  EXPECT_LE(cargar(&memoria), con_fifo + 64 + 16);
}

}  // namespace
}  // namespace vorsk
