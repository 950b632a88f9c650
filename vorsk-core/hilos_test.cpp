// The work is shared out once per index, on no more threads than the task allows, and short
// work stays on the calling thread.
#include "vorsk-core/hilos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorsk::core {
namespace {

// Each index once, on the calling thread alone when the work is short, and never more threads
// at once than the task's places, even when work inside work asks for helpers too.
TEST(Repartir, CadaIndiceUnaVezYNoMasHilosQueLosDados) {
  const auto yo = std::this_thread::get_id();
  for (const unsigned maximo : {1u, 2u, 8u})
    for (const size_t lote : {size_t{1}, size_t{16}})
      for (const size_t n : {0, 1, 15, 16, 17, 63, 64, 127, 128, 129, 1000}) {
        SCOPED_TRACE(std::to_string(maximo) + " hilos, lote " + std::to_string(lote) + ", " +
                     std::to_string(n));
        Hilos hilos(maximo);
        std::vector<std::atomic<int>> veces(n);
        std::mutex mu;
        std::set<std::thread::id> quienes;
        repartir(n, hilos, lote, 64, [&](size_t i) {
          veces[i].fetch_add(1);
          std::lock_guard l(mu);
          quienes.insert(std::this_thread::get_id());
        });
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(veces[i].load(), 1) << i;
        EXPECT_LE(quienes.size(), maximo);
        if (n < 128) {
          EXPECT_TRUE(quienes.empty() || quienes == std::set{yo});
        }
        // Every place is back: a task's places do not leak.
        int libres = 0;
        while (hilos.tomar()) ++libres;
        EXPECT_EQ(libres, int(maximo) - 1);
      }

  Hilos hilos(3);
  std::atomic<int> activos{0}, maximo_visto{0};
  std::mutex mu;
  std::set<std::thread::id> quienes;
  repartir(12, hilos, 1, 1, [&](size_t) {
    repartir(40, hilos, 1, 1, [&](size_t) {
      const int a = activos.fetch_add(1) + 1;
      int m = maximo_visto.load();
      while (a > m && !maximo_visto.compare_exchange_weak(m, a)) {}
      {
        std::lock_guard l(mu);
        quienes.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      activos.fetch_sub(1);
    });
  });
  EXPECT_LE(maximo_visto.load(), 3);
  EXPECT_GT(quienes.size(), 1u);
}

// Two threads, two objects: the calling thread is done with the first (short, but long enough
// for the helper to take the second) and waits for the helper, whose object is a long chain;
// the waiting thread's place goes to that chain.
TEST(Repartir, UnHiloQueEsperaPrestaSuPlazaALaCadenaLarga) {
  for (int vez = 0; vez < 5; ++vez) {
    Hilos hilos(2);
    std::mutex mu;
    std::set<std::thread::id> en_la_larga;
    repartir(2, hilos, 1, 1, [&](size_t objeto) {
      if (objeto == 0) return std::this_thread::sleep_for(std::chrono::milliseconds(5));
      repartir(400, hilos, 1, 1, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::lock_guard l(mu);
        en_la_larga.insert(std::this_thread::get_id());
      });
    });
    EXPECT_EQ(en_la_larga.size(), 2u) << vez;
    int libres = 0;
    while (hilos.tomar()) ++libres;
    EXPECT_EQ(libres, 1);
  }
}

}  // namespace
}  // namespace vorsk::core
