// A limited child runs its work under the limit, in a process whose other threads are alive, and
// tells what it did in this process's terms.
#include "base/testing/memoria_limitada.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/testing/sanitizador.hpp"
#include "base/testing/temp_dir.hpp"

namespace base::testing {
namespace {

constexpr size_t kMega = size_t{1} << 20;

// A thread of the test holds a lock when the child starts, as a job thread may, and gives it
// up when asked: the work that takes it there gets it. A copy of this process made by fork
// would wait for a holder that the copy does not have.
TEST(EnHijoLimitado, UnCerrojoQueOtroHiloTieneSeSuelta) {
  if (kConSanitizador) GTEST_SKIP() << "ASan cannot run under an address-space limit";
  static std::timed_mutex cerrojo;
  std::mutex m;
  std::condition_variable cv;
  bool tomado = false, soltar = false;
  std::thread dueno([&] {
    const std::lock_guard l(cerrojo);
    std::unique_lock lm(m);
    tomado = true;
    cv.notify_all();
    cv.wait(lm, [&] { return soltar; });
  });
  {
    std::unique_lock lm(m);
    cv.wait(lm, [&] { return tomado; });
  }
  const Final f = en_hijo_limitado(espacio_en_uso() + 256 * kMega, [&] {
    {
      const std::lock_guard lm(m);
      soltar = true;
    }
    cv.notify_all();
    // Far longer than a release takes on any machine; only a holder that is gone runs it out.
    if (!cerrojo.try_lock_for(std::chrono::seconds(60))) return std::string("retenido");
    cerrojo.unlock();
    return std::string("tomado");
  });
  {
    const std::lock_guard lm(m);
    soltar = true;
  }
  cv.notify_all();
  dueno.join();
  EXPECT_EQ(f.estado, 0);
  EXPECT_EQ(f.texto, "tomado");
}

// The child's work runs under the limit, an exception that escapes it ends the child, and the
// child's temporary folders are named as this process's, in what it says and in what the
// test's earlier calls said when the child runs the test again.
TEST(EnHijoLimitado, ElLimiteLasExcepcionesYLasCarpetas) {
  if (kConSanitizador) GTEST_SKIP() << "ASan cannot run under an address-space limit";
  TempDir tmp;
  const std::string mia = tmp.ruta().string();
  const Final nombrada = en_hijo_limitado(espacio_en_uso() + 256 * kMega, [&] {
    return "en " + tmp.ruta().string() + " y " + tmp.ruta().string();
  });
  ASSERT_EQ(nombrada.estado, 0);
  ASSERT_EQ(nombrada.texto, "en " + mia + " y " + mia);
  // In the child, what the first call gave names the child's folder again, one made since
  // the first call among them.
  TempDir otra;
  const Final repetida = en_hijo_limitado(espacio_en_uso() + 256 * kMega, [&] {
    const bool igual = nombrada.texto == "en " + tmp.ruta().string() + " y " + tmp.ruta().string();
    return std::string(igual ? "igual en " : "distinta en ") + otra.ruta().string();
  });
  EXPECT_EQ(repetida.estado, 0);
  EXPECT_EQ(repetida.texto, "igual en " + otra.ruta().string());

  const Final sin_memoria = en_hijo_limitado(espacio_en_uso() + 64 * kMega, [] {
    try {
      std::vector<char> grande(256 * kMega, 'x');
      return std::string("reservados ") + grande[0];
    } catch (const std::bad_alloc&) {
      return std::string("sin memoria");
    }
  });
  EXPECT_EQ(sin_memoria.estado, 0);
  EXPECT_EQ(sin_memoria.texto, "sin memoria");
  const Final rota = en_hijo_limitado(espacio_en_uso() + 256 * kMega, []() -> std::string {
    throw std::runtime_error("rota");
  });
  EXPECT_EQ(rota.estado, 134);
  EXPECT_EQ(rota.texto, "");
}

}  // namespace
}  // namespace base::testing
