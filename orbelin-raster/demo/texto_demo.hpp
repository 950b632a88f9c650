// Text for the demo's scene, through the typesetter and its glyph drawing.
#pragma once

#include "orbelin-raster/demo/escena_demo.hpp"

namespace orbelin::demo {

class Texto {
 public:
  Texto();
  ~Texto();
  // Draws with the embedded fonts; empty when no typesetter is built in.
  [[nodiscard]] DibujarTexto dibujador();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbelin::demo
