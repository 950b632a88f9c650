// Checks the engine against rectangles that headless Chromium computed for the same trees
// (conformance/gen.py writes them into fixtures/). Childless nodes are fixed boxes or text
// stand-ins: `words` boxes of w by h pixels that wrap like the words of a text.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/layout/testing/text_stand_in.hpp"
#include "platform/layout/tree.hpp"

namespace platform::layout {
namespace {

using nlohmann::json;

// Reads a CSS size: "50%" becomes percent(0.5) and "12px" a length of 12, since std::stof stops at
// the first character that is not part of the number. Text that does not start with a number,
// other than "auto", throws.
Dimension dim(const std::string& v) {
  if (v == "auto") return Dimension::automatic();
  if (v.ends_with("%")) return Dimension::percent(std::stof(v) / 100.0f);
  return Dimension::length(std::stof(v));
}
// As `dim`, but for values with no automatic form: "auto" would throw in std::stof here, so a
// property that allows it has to go through `dim`.
LengthPercentage lp(const std::string& v) {
  if (v.ends_with("%")) return LengthPercentage::percent(std::stof(v) / 100.0f);
  return LengthPercentage::length(std::stof(v));
}
// Shared by the align and justify properties for items and self. The lookup throws
// std::out_of_range on a keyword missing from the table, so a new keyword in the fixtures stops
// the test instead of passing as some default.
AlignItems align(const std::string& v) {
  static const std::map<std::string, AlignItems> m{
      {"start", AlignItems::Start},          {"end", AlignItems::End},
      {"flex-start", AlignItems::FlexStart}, {"flex-end", AlignItems::FlexEnd},
      {"center", AlignItems::Center},        {"baseline", AlignItems::Baseline},
      {"stretch", AlignItems::Stretch}};
  return m.at(v);
}
// Serves align-content and justify-content alike, and throws on an unlisted keyword as `align`
// does.
AlignContent content(const std::string& v) {
  static const std::map<std::string, AlignContent> m{{"start", AlignContent::Start},
                                                     {"end", AlignContent::End},
                                                     {"flex-start", AlignContent::FlexStart},
                                                     {"flex-end", AlignContent::FlexEnd},
                                                     {"center", AlignContent::Center},
                                                     {"stretch", AlignContent::Stretch},
                                                     {"space-between", AlignContent::SpaceBetween},
                                                     {"space-around", AlignContent::SpaceAround},
                                                     {"space-evenly", AlignContent::SpaceEvenly}};
  return m.at(v);
}

// Grid values as gen.py writes them: a track is [min, max] of CSS values, a track list a list
// of entries {"tracks", "names", "repeat"}; lines are CSS placements ("2", "span a 2", ...).
TrackSize track(const json& t) {
  TrackSize out;
  const std::string lo = t[0].get<std::string>(), hi = t[1].get<std::string>();
  // The keywords come first, because whatever is left is handed to `lp`, which needs a number.
  if (lo == "auto") out.min.kind = MinTrack::Kind::Auto;
  else if (lo == "min-content") out.min.kind = MinTrack::Kind::MinContent;
  else if (lo == "max-content") out.min.kind = MinTrack::Kind::MaxContent;
  else out.min = {MinTrack::Kind::Fixed, lp(lo)};
  // The order of the tests matters: `lp` would read "2fr" as a length of 2, so the fixed case
  // comes last. For "fit-content(50%)", 16 characters long, the substring starts after the 12 of
  // the opening part and takes 16 - 13 = 3, leaving "50%" without the closing parenthesis.
  if (hi == "auto") out.max.kind = MaxTrack::Kind::Auto;
  else if (hi == "min-content") out.max.kind = MaxTrack::Kind::MinContent;
  else if (hi == "max-content") out.max.kind = MaxTrack::Kind::MaxContent;
  else if (hi.starts_with("fit-content("))
    out.max = {MaxTrack::Kind::FitContent, lp(hi.substr(12, hi.size() - 13))};
  else if (hi.ends_with("fr")) out.max = {MaxTrack::Kind::Fraction, {}, std::stof(hi)};
  else out.max = {MaxTrack::Kind::Fixed, lp(hi)};
  return out;
}
std::vector<TrackEntry> track_list(const json& j) {
  std::vector<TrackEntry> out;
  // Each entry must have "tracks"; "names" and "repeat" are optional and leave the defaults of
  // TrackEntry when absent.
  for (const auto& e : j) {
    TrackEntry te;
    for (const auto& t : e["tracks"]) te.tracks.push_back(track(t));
    if (e.contains("names"))
      te.line_names = e["names"].get<std::vector<std::vector<std::string>>>();
    if (e.contains("repeat")) {
      const auto& r = e["repeat"];
      // A number is a fixed repeat count. A string is one of the automatic repeats, and any string
      // but "auto-fill" counts as auto-fit.
      if (r.is_number()) {
        te.repeat = TrackEntry::Repeat::Count;
        te.count = r.get<uint16_t>();
      } else {
        te.repeat = r.get<std::string>() == "auto-fill" ? TrackEntry::Repeat::AutoFill
                                                        : TrackEntry::Repeat::AutoFit;
      }
    }
    out.push_back(std::move(te));
  }
  return out;
}
// Splits the value into words, takes off a leading "span", then sorts the rest into a name and a
// number. The value must hold at least one word, with single spaces between words.
GridPlacement placement(const std::string& v) {
  std::vector<std::string> words;
  for (size_t i = 0; i < v.size();) {
    // With no further space `find` gives npos, which the minimum turns into the end of the string;
    // `i` then passes the end and the loop stops. "span a 2" is cut at 0-4, 5-6 and 7-8.
    const size_t e = std::min(v.find(' ', i), v.size());
    words.push_back(v.substr(i, e - i));
    i = e + 1;
  }
  GridPlacement p;
  const bool span = words[0] == "span";
  if (span) words.erase(words.begin());
  const auto number = [](const std::string& w) {
    return !w.empty() && (std::isdigit(w[0]) || w[0] == '-');
  };
  std::string name;
  int n = 0;
  // Name and number may come in either order, so "a 2" and "2 a" give the same placement.
  for (const std::string& w : words) {
    if (number(w)) n = std::stoi(w);
    else name = w;
  }
  if (span) {
    p.kind = name.empty() ? GridPlacement::Kind::Span : GridPlacement::Kind::NamedSpan;
    // A span without a number covers one track: "span a" is a NamedSpan of 1, "span 2" a Span of
    // 2.
    p.span = uint16_t(n == 0 ? 1 : n);
  } else {
    p.kind = name.empty() ? GridPlacement::Kind::Line : GridPlacement::Kind::Named;
    p.line = int16_t(n);
  }
  p.name = name;
  return p;
}
// Template rows of cell names into rectangles (the browser accepts rectangles only), and a
// nameless area for the template's extent.
std::vector<GridArea> areas(const json& j) {
  // Keyed by cell name, so the named areas come out in alphabetical order, not in template order.
  std::map<std::string, GridArea> found;
  // Rows and columns are counted as grid lines from 1, an end being the line after the last cell.
  // After the loop `row` is one past the last row, which is the end line of the whole template.
  uint16_t row = 1, columns = 0;
  for (const auto& line : j) {
    const std::string s = line.get<std::string>();
    uint16_t col = 1;
    for (size_t i = 0; i < s.size();) {
      const size_t e = std::min(s.find(' ', i), s.size());
      const std::string cell = s.substr(i, e - i);
      if (cell != ".") {
        // Cells are read row by row from the left, so the first cell of a name is its top left
        // corner and fixes both starts; later cells only move the ends. Rows "a a b" and "a a b"
        // give a the rows 1 to 3 and columns 1 to 3, and b the rows 1 to 3 and columns 3 to 4.
        auto [it, fresh] =
            found.try_emplace(cell, GridArea{cell, row, uint16_t(row + 1), col, uint16_t(col + 1)});
        if (!fresh) {
          it->second.row_end = uint16_t(row + 1);
          // The maximum is needed because each further row starts again at the left: the first a
          // of the second row would otherwise pull the end back from 3 to 2.
          it->second.column_end = std::max(it->second.column_end, uint16_t(col + 1));
        }
      }
      ++col;
      i = e + 1;
    }
    // A "." makes no area but still counts as a column, so the template's extent includes empty
    // cells.
    columns = std::max(columns, uint16_t(col - 1));
    ++row;
  }
  std::vector<GridArea> out;
  for (auto& [name, a] : found) out.push_back(a);
  // The extent goes last, under the empty name. For the two rows "a a b" it spans rows 1 to 3 and
  // columns 1 to 4.
  out.push_back({"", 1, row, 1, uint16_t(columns + 1)});
  return out;
}

// Turns a fixture's style object into a Style, starting from the defaults, so a property that is
// absent keeps its default value.
Style style_of(const json& j) {
  Style s;
  // nlohmann::json keeps object keys sorted, so a shorthand is applied before its longhands
  // whatever their order in the file: "margin" before "margin-left", "overflow" before
  // "overflow-x", "grid-area" before "grid-row-start". The longhand therefore wins.
  for (const auto& [k, jv] : j.items()) {
    if (k == "grid-template-columns") s.grid.mut().template_columns = track_list(jv);
    else if (k == "grid-template-rows") s.grid.mut().template_rows = track_list(jv);
    else if (k == "grid-auto-columns")
      for (const auto& t : jv) s.grid.mut().auto_columns.push_back(track(t));
    else if (k == "grid-auto-rows")
      for (const auto& t : jv) s.grid.mut().auto_rows.push_back(track(t));
    else if (k == "grid-template-areas") s.grid.mut().template_areas = areas(jv);
    // The track lists and areas handled above are arrays and end here; the branches below can rely
    // on `v` being a string.
    if (!jv.is_string()) continue;
    const std::string v = jv.get<std::string>();
    if (k == "grid-auto-flow") {
      s.grid.mut().auto_flow = v == "row"         ? GridAutoFlow::Row
                               : v == "column"    ? GridAutoFlow::Column
                               : v == "row dense" ? GridAutoFlow::RowDense
                                                  : GridAutoFlow::ColumnDense;
      continue;
    }
    if (k == "grid-area") {
      GridStyle& g = s.grid.mut();
      // One value sets all four edges, so a name places the item on that area's lines on every
      // side.
      g.row.start = g.row.end = g.column.start = g.column.end = placement(v);
      continue;
    }
    if (k == "grid-row-start") {
      s.grid.mut().row.start = placement(v);
      continue;
    }
    if (k == "grid-row-end") {
      s.grid.mut().row.end = placement(v);
      continue;
    }
    if (k == "grid-column-start") {
      s.grid.mut().column.start = placement(v);
      continue;
    }
    if (k == "grid-column-end") {
      s.grid.mut().column.end = placement(v);
      continue;
    }
    if (k == "justify-items") {
      s.justify_items = align(v);
      continue;
    }
    if (k == "justify-self") {
      s.justify_self = align(v);
      continue;
    }
    // Applies a shorthand or one of its sides, and returns whether the key was one of them. The
    // result lets it stand as a condition in the chain below, where the empty bodies only keep a
    // handled key from reaching the failure at the end. `conv` decides what is allowed: margins
    // take `dim` and may be auto, padding takes `lp`.
    auto side4 = [&](auto& rect, const std::string& prefix, auto conv) {
      if (k == prefix) rect.left = rect.right = rect.top = rect.bottom = conv(v);
      else if (k == prefix + "-left") rect.left = conv(v);
      else if (k == prefix + "-right") rect.right = conv(v);
      else if (k == prefix + "-top") rect.top = conv(v);
      else if (k == prefix + "-bottom") rect.bottom = conv(v);
      else return false;
      return true;
    };
    if (k == "display")
      s.display = v == "none"        ? Display::None
                  : v == "block"     ? Display::Block
                  : v == "flow-root" ? Display::FlowRoot
                  : v == "grid"      ? Display::Grid
                                     : Display::Flex;
    else if (k == "position")
      s.position = v == "absolute" ? Position::Absolute : Position::Relative;
    else if (k == "left") s.inset.left = dim(v);
    else if (k == "right") s.inset.right = dim(v);
    else if (k == "top") s.inset.top = dim(v);
    else if (k == "bottom") s.inset.bottom = dim(v);
    else if (k == "width") s.size.width = dim(v);
    else if (k == "height") s.size.height = dim(v);
    else if (k == "min-width") s.min_size.width = dim(v);
    else if (k == "min-height") s.min_size.height = dim(v);
    else if (k == "max-width") s.max_size.width = dim(v);
    else if (k == "max-height") s.max_size.height = dim(v);
    else if (k == "aspect-ratio") s.aspect_ratio = std::stof(v);
    else if (side4(s.margin, "margin", dim)) {
    } else if (side4(s.padding, "padding", lp)) {
    } else if (k.starts_with("border-")) {
      // Border widths are plain lengths in CSS, without percentages, hence a conversion of their
      // own.
      side4(s.border, "border",
            [](const std::string& t) { return LengthPercentage::length(std::stof(t)); });
    } else if (k == "column-gap") s.gap.width = lp(v);
    else if (k == "row-gap") s.gap.height = lp(v);
    else if (k == "flex-direction")
      s.flex_direction = v == "row"           ? FlexDirection::Row
                         : v == "column"      ? FlexDirection::Column
                         : v == "row-reverse" ? FlexDirection::RowReverse
                                              : FlexDirection::ColumnReverse;
    else if (k == "flex-wrap")
      s.flex_wrap = v == "wrap"           ? FlexWrap::Wrap
                    : v == "wrap-reverse" ? FlexWrap::WrapReverse
                                          : FlexWrap::NoWrap;
    else if (k == "flex-grow") s.flex_grow = std::stof(v);
    else if (k == "flex-shrink") s.flex_shrink = std::stof(v);
    else if (k == "flex-basis") s.flex_basis = dim(v);
    else if (k == "align-items") s.align_items = align(v);
    else if (k == "align-self") s.align_self = align(v);
    else if (k == "align-content") s.align_content = content(v);
    else if (k == "justify-content") s.justify_content = content(v);
    else if (k == "overflow" || k == "overflow-x" || k == "overflow-y") {
      const Overflow o = v == "hidden"   ? Overflow::Hidden
                         : v == "clip"   ? Overflow::Clip
                         : v == "scroll" ? Overflow::Scroll
                                         : Overflow::Visible;
      // Each axis is left alone only by the other axis's property, so "overflow" sets both,
      // "overflow-x" the width alone and "overflow-y" the height alone.
      if (k != "overflow-y") s.overflow.width = o;
      if (k != "overflow-x") s.overflow.height = o;
    } else ADD_FAILURE() << "unknown property " << k;
  }
  return s;
}

using testing::measure_text;
using testing::TextLeaf;

// Pairs each node of the engine's tree with its fixture, children in the same order. `node` points
// into the parsed JSON, which must outlive this record.
struct Built {
  NodeId id;
  const json* node;
  std::vector<Built> kids;
};

// Builds bottom up, since a parent is created from the ids of its children. The result mirrors the
// JSON, so later steps can walk both together.
Built build(Tree& tree, const json& j, std::map<uint64_t, TextLeaf>& texts) {
  Style s = j.contains("style") ? style_of(j["style"]) : Style{};
  if (j.contains("text")) {
    const auto& t = j["text"];
    NodeId id = tree.new_leaf(s);
    // The tree knows nothing of the words; the measure callback finds them again by the id's bits.
    // A text node returns here, so any children it had would be ignored.
    texts[id.bits] = {t["words"].get<int>(), t["w"].get<float>(), t["h"].get<float>()};
    return {id, &j, {}};
  }
  std::vector<Built> kids;
  std::vector<NodeId> ids;
  if (j.contains("children"))
    for (const auto& c : j["children"]) {
      kids.push_back(build(tree, c, texts));
      ids.push_back(kids.back().id);
    }
  // A childless box is a leaf without an entry in `texts`. It measures as 0 by 0 and gets its size
  // from its style and from layout.
  if (ids.empty()) return {tree.new_leaf(s), &j, {}};
  auto id = tree.new_with_children(s, ids);
  EXPECT_TRUE(id.has_value());
  return {*id, &j, std::move(kids)};
}

// Walks parents before children, so the first difference recorded is the outermost one in document
// order. The path counts children from 0: "root/1/0" is the first child of the root's second
// child.
void compare(const Tree& tree, const Built& b, const std::string& path, float tol,
             std::vector<std::string>& diffs) {
  // The unrounded layout is read because rounding to whole pixels could move an edge by far more
  // than the tolerance.
  const Layout& l = tree.unrounded_layout(b.id);
  const auto& e = (*b.node)["expected"];
  const float got[4] = {l.location.x, l.location.y, l.size.width, l.size.height};
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - e[i].get<float>()) > tol) {
      // The message shows the whole rectangle as x, y, width, height, so one entry per node is
      // enough.
      diffs.push_back(fmt::format("{}: got ({}, {}, {}, {}) expected ({}, {}, {}, {})", path,
                                  got[0], got[1], got[2], got[3], e[0].get<float>(),
                                  e[1].get<float>(), e[2].get<float>(), e[3].get<float>()));
      break;
    }
  for (size_t i = 0; i < b.kids.size(); ++i)
    compare(tree, b.kids[i], fmt::format("{}/{}", path, i), tol, diffs);
}

