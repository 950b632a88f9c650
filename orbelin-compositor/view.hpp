// The declarative view tree: one frame of the user interface as the application describes it.
//
// A `ViewNode` holds every property of one node: its layout style, text, decoration,
// compositing effects and interaction handlers. The rarely used ones live in a boxed
// `ViewRare`, created with all its defaults by the first builder that needs it (`raro`).
// The compositor mounts a tree of views into a flat array every frame, lays it out, paints
// it, hit-tests it and reports it to accessibility; the views themselves live for one frame.
//
// Messages are kept as `MsgBox` and callbacks as `SharedFn` handles, so the compositor is
// compiled once for any message type. `View<Msg>` is the typed face the application builds
// with: it is a `ViewNode` whose builders take `Msg` values and closures returning
// `std::optional<Msg>`, and box them. Every builder takes the view by value (call it on a
// temporary, or `std::move` a named view) and returns it.
//
// Three builders share their names with fields (`text`, `children`, `on_click`); on a
// `View<Msg>` those names are the builders, and the fields are reached through `nodo()`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orbelin-compositor/caja.hpp"
#include "orbelin-compositor/msg.hpp"
#include "orbelin-compositor/shared_fn.hpp"
#include "orbelin-compositor/wire_escena.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-text/typesetter.hpp"
#include "platform/geom/geom.hpp"
#include "platform/vector/scene.hpp"

namespace platform::gpu {
class Device;
class Queue;
class CommandEncoder;
class TextureView;
}  // namespace platform::gpu

namespace orbelin::compositor {

using Color = platform::vector::Color;
using Affine = platform::geom::Affine;
using Style = platform::layout::Style;
using LayoutId = platform::layout::NodeId;
using Typesetter = orbelin::text::Typesetter;
using TextSpan = orbelin::text::TextSpan;
using RunBrush = orbelin::text::RunBrush;
using ColorRun = orbelin::text::ColorRun;
using Instante = std::chrono::steady_clock::time_point;
using Duracion = std::chrono::nanoseconds;
// Maps linear progress in [0, 1] to eased progress.
using Easing = float (*)(float);
using wire_escena::ArbolAccesible;
using wire_escena::NodoAccesible;

using OptMsg = std::optional<MsgBox>;

struct ViewNode;

// ---------------------------------------------------------------------------------------
// Value types of the view.

struct TextSpec {
  std::optional<size_t> max_lines;
  std::string text;
  std::string features;
  std::string variations;
  std::optional<std::string> family;
  // Coloured byte runs, laid out without wrapping; a text with runs is not measured.
  std::optional<std::vector<ColorRun>> runs;
  std::optional<std::vector<TextSpan>> spans;
  Color colour;
  float size = 16;
  float weight = 400;
  float line_height = 1.2f;
  float letter_spacing = 0;
  float word_spacing = 0;
  float width = 100;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool overflow_anywhere = false;
  uint8_t alignment = 1;  // 0 start, 1 centre, 2 end, 3 justify
};

using SharedString = std::shared_ptr<const std::string>;

struct SemanticsSpec {
  std::optional<bool> checked, pressed, expanded, disabled, read_only, required, hidden, focused;
  SharedString label, description, value;
  uint8_t role = kSinRol;
  static constexpr uint8_t kSinRol = 32;
};

struct Shadow {
  Color colour;
  double blur = 0, offset_x = 0, offset_y = 0, spread = 0;
};

struct Border {
  Color colour;
  double width = 0;
};

// One filter operation; the index of the variant is its tag (0 blur, 1 colour matrix,
// 2 drop shadow).
struct FilterBlur {
  float radius = 0;
};
struct FilterColorMatrix {
  std::array<float, 20> m{};
};
struct FilterDropShadow {
  Shadow shadow;
};
using FilterOp = std::variant<FilterBlur, FilterColorMatrix, FilterDropShadow>;

// Pivot of a transform: an offset in pixels plus a fraction of the node's size.
struct TransformOrigin {
  double offset_x = 0, offset_y = 0, fraction_x = 0.5, fraction_y = 0.5;
};

struct StickyOffsets {
  std::optional<float> top, right, bottom, left;
};

struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
};

