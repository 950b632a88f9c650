// Writers that meet: threads and processes appending to one chain, and racing creators of
// one identity.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/testing/temp_dir.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;

// Appends `n` movements signed by `quien`, each one locked read-modify-write.
bool anadir(const Almacen& a, const IdObjeto& id, const std::string& quien, int n) {
  for (int i = 0; i < n; ++i) {
    auto r = a.actualizar_cadena(id, [&](core::CadenaCustodia& c) -> Resultado<void> {
      c.movimientos.push_back(
          guion::siguiente(c, "falta " + quien + " nota=" + std::to_string(i) +
                                  " t=" + std::to_string(c.movimientos.size())));
      return {};
    });
    if (!r) return false;
  }
  return true;
}

TEST(Concurrencia, HilosYProcesosNoPierdenMovimientos) {
  base::testing::TempDir tmp;
  const Almacen a = *Almacen::abrir_en(tmp.ruta());
  const auto c = guion::cadena("nace ana");
  const auto id = c.nacimiento.id();
  ASSERT_TRUE(a.guardar_cadena(id, c));

  // Two processes first (forked while this process has no other thread), then 8 threads.
  pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) ::_exit(anadir(a, id, "proceso-hijo", 25) ? 0 : 1);
  const bool padre_ok = anadir(a, id, "proceso-padre", 25);
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  EXPECT_TRUE(padre_ok);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 50u);

  std::atomic<int> fallos{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      if (!anadir(a, id, "hilo-" + std::to_string(h), 25)) ++fallos;
    });
  for (auto& t : hilos) t.join();
  EXPECT_EQ(fallos.load(), 0);

  const auto final = *a.cargar_cadena(id);
  ASSERT_EQ(final.movimientos.size(), 250u);
  // Each append followed the head it saw under the lock: one straight line, nothing lost.
  const auto inf = final.verificar();
  EXPECT_TRUE(inf.anomalias.empty());
  EXPECT_EQ(inf.aplicados, 250u);
}

TEST(Concurrencia, UnaSolaIdentidadGanaLaCarrera) {
  base::testing::TempDir tmp;
  const Almacen a = *Almacen::abrir_en(tmp.ruta());
  std::atomic<int> exitos{0};
  std::vector<std::optional<core::PublicKey>> claves(8);
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      auto r = a.crear_identidad("ana");
      if (r) {
        ++exitos;
        claves[h] = r->public_key();
      } else if (r.error().texto() != "la identidad «ana» ya existe") {
        ADD_FAILURE() << r.error().cadena();
      }
    });
  for (auto& t : hilos) t.join();
  ASSERT_EQ(exitos.load(), 1);
  auto activo = a.keypair_activo();
  ASSERT_TRUE(activo);
  // The seed on disk is the winner's: nobody overwrote it after handing out a key pair.
  for (const auto& k : claves)
    if (k) {
      EXPECT_EQ(activo->second.public_key(), *k);
    }
  int archivos = 0;
  for (const auto& e : fs::directory_iterator(tmp.ruta() / "identidad")) {
    (void)e;
    ++archivos;
  }
  EXPECT_EQ(archivos, 2);  // the seed and the marker, no temporaries left
}

}  // namespace
}  // namespace vorsk::store