// Runs every fixture of a file; returns the names of the failing ones with their first differences.
std::vector<std::string> run_file(const std::string& file, float tol, size_t& total) {
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  const json all = json::parse(in);
  std::vector<std::string> failures;
  for (const auto& fx : all) {
    // A new tree for every fixture, so no cached size or id carries over from the one before.
    Tree tree;
    std::map<uint64_t, TextLeaf> texts;
    const Built root = build(tree, fx["tree"], texts);
    auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeId id) {
      auto it = texts.find(id.bits);
      if (it == texts.end()) return Size<float>{0, 0};
      return measure_text(it->second, known, avail);
    };
    const Size<AvailableSpace> avail{AvailableSpace::definite(fx["available"][0].get<float>()),
                                     AvailableSpace::definite(fx["available"][1].get<float>())};
    EXPECT_TRUE(tree.compute_layout(root.id, avail, measure).has_value());
    std::vector<std::string> diffs;
    compare(tree, root, "root", tol, diffs);
    ++total;
    // The name ends at the first space, where `check_generated` cuts it off again, so fixture
    // names must not contain spaces.
    if (!diffs.empty()) failures.push_back(fx["name"].get<std::string>() + " " + diffs.front());
  }
  return failures;
}

// Chromium keeps lengths in 1/64 px units, so its rectangles carry up to that much error.
constexpr float kTolerance = 1.0f / 64.0f + 1e-4f;

