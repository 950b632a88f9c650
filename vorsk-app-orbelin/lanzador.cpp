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

}  // namespace

Spawner en_serie(Spawner base) {
  auto turnos = std::make_shared<Turnos>();
  return [turnos, base = std::move(base)](Trabajo trabajo) {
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

}  // namespace vorsk::app
