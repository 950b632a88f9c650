// How the main window recognises pointer gestures: a double tap (two presses within 400 ms
// and 16 pixels), a drop target's dwell (550 ms, judged on pointer moves, never by a
// timer), the fling velocity of a drag (movement of the last 100 ms), the click target of a
// press and the press diagnostics behind `VUVUR_IZIVU_VUVA`.
//
// Positions are the window's physical pixels, as the window layer gives them; layout
// rectangles and hit tests use the same space.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "platform/window/clock.hpp"

namespace orbelin::ui {

using platform::window::Instant;

inline constexpr std::chrono::milliseconds kDobleToqueVentana{400};
inline constexpr double kDobleToqueDistancia = 16.0;
inline constexpr std::chrono::milliseconds kResorte{550};
inline constexpr std::chrono::milliseconds kVentanaVelocidad{100};
inline constexpr size_t kMuestrasVelocidad = 8;
// How far the pointer may move from a press before its pending gestures are dropped.
inline constexpr double kCancelaPulsacionLarga = 8.0;
inline constexpr double kCancelaClic = 6.0;

// A press that could start a double tap.
struct Toque {
  Instant t;
  double x = 0, y = 0;
};

// True when `ultimo` exists, at most 400 ms have passed since it (exactly 400 ms counts)
// and (x, y) lies at most 16 pixels from it; a distance that is not a number gives false.
[[nodiscard]] bool double_tap_qualifies(const std::optional<Toque>& ultimo, Instant ahora, double x,
                                        double y);

enum class DragHandlerKind : uint8_t { Plain = 0, AtPoint = 1, WithVelocity = 2 };

// One pointer movement of a velocity drag.
struct MuestraVelocidad {
  Instant t;
  double dx = 0, dy = 0;
};

// A drop target's dwell: since when the pointer rests on `target`, and whether it fired.
struct Resorte {
  std::optional<Instant> since;
  size_t target = 0;
  bool fired = false;
};

// A running drag, from the press that started it until the release or a lost focus.
struct DragState {
  std::optional<uint64_t> drag_id;  // handed to the drop handler
  DragHandlerKind kind = DragHandlerKind::Plain;
  compositor::DragFn plain;
  compositor::DragAtFn at;
  compositor::DragVelocityFn velocity;
  float x0 = 0, y0 = 0;                    // AtPoint: the press point in node coordinates
  std::vector<MuestraVelocidad> muestras;  // WithVelocity only, at most 8, oldest first
  Resorte resorte;
  double last_x = 0, last_y = 0;
  std::shared_ptr<const compositor::CargaArrastre> carga;
  bool sobre_destino = false;

  // Calls the handler of its kind with the phase and the move; the velocity kind gets
  // (vx, vy), the press-point kind its press point.
  compositor::OptMsg llamar(compositor::DragPhase fase, float dx, float dy, float vx = 0,
                            float vy = 0) const;
  // Appends a velocity sample, keeping the newest 8.
  void muestrear(Instant t, double dx, double dy);
};

// The fling velocity in pixels per second from the samples of the last 100 ms before
// `ahora`; (0, 0) without samples or when they span less than 1 ms.
[[nodiscard]] std::pair<float, float> compute_drag_velocity(
    std::span<const MuestraVelocidad> muestras, Instant ahora);

// One pointer move of a drag through the dwell: the drop target whose dwell fires now, at
// most once per stay on one target and only on a move 550 ms or more after the pointer
// entered it. Leaving every target ends the stay.
[[nodiscard]] std::optional<size_t> paso_del_resorte(DragState* drag, bool sobre_destino,
                                                     size_t indice, Instant ahora);

// An armed long press or double tap: a message, or a handler with the press point in node
// coordinates and the node's size (zeros when the node has no rectangle).
struct GestureResolved {
  compositor::OptMsg msg;
  compositor::RectPointerFn handler;
  float x = 0, y = 0, w = 0, h = 0;
  [[nodiscard]] compositor::OptMsg resolver() const;
};
[[nodiscard]] GestureResolved gesto(const compositor::OptMsg& msg,
                                    const compositor::RectPointerFn& handler,
                                    const std::optional<layout::Rect>& rect, double px, double py);

// What a press needs of the topmost click target.
struct ClickHit {
  size_t indice = 0;
  std::optional<uint64_t> drag_id;
  compositor::OptMsg on_click;
  compositor::DragFn drag;
  compositor::DragAtFn drag_at;
  compositor::DragVelocityFn drag_velocity;
  compositor::RectPointerFn click_at;
  compositor::RectPointerFn click_screen;
  std::optional<layout::Rect> rect;
};
[[nodiscard]] std::optional<ClickHit> lookup_click_hit(
    std::span<const compositor::MountedNode> nodos, const layout::ComputedLayout& rects, float x,
    float y);
// The drag payload of the topmost click target of the cache's hit target.
[[nodiscard]] std::shared_ptr<const compositor::CargaArrastre> carga_hit(const RenderCache& cache,
                                                                         float x, float y);

// Whether `VUVUR_IZIVU_VUVA` is set (any value), read once per process.
[[nodiscard]] bool click_diag_enabled();
namespace detail {
[[nodiscard]] bool click_diag_de(const char* valor);
}

// The press diagnostics, each one line for the sink.
[[nodiscard]] std::string diag_press(double x, double y, bool reconstruida);
[[nodiscard]] std::string diag_ganador(double x, double y,
                                       std::span<const compositor::MountedNode> nodos,
                                       const layout::ComputedLayout& rects,
                                       std::optional<size_t> ganador);
// One line per over-layer node whose rectangle contains the pointer, in tree order.
[[nodiscard]] std::vector<std::string> diag_over(double x, double y,
                                                 std::span<const compositor::MountedNode> nodos,
                                                 const layout::ComputedLayout& rects);

}  // namespace orbelin::ui
