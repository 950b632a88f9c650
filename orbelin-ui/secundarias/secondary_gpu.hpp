// One frame of a secondary window over the GPU: always built from scratch (mount, layout,
// hover and drop hit tests, paint, raster, GPU painters, present), with its own rules for a
// failed acquisition. A lost device is handed to the main window, whose next redraw rebuilds
// the whole GPU stack, this window's surface included.
#pragma once

#include <memory>

#include "orbelin-compositor/view.hpp"
#include "orbelin-hal/hal.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "orbelin-raster/renderer.hpp"
#include "orbelin-ui/ventana/estado.hpp"
#include "orbelin-ui/secundarias/secondary.hpp"

namespace orbelin::ui {

// The shared objects a secondary frame uses, and the window's own surface.
struct PilaSecundaria {
  hal::Hal& ctx;
  hal::Surface& surface;
  raster::Renderer& renderer;
};

// Draws one frame of `s` with `vista`. On a failed acquisition: occluded skips the frame; a
// lost device asks this window and the main one for a redraw and raises the main window's
// device-lost flag; anything else reconfigures the surface at its size and asks for a redraw.
// A rasterising error is one line ("render secundario error: …") and the frame is still
// presented. A failed layout stops the process ("layout secundario").
void pintar_secundaria(SecondaryState& s, PilaSecundaria gpu, compositor::ViewNode vista,
                       EstadoVentana& principal);

// What `PresentacionGpu` keeps per secondary window.
struct SuperficieSecundariaGpu final : SuperficieSecundaria {
  std::unique_ptr<hal::WindowSurface> surface;
};

}  // namespace orbelin::ui
