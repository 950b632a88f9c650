#include "base/archivo.hpp"
#include "base/cierre_escrituras.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/testing/lecturas.hpp"
#include "base/testing/temp_dir.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& p) {
  auto b = leer_todo(p, kLimiteRegistro);
  return b ? std::string(b->begin(), b->end()) : "<error>";
}

size_t entradas(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
}

PasoEscritura g_paso_fallido;
int fallar_en_paso(PasoEscritura p) { return p == g_paso_fallido ? EIO : 0; }

TEST(EscribirAtomico, WritesWithModeAndReplaces) {
  testing::TempDir t;
  auto f = t / "a.json";
  ASSERT_TRUE(escribir_atomico(f, std::string_view("uno")));
  ASSERT_TRUE(escribir_atomico(f, std::string_view("dos"), {.modo = 0640}));
  EXPECT_EQ(leer(f), "dos");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entradas(t.ruta()), 1u);
}

TEST(EscribirAtomico, FailureAtAnyStepLeavesOldOrNewFile) {
  for (auto paso : {PasoEscritura::abrir, PasoEscritura::escribir, PasoEscritura::fsync,
                    PasoEscritura::renombrar, PasoEscritura::fsync_dir}) {
    testing::TempDir t;
    auto f = t / "cadena.pc";
    ASSERT_TRUE(escribir_atomico(f, std::string_view("viejo")));
    g_paso_fallido = paso;
    inyectar_fallos_escritura(fallar_en_paso);
    auto r = escribir_atomico(f, std::string_view("nuevo"));
    inyectar_fallos_escritura(nullptr);
    // The folder sync comes after the rename: the new content is in place, and a caller
    // told of a failure would write it a second time.
    if (paso == PasoEscritura::fsync_dir) {
      EXPECT_TRUE(r);
      EXPECT_EQ(leer(f), "nuevo");
    } else {
      ASSERT_FALSE(r) << static_cast<int>(paso);
      EXPECT_EQ(r.error().errno_raiz(), EIO);
      EXPECT_EQ(leer(f), "viejo");
    }
    EXPECT_EQ(entradas(t.ruta()), 1u) << "temporary left behind";
  }
}

TEST(EscribirAtomico, KeepsTemporaryWhenAsked) {
  testing::TempDir t;
  g_paso_fallido = PasoEscritura::renombrar;
  inyectar_fallos_escritura(fallar_en_paso);
  auto r = escribir_atomico(t / "x", std::string_view("z"), {.conservar_temporal = true});
  inyectar_fallos_escritura(nullptr);
  EXPECT_FALSE(r);
  EXPECT_EQ(entradas(t.ruta()), 1u);
  EXPECT_FALSE(fs::exists(t / "x"));
}

TEST(EscribirAtomico, MissingFolderIsAnIoError) {
  testing::TempDir t;
  ASSERT_TRUE(escribir_atomico(t / "no-dir" / "x", std::string_view("z")).error().errno_raiz() ==
              ENOENT);
}

