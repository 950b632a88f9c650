/*
 * Turns raw pointer positions and instants into gesture decisions. A press is matched to a node by
 * `lookup_click_hit`, whose result carries the handlers and the rectangle that `gesto` can use to
 * build a long press or double tap to be resolved later. While a drag runs, `DragState` holds what
 * its moves share: `muestrear` feeds the queue that `compute_drag_velocity` reads, and
 * `paso_del_resorte` keeps the dwell over a drop target. The `diag_` functions only format text
 * and change nothing.
 */
#include "orbelin-ui/entrada/gestos.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-layout/rect.hpp"

namespace orbelin::ui {

namespace hit = compositor::render::hit;

bool double_tap_qualifies(const std::optional<Toque>& ultimo, Instant ahora, double x, double y) {
  if (!ultimo) return false;
  // A previous tap later than `ahora` counts as zero elapsed time, so a clock that steps back
  // cannot disqualify the tap. Both limits are inclusive: 400 ms and a move from (100, 100) to
  // (116, 100) give d = 16, which still qualifies.
  const auto pasado = ahora > ultimo->t ? ahora - ultimo->t : Instant::duration::zero();
  if (pasado > kDobleToqueVentana) return false;
  const double d = std::hypot(x - ultimo->x, y - ultimo->y);
  return d <= kDobleToqueDistancia;  // false for NaN
}

compositor::OptMsg DragState::llamar(compositor::DragPhase fase, float dx, float dy, float vx,
                                     float vy) const {
  // An unset handler yields no message instead of a call on an empty function, so `kind` and the
  // handler that is filled in must agree or the drag stays silent.
  switch (kind) {
    case DragHandlerKind::Plain:
      return plain ? plain(fase, dx, dy) : std::nullopt;
    case DragHandlerKind::AtPoint:
      return at ? at(fase, dx, dy, x0, y0) : std::nullopt;
    case DragHandlerKind::WithVelocity:
      return velocity ? velocity(fase, dx, dy, vx, vy) : std::nullopt;
  }
  return std::nullopt;
}

void DragState::muestrear(Instant t, double dx, double dy) {
  muestras.push_back({t, dx, dy});
  // Erasing from the front keeps the queue oldest first, which `compute_drag_velocity` relies on
  // when it takes the first recent sample as the start of the interval.
  if (muestras.size() > kMuestrasVelocidad)
    muestras.erase(muestras.begin(), muestras.end() - kMuestrasVelocidad);
}

std::pair<float, float> compute_drag_velocity(std::span<const MuestraVelocidad> muestras,
                                              Instant ahora) {
  if (muestras.empty()) return {0.0f, 0.0f};
  // Close to the clock's epoch the subtraction would give a cut before it, so the cut becomes
  // `ahora` itself and older samples are left out.
  const Instant corte =
      ahora.time_since_epoch() >= kVentanaVelocidad ? ahora - kVentanaVelocidad : ahora;
  size_t primero = muestras.size();
  for (size_t i = 0; i < muestras.size(); ++i) {
    if (muestras[i].t >= corte) {
      primero = i;
      break;
    }
  }
  if (primero == muestras.size()) return {0.0f, 0.0f};
  // The interval runs from the first kept sample to `ahora`, not between samples, so one sample is
  // enough: 10 px recorded 50 ms ago gives 10 / 0.05 = 200 px/s.
  const auto dt_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - muestras[primero].t).count();
  const float dt = float(dt_ns / 1'000'000'000) + float(dt_ns % 1'000'000'000) / 1e9f;
  // Guards the divisions below against a zero or tiny interval, and also rejects a negative one
  // from a first sample later than `ahora`.
  if (dt < 0.001f) return {0.0f, 0.0f};
  double sx = 0, sy = 0;
  // Kept samples are those at or after the cut, wherever they sit in the queue.
  for (size_t i = primero; i < muestras.size(); ++i) {
    if (muestras[i].t < corte) continue;
    sx += muestras[i].dx;
    sy += muestras[i].dy;
  }
  return {float(sx) / dt, float(sy) / dt};
}

std::optional<size_t> paso_del_resorte(DragState* drag, bool sobre_destino, size_t indice,
                                       Instant ahora) {
  if (!drag) return std::nullopt;
  Resorte& r = drag->resorte;
  if (!sobre_destino) {
    // Clearing `since` is enough to end the stay: the next entry sees it empty and rewrites
    // `target` and `fired`, even on the same target.
    r.since.reset();
    return std::nullopt;
  }
  // The move that enters a target only starts the clock, so firing takes at least one further move
  // over the same index.
  if (!r.since || indice != r.target) {
    r.since = ahora;
    r.target = indice;
    r.fired = false;
    return std::nullopt;
  }
  const auto pasado = ahora > *r.since ? ahora - *r.since : Instant::duration::zero();
  if (!r.fired && pasado >= kResorte) {
    r.fired = true;
    return indice;
  }
  return std::nullopt;
}

