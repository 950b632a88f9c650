// The load's memory: a load that reuses it gives, row by row and in order, what a load that
// verifies everything gives, whatever happened to the store in between; and it verifies
// only what changed.
#include "vorsk-app-orbelin/memoria.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/aio_abi.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "base/archivo.hpp"
#include "base/descriptor.hpp"
#include "base/testing/proceso.hpp"
#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app {

// A model as a failure shows it: the status, then one line per row.
void PrintTo(const Modelo& m, std::ostream* os) {
  *os << "identidad «" << m.identidad << "» estado «" << m.estado << "»";
  for (const auto& f : m.filas)
    *os << "\n  " << store::hex(f.id.bytes).substr(0, 8) << " «" << f.nombre << "» " << f.estado
        << " (" << int(f.clase) << ")";
}

namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using base::testing::leer_archivo_texto;
using testing::ComunDePrueba;
using testing::kAhora;

// Writes in place (same inode), as an editor or another program might.
void escribir_en_sitio(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string como_texto(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

Modelo sin_memoria(const ComunDePrueba& comun, std::optional<uint64_t> ahora = kAhora) {
  return cargar_en(comun.almacen(), {.ahora = ahora, .hilos = 1, .memoria = nullptr});
}

Modelo con(MemoriaDeCarga& memoria, const ComunDePrueba& comun,
           std::optional<uint64_t> ahora = kAhora, unsigned hilos = 0) {
  return cargar_en(comun.almacen(), {.ahora = ahora, .hilos = hilos, .memoria = &memoria});
}

// A store of `n` births, every seventh one taken by the user, over two places with rosters.
std::vector<IdObjeto> poblar(const ComunDePrueba& comun, int n) {
  for (const char* p : {"plaza", "taller"})
    EXPECT_TRUE(comun.almacen().guardar_punto(guion::punto_firmado(p, "beto", {"carla"})));
  std::vector<IdObjeto> ids;
  for (int i = 0; i < n; ++i)
    ids.push_back(comun.poner(
        guion::cadena("nace beto en=plaza nombre=o" + std::to_string(i) +
                      (i % 7 == 0 ? "; toma ana; devuelve ana; toma ana por=carla" : ""))));
  return ids;
}

TEST(MemoriaDeCarga, TrasUnGestoSoloSeVerificaLaCadenaCambiada) {
  ComunDePrueba comun;
  const auto ids = poblar(comun, 200);
  MemoriaDeCarga memoria;
  const Modelo fria = con(memoria, comun);
  EXPECT_EQ(fria, sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 200u);
  EXPECT_EQ(memoria.cifras().puntos_verificados, 2u);

  // Nothing changed: nothing is verified.
  EXPECT_EQ(con(memoria, comun), fria);
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);
  EXPECT_EQ(memoria.cifras().puntos_verificados, 0u);

  for (const core::Accion& a : {core::Accion(core::Tomo{}), core::Accion(core::Devolvio{})}) {
    ASSERT_TRUE(gesto_en(comun.almacen(), ids[3], a));
    const Modelo tibia = con(memoria, comun);
    EXPECT_EQ(tibia, sin_memoria(comun));
    EXPECT_EQ(memoria.cifras().cadenas_verificadas, 1u);
    EXPECT_EQ(memoria.cifras().puntos_verificados, 0u);
    EXPECT_EQ(memoria.cifras().cadenas, 200u);
  }
}

// A folder for temporary stores on tmpfs (`en_memoria`) or on a disk file system whose
// stamps show writes (ext4, XFS, Btrfs, F2FS); none when there is no such folder here.
std::optional<fs::path> carpeta_temporal(bool en_memoria) {
  std::vector<fs::path> posibles = {"/dev/shm"};
  if (!en_memoria) posibles = {fs::temp_directory_path(), "/var/tmp", "/tmp"};
  for (const auto& p : posibles) {
    struct statfs st {};
    if (::statfs(p.c_str(), &st) != 0 || ::access(p.c_str(), W_OK | X_OK) != 0) continue;
    const auto tipo = static_cast<unsigned long>(st.f_type);
    const bool disco = tipo == EXT4_SUPER_MAGIC || tipo == XFS_SUPER_MAGIC ||
                       tipo == BTRFS_SUPER_MAGIC || tipo == F2FS_SUPER_MAGIC;
    if (en_memoria ? tipo == TMPFS_MAGIC : disco) return p;
  }
  return std::nullopt;
}

// A store whose temporary folder lies in `dentro`.
std::unique_ptr<ComunDePrueba> comun_en(const fs::path& dentro) {
  std::optional<std::string> previo;
  if (const char* t = std::getenv("TMPDIR")) previo = t;
  ::setenv("TMPDIR", dentro.c_str(), 1);
  auto comun = std::make_unique<ComunDePrueba>();
  if (previo) ::setenv("TMPDIR", previo->c_str(), 1);
  else ::unsetenv("TMPDIR");
  return comun;
}

// Without watches: on a disk file system, files whose last change had settled when they
// were read are not read again while their stamp stays, and any change to one, the times put
// back included, is read and hashed. On tmpfs a stamp stands for nothing (a map can store
// without one), so every file is read at every load. Each store lies where its case says,
// wherever TMPDIR points.
void archivos_asentados(bool en_memoria) {
  const auto dentro = carpeta_temporal(en_memoria);
  if (!dentro) GTEST_SKIP() << "no folder on such a file system here";
  const auto comun_propio = comun_en(*dentro);
  const ComunDePrueba& comun = *comun_propio;
  constexpr size_t kTodos = 30;
  auto leidas = [&](size_t en_disco) { return en_memoria ? kTodos : en_disco; };
  const auto ids = poblar(comun, kTodos);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  MemoriaDeCarga memoria(0);
  (void)con(memoria, comun);
  EXPECT_EQ(memoria.cifras().cadenas_leidas, kTodos);
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_leidas, leidas(0));
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);

  // A gesture writes a new file: it is read, and read again until it settles.
  ASSERT_TRUE(gesto_en(comun.almacen(), ids[5], core::Tomo{}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
    EXPECT_EQ(memoria.cifras().cadenas_leidas, leidas(1));
  }
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);

  // The same bytes with other times: read, hashed, not verified.
  const fs::path quieto = comun.ruta_cadena(ids[9]);
  const struct timespec viejos[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0},
                                     {.tv_sec = 1'000'000, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, quieto.c_str(), viejos, 0), 0);
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_leidas, leidas(2));
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);

  // A settled file changed in place with its size and times kept: its change time moved.
  const fs::path ruta = comun.ruta_cadena(ids[0]);
  struct stat antes {};
  ASSERT_EQ(::stat(ruta.c_str(), &antes), 0);
  std::string bytes = leer_archivo_texto(ruta);
  bytes[bytes.size() - 3] ^= 0x10;
  escribir_en_sitio(ruta, bytes);
  const struct timespec tiempos[2] = {antes.st_atim, antes.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 1u);
}