TEST(CrearExclusivo, ExactlyOneWinnerUnderRace) {
  testing::TempDir t;
  auto f = t / "semilla";
  std::atomic<int> ganadores{0}, existentes{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 8; ++i) {
    hilos.emplace_back([&, i] {
      std::vector<uint8_t> b(32, static_cast<uint8_t>(i));
      auto r = crear_exclusivo(f, b);
      if (r) ++ganadores;
      else if (r.error().errno_raiz() == EEXIST) ++existentes;
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(ganadores, 1);
  EXPECT_EQ(existentes, 7);
  EXPECT_EQ(entradas(t.ruta()), 1u);
  auto b = leer_todo(f, 32);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 32u);
}

TEST(CrearExclusivo, FolderSyncFailureAfterLinkStillCreates) {
  testing::TempDir t;
  g_paso_fallido = PasoEscritura::fsync_dir;
  inyectar_fallos_escritura(fallar_en_paso);
  std::vector<uint8_t> b(32, 7);
  auto r = crear_exclusivo(t / "semilla", b);
  inyectar_fallos_escritura(nullptr);
  EXPECT_TRUE(r);
  EXPECT_EQ(leer_todo(t / "semilla", 32)->size(), 32u);
}

TEST(LeerTodo, RefusesNonRegularFilesWithoutBlocking) {
  testing::TempDir t;
  auto fifo = t / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(leer_todo(fifo, 1).error().errno_raiz(), EINVAL);
  EXPECT_EQ(leer_todo(t.ruta(), 1).error().errno_raiz(), EISDIR);
  EXPECT_EQ(leer_todo(t / "nada", 1).error().errno_raiz(), ENOENT);
  ASSERT_TRUE(escribir_atomico(t / "grande", std::string(100, 'x')));
  EXPECT_EQ(leer_todo(t / "grande", 99).error().errno_raiz(), EFBIG);
  EXPECT_EQ(leer_todo(t / "grande", 100)->size(), 100u);
}

// Whole files at the sizes where a reader's buffer fills, grows or meets the limit: the
// bytes come back exactly, and one byte over the limit is refused by name.
TEST(LeerTodo, SizesAroundBuffersAndLimits) {
  testing::TempDir t;
  const auto f = t / "cadena.pc";
  constexpr size_t k = size_t{64} << 10;
  for (size_t n : {size_t{0}, size_t{1}, k - 1, k, k + 1, 2 * k, 3 * k + 7, size_t{5} << 20}) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4093);
    ASSERT_TRUE(escribir_atomico(f, bytes));
    for (size_t limite : {n, n + 1, size_t{SIZE_MAX}}) {
      auto r = leer_todo(f, limite);
      ASSERT_TRUE(r) << n << " under " << limite;
      EXPECT_TRUE(std::string(r->begin(), r->end()) == bytes) << n << " under " << limite;
    }
    if (n == 0) continue;
    auto r = leer_todo(f, n - 1);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().errno_raiz(), EFBIG);
    EXPECT_EQ(r.error().texto(), f.string() + ": más de " + std::to_string(n - 1) + " bytes");
  }
}

// A file that says it is empty but yields bytes (procfs and sysfs files, behind a link or
// not) is refused as special, naming the path, after a one-byte probe: reading it costs no
// more than refusing a FIFO, however much it would yield.
TEST(LeerTodo, ArchivosQueDicenEstarVaciosYDanBytesSonEspeciales) {
  testing::TempDir t;
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/proc/self/pagemap", t / "cadena.pc");
  fs::create_symlink("/proc/self/maps", t / "mapas");
  struct stat st {};
  ASSERT_EQ(::stat((t / "cadena.pc").c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode) && st.st_size == 0) << "procfs reports no size";
  // Mappings enough for the maps file to pass several reads' worth of text.
  std::vector<void*> mapas;
  for (int i = 0; i < 2000; ++i)
    mapas.push_back(
        ::mmap(nullptr, 4096, i % 2 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  for (const fs::path& f : {t / "cadena.pc", t / "mapas", fs::path("/proc/self/status")}) {
    SCOPED_TRACE(f.string());
    for (size_t limite : {kLimiteRegistro, size_t{SIZE_MAX}}) {
      using base::testing::bytes_leidos;
      const uint64_t antes_fifo = bytes_leidos();
      EXPECT_EQ(leer_todo(t / "fifo", limite).error().errno_raiz(), EINVAL);
      const uint64_t con_fifo = bytes_leidos() - antes_fifo;
      const uint64_t antes = bytes_leidos();
      auto r = leer_todo(f, limite);
      const uint64_t leidos = bytes_leidos() - antes;
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().errno_raiz(), EINVAL);
      EXPECT_EQ(
          r.error().texto(),
          f.string() + ": dice estar vacío pero da bytes (un archivo especial, como los de /proc)");
      // The probe's 64 bytes, plus a few: each count includes reading the count itself.
      EXPECT_LE(leidos, con_fifo + 64 + 16) << "read past the probe";
    }
  }
  for (void* m : mapas) ::munmap(m, 4096);
  // A regular file that is empty reads as empty; one that grew after it said it was empty
  // passes the check.
  ASSERT_TRUE(escribir_atomico(t / "vacio", std::string_view()));
  auto vacio = leer_todo(t / "vacio", kLimiteRegistro);
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->empty());
  auto fd = abrir_archivo_normal(t / "vacio", st);
  ASSERT_TRUE(fd);
  EXPECT_EQ(st.st_size, 0);
  std::ofstream(t / "vacio") << "crecio";
  EXPECT_TRUE(comprobar_vacio_que_da(fd->get(), t / "vacio"));
}

