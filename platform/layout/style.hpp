// The style record that drives the layout engine.
//
// Every node carries one `Style`: display mode, positioning, sizes, margins, padding and
// border (all sizes are border-box), flex properties, alignment and the grid fields. Styles
// compare by value; a NaN length never equals itself, so a node styled with NaN stays dirty.
// The grid part is boxed so that flex-only styles stay small.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::layout {

template <class T>
struct Size {
  T width{};
  T height{};
  bool operator==(const Size&) const = default;
};

template <class T>
struct Rect4 {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Rect4&) const = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  bool operator==(const Point&) const = default;
};

// A length in pixels or a percentage (0.5 = 50 %) of the reference size.
struct LengthPercentage {
  enum class Kind : uint8_t { Length, Percent };
  Kind kind = Kind::Length;
  float value = 0.0f;
  static constexpr LengthPercentage length(float px) { return {Kind::Length, px}; }
  static constexpr LengthPercentage percent(float f) { return {Kind::Percent, f}; }
  bool operator==(const LengthPercentage&) const = default;
};

// A length, a percentage or `auto`.
struct Dimension {
  enum class Kind : uint8_t { Auto, Length, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static constexpr Dimension automatic() { return {Kind::Auto, 0.0f}; }
  static constexpr Dimension length(float px) { return {Kind::Length, px}; }
  static constexpr Dimension percent(float f) { return {Kind::Percent, f}; }
  [[nodiscard]] constexpr bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const Dimension&) const = default;
};
// Margins and insets share the shape of `Dimension`.
using LengthPercentageAuto = Dimension;

// Block lays its children out in block flow, and margins collapse through it when its parent
// does too; FlowRoot also starts a new block formatting context, so none collapses through it.
enum class Display : uint8_t { Flex, Block, Grid, None, FlowRoot };
inline constexpr bool block_flow(Display d) {
  return d == Display::Block || d == Display::FlowRoot;
}
enum class Position : uint8_t { Relative, Absolute };
enum class FlexDirection : uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };
enum class Overflow : uint8_t { Visible, Clip, Hidden, Scroll };

// Alignment values of align-items, align-self, justify-items and justify-self. Baseline
// behaves as Start: the engine keeps no baselines.
enum class AlignItems : uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
using AlignSelf = AlignItems;
using JustifyItems = AlignItems;
using JustifySelf = AlignItems;
// Values of align-content and justify-content.
enum class AlignContent : uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
using JustifyContent = AlignContent;

// Grid data. The engine keeps these fields for the grid algorithm; flex and block ignore them.
struct MinTrack {
  enum class Kind : uint8_t { Fixed, MinContent, MaxContent, Auto };
  Kind kind = Kind::Auto;
  LengthPercentage fixed{};
  bool operator==(const MinTrack&) const = default;
};
struct MaxTrack {
  enum class Kind : uint8_t { Fixed, MinContent, MaxContent, FitContent, Auto, Fraction };
  Kind kind = Kind::Auto;
  LengthPercentage fixed{};  // Fixed and FitContent
  float fraction = 0.0f;     // Fraction
  bool operator==(const MaxTrack&) const = default;
};
struct TrackSize {  // minmax(min, max); a plain track has the same value on both sides
  MinTrack min{};
  MaxTrack max{};
  bool operator==(const TrackSize&) const = default;
};
struct TrackEntry {
  enum class Repeat : uint8_t { None, Count, AutoFill, AutoFit };
  Repeat repeat = Repeat::None;
  uint16_t count = 1;
  // One track unless repeated; none for an entry that only names the line where it stands
  // (its names then in `line_names[0]`), as beside an automatic repetition.
  std::vector<TrackSize> tracks;
  std::vector<std::vector<std::string>> line_names;  // names before each track and after the last
  bool operator==(const TrackEntry&) const = default;
};
struct GridPlacement {
  enum class Kind : uint8_t { Auto, Line, Span, Named, NamedSpan };
  Kind kind = Kind::Auto;
  int16_t line = 0;   // Line (negative counts from the end), nth for Named/NamedSpan
  uint16_t span = 1;  // Span
  std::string name;   // Named, NamedSpan
  bool operator==(const GridPlacement&) const = default;
};
struct GridLine {
  GridPlacement start{};
  GridPlacement end{};
  bool operator==(const GridLine&) const = default;
};
enum class GridAutoFlow : uint8_t { Row, Column, RowDense, ColumnDense };
struct GridArea {
  std::string name;
  uint16_t row_start = 0, row_end = 0, column_start = 0, column_end = 0;
  bool operator==(const GridArea&) const = default;
};
struct GridStyle {
  std::vector<TrackEntry> template_rows;
  std::vector<TrackEntry> template_columns;
  std::vector<TrackSize> auto_rows;
  std::vector<TrackSize> auto_columns;
  GridAutoFlow auto_flow = GridAutoFlow::Row;
  // Named rectangles of grid-template-areas; an area with an empty name only gives the
  // template's extent (a template of "." cells still makes explicit tracks).
  std::vector<GridArea> template_areas;
  GridLine row{};
  GridLine column{};
  bool operator==(const GridStyle&) const = default;
};

// A copyable box: null stands for the default value.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  [[nodiscard]] const T& get() const {
    static const T* const empty_data = new T();  // leaked on purpose
    return p_ ? *p_ : *empty_data;
  }
  T& mut() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  bool operator==(const Boxed& o) const {
    if (!p_ && !o.p_) return true;  // both the default: the common case, kept cheap
    return get() == o.get();
  }

 private:
  std::unique_ptr<T> p_;
};

// The fields a walk over a deep tree reads of each container come first, on one cache line
// of a node's record; the box's sizes and edges are mostly read resolved, kept apart.
struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Size<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;

  std::optional<AlignItems> align_items{};          // none = stretch
  std::optional<AlignSelf> align_self{};            // none = the parent's align_items
  std::optional<AlignContent> align_content{};      // none = stretch
  std::optional<JustifyContent> justify_content{};  // none = flex-start
  std::optional<JustifyItems> justify_items{};
  std::optional<JustifySelf> justify_self{};

  Size<LengthPercentage> gap{};  // width = column gap, height = row gap
  Dimension flex_basis{};
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;

  Rect4<LengthPercentageAuto> inset{};
  Size<Dimension> size{};
  Size<Dimension> min_size{};
  Size<Dimension> max_size{};
  std::optional<float> aspect_ratio{};  // width / height
  Rect4<LengthPercentageAuto> margin{Dimension::length(0), Dimension::length(0),
                                     Dimension::length(0), Dimension::length(0)};
  Rect4<LengthPercentage> padding{};
  Rect4<LengthPercentage> border{};

  Boxed<GridStyle> grid{};

  bool operator==(const Style&) const = default;
};
// Clang counts `Style` as not standard-layout (its optional fields), and warns at offsetof.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Style, inset) <= 64, "the fields a walk reads share one cache line");
#pragma GCC diagnostic pop

}  // namespace platform::layout
