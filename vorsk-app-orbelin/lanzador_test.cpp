// The serial job queue: one job at a time, in hand-over order, whatever thread runs them.
#include "vorsk-app-orbelin/lanzador.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace vorsk::app {
namespace {

using namespace std::chrono_literals;

// Where the jobs' messages are handed back, as the runtime's handle posts them into the
// loop's queue. Shared state: a job thread may still be unlocking after the test has seen
// its message.
class Buzon {
 public:
  // `pausa(i)` is waited on the job's thread between the job's return and the hand-over of
  // message i (the message's delta): what a preemption there does.
  explicit Buzon(std::function<std::chrono::milliseconds(int)> pausa = {})
      : estado_(std::make_shared<Estado>()) {
    estado_->pausa = std::move(pausa);
  }
  Entrega entrega() const {
    return [e = estado_](Msg m) {
      const auto* s = m.como<Msg::Scroll>();
      const int i = s ? static_cast<int>(s->delta) : -1;
      if (e->pausa) std::this_thread::sleep_for(e->pausa(i));
      std::lock_guard l(e->mu);
      e->llegados.push_back(i);
      e->cv.notify_all();
    };
  }
  bool esperar(size_t n) const {
    std::unique_lock l(estado_->mu);
    return estado_->cv.wait_for(l, 60s, [&] { return estado_->llegados.size() == n; });
  }
  std::vector<int> llegados() const {
    std::lock_guard l(estado_->mu);
    return estado_->llegados;
  }

 private:
  struct Estado {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> llegados;
    std::function<std::chrono::milliseconds(int)> pausa;
  };
  std::shared_ptr<Estado> estado_;
};

// A message that says which job sent it.
Msg numerado(int i) { return Msg(Msg::Scroll{.delta = static_cast<float>(i), .alto_vista = 0}); }

std::vector<int> de_0_a(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// The threads this process has now.
size_t hilos_del_proceso() {
  namespace fs = std::filesystem;
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

TEST(EnSerie, UnoALaVezEnOrdenDeEntrega) {
  Buzon base;
  const Spawner lanzar = en_serie(base.entrega());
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
  EXPECT_EQ(orden, de_0_a(kTrabajos));
}

// A job's message is handed back before the next job starts, however long the hand-over
// takes: the update sees the results in start order.
TEST(EnSerie, CadaMensajeLlegaAntesDeQueEmpieceElSiguiente) {
  // Every other hand-over is slow, so a next job that started at the return would post first.
  Buzon base([](int i) { return std::chrono::milliseconds(i % 2 == 0 ? 10 : 0); });
  const Spawner lanzar = en_serie(base.entrega());
  constexpr int kTrabajos = 100;
  std::atomic<int> empezados{0};
  std::atomic<int> adelantados{0};
  for (int i = 0; i < kTrabajos; ++i) {
    lanzar([&, i, buzon = base] {
      // Every earlier message is in when a job starts.
      if (buzon.llegados().size() != static_cast<size_t>(i)) ++adelantados;
      ++empezados;
      return numerado(i);
    });
  }
  ASSERT_TRUE(base.esperar(kTrabajos));
  EXPECT_EQ(adelantados.load(), 0);
  EXPECT_EQ(base.llegados(), de_0_a(kTrabajos));
}

// Jobs waiting their turn hold no thread: a storm of them handed over while the first one
// runs leaves the process with the threads it had then, and they all still run, in order.
TEST(EnSerie, LosQueEsperanNoOcupanHilos) {
  Buzon base;
  const Spawner lanzar = en_serie(base.entrega());
  std::promise<void> empezado, soltar;
  lanzar([&, hecho = soltar.get_future()]() mutable {
    empezado.set_value();
    hecho.wait();
    return numerado(0);
  });
  empezado.get_future().wait();
  const size_t con_el_primero = hilos_del_proceso();
  constexpr int kTrabajos = 300;
  for (int i = 1; i <= kTrabajos; ++i) lanzar([i] { return numerado(i); });
  const size_t con_la_tormenta = hilos_del_proceso();
  soltar.set_value();
  ASSERT_TRUE(base.esperar(kTrabajos + 1));
  EXPECT_LE(con_la_tormenta, con_el_primero) << "antes " << con_el_primero;
  EXPECT_EQ(base.llegados(), de_0_a(kTrabajos + 1));
}

// Each queue is its own: a job stuck in one does not hold up another; copies share theirs.
TEST(EnSerie, ColasIndependientesYCopiasCompartidas) {
  Buzon base;
  const Spawner a = en_serie(base.entrega());
  const Spawner b = en_serie(base.entrega());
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
  Buzon base;
  std::mutex mu;
  std::vector<int> orden;
  for (int i = 0; i < 6; ++i) {
    en_serie_del_proceso(base.entrega())([&, i] {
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