// A length made of pixels and percentages of the reference box's width, height and
// diagonal; `kind` picks how an ellipse radius is found (0 length, 1 closest side,
// 2 farthest side, 3 closest side of its axis, others farthest side of its axis).
struct EllipseRadius {
  float px = 0, pct_w = 0, pct_h = 0, pct_d = 0;
  float kind = 0;
};
struct ClipEllipse {
  float cx_px = 0, cx_pct = 50, cy_px = 0, cy_pct = 50;
  EllipseRadius rx, ry;
};
struct PolygonPoint {
  float x_px = 0, x_pct = 0, y_px = 0, y_pct = 0;
};
struct ClipPolygon {
  uint8_t fill_rule = 0;  // 0 non-zero, 1 even-odd
  std::optional<std::vector<PolygonPoint>> points;
};
struct ClipPath {
  uint8_t fill_rule = 0;
  std::optional<std::string> data;  // SVG path data
};

// Where mask images lie inside the node.
struct MaskPosition {
  uint32_t kind = 0;  // 0 none, 1 pixels, 2 percent of the free room
  float value = 0;
};
struct MaskTileSize {
  uint32_t kind = 0;  // 0 auto, 1 pixels, 2 percent; 3 natural, 4 cover, 5 contain
  float width = 0;
  uint32_t height_kind = 0;
  float height = 0;
};
struct MaskPlacement {
  std::optional<Edges> layer_inset;
  std::optional<Edges> area_inset;
  MaskPosition position_x, position_y;
  MaskTileSize tile_size;
  bool repeat_x = false, repeat_y = false;
  bool alpha_mode = false;
};
enum class MaskCompose : uint8_t { Add = 0, Subtract = 1, Intersect = 2, Exclude = 3 };

// Drag-and-drop payload shown in the drag ghost and handed to the desktop.
struct CargaArrastre {
  std::string label;
  std::vector<std::string> items;
  uint64_t count = 0;
};

enum class DragPhase : uint8_t { Move = 0, End = 1 };

// The laid-out size of a layout-builder node.
struct Constraints {
  float width = 0, height = 0;
  friend bool operator==(const Constraints&, const Constraints&) = default;
};

// A node's laid-out rectangle handed to paint callbacks: absolute logical pixels.
struct PaintRect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

// What a scroll-take handler consumed: its message and the delta it leaves to the next
// node of the scroll chain.
struct ScrollTake {
  OptMsg msg;
  float left_x = 0, left_y = 0;
};

// Callbacks.
using PaintFn = SharedFn<void(platform::vector::Scene&, Typesetter&, PaintRect)>;
using GpuPaintFn =
    SharedFn<void(platform::gpu::Device&, platform::gpu::Queue&, platform::gpu::CommandEncoder&,
                  const platform::gpu::TextureView&, PaintRect, uint32_t, uint32_t)>;
using DragFn = SharedFn<OptMsg(DragPhase, float dx, float dy)>;
// Drag with the press point (node-relative) of the drag's start.
using DragAtFn = SharedFn<OptMsg(DragPhase, float dx, float dy, float x0, float y0)>;
// Drag with the pointer's velocity in pixels per second.
using DragVelocityFn = SharedFn<OptMsg(DragPhase, float dx, float dy, float vx, float vy)>;
using ScrollFn = SharedFn<OptMsg(float dx, float dy)>;
using ScrollTakeFn = SharedFn<ScrollTake(float dx, float dy)>;
using DropFn = SharedFn<OptMsg(uint64_t payload)>;
// (x, y, w, h): a position and the node's size; node-relative or window coordinates as
// each handler says.
using RectPointerFn = SharedFn<OptMsg(float x, float y, float w, float h)>;
// (phase, value, x, y) of a pinch (scale) or rotation (angle) gesture.
using GestureFn = SharedFn<OptMsg(uint8_t phase, float value, float x, float y)>;
using ExternalActionFn = SharedFn<OptMsg(uint32_t index)>;
using MemoBuilderFn = SharedFn<ViewNode()>;
using LayoutBuilderFn = SharedFn<ViewNode(Constraints)>;

struct MemoNode {
  MemoBuilderFn builder;
  uint64_t key = 0;
  uint64_t deps = 0;
};

// Animation specs, read by the animation registries.
struct AnimSpec {
  uint64_t key = 0;
  Duracion duration{};
  Easing easing = nullptr;  // null: linear
  bool enter = false;
  std::optional<Affine> enter_transform;
  bool exit_snapshot = false;
  bool crossfade = false;
  uint64_t token = 0;
  bool fade_on_reentry = false;
  bool underlay = false;
  bool hold = false;
  std::optional<Affine> exit_transform;
};
struct SizeAnimSpec {
  uint64_t key = 0;
  Easing easing = nullptr;
  Duracion duration{};
};
struct HeroSpec {
  uint64_t tag = 0;
  Easing easing = nullptr;
  Duracion duration{};
};
struct RippleSpec {
  Color colour;
  uint64_t key = 0;
  Duracion duration{};
};

