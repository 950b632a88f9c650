// The main window's state between a resume and a suspension, apart from the model.
//
// Frames and input meet in one value, the render cache of the last full frame: every full
// frame writes it, every delivered message marks it as behind the model (the next frame
// recycles its tree and rectangles), and the input handlers hit-test against it, so that
// what the user acts on is what is on screen. The rest is what one
// frame leaves for the next: the retained scene and layout tree, the animation, memo and
// repaint registries, the last frame's flags and the over-layer texture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orbelin-compositor/anim.hpp"
#include "orbelin-compositor/registros.hpp"
#include "orbelin-compositor/render/cache.hpp"
#include "orbelin-compositor/render/memo.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/sugerencia.hpp"
#include "orbelin-compositor/view.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-ui/ventana/adaptador_a11y.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/text/layout.hpp"
#include "platform/vector/scene.hpp"
#include "platform/window/window.hpp"

namespace orbelin::ui {

// What the last full frame was like; absent until the first one and after a rebuild.
struct UltimoCuadro {
  uint32_t ancho = 0, alto = 0;
  bool animating = false, rippling = false, overlay = false, gpu_work = false;
};

struct UltimaHuella {
  uint64_t huella = 0;
  uint32_t ancho = 0, alto = 0;
};

// The over-layers' scratch texture and what was last rendered into it.
struct CacheOver {
  std::shared_ptr<platform::gpu::Texture> textura;
  std::shared_ptr<platform::gpu::TextureView> vista;
  uint32_t ancho = 0, alto = 0;
  std::optional<uint64_t> huella;
  // For the debug line only.
  std::array<uint64_t, 6> tramos{};
  std::vector<float> coords;
};

// The running drag as the frame sees it: the drop targets' id and the ghost's payload.
struct ArrastreCuadro {
  std::optional<uint64_t> drag_id;
  std::shared_ptr<const compositor::CargaArrastre> carga;
};

// The text selection as the frame paints it.
struct SeleccionCuadro {
  uint64_t clave = 0;
  platform::text::Selection seleccion;
};

struct EstadoVentana {
  std::optional<RenderCache> cache;
  // Kept by invalidation for the next mount to reuse.
  std::optional<compositor::Mounted> reciclar_montado;
  std::optional<layout::ComputedLayout> reciclar_rects;
  std::shared_ptr<platform::window::LoopWindow> ventana;
  uint32_t ancho = 0, alto = 0;  // the window's physical size
  bool dispositivo_perdido = false;

  // Frame to frame.
  layout::LayoutTree arbol;
  std::optional<compositor::RetainedLayout> retenido;
  platform::vector::Scene escena;
  std::optional<UltimaHuella> ultima_huella;
  std::optional<UltimoCuadro> last_frame;
  uint32_t acquires_fallidos = 0;  // in a row
  CacheOver over;

  compositor::SizeAnimRegistry size_anims;
  compositor::AnimRegistry anims;
  compositor::HeroRegistry heroes;
  compositor::MemoRegistry memos;
  compositor::render::RepaintCache repaint;
  std::optional<compositor::DetectorBoundaries> detector;

  std::array<uint8_t, 16> id_arbol_a11y{};
  std::shared_ptr<AdaptadorA11y> a11y = std::make_shared<AdaptadorA11y>();
  bool a11y_prestado = false;  // borrowed by a push
};

// The model moved on from the retained frame. A presented one stays for input until the next
// frame replaces it (the user still sees it); one built off-frame is dropped, its tree and
// rectangles kept for recycling.
inline void invalidar_render(EstadoVentana& st) {
  if (!st.cache) return;
  if (st.cache->presentado) {
    st.cache->al_dia = false;
    return;
  }
  st.reciclar_montado.emplace(std::move(st.cache->montado));
  st.reciclar_rects.emplace(std::move(st.cache->rects));
  st.cache.reset();
}

// What a frame asks of the runtime around it: the application's views and the state of
// input that the input handlers keep.
class FuenteCuadro {
 public:
  virtual ~FuenteCuadro() = default;
  [[nodiscard]] virtual bool hay_modelo() const = 0;
  // The application's view of the model, timed by the stall watchdog.
  [[nodiscard]] virtual compositor::ViewNode vista() = 0;
  // The overlay view, timed under "view_overlay()"; none for applications without one.
  [[nodiscard]] virtual std::optional<compositor::ViewNode> vista_overlay() { return std::nullopt; }
  [[nodiscard]] virtual std::string titulo() const = 0;
  [[nodiscard]] virtual std::optional<ArrastreCuadro> arrastre() const { return std::nullopt; }
  [[nodiscard]] virtual bool pulsacion_larga_armada() const { return false; }
  [[nodiscard]] virtual std::optional<SeleccionCuadro> seleccion() const { return std::nullopt; }
  // The pointer (physical pixels) and the focus key of the focused node.
  [[nodiscard]] virtual std::pair<double, double> puntero() const = 0;
  [[nodiscard]] virtual std::optional<uint64_t> foco() const { return std::nullopt; }
  // The press ripples, which presses start and frames paint.
  [[nodiscard]] virtual compositor::RippleRegistry& ripples() = 0;
  // Applies wheel input held back while the render cache was missing, once.
  virtual void aplicar_rueda_retenida() {}
};

}  // namespace orbelin::ui
