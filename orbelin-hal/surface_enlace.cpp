// The surface's use of the device layer's diagnostics sink and device-lost flag.
#include "orbelin-hal/surface_enlace.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace orbelin::hal::enlace {

void avisar(std::string_view linea) {
  std::string s(linea);
  s += '\n';
  size_t hecho = 0;
  while (hecho < s.size()) {
    const ssize_t n = ::write(2, s.data() + hecho, s.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    hecho += static_cast<size_t>(n);
  }
}

}  // namespace orbelin::hal::enlace

namespace orbelin::hal::enlace {

bool dispositivo_perdido(const platform::gpu::Device& device) { return device.is_lost(); }

}  // namespace orbelin::hal::enlace