// ---------------------------------------------------------------------------------------
// The rarely used part of a view (and of a mounted node).

struct ViewRare {
  static constexpr uint8_t kImageFitDefault = 4;
  static constexpr uint8_t kSinCursor = 21;

  // Shape, decoration and paint.
  std::optional<std::array<double, 4>>
      corner_radii;  // top-left, top-right, bottom-right, bottom-left
  std::optional<Shadow> shadow;
  std::optional<Border> border;
  std::optional<platform::vector::Gradient> background_gradient;
  bool gradient_absolute = false;
  std::optional<platform::vector::ImageBrush> image;
  uint8_t image_fit = kImageFitDefault;
  std::optional<platform::vector::ImageBrush> mask;
  std::optional<MaskPlacement> mask_placement;
  std::vector<std::pair<platform::vector::ImageBrush, MaskCompose>> masks;
  std::vector<FilterOp> filters;
  std::optional<float> backdrop_blur;
  std::optional<platform::vector::BlendMode> blend;
  std::optional<Color> drop_hover_fill;
  GpuPaintFn gpu_paint;
  PaintFn over_paint;

  // Geometry and clipping.
  std::optional<Affine> transform;
  std::optional<std::pair<double, double>> translate_fraction;
  std::optional<TransformOrigin> transform_origin;
  std::optional<StickyOffsets> sticky;
  std::optional<Edges> clip_inset;
  std::optional<ClipEllipse> clip_ellipse;
  std::optional<Edges> clip_box_inset;
  std::optional<ClipPolygon> clip_polygon;
  std::optional<ClipPath> clip_path;

  // Interaction.
  OptMsg on_right_click;
  OptMsg on_middle_click;
  OptMsg on_double_tap;
  OptMsg on_long_press;
  RectPointerFn on_click_at;      // node-relative position, node size
  RectPointerFn on_click_screen;  // the node's screen rectangle (or the pointer)
  RectPointerFn on_right_click_at;
  RectPointerFn on_right_click_screen;
  RectPointerFn on_double_tap_at;  // node-relative
  RectPointerFn on_long_press_at;  // node-relative
  bool double_tap_exclusive = false;
  RectPointerFn on_pointer_move;  // node-relative
  DragFn on_drag;
  DragAtFn on_drag_at;              // the press-point drag handler
  DragVelocityFn on_drag_velocity;  // the velocity drag handler
  std::optional<uint64_t> drag_payload;
  std::shared_ptr<const CargaArrastre> drag_data;
  DropFn on_drop;
  OptMsg on_drop_dwell;  // a dragged payload rested on this drop target
  ScrollFn on_scroll;
  ScrollTakeFn on_scroll_take;
  GestureFn on_pinch;
  GestureFn on_rotate;
  OptMsg on_hover_enter;
  OptMsg on_hover_leave;
  std::optional<uint64_t> key;  // the application's identity of the node
  std::optional<uint64_t> focus_key;
  std::optional<uint64_t> selection_key;
  uint8_t cursor = kSinCursor;

  // Structure, layout and accessibility.
  std::optional<MemoNode> memo;
  LayoutBuilderFn layout_builder;
  std::optional<layout::IntrinsicSize> intrinsic_size;
  std::optional<uint64_t> repaint_boundary;
  std::optional<AnimSpec> anim;
  std::optional<SizeAnimSpec> size_anim;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
  std::optional<std::string> accessible_text;
  std::shared_ptr<const ArbolAccesible> accessible_subtree;
  ExternalActionFn on_external_action;

  // A rare part with every field at its default, shared by every node that has none.
  [[nodiscard]] static const ViewRare& defecto();
};

// ---------------------------------------------------------------------------------------

struct ViewNode {
  Caja<TextSpec> text;
  OptMsg on_click;
  Style style;
  std::vector<ViewNode> children;
  std::optional<float> opacity;
  std::optional<SemanticsSpec> semantics;
  double corner_radius = 0;
  PaintFn paint;
  std::unique_ptr<ViewRare> rare;
  std::optional<Color> background;
  std::optional<Color> hover_background;
  bool over_layer = false;
  bool clip = false;