TEST(Conformance, ApplicationLayoutsMatchTheBrowser) {
  size_t total = 0;
  const auto failures = run_file("fixtures/app.json", kTolerance, total);
  for (const auto& f : failures) ADD_FAILURE() << f;
  // Guards against a fixture file that has lost its trees, which would otherwise pass without
  // comparing anything.
  EXPECT_GT(total, 6u);
}

TEST(Conformance, HandWrittenCasesMatchTheBrowser) {
  size_t total = 0;
  const auto failures = run_file("fixtures/cases.json", kTolerance, total);
  for (const auto& f : failures) ADD_FAILURE() << f;
  EXPECT_GT(total, 0u);
}

// Trees where the engine still differs from the browser, one a line: the name, then the
// reason. Any other difference fails, and a listed tree that now matches is reported so that
// the list can shrink.
std::set<std::string> known_differences() {
  std::set<std::string> names;
  std::ifstream in("fixtures/known_differences.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t end = line.find_first_of(" \t");
    // A line with a name alone fails the test, but the name is still taken: `substr` with npos
    // gives the whole line.
    EXPECT_NE(end, std::string::npos) << "no reason given for " << line;
    names.insert(line.substr(0, end));
  }
  return names;
}

// A generated set: every tree within 1/64 px unless known_differences.txt lists it (names
// starting with `prefix`); prints the pass rates at 1/64 px and at 0.01 px.
void check_generated(const std::string& file, const std::string& prefix, const char* what,
                     size_t at_least) {
  // The file is run twice. Only the run at 1/64 px decides; the one at 0.01 px is just printed, so
  // a tree that is off by 0.012 px passes but lowers the second rate.
  size_t total = 0;
  const auto failures = run_file(file, kTolerance, total);
  size_t strict_total = 0;
  const size_t strict_fail = run_file(file, 0.01f, strict_total).size();
  std::printf("conformance: %zu of %zu %s trees within 1/64 px, %zu within 0.01 px\n",
              total - failures.size(), total, what, strict_total - strict_fail);
  std::set<std::string> known = known_differences();
  for (const auto& f : failures) {
    const std::string name = f.substr(0, f.find(' '));
    // Erasing does two jobs: it tells whether the failure was listed, and it leaves in `known`
    // only the names that did not fail in this run.
    if (known.erase(name) == 0) ADD_FAILURE() << f;
  }
  // The list is shared by all generated sets, so the prefix keeps out names that belong to another
  // file and were never run here.
  for (const auto& name : known)
    if (name.starts_with(prefix))
      std::printf("conformance: %s now matches the browser\n", name.c_str());
  EXPECT_GE(total, at_least);
}

