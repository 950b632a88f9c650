// A writer killed at random moments: a child appends movements to a few chains and saves
// a place, reporting each success down a pipe, while the parent kills it. Whatever the
// moment, every chain still loads and verifies, no reported movement is missing and the
// roster read back is the last one saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>

#include "base/descriptor.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store {
namespace {

namespace guion = core::testing;

constexpr int kMuertes = 200;
constexpr int kObjetos = 3;

core::Punto taller(unsigned version) {
  const std::string quien = "v" + std::to_string(version);
  return guion::punto_firmado("taller", "ana", {quien});
}

void decir(int fd, const std::string& linea) {
  const std::string l = linea + "\n";
  (void)::write(fd, l.data(), l.size());  // under PIPE_BUF: one atomic write
}

// The child: its j-th movement is number desde + j and goes to object j % kObjetos; after
// every third one the place is saved anew, as version k. Reports "m <obj> <k>" and
// "p <k>" only after the store said yes. Never returns.
[[noreturn]] void escritor(const Almacen& a, const std::vector<IdObjeto>& ids, int fd,
                           unsigned desde) {
  for (unsigned j = 0;; ++j) {
    const unsigned k = desde + j;
    const int obj = static_cast<int>(j % kObjetos);
    auto r = a.actualizar_cadena(ids[obj], [&](core::CadenaCustodia& c) -> Resultado<void> {
      c.movimientos.push_back(guion::siguiente(c, "falta ana nota=" + std::to_string(k) + " t=" +
                                                      std::to_string(1000 + c.movimientos.size())));
      return {};
    });
    if (!r) ::_exit(2);
    decir(fd, "m " + std::to_string(obj) + " " + std::to_string(k));
    if (j % 3 == 0) {
      if (!a.guardar_punto(taller(k))) ::_exit(3);
      decir(fd, "p " + std::to_string(k));
    }
  }
}

std::string leer_todo_el_tubo(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(Muertes, EscritorMatadoAlAzarNoPierdeNada) {
  base::testing::TempDir tmp;
  const Almacen a = *Almacen::abrir_en(tmp.ruta());
  std::vector<IdObjeto> ids;
  for (int i = 0; i < kObjetos; ++i) {
    const auto c = guion::cadena("nace ana nombre=objeto_" + std::to_string(i));
    ids.push_back(c.nacimiento.id());
    ASSERT_TRUE(a.guardar_cadena(ids.back(), c));
  }
  std::mt19937 azar(12345);
  std::set<std::pair<int, unsigned>> reportados;
  std::optional<unsigned> ultimo_punto;
  for (int vez = 0; vez < kMuertes; ++vez) {
    const unsigned desde = static_cast<unsigned>(vez) * 100000;
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    base::Descriptor lectura(tubo[0]), escritura(tubo[1]);
    pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      (void)lectura.cerrar();
      escritor(a, ids, escritura.get(), desde);
    }
    (void)escritura.cerrar();
    // From at once (mid start-up) to a few saves in.
    std::this_thread::sleep_for(std::chrono::microseconds(azar() % 40000));
    ASSERT_EQ(::kill(hijo, SIGKILL), 0);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFSIGNALED(estado)) << "the writer stopped by itself: " << estado;
    const std::string dicho = leer_todo_el_tubo(lectura.get());
    // The save that the kill may have cut before its report: the place of the last
    // reported movement, when that movement is followed by a save.
    std::optional<unsigned> cortado;
    std::istringstream lineas(dicho);
    for (std::string linea; std::getline(lineas, linea);) {
      int obj = 0;
      unsigned k = 0;
      if (std::sscanf(linea.c_str(), "m %d %u", &obj, &k) == 2) {
        reportados.insert({obj, k});
        cortado = (k - desde) % 3 == 0 ? std::optional(k) : std::nullopt;
      } else if (std::sscanf(linea.c_str(), "p %u", &k) == 1) {
        ultimo_punto = k;
        cortado.reset();
      }
    }
    auto r = a.rosters();
    ASSERT_TRUE(r) << r.error().cadena();
    auto it = r->find(taller(0).core.id);
    if (it == r->end()) {
      EXPECT_FALSE(ultimo_punto) << "vez " << vez << ": the saved place is gone";
    } else {
      const bool actual = (ultimo_punto && it->second == taller(*ultimo_punto).roster()) ||
                          (cortado && it->second == taller(*cortado).roster());
      EXPECT_TRUE(actual) << "vez " << vez << ": a stale roster";
      if (cortado && it->second == taller(*cortado).roster()) ultimo_punto = cortado;
    }
    for (int i = 0; i < kObjetos; ++i) {
      auto c = a.cargar_cadena(ids[i]);
      ASSERT_TRUE(c) << "vez " << vez << ": " << c.error().cadena();
    }
  }
  size_t total = 0;
  for (int i = 0; i < kObjetos; ++i) {
    const auto c = *a.cargar_cadena(ids[i]);
    const auto inf = c.verificar();
    EXPECT_TRUE(inf.anomalias.empty()) << "objeto " << i;
    EXPECT_EQ(inf.aplicados, c.movimientos.size()) << "objeto " << i;
    std::set<unsigned> notas;
    for (const auto& m : c.movimientos)
      notas.insert(
          static_cast<unsigned>(std::stoul(std::get<core::FaltaObservada>(m.core.accion).nota)));
    for (const auto& [obj, k] : reportados)
      if (obj == i) {
        EXPECT_TRUE(notas.count(k)) << "movimiento " << k << " perdido";
      }
    total += c.movimientos.size();
  }
  EXPECT_GE(total, reportados.size());
  RecordProperty("movimientos", static_cast<int>(total));
}

}  // namespace
}  // namespace vorsk::store