TEST(MemoriaDeCarga, LosArchivosAsentadosNoSeLeenOtraVezEnDisco) { archivos_asentados(false); }
TEST(MemoriaDeCarga, EnMemoriaCompartidaSeLeeCadaArchivo) { archivos_asentados(true); }

// The active key and the clock are read at every load: a take falls due, or the user
// changes identity, without any chain file changing.
TEST(MemoriaDeCarga, ClaveYRelojSeLeenEnCadaCarga) {
  ComunDePrueba comun;
  comun.poner(guion::cadena("nace beto nombre=a; toma ana vence=" + std::to_string(kAhora)));
  comun.poner(guion::cadena("nace beto nombre=b; toma beto"));
  MemoriaDeCarga memoria;
  EXPECT_EQ(con(memoria, comun, kAhora).filas.at(0).estado, "en tu mano");
  EXPECT_EQ(con(memoria, comun, kAhora + 1).filas.at(0).estado, "en tu mano · ⏰ vencido");
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);
  EXPECT_EQ(con(memoria, comun, std::nullopt).filas.at(0).estado, "en tu mano");

  // Another identity: beto's seed, as the fixture derives it.
  const auto semilla = core::hash_contenido(std::span(reinterpret_cast<const uint8_t*>("beto"), 4));
  std::ofstream(comun.raiz() / "identidad" / "beto.seed", std::ios::binary)
      .write(reinterpret_cast<const char*>(semilla.data()), semilla.size());
  fs::permissions(comun.raiz() / "identidad" / "beto.seed",
                  fs::perms::owner_read | fs::perms::owner_write);
  escribir_en_sitio(comun.raiz() / "identidad" / "activa", "beto");
  const Modelo m = con(memoria, comun);
  EXPECT_EQ(m, sin_memoria(comun));
  EXPECT_EQ(m.filas.at(0).estado, "en mano de otro");
  EXPECT_EQ(m.filas.at(1).estado, "en tu mano");
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 0u);
}

// Changes that a key of size, times or inode would miss: the same number of bytes written
// in place with the times put back, and a file swapped for another object's of the same
// size.
TEST(MemoriaDeCarga, CambiosDelMismoTamanoYLaMismaHora) {
  ComunDePrueba comun;
  const auto c = guion::cadena("nace beto nombre=x; toma ana");
  const auto id = comun.poner(c);
  const auto otro = comun.poner(guion::cadena("nace beto nombre=y; toma beto"));
  MemoriaDeCarga memoria;
  EXPECT_EQ(con(memoria, comun).filas.at(0).estado, "en tu mano");

  const fs::path ruta = comun.ruta_cadena(id);
  struct stat antes {};
  ASSERT_EQ(::stat(ruta.c_str(), &antes), 0);
  std::string bytes = leer_archivo_texto(ruta);
  bytes[bytes.size() - 3] ^= 0x10;  // inside the take's signature
  escribir_en_sitio(ruta, bytes);
  const struct timespec tiempos[2] = {antes.st_atim, antes.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
  struct stat despues {};
  ASSERT_EQ(::stat(ruta.c_str(), &despues), 0);
  ASSERT_EQ(despues.st_ino, antes.st_ino);
  ASSERT_EQ(despues.st_size, antes.st_size);
  Modelo m = con(memoria, comun);
  EXPECT_EQ(m, sin_memoria(comun));
  EXPECT_EQ(m.filas.at(0).estado, "disponible");  // the tampered take does not count

  // The other object's chain under this folder (same length: names of one letter).
  escribir_en_sitio(ruta, leer_archivo_texto(comun.ruta_cadena(otro)));
  ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
  m = con(memoria, comun);
  EXPECT_EQ(m, sin_memoria(comun));
}

// Objects that leave the listing leave the memory; a failed listing of places keeps what
// the memory knew of them.
TEST(MemoriaDeCarga, GuardaSoloLoListado) {
  ComunDePrueba comun;
  const auto ids = poblar(comun, 40);
  MemoriaDeCarga memoria;
  (void)con(memoria, comun);
  EXPECT_EQ(memoria.cifras().cadenas, 40u);
  EXPECT_EQ(memoria.cifras().puntos, 2u);
  for (int i = 0; i < 30; ++i) fs::remove_all(comun.ruta_cadena(ids[i]).parent_path());
  fs::remove(comun.ruta_cadena(ids[30]));  // folder kept, file gone
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas, 9u);
  fs::remove_all(comun.raiz() / "objetos");
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas, 0u);

  fs::create_directories(comun.raiz() / "puntos" / "carpeta");
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().puntos, 2u);
  fs::remove(comun.raiz() / "puntos" / "carpeta");
  (void)con(memoria, comun);
  EXPECT_EQ(memoria.cifras().puntos_verificados, 0u);
}