// A sparse file far beyond memory is refused from its size, naming the file, instead of
// reserving its size.
TEST(LeerTodo, HugeSparseFileIsRefusedByName) {
  testing::TempDir t;
  const auto f = t / "cadena.pc";
  ASSERT_TRUE(escribir_atomico(f, std::string_view("x")));
  ASSERT_EQ(::truncate(f.c_str(), off_t{1} << 40), 0);
  for (size_t limite : {kLimiteAjustes, kLimiteRegistro}) {
    auto r = leer_todo(f, limite);
    ASSERT_FALSE(r) << limite;
    EXPECT_EQ(r.error().errno_raiz(), EFBIG);
    EXPECT_EQ(r.error().texto(), f.string() + ": más de " + std::to_string(limite) + " bytes");
  }
}

TEST(Temporales, NamesOfTheWriter) {
  const struct {
    const char* nombre;
    bool temporal;
  } casos[] = {
      {".cadena.pc.tmp-123-0-0123456789abcdef", true},
      {".a.tmp-1-99-ffffffffffffffff", true},
      {".x.pc.tmp-1-2-3.tmp-4-5-0000000000000000", true},
      {"cadena.pc.tmp-123-0-0123456789abcdef", false},  // no leading dot
      {".tmp-123-0-0123456789abcdef", false},           // no target name
      {".cadena.pc.tmp-123-0-0123456789ABCDEF", false},
      {".cadena.pc.tmp-123-0-0123456789abcde", false},
      {".cadena.pc.tmp--0-0123456789abcdef", false},
      {".cadena.pc.tmp-12a-0-0123456789abcdef", false},
      {".cadena.pc.tmp-123-0123456789abcdef", false},
      {".seed", false},
      {"cadena.pc.ilegible-1700000000-0", false},
  };
  for (const auto& c : casos) EXPECT_EQ(es_temporal(c.nombre), c.temporal) << c.nombre;
  // What the writer itself leaves when told to keep its temporary is one of them.
  testing::TempDir t;
  g_paso_fallido = PasoEscritura::renombrar;
  inyectar_fallos_escritura(fallar_en_paso);
  (void)escribir_atomico(t / "config.json", std::string_view("{}"), {.conservar_temporal = true});
  inyectar_fallos_escritura(nullptr);
  ASSERT_EQ(entradas(t.ruta()), 1u);
  EXPECT_TRUE(es_temporal(fs::directory_iterator(t.ruta())->path().filename().string()));
}

