#include "vorsk-app-orbelin/lanzador.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/panic.hpp"

namespace vorsk::app {
namespace {

// Tickets in hand-over order; a job runs when the turn reaches its ticket.
struct Turnos {
  std::mutex m;
  std::condition_variable cv;
  uint64_t siguiente = 0;
  uint64_t turno = 0;
};

Spawner en_cola(std::shared_ptr<Turnos> turnos, Entrega entregar) {
  return [turnos = std::move(turnos), entregar = std::move(entregar)](Trabajo trabajo) {
    uint64_t ticket;
    {
      std::lock_guard l(turnos->m);
      ticket = turnos->siguiente++;
    }
    try {
      std::thread([turnos, entregar, ticket, trabajo = std::move(trabajo)]() mutable {
        {
          std::unique_lock l(turnos->m);
          turnos->cv.wait(l, [&] { return turnos->turno == ticket; });
        }
        // The turn passes only once the message is handed back: a job that ran after this
        // one must not overtake its message.
        entregar(trabajo());
        {
          std::lock_guard l(turnos->m);
          ++turnos->turno;
        }
        turnos->cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      base::panic("failed to spawn thread");
    }
  };
}

}  // namespace

Spawner en_serie(Entrega entregar) {
  return en_cola(std::make_shared<Turnos>(), std::move(entregar));
}

Spawner en_serie_del_proceso(Entrega entregar) {
  // Leaked on purpose: detached job threads may still wait on it at exit.
  static const auto* turnos = new std::shared_ptr<Turnos>(std::make_shared<Turnos>());
  return en_cola(*turnos, std::move(entregar));
}

}  // namespace vorsk::app
