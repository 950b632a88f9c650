#include "base/archivo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/testing/temp_dir.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& p) {
  auto b = leer_todo(p);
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
  struct stat st{};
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
    ASSERT_FALSE(r) << static_cast<int>(paso);
    EXPECT_EQ(r.error().errno_raiz(), EIO);
    // The folder sync comes after the rename: the new content is already in place.
    EXPECT_EQ(leer(f), paso == PasoEscritura::fsync_dir ? "nuevo" : "viejo");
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
  auto b = leer_todo(f);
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
  EXPECT_EQ(leer_todo(t / "semilla")->size(), 32u);
}

TEST(LeerTodo, RefusesNonRegularFilesWithoutBlocking) {
  testing::TempDir t;
  auto fifo = t / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(leer_todo(fifo).error().errno_raiz(), EINVAL);
  EXPECT_EQ(leer_todo(t.ruta()).error().errno_raiz(), EISDIR);
  EXPECT_EQ(leer_todo(t / "nada").error().errno_raiz(), ENOENT);
  ASSERT_TRUE(escribir_atomico(t / "grande", std::string(100, 'x')));
  EXPECT_EQ(leer_todo(t / "grande", 99).error().errno_raiz(), EFBIG);
  EXPECT_EQ(leer_todo(t / "grande", 100)->size(), 100u);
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