// Rosters changed: every chain is verified again; places are checked only when new.
TEST(MemoriaDeCarga, RostersCambiados) {
  ComunDePrueba comun;
  comun.poner(guion::cadena("nace beto nombre=x en=plaza; toma ana por=carla"));
  comun.poner(guion::cadena("nace beto nombre=y en=taller"));
  MemoriaDeCarga memoria;
  EXPECT_EQ(con(memoria, comun).filas.at(0).estado, "en mano de otro");
  ASSERT_TRUE(comun.almacen().guardar_punto(guion::punto_firmado("plaza", "beto", {"dora"})));
  Modelo m = con(memoria, comun);
  EXPECT_EQ(m, sin_memoria(comun));
  EXPECT_EQ(m.filas.at(0).estado, "disponible");
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 2u);
  EXPECT_EQ(memoria.cifras().puntos_verificados, 1u);
  // A place whose signature fails imposes nothing, and stays known as failing.
  auto falsa = guion::punto_firmado("plaza", "beto", {"carla"});
  falsa.firma.bytes[0] ^= 1;
  ASSERT_TRUE(comun.almacen().guardar_punto(falsa));
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(con(memoria, comun).filas.at(0).estado, "en mano de otro");
  EXPECT_EQ(memoria.cifras().puntos_verificados, 0u);
}

// Another process appends a movement while the program runs.
TEST(MemoriaDeCarga, OtroProcesoAnade) {
  ComunDePrueba comun;
  const auto id = comun.poner(guion::cadena("nace beto nombre=x"));
  MemoriaDeCarga memoria;
  EXPECT_EQ(con(memoria, comun).filas.at(0).estado, "disponible");
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    auto r = comun.almacen().actualizar_cadena(
        id, [](core::CadenaCustodia& c) -> store::Resultado<void> {
          c.movimientos.push_back(guion::siguiente(c, "toma beto"));
          return {};
        });
    ::_exit(r ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  const Modelo m = con(memoria, comun);
  EXPECT_EQ(m, sin_memoria(comun));
  EXPECT_EQ(m.filas.at(0).estado, "en mano de otro");
}

// The take job uses the process's memory: its reload verifies the taken chain alone.
TEST(MemoriaDeCarga, ElTrabajoDeTomarUsaLaDelProceso) {
  ComunDePrueba comun;
  const auto ids = poblar(comun, 60);
  (void)cargar();
  const Modelo m = trabajo_tomar(ids[1])().como<Msg::Cargado>()->modelo;
  EXPECT_EQ(memoria_del_proceso().cifras().cadenas_verificadas, 1u);
  EXPECT_EQ(m, sin_memoria(comun, m.filas.empty() ? kAhora : *ahora_unix()));
  EXPECT_EQ(m.filas.at(1).estado, "en tu mano");
}

// With watches, a warm load looks at no file nothing happened to, and not at the objects
// folder's entries either; every outside change to a watched file is still seen, through
// whichever name or folder it comes.
TEST(MemoriaDeCarga, ConAvisosSoloSeMiraLoAvisado) {
  ComunDePrueba comun;
  const auto ids = poblar(comun, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  MemoriaDeCarga memoria;
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  if (memoria.cifras().avisos == 0)
    GTEST_SKIP() << "no watches here (no inotify, or not a local file system)";
  EXPECT_EQ(memoria.cifras().avisos, 30u);
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_miradas, 0u);
  EXPECT_FALSE(memoria.cifras().listado_releido);

  ASSERT_TRUE(gesto_en(comun.almacen(), ids[5], core::Tomo{}));
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_miradas, 1u);
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 1u);
  EXPECT_FALSE(memoria.cifras().listado_releido);
  // The new file is watched: not looked at again, settled or not.
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_miradas, 0u);

  const fs::path fuera = comun.raiz() / "enlace";
  const struct {
    const char* que;
    std::function<void()> hacer;
  } cambios[] = {
      {"escrito por otro nombre",
       [&] {
         fs::create_hard_link(comun.ruta_cadena(ids[1]), fuera);
         escribir_en_sitio(fuera, leer_archivo_texto(comun.ruta_cadena(ids[0])));
       }},
      {"truncado por el otro nombre", [&] { fs::resize_file(fuera, 40); }},
      {"cambiado el modo",
       [&] { fs::permissions(comun.ruta_cadena(ids[2]), fs::perms::owner_read); }},
      {"carpetas cambiadas",
       [&] {
         const fs::path a = comun.ruta_cadena(ids[3]).parent_path(),
                        b = comun.ruta_cadena(ids[4]).parent_path();
         fs::rename(a, comun.raiz() / "aparte");
         fs::rename(b, a);
         fs::rename(comun.raiz() / "aparte", b);
       }},
      {"archivo cambiado por otro",
       [&] {
         fs::rename(comun.ruta_cadena(ids[7]), comun.raiz() / "otra");
         fs::copy_file(comun.ruta_cadena(ids[8]), comun.ruta_cadena(ids[7]));
       }},
      {"carpeta hecha enlace",
       [&] {
         const fs::path c = comun.ruta_cadena(ids[9]).parent_path();
         fs::rename(c, comun.raiz() / "lejos");
         fs::create_directory_symlink(comun.raiz() / "lejos", c);
       }},
      {"cambio tras el enlace",
       [&] {
         escribir_en_sitio(comun.raiz() / "lejos" / "cadena.pc",
                           leer_archivo_texto(comun.ruta_cadena(ids[10])));
       }},
  };
  for (const auto& c : cambios) {
    SCOPED_TRACE(c.que);
    c.hacer();
    EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
    EXPECT_GT(memoria.cifras().cadenas_miradas, 0u);
  }
  // A file reached through a link is looked at in every load.
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_miradas, 1u);
}