compositor::OptMsg GestureResolved::resolver() const {
  // A plain message wins over the handler, matching `gesto`, which does not even store the handler
  // when there is a message.
  if (msg) return msg;
  if (handler) return handler(x, y, w, h);
  return std::nullopt;
}

GestureResolved gesto(const compositor::OptMsg& msg, const compositor::RectPointerFn& handler,
                      const std::optional<layout::Rect>& rect, double px, double py) {
  GestureResolved g;
  if (msg) {
    g.msg = msg;
    return g;
  }
  g.handler = handler;
  // The press point becomes relative to the node: a press at (60, 5) on a rectangle at (50, 0)
  // gives (10, 5). Without a rectangle the window position is kept and the size stays zero.
  if (rect) {
    g.x = float(px - rect->x);
    g.y = float(py - rect->y);
    g.w = rect->w;
    g.h = rect->h;
  } else {
    g.x = float(px);
    g.y = float(py);
  }
  return g;
}

std::optional<ClickHit> lookup_click_hit(std::span<const compositor::MountedNode> nodos,
                                         const layout::ComputedLayout& rects, float x, float y) {
  auto i = hit::hit_test_click(nodos, rects, x, y);
  if (!i) return std::nullopt;
  const compositor::MountedNode& n = nodos[*i];
  const compositor::ViewRare& r = n.raro();
  ClickHit c;
  // The index is a position in `nodos` and means nothing against a list mounted later.
  c.indice = *i;
  c.drag_id = r.drag_payload;
  c.on_click = n.on_click;
  c.drag = r.on_drag;
  c.drag_at = r.on_drag_at;
  c.drag_velocity = r.on_drag_velocity;
  c.click_at = r.on_click_at;
  c.click_screen = r.on_click_screen;
  c.rect = rects.get(n.layout_node);
  return c;
}

std::shared_ptr<const compositor::CargaArrastre> carga_hit(const RenderCache& cache, float x,
                                                           float y) {
  auto nodos = cache.nodos_objetivo();
  auto i = hit::hit_test_click(nodos, cache.rects_objetivo(), x, y);
  if (!i) return nullptr;
  return nodos[*i].raro().drag_data;
}

namespace detail {
bool click_diag_de(const char* valor) { return valor != nullptr && base::utf8_valido(valor); }
}  // namespace detail

bool click_diag_enabled() {
  // The static is initialised on the first call, so changing the environment afterwards has no
  // effect.
  static const bool on = detail::click_diag_de(std::getenv("VUVUR_IZIVU_VUVA"));
  return on;
}

std::string diag_press(double x, double y, bool reconstruida) {
  return fmt::format("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", x, y,
                     reconstruida ? "frío→reconstruido" : "vigente");
}

std::string diag_ganador(double x, double y, std::span<const compositor::MountedNode> nodos,
                         const layout::ComputedLayout& rects, std::optional<size_t> ganador) {
  if (!ganador) return fmt::format("[click-diag] cursor=({:.0f},{:.0f}) sin hit", x, y);
  // `ganador` is used unchecked and must be an index into `nodos`.
  const compositor::MountedNode& n = nodos[*ganador];
  const auto r = rects.get(n.layout_node);
  return fmt::format(
      "[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} "
      "over_layer={}",
      x, y, *ganador, r ? "Some(" + layout::debug(*r) + ")" : std::string("None"),
      n.on_click.has_value(), bool(n.raro().on_click_screen), n.over_layer);
}

std::vector<std::string> diag_over(double x, double y,
                                   std::span<const compositor::MountedNode> nodos,
                                   const layout::ComputedLayout& rects) {
  std::vector<std::string> out;
  for (size_t i = 0; i < nodos.size(); ++i) {
    if (!nodos[i].over_layer) continue;
    const auto r = rects.get(nodos[i].layout_node);
    if (!r) continue;
    // Left and top edges are inside, right and bottom edges outside, so adjoining rectangles never
    // both claim a point on their shared edge.
    if (x >= r->x && x < double(r->x) + r->w && y >= r->y && y < double(r->y) + r->h) {
      out.push_back(
          fmt::format("[click-diag]   over idx={} subtree_end={} "
                      "rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el cursor",
                      i, nodos[i].subtree_end, r->x, r->y, r->w, r->h));
    }
  }
  return out;
}

}  // namespace orbelin::ui