// Temporaries of killed writers are removed by the next write into their folder once
// they are a minute old; live writers' and young ones stay.
TEST(Temporales, AbandonedOnesGoWithTheNextWrite) {
  testing::TempDir t;
  pid_t muerto = ::fork();
  ASSERT_GE(muerto, 0);
  if (muerto == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(muerto, nullptr, 0), muerto);
  const auto nombre = [](pid_t pid, const char* n) {
    return ".punto.pc.tmp-" + std::to_string(pid) + "-" + n + "-00000000000000ab";
  };
  const struct {
    std::string nombre;
    bool viejo;
    bool queda;
  } casos[] = {
      {nombre(muerto, "0"), true, false},
      {nombre(muerto, "1"), false, true},     // young: its writer may have just died
      {nombre(::getpid(), "2"), true, true},  // this process is alive
      {nombre(1, "3"), true, true},           // init is alive (and not ours)
      {".notas", true, true},                 // not a temporary
  };
  for (const auto& c : casos) {
    ASSERT_TRUE(escribir_atomico(t / "x", std::string_view("k")));
    fs::rename(t / "x", t / c.nombre);
    if (c.viejo) {
      const timespec hace[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (t / c.nombre).c_str(), hace, 0), 0);
    }
  }
  ASSERT_TRUE(escribir_atomico(t / "otro.pc", std::string_view("z")));
  for (const auto& c : casos) EXPECT_EQ(fs::exists(t / c.nombre), c.queda) << c.nombre;
}

// The process's end with a write held between its temporary and its rename on another
// thread: the close lets that write finish, rename included, before it returns, and no write
// begins after it. Run in a child: the close is for the rest of a process's life.
std::atomic<bool> g_retenida{false};
int retener_hasta_el_cierre(PasoEscritura p) {
  if (p != PasoEscritura::renombrar) return 0;
  g_retenida = true;
  (void)esperar_cierre_de_escrituras(std::chrono::minutes(1));
  return 0;
}

// 0 when all went as it should; otherwise the number of the first check that failed.
int cerrar_con_una_escritura_retenida(const fs::path& dir) {
  const fs::path f = dir / "cadena.pc";
  if (!escribir_atomico(f, std::string_view("viejo"))) return 1;
  inyectar_fallos_escritura(retener_hasta_el_cierre);
  std::atomic<bool> acabada{false};
  bool escrita = false;
  std::thread escritor([&] {
    escrita = escribir_atomico(f, std::string_view("nuevo")).has_value();
    acabada = true;
  });
  while (!g_retenida && !acabada) std::this_thread::yield();
  if (!g_retenida || entradas(dir) != 2) return 2;  // the held write's temporary is there
  cerrar_escrituras();
  // Before the writer's thread is joined: the close itself waited for the rename.
  if (leer(f) != "nuevo" || entradas(dir) != 1) return 3;
  escritor.join();
  if (!escrita) return 4;
  inyectar_fallos_escritura(nullptr);
  const auto otra = escribir_atomico(f, std::string_view("tarde"));
  if (otra || otra.error().errno_raiz() != ECANCELED) return 5;
  const auto nueva = crear_exclusivo(dir / "punto.pc", std::span<const uint8_t>());
  if (nueva || nueva.error().errno_raiz() != ECANCELED) return 6;
  if (leer(f) != "nuevo" || entradas(dir) != 1) return 7;
  cerrar_escrituras();  // a second close changes nothing
  return esperar_cierre_de_escrituras(std::chrono::milliseconds(0)) ? 0 : 8;
}

TEST(CerrarEscrituras, LaEscrituraEmpezadaTerminaYNingunaEmpiezaDespues) {
  testing::TempDir t;
  EXPECT_FALSE(esperar_cierre_de_escrituras(std::chrono::milliseconds(0)));
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) ::_exit(cerrar_con_una_escritura_retenida(t.ruta()));
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado)) << estado;
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "check " << WEXITSTATUS(estado) << " failed";
  // This process's writes are still open.
  EXPECT_TRUE(escribir_atomico(t / "otro.pc", std::string_view("k")));
}

TEST(CerrojoDir, SerialisesHolders) {
  testing::TempDir t;
  int dentro = 0, maximo = 0;
  std::vector<std::thread> hilos;
  for (int i = 0; i < 4; ++i) {
    hilos.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        auto c = CerrojoDir::tomar(t.ruta());
        ASSERT_TRUE(c);
        int d = ++dentro;
        maximo = std::max(maximo, d);
        --dentro;
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(maximo, 1);
}

}  // namespace
}  // namespace base
