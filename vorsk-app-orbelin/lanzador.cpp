#include "vorsk-app-orbelin/lanzador.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/hilo.hpp"

namespace vorsk::app {
namespace {

// A job handed over, and where its message goes.
struct Encargo {
  Trabajo trabajo;
  std::shared_ptr<const Entrega> entregar;
};

// The jobs not yet taken, in hand-over order.
struct Pendientes {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Encargo> encargos;
  bool atendida = false;  // its thread has been started
  bool cerrada = false;   // no spawner over it is left
};

// The queue's thread: one job at a time, in order, until the queue is closed and empty. The
// next job is taken only once this one's message is handed back, so that no later job's
// message overtakes it.
void atender(const std::shared_ptr<Pendientes>& p) {
  for (;;) {
    Encargo e;
    {
      std::unique_lock l(p->m);
      p->cv.wait(l, [&] { return !p->encargos.empty() || p->cerrada; });
      if (p->encargos.empty()) return;
      e = std::move(p->encargos.front());
      p->encargos.pop_front();
    }
    (*e.entregar)(e.trabajo());
  }
}

// What the spawners over one queue share. Its thread starts with the first job and, once the
// last spawner is gone, ends after running what was handed over.
class Cola {
 public:
  Cola() = default;
  Cola(const Cola&) = delete;
  Cola& operator=(const Cola&) = delete;
  ~Cola() {
    {
      std::lock_guard l(p_->m);
      p_->cerrada = true;
    }
    p_->cv.notify_all();
  }

  void poner(Encargo e) {
    bool arrancar = false;
    {
      std::lock_guard l(p_->m);
      p_->encargos.push_back(std::move(e));
      arrancar = !std::exchange(p_->atendida, true);
    }
    if (!arrancar) {
      p_->cv.notify_one();
      return;
    }
    base::hilo_suelto([p = p_] { atender(p); });
  }

 private:
  std::shared_ptr<Pendientes> p_ = std::make_shared<Pendientes>();
};

Spawner en_cola(std::shared_ptr<Cola> cola, Entrega entregar) {
  return [cola = std::move(cola),
          entregar = std::make_shared<const Entrega>(std::move(entregar))](Trabajo trabajo) {
    cola->poner({std::move(trabajo), entregar});
  };
}

}  // namespace

Spawner en_serie(Entrega entregar) {
  return en_cola(std::make_shared<Cola>(), std::move(entregar));
}

Spawner en_serie_del_proceso(Entrega entregar) {
  // Leaked on purpose: its thread may still be running a job at exit.
  static const auto* cola = new std::shared_ptr<Cola>(std::make_shared<Cola>());
  return en_cola(*cola, std::move(entregar));
}

}  // namespace vorsk::app