// Notices lost to a full queue void all trust: every file is looked at again.
TEST(MemoriaDeCarga, ColaDeAvisosLlena) {
  ComunDePrueba comun;
  const auto ids = poblar(comun, 3);
  MemoriaDeCarga memoria;
  (void)con(memoria, comun);
  size_t cola = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> cola;
  // Alternating files, so that no two notices in a row fold into one.
  const base::Descriptor a(::open(comun.ruta_cadena(ids[0]).c_str(), O_WRONLY | O_APPEND));
  const base::Descriptor b(::open(comun.ruta_cadena(ids[1]).c_str(), O_WRONLY | O_APPEND));
  for (size_t i = 0; i < cola / 2 + 10; ++i) {
    ASSERT_EQ(::ftruncate(a.get(), ::lseek(a.get(), 0, SEEK_END)), 0);
    ASSERT_EQ(::ftruncate(b.get(), ::lseek(b.get(), 0, SEEK_END)), 0);
  }
  std::string bytes = leer_archivo_texto(comun.ruta_cadena(ids[2]));
  bytes[bytes.size() - 3] ^= 0x10;
  escribir_en_sitio(comun.ruta_cadena(ids[2]), bytes);
  EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
  EXPECT_EQ(memoria.cifras().cadenas_miradas, 3u);
}

