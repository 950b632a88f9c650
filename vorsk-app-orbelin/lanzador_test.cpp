// The serial job queue: one job at a time, in hand-over order, whatever thread runs them.
#include "vorsk-app-orbelin/lanzador.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vorsk::app {
namespace {

using namespace std::chrono_literals;

// A spawner like the runtime's: a detached thread per job. The count lives in shared state,
// so a thread that is still unlocking after the test has seen its job end touches nothing
// the test has freed.
class HiloPorTrabajo {
 public:
  Spawner spawner() const {
    return [e = estado_](Trabajo t) {
      std::thread([e, t = std::move(t)]() mutable {
        (void)t();
        std::lock_guard l(e->mu);
        ++e->terminados;
        e->cv.notify_all();
      }).detach();
    };
  }
  bool esperar(size_t n) const {
    std::unique_lock l(estado_->mu);
    return estado_->cv.wait_for(l, 60s, [&] { return estado_->terminados == n; });
  }

 private:
  struct Estado {
    std::mutex mu;
    std::condition_variable cv;
    size_t terminados = 0;
  };
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

TEST(EnSerie, UnoALaVezEnOrdenDeEntrega) {
  HiloPorTrabajo base;
  const Spawner lanzar = en_serie(base.spawner());
  std::mutex mu;
  std::vector<int> orden;
  std::atomic<int> dentro{0};
  std::atomic<int> solapes{0};
  constexpr int kTrabajos = 20;
  for (int i = 0; i < kTrabajos; ++i) {
    lanzar([&, i] {
      if (dentro.fetch_add(1) != 0) ++solapes;
      // Early jobs take longest, so a free-running pool would finish them last.
      std::this_thread::sleep_for(std::chrono::milliseconds(kTrabajos - i));
      {
        std::lock_guard l(mu);
        orden.push_back(i);
      }
      dentro.fetch_sub(1);
      return Msg(Msg::Refrescar{});
    });
  }
  ASSERT_TRUE(base.esperar(kTrabajos));
  EXPECT_EQ(solapes.load(), 0);
  std::vector<int> esperado(kTrabajos);
  for (int i = 0; i < kTrabajos; ++i) esperado[i] = i;
  EXPECT_EQ(orden, esperado);
}

// Each queue is its own: a job stuck in one does not hold up another; copies share theirs.
TEST(EnSerie, ColasIndependientesYCopiasCompartidas) {
  HiloPorTrabajo base;
  const Spawner a = en_serie(base.spawner());
  const Spawner b = en_serie(base.spawner());
  std::mutex mu;
  std::condition_variable cv;
  bool soltar = false;
  std::atomic<bool> b_corrio{false};
  std::atomic<bool> copia_corrio{false};
  a([&] {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return soltar; });
    return Msg(Msg::Refrescar{});
  });
  const Spawner copia_de_a = a;
  copia_de_a([&] {
    copia_corrio = true;
    return Msg(Msg::Refrescar{});
  });
  b([&] {
    b_corrio = true;
    return Msg(Msg::Refrescar{});
  });
  ASSERT_TRUE(base.esperar(1));  // b's job, while a's first one still waits
  EXPECT_TRUE(b_corrio);
  EXPECT_FALSE(copia_corrio);
  {
    std::lock_guard l(mu);
    soltar = true;
  }
  cv.notify_all();
  ASSERT_TRUE(base.esperar(3));
  EXPECT_TRUE(copia_corrio);
}

// Spawners made afresh over the process's queue, as the application makes one per update,
// still run their jobs one after the other.
TEST(EnSerie, LaColaDelProcesoEsUna) {
  HiloPorTrabajo base;
  std::mutex mu;
  std::vector<int> orden;
  for (int i = 0; i < 6; ++i) {
    en_serie_del_proceso(base.spawner())([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(6 - i));
      std::lock_guard l(mu);
      orden.push_back(i);
      return Msg(Msg::Refrescar{});
    });
  }
  ASSERT_TRUE(base.esperar(6));
  EXPECT_EQ(orden, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vorsk::app