TEST(Conformance, GeneratedTreesMatchTheBrowser) {
  check_generated("fixtures/generated.json", "gen_", "generated", 500);
}

// The same trees with every input the style record allows drawn on top: offsets, overflow per
// axis, percentage limits, ratios, fractional factors and gaps, absolute boxes with content.
TEST(Conformance, WidenedTreesMatchTheBrowser) {
  check_generated("fixtures/widened.json", "wide_", "widened", 500);
}

TEST(Conformance, GridTreesMatchTheBrowser) {
  check_generated("fixtures/grid.json", "grid_", "grid", 300);
}

// Compares the fixtures of the file named by LAYOUT_FIXTURES (conformance/reduce.py writes
// them), printing one line per tree that differs: "differs <name> <first difference>".
// LAYOUT_TOLERANCE overrides the tolerance.
TEST(Conformance, FixtureFileFromEnvironment) {
  const char* file = std::getenv("LAYOUT_FIXTURES");
  if (file == nullptr) GTEST_SKIP() << "LAYOUT_FIXTURES is not set";
  const char* tol = std::getenv("LAYOUT_TOLERANCE");
  size_t total = 0;
  // Differences are printed without failing the test, so it serves as a query for a script that
  // reads the output.
  for (const auto& f : run_file(file, tol ? std::stof(tol) : kTolerance, total))
    std::printf("differs %s\n", f.c_str());
  std::printf("checked %zu\n", total);
}

