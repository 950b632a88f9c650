#include "base/conexion_x.hpp"

namespace base {

std::recursive_mutex& cerrojo_conexion_x() {
  static auto* m = new std::recursive_mutex;  // leaked on purpose
  return *m;
}

}  // namespace base