// An object added in the second in which the objects folder was listed is listed next time.
TEST(MemoriaDeCarga, ObjetoNuevoEnElMismoSegundo) {
  ComunDePrueba comun;
  (void)poblar(comun, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  MemoriaDeCarga memoria;
  (void)con(memoria, comun);
  (void)con(memoria, comun);
  EXPECT_FALSE(memoria.cifras().listado_releido);
  const auto antes = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    comun.poner(guion::cadena("nace beto nombre=nuevo" + std::to_string(i)));
    EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
    EXPECT_TRUE(memoria.cifras().listado_releido);
  }
  // Not settled: listed again at every load, whether its stamp moved or not, until it is.
  EXPECT_EQ(con(memoria, comun).filas.size(), 5u);
  if (std::chrono::steady_clock::now() - antes < std::chrono::milliseconds(900)) {
    EXPECT_TRUE(memoria.cifras().listado_releido);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  (void)con(memoria, comun);
  EXPECT_EQ(con(memoria, comun).filas.size(), 5u);
  EXPECT_FALSE(memoria.cifras().listado_releido);
}

// Runs `cuerpo` in a child process whose own user namespace lets the kernel give out at most
// `limite` watches, so that a watch held longer than it should be is one that another file
// cannot have. The child's failures fail this test. Where no such namespace can be made the
// body runs without the kernel's limit.
void con_limite_de_avisos(int limite, const std::function<void()>& cuerpo) {
  constexpr int kSinAvisos = 77;
  std::fflush(nullptr);
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    auto fijar = [](int n) {
      std::ofstream f("/proc/sys/user/max_inotify_watches");
      f << n;
      f.flush();
      return bool(f);
    };
    // With the limit at 0 no watch may be put: the kernel counts them in this namespace.
    bool limitado = ::unshare(CLONE_NEWUSER) == 0 && fijar(0);
    if (limitado) {
      const base::Descriptor fd(::inotify_init1(IN_CLOEXEC));
      limitado = fd && ::inotify_add_watch(fd.get(), "/", IN_MODIFY) < 0 && errno == ENOSPC &&
                 fijar(limite);
    }
    if (!limitado) std::cout << "[ NOTA ] sin límite de avisos propio aquí\n";
    cuerpo();
    std::fflush(nullptr);
    ::_exit(::testing::Test::IsSkipped() ? kSinAvisos : ::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto r = base::testing::esperar(hijo);
  ASSERT_TRUE(r.has_value());
  if (*r == kSinAvisos) GTEST_SKIP() << "no watches here (no inotify, or not a local file system)";
  EXPECT_EQ(*r, 0);
}

// Watches given back by objects that left the listing serve the objects that came in, in
// the same load, also when a new place record makes every chain be verified again; with the
// kernel's limit at what the memory holds, a watch let go of late leaves a newcomer without
// one. The folders are moved out of the store, so their files live on and the kernel drops
// no watch by itself.
TEST(MemoriaDeCarga, LosAvisosDeLosQueSeVanSirvenALosQueLlegan) {
  for (const bool punto_nuevo : {false, true}) {
    SCOPED_TRACE(punto_nuevo ? "con un punto nuevo" : "con los mismos puntos");
    ComunDePrueba comun;
    const auto ids = poblar(comun, 4);
    // The objects folder's watch and the four files'.
    con_limite_de_avisos(5, [&] {
      MemoriaDeCarga memoria(4);
      (void)con(memoria, comun);
      if (memoria.cifras().avisos == 0) GTEST_SKIP();
      ASSERT_EQ(memoria.cifras().avisos, 4u);
      for (int i = 0; i < 2; ++i) {
        fs::rename(comun.ruta_cadena(ids[i]).parent_path(),
                   comun.raiz() / ("fuera" + std::to_string(i)));
        comun.poner(guion::cadena("nace beto nombre=llega" + std::to_string(i)));
      }
      if (punto_nuevo) {
        ASSERT_TRUE(comun.almacen().guardar_punto(guion::punto_firmado("casa", "beto", {"dora"})));
      }
      EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
      EXPECT_EQ(memoria.cifras().avisos, 4u);
      EXPECT_EQ(con(memoria, comun), sin_memoria(comun));
      EXPECT_EQ(memoria.cifras().cadenas_miradas, 0u);
    });
  }
}

// "Refrescar" against writes that raise no notice. A take, then its signature spoilt by
// another program in a way no watch reports: "Refrescar" shows what a fresh window shows.

// The load that the "Refrescar" button starts, run as the update hands it to the spawner.
Modelo refrescar() {
  std::vector<Trabajo> lanzados;
  (void)actualizar(
      Modelo{}, Msg::Refrescar{}, [&](Trabajo t) { lanzados.push_back(std::move(t)); },
      Geometria{});
  if (lanzados.size() != 1) {
    ADD_FAILURE() << lanzados.size() << " trabajos";
    return {};
  }
  return lanzados[0]().como<Msg::Cargado>()->modelo;
}

Modelo recarga(Trabajo t) { return t().como<Msg::Cargado>()->modelo; }

const Fila* fila(const Modelo& m, std::string_view nombre) {
  const auto it = std::ranges::find(m.filas, nombre, &Fila::nombre);
  return it == m.filas.end() ? nullptr : &*it;
}

// Where a byte flipped spoils the last movement's signature.
off_t en_la_firma(const fs::path& p) { return static_cast<off_t>(fs::file_size(p)) - 3; }

// The byte at `en` with one bit flipped, written by a native asynchronous write.
bool por_aio(const fs::path& p, off_t en) {
  const base::Descriptor fd(::open(p.c_str(), O_RDWR | O_CLOEXEC));
  char b = 0;
  if (!fd || ::pread(fd.get(), &b, 1, en) != 1) return false;
  b ^= 0x10;
  aio_context_t ctx = 0;
  if (::syscall(SYS_io_setup, 1, &ctx) != 0) return false;
  struct iocb cb {};
  cb.aio_fildes = static_cast<uint32_t>(fd.get());
  cb.aio_lio_opcode = IOCB_CMD_PWRITE;
  cb.aio_buf = reinterpret_cast<uintptr_t>(&b);
  cb.aio_nbytes = 1;
  cb.aio_offset = en;
  struct iocb* lista[] = {&cb};
  struct io_event ev {};
  const bool hecho = ::syscall(SYS_io_submit, ctx, 1, lista) == 1 &&
                     ::syscall(SYS_io_getevents, ctx, 1, 1, &ev, nullptr) == 1 && ev.res == 1;
  (void)::syscall(SYS_io_destroy, ctx);
  return hecho;
}

// A chain file mapped shared, as another program may keep it.
class Mapa {
 public:
  explicit Mapa(const fs::path& p)
      : fd_(::open(p.c_str(), O_RDWR | O_CLOEXEC)), largo_(fs::file_size(p)) {
    void* m = ::mmap(nullptr, largo_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (m != MAP_FAILED) bytes_ = static_cast<volatile char*>(m);
  }
  ~Mapa() {
    if (bytes_) ::munmap(const_cast<char*>(bytes_), largo_);
  }
  Mapa(const Mapa&) = delete;
  Mapa& operator=(const Mapa&) = delete;
  explicit operator bool() const { return bytes_ != nullptr; }
  // A store that leaves the byte as it was.
  void igual(off_t en) { bytes_[en] = bytes_[en]; }
  void invertir(off_t en) { bytes_[en] = static_cast<char>(bytes_[en] ^ 0x10); }

 private:
  base::Descriptor fd_;
  size_t largo_;
  volatile char* bytes_ = nullptr;
};

// A bind mount, taken away at the end whatever happens.
class Montaje {
 public:
  Montaje(const fs::path& de, const fs::path& en) {
    if (::mount(de.c_str(), en.c_str(), nullptr, MS_BIND, nullptr) == 0) en_ = en;
  }
  ~Montaje() {
    if (!en_.empty()) (void)::umount2(en_.c_str(), MNT_DETACH);
  }
  Montaje(const Montaje&) = delete;
  Montaje& operator=(const Montaje&) = delete;
  explicit operator bool() const { return !en_.empty(); }

 private:
  fs::path en_;
};

struct Escritura {
  const char* nombre;  // also the object's name
  bool con_raiz;       // needs root (mounts)
  // Before the store settles, on the taken file (a map that another program opens early).
  std::function<void(const fs::path&)> antes;
  // The write; false when this system cannot make it.
  std::function<bool(const fs::path&, const fs::path& aparte)> estropear;
};

// The writes that raise no notice. Each spoils the take on its object; `aparte` is a
// folder outside the objects folder for what a mount shows.
std::vector<Escritura> escrituras(std::vector<std::unique_ptr<Mapa>>& mapas,
                                  std::vector<std::unique_ptr<Montaje>>& montajes) {
  std::vector<Escritura> v = {
      {"aio", false, nullptr,
       [](const fs::path& p, const fs::path&) { return por_aio(p, en_la_firma(p)); }},
      {"mapa-nuevo", false, nullptr,
       [&](const fs::path& p, const fs::path&) {
         auto m = std::make_unique<Mapa>(p);
         if (!*m) return false;
         m->invertir(en_la_firma(p));
         return true;
       }},
      {"montaje-cadena", true, nullptr,
       [&](const fs::path& p, const fs::path& aparte) {
         std::string b = leer_archivo_texto(p);
         b[static_cast<size_t>(en_la_firma(p))] ^= 0x10;
         escribir_en_sitio(aparte / "cadena.pc", b);
         montajes.push_back(std::make_unique<Montaje>(aparte / "cadena.pc", p));
         return bool(*montajes.back());
       }},
      {"montaje-carpeta", true, nullptr,
       [&](const fs::path& p, const fs::path& aparte) {
         fs::create_directory(aparte / "carpeta");
         std::string b = leer_archivo_texto(p);
         b[static_cast<size_t>(en_la_firma(p))] ^= 0x10;
         escribir_en_sitio(aparte / "carpeta" / "cadena.pc", b);
         montajes.push_back(std::make_unique<Montaje>(aparte / "carpeta", p.parent_path()));
         return bool(*montajes.back());
       }},
  };
  // A map kept open and stored into before the store settles, then stored into again: the
  // second store finds its page already dirty and stamps nothing, on tmpfs and on the disk
  // file systems alike (there until the page is written back and stored into afresh).
  v.push_back({"mapa-abierto", false,
               [&](const fs::path& p) {
                 mapas.push_back(std::make_unique<Mapa>(p));
                 if (*mapas.back()) mapas.back()->igual(en_la_firma(p));
               },
               [&](const fs::path& p, const fs::path&) {
                 if (!*mapas.back()) return false;
                 mapas.back()->invertir(en_la_firma(p));
                 return true;
               }});
  return v;
}

void refrescar_tras_escrituras(bool en_memoria) {
  const auto dentro = carpeta_temporal(en_memoria);
  if (!dentro) GTEST_SKIP() << "no folder on such a file system here";
  const auto comun = comun_en(*dentro);
  // Taken away before the store's folder is.
  std::vector<std::unique_ptr<Mapa>> mapas;
  std::vector<std::unique_ptr<Montaje>> montajes;
  const bool raiz = ::geteuid() == 0;
  std::vector<Escritura> casos = escrituras(mapas, montajes);
  std::erase_if(casos, [&](const Escritura& e) { return e.con_raiz && !raiz; });
  std::vector<IdObjeto> ids;
  for (const auto& c : casos)
    ids.push_back(comun->poner(guion::cadena(std::string("nace beto nombre=") + c.nombre)));
  const IdObjeto otro = comun->poner(guion::cadena("nace beto nombre=otro"));
  const size_t n = ids.size() + 1;

  EXPECT_EQ(refrescar().filas.size(), n);
  for (const auto& id : ids) (void)recarga(trabajo_tomar(id));
  for (size_t i = 0; i < casos.size(); ++i)
    if (casos[i].antes) casos[i].antes(comun->ruta_cadena(ids[i]));
  // Settled: from here on a stamp may stand for its file's bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Modelo m = refrescar();
  for (const auto& c : casos) {
    ASSERT_NE(fila(m, c.nombre), nullptr) << c.nombre;
    EXPECT_EQ(fila(m, c.nombre)->clase, kEnTuMano) << c.nombre;
  }
  // Nothing changed: every file is read all the same, and nothing verified.
  (void)refrescar();
  EXPECT_EQ(memoria_del_proceso().cifras().cadenas_leidas, n);
  EXPECT_EQ(memoria_del_proceso().cifras().cadenas_verificadas, 0u);

  std::vector<const Escritura*> hechas;
  for (size_t i = 0; i < casos.size(); ++i) {
    const fs::path aparte = comun->raiz() / ("aparte-" + std::to_string(i));
    fs::create_directory(aparte);
    if (casos[i].estropear(comun->ruta_cadena(ids[i]), aparte)) hechas.push_back(&casos[i]);
    else std::cout << "[ NOTA ] sin «" << casos[i].nombre << "» aquí\n";
  }
  // Another take's reload may trust the notices; "Refrescar" may not.
  (void)recarga(trabajo_tomar(otro));
  const auto ahora = *ahora_unix();
  m = refrescar();
  EXPECT_EQ(m, sin_memoria(*comun, ahora));
  for (const Escritura* e : hechas) {
    SCOPED_TRACE(e->nombre);
    ASSERT_NE(fila(m, e->nombre), nullptr);
    EXPECT_EQ(fila(m, e->nombre)->estado, "disponible");
    EXPECT_EQ(fila(m, e->nombre)->clase, kDisponible);
  }
  // And the reloads after later gestures keep what it found.
  m = recarga(trabajo_devolver(otro));
  EXPECT_EQ(m, sin_memoria(*comun, *ahora_unix()));
  for (const Escritura* e : hechas) EXPECT_EQ(fila(m, e->nombre)->clase, kDisponible) << e->nombre;
}

TEST(Refrescar, EscriturasSinAvisoEnDisco) { refrescar_tras_escrituras(false); }
TEST(Refrescar, EscriturasSinAvisoEnMemoriaCompartida) { refrescar_tras_escrituras(true); }

// The rows' order from a hint: whatever the hint (the right order, ties swapped, an index
// twice, one without a row, a shuffle), the order is the stable sort by name.
TEST(MemoriaDeCarga, OrdenConPista) {
  std::mt19937_64 rng(7);
  auto hasta = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int vuelta = 0; vuelta < 500; ++vuelta) {
    std::vector<Desenlace> hallados(hasta(12));
    for (auto& d : hallados)
      if (hasta(5) > 0)
        d.hechos =
            Desenlace::Hechos{.nombre = std::string(1, "abZ"[hasta(3)]) + (hasta(2) ? "" : "a")};
    std::vector<uint32_t> esperado;
    for (uint32_t i = 0; i < hallados.size(); ++i)
      if (hallados[i].hechos) esperado.push_back(i);
    std::ranges::stable_sort(esperado, [&](uint32_t a, uint32_t b) {
      return hallados[a].hechos->nombre < hallados[b].hechos->nombre;
    });
    std::vector<uint32_t> pista = esperado;
    switch (hasta(6)) {
      case 0:
        break;
      case 1:
        if (pista.size() > 1) {
          const size_t k = hasta(pista.size() - 1);
          std::swap(pista[k], pista[k + 1]);
        }
        break;
      case 2:
        if (pista.size() > 1) pista[hasta(pista.size())] = pista[hasta(pista.size())];
        break;
      case 3:
        if (!pista.empty())
          pista[hasta(pista.size())] = static_cast<uint32_t>(hasta(hallados.size() + 2));
        break;
      case 4:
        std::ranges::shuffle(pista, rng);
        break;
      default:
        if (!pista.empty()) pista.pop_back();
        break;
    }
    ASSERT_EQ(orden_por_nombre(hallados, pista), esperado) << ::testing::PrintToString(pista);
  }
}

// Random stores, random gestures and outside writes: after every step the load with a
// memory that saw every step before equals the load without one, row by row.
class Azar {
 public:
  Azar(const ComunDePrueba& comun, uint64_t semilla) : comun_(comun), rng_(semilla) {}

  size_t hasta(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool moneda(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& uno(const std::vector<T>& v) {
    return v[hasta(v.size())];
  }

  // Any UTF-8 the store keeps: empty, ties, upper case before lower, multibyte, spaces.
  std::string nombre() {
    static const std::vector<std::string> piezas = {"",        "a", "b", "ab", "Z",  "ñ",
                                                    "taladro", " ", "⏰", "é",  "a b"};
    std::string n;
    for (size_t k = hasta(3); k > 0; --k) n += uno(piezas);
    return n;
  }

  std::string persona() { return uno(std::vector<std::string>{"ana", "beto", "carla", "dora"}); }
  std::string lugar() { return uno(std::vector<std::string>{"plaza", "taller", "casa"}); }

  // One movement that may follow `c`: any action, actor and fault the records allow.
  core::Movimiento movimiento(const core::CadenaCustodia& c) {
    std::string g =
        uno(std::vector<std::string>{"toma", "toma", "devuelve", "devuelve", "falta", "retira"});
    g += " " + persona();
    if (g.starts_with("toma") && moneda(0.4))
      g += " vence=" + std::to_string(ahora_ - 5 + hasta(10));
    if (moneda(0.2)) g += " en=" + lugar();
    if (moneda(0.15)) g += " por=" + persona();
    else if (moneda(0.1)) g += " testigo";
    if (moneda(0.05)) g += " firma=" + persona();
    if (moneda(0.05)) g += " previo=" + std::to_string(hasta(c.movimientos.size() + 1));
    if (moneda(0.03)) g += " objeto=otro";
    if (moneda(0.05)) g += " mala";
    return guion::siguiente(c, g);
  }

  core::CadenaCustodia cadena() {
    core::NacimientoCore n;
    n.nombre = nombre();
    n.punto = guion::punto(lugar());
    if (moneda(0.2)) n.titulo = core::PrestamoPermanente{guion::publica(persona())};
    core::CadenaCustodia c{core::Nacimiento::firmar(std::move(n), guion::clave(persona())), {}};
    if (moneda(0.05)) c.nacimiento.firma.bytes[9] ^= 4;
    const size_t largo = moneda(0.5) ? 0 : moneda(0.9) ? 1 + hasta(5) : 20;
    for (size_t i = 0; i < largo; ++i) c.movimientos.push_back(movimiento(c));
    return c;
  }

  fs::path carpeta(const std::string& nombre) const { return comun_.raiz() / "objetos" / nombre; }
  std::vector<std::string> carpetas() const {
    std::vector<std::string> v;
    if (fs::is_directory(comun_.raiz() / "objetos"))
      for (const auto& e : fs::directory_iterator(comun_.raiz() / "objetos"))
        v.push_back(e.path().filename());
    return v;
  }
  std::vector<std::string> con_cadena() const {
    std::vector<std::string> v;
    for (auto& c : carpetas())
      // Files made too large stay so: the steps below read whole files.
      if (fs::is_regular_file(carpeta(c) / "cadena.pc") &&
          fs::file_size(carpeta(c) / "cadena.pc") < (1u << 20))
        v.push_back(c);
    return v;
  }

  // A folder that the store lists: its id, in any spelling the listing accepts.
  std::string carpeta_para(const IdObjeto& id) {
    std::string h = store::hex(id.bytes);
    if (moneda(0.05)) std::transform(h.begin(), h.end(), h.begin(), ::toupper);
    if (moneda(0.03)) h = " " + h;
    return h;
  }

  void poner(const std::string& carpeta_, std::string_view bytes) {
    comun_.poner_bytes(carpeta_, bytes);
  }

  void poblar() {
    for (const auto& p : {"plaza", "taller", "casa"})
      if (moneda(0.5)) (void)comun_.almacen().guardar_punto(punto(p));
    for (size_t i = 0, n = 5 + hasta(40); i < n; ++i) {
      const auto c = cadena();
      poner(carpeta_para(c.nacimiento.id()), como_texto(core::codificar(c)));
    }
  }

  core::Punto punto(const std::string& nombre) {
    std::vector<std::string> r;
    for (size_t k = hasta(3); k > 0; --k) r.push_back(persona());
    core::PuntoCore pc;
    pc.id = guion::punto(nombre);
    pc.nombre = nombre;
    for (const auto& q : r) pc.roster.push_back(guion::publica(q));
    const auto clave = guion::clave(persona());
    pc.firmante = clave.public_key();
    core::Punto p{pc, clave.sign(core::codificar(pc))};
    if (moneda(0.1)) p.firma.bytes[3] ^= 1;
    return p;
  }

  // One step: a gesture through the application or a write by someone else. Returns its
  // name, for the trace.
  std::string paso() {
    const auto hay = con_cadena();
    const fs::path raiz = comun_.raiz();
    switch (hasta(hay.empty() ? 3 : 19)) {
      case 0: {  // a new object, or an old one's folder made again with other bytes
        const auto c = cadena();
        poner(carpeta_para(c.nacimiento.id()), como_texto(core::codificar(c)));
        return "nuevo objeto";
      }
      case 1:
        (void)comun_.almacen().guardar_punto(punto(lugar()));
        return "punto";
      case 2:
        ahora_ += hasta(8);
        return "reloj";
      case 3:
      case 4: {  // a take or a return through the application
        const std::string c = uno(hay);
        if (auto id = store::deshex(c))
          (void)gesto_en(comun_.almacen(), IdObjeto{*id},
                         moneda(0.5) ? core::Accion(core::Tomo{}) : core::Accion(core::Devolvio{}));
        return "gesto";
      }
      case 5: {  // another writer appends a movement, atomically or in place
        const std::string c = uno(hay);
        const std::string b = leer_archivo_texto(carpeta(c) / "cadena.pc");
        auto dec = core::decodificar_cadena(
            std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
        if (!dec) return "añadir (ilegible)";
        dec->movimientos.push_back(movimiento(*dec));
        const std::string nuevos = como_texto(core::codificar(*dec));
        if (moneda(0.5)) {
          if (auto id = store::deshex(c))
            (void)comun_.almacen().guardar_cadena(IdObjeto{*id}, *dec);
        } else {
          escribir_en_sitio(carpeta(c) / "cadena.pc", nuevos);
        }
        return "añadir";
      }
      case 6: {  // bytes after the chain: the chain is unchanged, the file is not
        std::ofstream(carpeta(uno(hay)) / "cadena.pc", std::ios::binary | std::ios::app) << "cola";
        return "cola";
      }
      case 7: {  // the same size, another content, the times put back
        const fs::path p = carpeta(uno(hay)) / "cadena.pc";
        std::string b = leer_archivo_texto(p);
        if (b.empty()) return "vacío";
        struct stat st {};
        ::stat(p.c_str(), &st);
        b[hasta(b.size())] ^= static_cast<char>(1 << hasta(8));
        escribir_en_sitio(p, b);
        const struct timespec t[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, p.c_str(), t, 0);
        return "mismo tamaño";
      }
      case 8: {  // truncated, or grown past what the store reads (sparse: no disk is used)
        const fs::path p = carpeta(uno(hay)) / "cadena.pc";
        const auto largo = fs::file_size(p);
        if (moneda(0.15)) fs::resize_file(p, base::kLimiteRegistro + 1);
        else fs::resize_file(p, hasta(largo + 1));
        return "truncada o enorme";
      }
      case 9:
        fs::remove_all(carpeta(uno(hay)));
        return "carpeta quitada";
      case 10: {  // removed and put back as it was
        const std::string c = uno(hay);
        const std::string b = leer_archivo_texto(carpeta(c) / "cadena.pc");
        fs::remove_all(carpeta(c));
        poner(c, b);
        return "quitada y repuesta";
      }
      case 11: {  // another object's chain, or zeros, under a folder
        const std::string c = uno(hay);
        if (moneda(0.5))
          escribir_en_sitio(carpeta(c) / "cadena.pc",
                            leer_archivo_texto(carpeta(uno(hay)) / "cadena.pc"));
        else escribir_en_sitio(carpeta(c) / "cadena.pc", std::string(200 + hasta(200), '\0'));
        return "ajena o ceros";
      }
      case 12: {  // places: removed, or a folder among them that fails their listing
        if (moneda(0.5)) {
          fs::remove_all(raiz / "puntos");
          fs::create_directories(raiz / "puntos");
        } else if (fs::exists(raiz / "puntos" / "carpeta")) {
          fs::remove(raiz / "puntos" / "carpeta");
        } else {
          fs::create_directories(raiz / "puntos" / "carpeta");
        }
        return "puntos";
      }
      case 13: {  // a chain file that is not a regular file, or no file at all
        const std::string c = uno(hay);
        fs::remove(carpeta(c) / "cadena.pc");
        if (moneda(0.5)) fs::create_directories(carpeta(c) / "cadena.pc");
        return "no es archivo";
      }
      case 14: {  // the objects folder cannot be listed, then can again
        if (fs::is_directory(raiz / "objetos")) {
          fs::rename(raiz / "objetos", raiz / "objetos.aparte");
          std::ofstream(raiz / "objetos") << "x";
        }
        return "objetos ilistable";
      }
      case 15: {  // another name for a chain file, outside the store, and a write through it
        const fs::path enlace = raiz / ("enlace-" + std::to_string(enlaces_++));
        std::error_code ec;
        fs::create_hard_link(carpeta(uno(hay)) / "cadena.pc", enlace, ec);
        if (ec) return "enlace (no)";
        if (moneda(0.5))
          escribir_en_sitio(enlace, leer_archivo_texto(carpeta(uno(hay)) / "cadena.pc"));
        else std::ofstream(enlace, std::ios::binary | std::ios::app) << "cola";
        return "enlace";
      }
      case 16: {  // two folders swap names
        const std::string a = uno(hay), b = uno(hay);
        if (a == b) return "cambio (mismas)";
        fs::rename(carpeta(a), raiz / "aparte");
        fs::rename(carpeta(b), carpeta(a));
        fs::rename(raiz / "aparte", carpeta(b));
        return "carpetas cambiadas";
      }
      case 17: {  // a folder or a chain file moved out and linked back by a symbolic link
        const std::string c = uno(hay);
        const fs::path lejos = raiz / ("lejos-" + std::to_string(enlaces_++));
        if (moneda(0.5)) {
          fs::rename(carpeta(c), lejos);
          fs::create_directory_symlink(lejos, carpeta(c));
        } else {
          fs::rename(carpeta(c) / "cadena.pc", lejos);
          fs::create_symlink(lejos, carpeta(c) / "cadena.pc");
        }
        return "enlace simbólico";
      }
      default:
        return "nada";
    }
  }

  // Undoes the unlistable objects folder before the next step.
  void reponer_objetos() {
    const fs::path raiz = comun_.raiz();
    if (fs::exists(raiz / "objetos.aparte")) {
      fs::remove(raiz / "objetos");
      fs::rename(raiz / "objetos.aparte", raiz / "objetos");
    }
  }

  uint64_t ahora() const { return ahora_; }
  unsigned hilos() { return static_cast<unsigned>(hasta(4)); }

 private:
  const ComunDePrueba& comun_;
  std::mt19937_64 rng_;
  uint64_t ahora_ = kAhora;
  int enlaces_ = 0;
};

TEST(MemoriaDeCarga, DiferencialAlAzar) {
  for (uint64_t semilla = 1; semilla <= 12; ++semilla) {
    SCOPED_TRACE(semilla);
    ComunDePrueba comun;
    Azar azar(comun, semilla);
    azar.poblar();
    // Some stores settle first, so that the files no step touches keep trusted stamps.
    if (semilla % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Watches for every file, for none (stamps only), and for a few; and one whose loads
    // all look at every file, as "Refrescar" does.
    MemoriaDeCarga con_avisos, sin_avisos(0), pocos_avisos(4), refresco;
    std::vector<std::string> pasos;
    for (int i = 0; i < 40; ++i) {
      if (i > 0) pasos.push_back(azar.paso());
      const Modelo fresca = sin_memoria(comun, azar.ahora());
      for (MemoriaDeCarga* m : {&con_avisos, &sin_avisos, &pocos_avisos, &refresco})
        ASSERT_EQ(cargar_en(comun.almacen(),
                            {.ahora = azar.ahora(),
                             .hilos = azar.hilos(),
                             .memoria = m,
                             .repaso = m == &refresco ? Repaso::archivos : Repaso::avisos}),
                  fresca)
            << ::testing::PrintToString(pasos) << " avisos " << m->cifras().avisos;
      azar.reponer_objetos();
    }
  }
}

}  // namespace
}  // namespace vorsk::app
