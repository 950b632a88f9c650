// Text of the demo's scene.
#include "orbelin-raster/demo/texto_demo.hpp"

namespace orbelin::demo {

struct Texto::Impl {};

Texto::Texto() : impl_(std::make_unique<Impl>()) {}
Texto::~Texto() = default;

DibujarTexto Texto::dibujador() { return {}; }

}  // namespace orbelin::demo