// A changed style in a tree laid out before. The changes cover sizes, flexing, direction,
// alignment, grid placement and offsets, so that cached sizes, kept layouts of every kind and kept
// grid placements are put to the test.
Style restyled(Style s, size_t k) {
  // The changes other than centring switch between two states, so they bite whatever the style
  // held. They do not all undo themselves: a row-reverse direction becomes row, then column. The
  // caller therefore restores saved styles instead of calling this again.
  switch (k % 7) {
    case 0:
      s.size.width = s.size.width.is_auto() ? Dimension::length(37) : Dimension::automatic();
      break;
    case 1:
      s.flex_grow = s.flex_grow > 0 ? 0.0f : 1.0f;
      break;
    case 2:
      s.size.height = s.size.height.is_auto() ? Dimension::length(23) : Dimension::automatic();
      break;
    case 3:
      s.flex_direction =
          s.flex_direction == FlexDirection::Row ? FlexDirection::Column : FlexDirection::Row;
      break;
    case 4:
      s.align_self = AlignSelf::Center;
      break;
    case 5: {
      GridPlacement& p = s.grid.mut().column.end;
      p = p.kind == GridPlacement::Kind::Span ? GridPlacement{}
                                              : GridPlacement{GridPlacement::Kind::Span, 0, 2, ""};
      break;
    }
    case 6:
      s.inset.top = s.inset.top.is_auto() ? Dimension::percent(0.1f) : Dimension::automatic();
      break;
  }
  return s;
}

