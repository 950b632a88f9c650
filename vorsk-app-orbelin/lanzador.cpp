#include "vorsk-app-orbelin/lanzador.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vorsk::app {
namespace {

// Tickets in hand-over order; a job runs when the turn reaches its ticket.
struct Turnos {
  std::mutex m;
  std::condition_variable cv;
  uint64_t siguiente = 0;
  uint64_t turno = 0;
};

Spawner en_cola(std::shared_ptr<Turnos> turnos, Spawner base) {
  return [turnos = std::move(turnos), base = std::move(base)](Trabajo trabajo) {
    uint64_t ticket;
    {
      std::lock_guard l(turnos->m);
      ticket = turnos->siguiente++;
    }
    base([turnos, ticket, trabajo = std::move(trabajo)]() mutable -> Msg {
      {
        std::unique_lock l(turnos->m);
        turnos->cv.wait(l, [&] { return turnos->turno == ticket; });
      }
      Msg msg = trabajo();
      {
        std::lock_guard l(turnos->m);
        ++turnos->turno;
      }
      turnos->cv.notify_all();
      return msg;
    });
  };
}

}  // namespace

Spawner en_serie(Spawner base) { return en_cola(std::make_shared<Turnos>(), std::move(base)); }

Spawner en_serie_del_proceso(Spawner base) {
  // Leaked on purpose: detached job threads may still wait on it at exit.
  static const auto* turnos = new std::shared_ptr<Turnos>(std::make_shared<Turnos>());
  return en_cola(*turnos, std::move(base));
}

}  // namespace vorsk::app