  ViewNode() = default;
  ViewNode(ViewNode&&) noexcept = default;
  ViewNode& operator=(ViewNode&&) noexcept = default;
  // A deep copy: children and the rare part are copied, callbacks and shared data shared.
  ViewNode(const ViewNode& o);
  ViewNode& operator=(const ViewNode& o);
  ~ViewNode();

  // The rare part, created with its defaults on first use.
  ViewRare& raro();
  // The rare part when present, else the shared defaults.
  [[nodiscard]] const ViewRare& raro_o_defecto() const {
    return rare ? *rare : ViewRare::defecto();
  }
  SemanticsSpec& semantica();
};

// Text with the given size and colour and every other typographic property at its default.
[[nodiscard]] TextSpec texto_por_defecto(std::string text, float size, Color colour,
                                         uint8_t alignment = 1);

// Adds 1 to `contadores.first` per view and 1 to `contadores.second` per view with a rare part.
void censo_rec(const ViewNode& view, std::pair<uint64_t, uint64_t>& contadores);

namespace detail {
template <class R>
OptMsg caja(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, OptMsg>) {
    return std::forward<R>(r);
  } else {
    if (!r) return std::nullopt;
    return MsgBox(std::move(*r));
  }
}
}  // namespace detail

// A scroll-take handler's typed answer.
template <class Msg>
struct TomaScroll {
  std::optional<Msg> msg;
  float left_x = 0, left_y = 0;
};

template <class Msg>
class View : public ViewNode {
 public:
  View() = default;
  explicit View(ViewNode n) : ViewNode(std::move(n)) {}

  [[nodiscard]] ViewNode& nodo() { return *this; }
  [[nodiscard]] const ViewNode& nodo() const { return *this; }

  View text(std::string t, float size, Color colour) && {
    ViewNode::text = texto_por_defecto(std::move(t), size, colour);
    return std::move(*this);
  }
  View text_aligned(std::string t, float size, Color colour, uint8_t alignment) && {
    ViewNode::text = texto_por_defecto(std::move(t), size, colour, alignment);
    return std::move(*this);
  }
  View children(std::vector<View> hijos) && {
    ViewNode::children.clear();
    ViewNode::children.reserve(hijos.size());
    for (View& h : hijos) ViewNode::children.push_back(std::move(static_cast<ViewNode&>(h)));
    return std::move(*this);
  }
  View on_click(Msg m) && {
    ViewNode::on_click = MsgBox(std::move(m));
    return std::move(*this);
  }
  View on_right_click(Msg m) && {
    raro().on_right_click = MsgBox(std::move(m));
    return std::move(*this);
  }
  // f(x, y, w, h) -> std::optional<Msg>, with the click relative to the node.
  template <class F>
  View on_click_at(F f) && {
    raro().on_click_at = rect_fn(std::move(f));
    return std::move(*this);
  }
  // f(dx, dy) -> std::optional<Msg>.
  template <class F>
  View on_scroll(F f) && {
    raro().on_scroll =
        ScrollFn([f = std::move(f)](float dx, float dy) { return detail::caja(f(dx, dy)); });
    return std::move(*this);
  }
  // f(dx, dy) -> TomaScroll<Msg>: the message and what is left for the next scroller.
  template <class F>
  View on_scroll_take(F f) && {
    raro().on_scroll_take = ScrollTakeFn([f = std::move(f)](float dx, float dy) {
      auto r = f(dx, dy);
      return ScrollTake{detail::caja(std::move(r.msg)), r.left_x, r.left_y};
    });
    return std::move(*this);
  }
  // f(payload) -> std::optional<Msg>.
  template <class F>
  View on_drop(F f) && {
    raro().on_drop = DropFn([f = std::move(f)](uint64_t p) { return detail::caja(f(p)); });
    return std::move(*this);
  }
  // f(phase, dx, dy) -> std::optional<Msg>.
  template <class F>
  View draggable(F f) && {
    raro().on_drag = DragFn([f = std::move(f)](DragPhase ph, float dx, float dy) {
      return detail::caja(f(ph, dx, dy));
    });
    return std::move(*this);
  }
  View drag_payload(uint64_t p) && {
    raro().drag_payload = p;
    return std::move(*this);
  }
  View drop_hover_fill(Color c) && {
    raro().drop_hover_fill = c;
    return std::move(*this);
  }
  // f(scene, typesetter, rect).
  View paint_with(PaintFn f) && {
    paint = std::move(f);
    return std::move(*this);
  }
  View border(double width, Color colour) && {
    raro().border = Border{colour, width};
    return std::move(*this);
  }
  View shadow(Shadow s) && {
    raro().shadow = s;
    return std::move(*this);
  }
  View role(uint8_t r) && {
    semantica().role = r;
    return std::move(*this);
  }
  View aria_label(std::string l) && {
    semantica().label = std::make_shared<const std::string>(std::move(l));
    return std::move(*this);
  }
  View aria_checked(bool c) && {
    semantica().checked = c;
    return std::move(*this);
  }

