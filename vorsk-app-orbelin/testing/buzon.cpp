/*
 * Collects messages from a serial queue under a mutex and lets a test block until enough have
 * come; the queue's callback and the waiter share one state block.
 */
#include "vorsk-app-orbelin/testing/buzon.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vorsk::app::testing {

struct Buzon::Estado {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Msg> recibidos;
};

Buzon::Buzon() : estado_(std::make_shared<Estado>()) {}

Spawner Buzon::en_serie() const {
  return app::en_serie([e = estado_](Msg m) {
    std::lock_guard l(e->mu);
    e->recibidos.push_back(std::move(m));
    e->cv.notify_all();
  });
}

std::optional<std::vector<Msg>> Buzon::esperar(size_t n) const {
  std::unique_lock l(estado_->mu);
  if (!estado_->cv.wait_for(l, std::chrono::seconds(60),
                            [&] { return estado_->recibidos.size() >= n; }))
    return std::nullopt;
  // Empties the box, so a later wait counts from zero; the result can hold more than `n`.
  return std::exchange(estado_->recibidos, {});
}

}  // namespace vorsk::app::testing