// Lists the nodes parents first. Two trees built from the same fixture give the same order, so an
// index means the same node in both. The pointers hold as long as the Built tree is left unmoved.
void collect(const Built& b, std::vector<const Built*>& out) {
  out.push_back(&b);
  for (const Built& k : b.kids) collect(k, out);
}

// Laying a tree out again after some styles change gives what a fresh tree with those
// styles gives, and changing them back gives the first layout again.
class Relayout : public ::testing::TestWithParam<const char*> {};

TEST_P(Relayout, AfterRestylingEqualsAFreshLayout) {
  std::ifstream in(GetParam());
  const json all = json::parse(in);
  size_t checked = 0;
  for (size_t f = 0; f < all.size(); ++f) {
    const json& fx = all[f];
    // One node in `stride`, at an offset that varies per tree.
    const size_t stride = f % 2 ? 7 : 3;
    const Size<AvailableSpace> avail{AvailableSpace::definite(fx["available"][0].get<float>()),
                                     AvailableSpace::definite(fx["available"][1].get<float>())};
    Tree tree;
    tree.set_rounding(false);
    std::map<uint64_t, TextLeaf> texts;
    const Built root = build(tree, fx["tree"], texts);
    auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> av, NodeId id) {
      auto it = texts.find(id.bits);
      return it == texts.end() ? Size<float>{0, 0} : measure_text(it->second, known, av);
    };
    std::vector<const Built*> nodes;
    collect(root, nodes);
    // Copies the layouts out, because the next computation on the same tree replaces them.
    auto snapshot = [&](const Tree& t) {
      std::vector<Layout> out;
      for (const Built* b : nodes) out.push_back(t.unrounded_layout(b->id));
      return out;
    };
    ASSERT_TRUE(tree.compute_layout(root.id, avail, measure).has_value());
    const std::vector<Layout> first = snapshot(tree);
    std::vector<Style> before;
    // With stride 3 the changes differ from node to node: tree 4 restyles nodes 1, 4 and 7 with k
    // of 5, 8 and 11, cases 5, 1 and 4. With stride 7 a tree gets one kind throughout: tree 1
    // restyles nodes 1, 8 and 15 with k of 2, 9 and 16, all case 2.
    for (size_t i = f % stride; i < nodes.size(); i += stride) {
      before.push_back(tree.style(nodes[i]->id));
      tree.set_style(nodes[i]->id, restyled(before.back(), i + f));
    }
    ASSERT_TRUE(tree.compute_layout(root.id, avail, measure).has_value());
    const std::vector<Layout> changed = snapshot(tree);

    // The reference gets its changed styles before its first layout, so nothing computed under the
    // old styles can reach it. It has its own text map, as the keys are its own node ids.
    Tree fresh;
    fresh.set_rounding(false);
    std::map<uint64_t, TextLeaf> fresh_texts;
    const Built fresh_root = build(fresh, fx["tree"], fresh_texts);
    std::vector<const Built*> fresh_nodes;
    collect(fresh_root, fresh_nodes);
    for (size_t i = f % stride; i < fresh_nodes.size(); i += stride)
      fresh.set_style(fresh_nodes[i]->id, restyled(fresh.style(fresh_nodes[i]->id), i + f));
    auto fresh_measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> av, NodeId id) {
      auto it = fresh_texts.find(id.bits);
      return it == fresh_texts.end() ? Size<float>{0, 0} : measure_text(it->second, known, av);
    };
    ASSERT_TRUE(fresh.compute_layout(fresh_root.id, avail, fresh_measure).has_value());

    // Must visit the nodes with the same start and stride as the loop that filled `before`, since
    // `k` only counts along.
    size_t k = 0;
    for (size_t i = f % stride; i < nodes.size(); i += stride)
      tree.set_style(nodes[i]->id, before[k++]);
    ASSERT_TRUE(tree.compute_layout(root.id, avail, measure).has_value());
    const std::vector<Layout> restored = snapshot(tree);

    // Both sides come from the engine, so the limit is 0.001 px, far below the tolerance used
    // against the browser.
    auto near = [](const Layout& a, const Layout& b) {
      return std::abs(a.location.x - b.location.x) < 1e-3f &&
             std::abs(a.location.y - b.location.y) < 1e-3f &&
             std::abs(a.size.width - b.size.width) < 1e-3f &&
             std::abs(a.size.height - b.size.height) < 1e-3f;
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Layout& want = fresh.unrounded_layout(fresh_nodes[i]->id);
      EXPECT_TRUE(near(changed[i], want))
          << fx["name"].get<std::string>() << " node " << i << ": relayout ("
          << changed[i].location.x << ", " << changed[i].location.y << ", " << changed[i].size.width
          << ", " << changed[i].size.height << ") fresh (" << want.location.x << ", "
          << want.location.y << ", " << want.size.width << ", " << want.size.height << ")";
      EXPECT_TRUE(near(restored[i], first[i]))
          << fx["name"].get<std::string>() << " node " << i << " after restoring";
    }
    ++checked;
  }
  // As the loop runs over whatever the file holds, this keeps a shortened fixture file from
  // passing.
  EXPECT_GE(checked, 300u);
}

INSTANTIATE_TEST_SUITE_P(
    Cache, Relayout,
    ::testing::Values("fixtures/generated.json", "fixtures/grid.json", "fixtures/widened.json"),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the file paths cannot serve.
      // The names go by position and must be kept in step with the list of files above.
      return std::string(info.index == 0 ? "Flex" : info.index == 1 ? "Grid" : "Widened");
    });

}  // namespace
}  // namespace platform::layout
