// Threads shared out among the parts of one task.
//
// The threads come from a `Hilos`, shared by everything one task runs at once: a load that
// verifies many chains spreads them over its threads, and a long chain among them takes
// helpers as other threads become free, so neither level starts more than the task's share.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorsk::core {

// The places of the threads a task may run at once, the calling thread's among them.
class Hilos {
 public:
  explicit Hilos(unsigned maximo) : libres_(static_cast<int>(std::max(1u, maximo)) - 1) {}
  Hilos(const Hilos&) = delete;
  Hilos& operator=(const Hilos&) = delete;

  // Takes a place for one more thread, when one is free.
  [[nodiscard]] bool tomar() {
    int n = libres_.load(std::memory_order_relaxed);
    while (n > 0)
      if (libres_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    return false;
  }
  void dejar() { libres_.fetch_add(1, std::memory_order_relaxed); }
  // Takes a place back, waiting while every one is in use: a thread that gave its place up
  // only while it waited for its helpers. The places' holders are all at work (a thread
  // that waits holds none), so one comes free.
  void volver() {
    while (!tomar()) std::this_thread::yield();
  }

 private:
  std::atomic<int> libres_;
};

// Calls `hacer(i)` once for every i below `n`, in batches of `lote` taken in order, on the
// calling thread and on helpers with a place in `hilos`. A helper is started only while at
// least `por_hilo` of the work is left for each thread at it, so short work runs on the
// calling thread alone; the calling thread looks for free places between its batches, so
// places that other work gives back meanwhile are used, and lends its own while it waits
// for its helpers.
template <class F>
void repartir(size_t n, Hilos& hilos, size_t lote, size_t por_hilo, F&& hacer) {
  std::atomic<size_t> proximo{0};
  auto un_lote = [&] {
    const size_t desde = proximo.fetch_add(lote, std::memory_order_relaxed);
    if (desde >= n) return false;
    const size_t hasta = std::min(n, desde + lote);
    for (size_t i = desde; i < hasta; ++i) hacer(i);
    return true;
  };
  std::vector<std::jthread> ayudantes;
  bool sin_hilos = false;  // the system would start no more
  auto sumar_ayudantes = [&] {
    for (;;) {
      const size_t hecho = std::min(n, proximo.load(std::memory_order_relaxed));
      if (sin_hilos || n - hecho < por_hilo * (ayudantes.size() + 2) || !hilos.tomar()) return;
      try {
        ayudantes.emplace_back([&] {
          while (un_lote()) {}
          hilos.dejar();
        });
      } catch (const std::system_error&) {
        hilos.dejar();
        sin_hilos = true;
      }
    }
  };
  do sumar_ayudantes();
  while (un_lote());
  if (ayudantes.empty()) return;
  // While the helpers finish their last batches this thread's core would sit idle: its
  // place goes to whatever else runs under `hilos` (a long chain on one of them), and comes
  // back once they are joined.
  hilos.dejar();
  ayudantes.clear();
  hilos.volver();
}

}  // namespace vorsk::core
