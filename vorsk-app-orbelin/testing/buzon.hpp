// Test helper: a serial queue of store jobs whose messages are kept in arrival order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vorsk-app-orbelin/lanzador.hpp"
#include "vorsk-app-orbelin/modelo.hpp"

namespace vorsk::app::testing {

class Buzon {
 public:
  Buzon();
  // A new serial queue (`en_serie`) whose messages land here.
  [[nodiscard]] Spawner en_serie() const;
  // The messages once `n` have arrived, taken out; none when a minute passes first.
  [[nodiscard]] std::optional<std::vector<Msg>> esperar(size_t n) const;

 private:
  struct Estado;
  // Shared with the queue's thread, which may still be unlocking when a test ends.
  std::shared_ptr<Estado> estado_;
};

}  // namespace vorsk::app::testing