  // Further fields that the runtime and the widgets read.
  View key(uint64_t k) && {
    raro().key = k;
    return std::move(*this);
  }
  View focus_key(uint64_t k) && {
    raro().focus_key = k;
    return std::move(*this);
  }
  View on_hover_enter(Msg m) && {
    raro().on_hover_enter = MsgBox(std::move(m));
    return std::move(*this);
  }
  View on_hover_leave(Msg m) && {
    raro().on_hover_leave = MsgBox(std::move(m));
    return std::move(*this);
  }
  View on_drop_dwell(Msg m) && {
    raro().on_drop_dwell = MsgBox(std::move(m));
    return std::move(*this);
  }
  // f(phase, dx, dy, x0, y0) -> std::optional<Msg>, with the press point of the drag.
  template <class F>
  View draggable_at(F f) && {
    raro().on_drag_at =
        DragAtFn([f = std::move(f)](DragPhase ph, float dx, float dy, float x0, float y0) {
          return detail::caja(f(ph, dx, dy, x0, y0));
        });
    return std::move(*this);
  }
  // f(phase, dx, dy, vx, vy) -> std::optional<Msg>, with the pointer's velocity.
  template <class F>
  View draggable_velocity(F f) && {
    raro().on_drag_velocity =
        DragVelocityFn([f = std::move(f)](DragPhase ph, float dx, float dy, float vx, float vy) {
          return detail::caja(f(ph, dx, dy, vx, vy));
        });
    return std::move(*this);
  }
  // f(x, y, w, h) -> std::optional<Msg>, with the node's screen rectangle.
  template <class F>
  View on_click_screen(F f) && {
    raro().on_click_screen = rect_fn(std::move(f));
    return std::move(*this);
  }
  // f(x, y, w, h) -> std::optional<Msg>, with the pointer relative to the node.
  template <class F>
  View on_pointer_move(F f) && {
    raro().on_pointer_move = rect_fn(std::move(f));
    return std::move(*this);
  }
  // f(phase, scale, x, y) -> std::optional<Msg>.
  template <class F>
  View on_pinch(F f) && {
    raro().on_pinch = gesture_fn(std::move(f));
    return std::move(*this);
  }
  // f(phase, angle, x, y) -> std::optional<Msg>.
  template <class F>
  View on_rotate(F f) && {
    raro().on_rotate = gesture_fn(std::move(f));
    return std::move(*this);
  }
  View accessible_subtree(std::shared_ptr<const ArbolAccesible> a) && {
    raro().accessible_subtree = std::move(a);
    return std::move(*this);
  }
  // f(index) -> std::optional<Msg>, for an action on a node of the accessible subtree.
  template <class F>
  View on_external_action(F f) && {
    raro().on_external_action =
        ExternalActionFn([f = std::move(f)](uint32_t i) { return detail::caja(f(i)); });
    return std::move(*this);
  }
  // The node's content is the memoised subtree f() -> View<Msg>, kept under `key` while
  // `deps` and the node's size stay the same.
  template <class F>
  View memo(uint64_t key, uint64_t deps, F f) && {
    raro().memo = MemoNode{
        MemoBuilderFn([f = std::move(f)]() -> ViewNode { return ViewNode(f()); }), key, deps};
    return std::move(*this);
  }
  // The node's content is built from its own laid-out size: f(Constraints) -> View<Msg>.
  template <class F>
  View layout_builder(F f) && {
    raro().layout_builder =
        LayoutBuilderFn([f = std::move(f)](Constraints c) -> ViewNode { return ViewNode(f(c)); });
    return std::move(*this);
  }

 private:
  template <class F>
  static RectPointerFn rect_fn(F f) {
    return RectPointerFn([f = std::move(f)](float x, float y, float w, float h) {
      return detail::caja(f(x, y, w, h));
    });
  }
  template <class F>
  static GestureFn gesture_fn(F f) {
    return GestureFn([f = std::move(f)](uint8_t ph, float v, float x, float y) {
      return detail::caja(f(ph, v, x, y));
    });
  }
};

}  // namespace orbelin::compositor
