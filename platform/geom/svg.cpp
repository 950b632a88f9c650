// SVG path data parser (the path grammar of SVG 1.1, section 8.3).
#include <cstdlib>
#include <string>

#include "platform/geom/geom.hpp"

namespace platform::geom {

// Turns SVG path text into a BezPath in one left-to-right pass and words the errors it can end
// with. from_svg makes a Parser for a single run, which takes command letters one by one and hands
// each to command; that reads the arguments through point, number and flag and appends segments.
// They share one byte index, while the pen position, subpath start and last control point carry
// over between commands. The first failure ends the parse, and the index at that moment becomes
// the error's offset.
std::string SvgError::text() const {
  const char* cause = "";
  switch (kind) {
    case Kind::UnexpectedEnd:
      cause = "unexpected end of data";
      break;
    case Kind::UnknownCommand:
      cause = "unknown command";
      break;
    case Kind::BadNumber:
      cause = "expected a number";
      break;
    case Kind::MissingMoveTo:
      cause = "path data must begin with a moveto";
      break;
  }
  return std::string("svg path: ") + cause + " at byte " + std::to_string(offset);
}

namespace {

// Holds only a view, so the text must outlive the parser. run moves path_ out, so a parser serves
// one run.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::expected<BezPath, SvgError> run() {
    skip_ws();
    if (at_end()) return BezPath{};
    // Looks without consuming, so the loop below reads this M or m as an ordinary command.
    if (s_[i_] != 'M' && s_[i_] != 'm') return fail(SvgError::Kind::MissingMoveTo);
    while (true) {
      skip_ws();
      if (at_end()) break;
      const char c = s_[i_];
      // Stray numbers land here too: in "M0 0 Z 5" the Z takes no arguments, so the 5 is reported
      // as an unknown command.
      if (!is_command(c)) return fail(SvgError::Kind::UnknownCommand);
      ++i_;
      if (auto r = command(c); !r) return std::unexpected(r.error());
    }
    // path_ is a member, so without the move the return would copy it.
    return std::move(path_);
  }

 private:
  static bool is_command(char c) {
    switch (c) {
      case 'M':
      case 'm':
      case 'L':
      case 'l':
      case 'H':
      case 'h':
      case 'V':
      case 'v':
      case 'C':
      case 'c':
      case 'S':
      case 's':
      case 'Q':
      case 'q':
      case 'T':
      case 't':
      case 'A':
      case 'a':
      case 'Z':
      case 'z':
        return true;
      default:
        return false;
    }
  }
  bool at_end() const { return i_ >= s_.size(); }
  void skip_ws() {
    while (!at_end() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\f'))
      ++i_;
  }
  // Skips at most one comma. In "M1,,2" the second comma stays and gives BadNumber at offset 3.
  void skip_ws_comma() {
    skip_ws();
    if (!at_end() && s_[i_] == ',') {
      ++i_;
      skip_ws();
    }
  }
  std::unexpected<SvgError> fail(SvgError::Kind k) const {
    return std::unexpected(SvgError{k, i_});
  }

  // Whether another argument group follows (a number starts here).
  bool number_follows() {
    skip_ws_comma();
    if (at_end()) return false;
    const char c = s_[i_];
    // A lone sign or dot counts as a start, so number() then reports it as BadNumber.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }

  // Scans ahead with j and moves i_ only on success, so BadNumber points at the number's first
  // byte. A sign or second dot ends the number: "-2.5.5" reads as -2.5, then .5.
  std::expected<double, SvgError> number() {
    skip_ws_comma();
    if (at_end()) return fail(SvgError::Kind::UnexpectedEnd);
    const size_t start = i_;
    size_t j = i_;
    if (s_[j] == '+' || s_[j] == '-') ++j;
    bool digits = false;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
      ++j;
      digits = true;
    }
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
        ++j;
        digits = true;
      }
    }
    // Digits on one side of the dot are enough: "5." and ".5" pass, "." does not.
    if (!digits) return fail(SvgError::Kind::BadNumber);
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      // The exponent is taken only if a digit follows; otherwise the number ends before the e.
      if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
        while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        j = k;
      }
    }
    // strtod needs a terminated string, which a view does not promise.
    const std::string tmp(s_.substr(start, j - start));
    i_ = j;
    return std::strtod(tmp.c_str(), nullptr);
  }

  // Reads exactly one character, so "0120" yields flags 0 and 1 and leaves 20 as the next
  // coordinate.
  std::expected<bool, SvgError> flag() {
    skip_ws_comma();
    if (at_end()) return fail(SvgError::Kind::UnexpectedEnd);
    const char c = s_[i_];
    if (c != '0' && c != '1') return fail(SvgError::Kind::BadNumber);
    ++i_;
    return c == '1';
  }

  // Relative pairs build on cur_, which callers update only after the whole segment is read; all
  // points of one "c" group thus share the same base.
  std::expected<Point, SvgError> point(bool rel) {
    auto x = number();
    if (!x) return std::unexpected(x.error());
    auto y = number();
    if (!y) return std::unexpected(y.error());
    return rel ? Point{cur_.x + *x, cur_.y + *y} : Point{*x, *y};
  }

  std::expected<void, SvgError> command(char c) {
    const bool rel = c >= 'a' && c <= 'z';
    const char up = rel ? static_cast<char>(c - 32) : c;
    if (up == 'Z') {
      path_.close_path();
      // A relative command after Z continues from the subpath's start, not from the last point
      // drawn.
      cur_ = start_;
      last_ctrl_kind_ = 0;
      return {};
    }
    bool first = true;
    // The first argument group is mandatory, hence the test at the end; later groups are read only
    // while a number follows.
    do {
      switch (up) {
        case 'M': {
          auto p = point(rel);
          if (!p) return std::unexpected(p.error());
          if (first) {
            path_.move_to(*p);
            start_ = *p;
          } else {
            path_.line_to(*p);  // further pairs after a moveto are linetos
          }
          cur_ = *p;
          last_ctrl_kind_ = 0;
          break;
        }
        case 'L': {
          auto p = point(rel);
          if (!p) return std::unexpected(p.error());
          path_.line_to(*p);
          cur_ = *p;
          last_ctrl_kind_ = 0;
          break;
        }
        case 'H':
        case 'V': {
          auto v = number();
          if (!v) return std::unexpected(v.error());
          Point p = cur_;
          if (up == 'H') p.x = rel ? cur_.x + *v : *v;
          else p.y = rel ? cur_.y + *v : *v;
          path_.line_to(p);
          cur_ = p;
          last_ctrl_kind_ = 0;
          break;
        }
        case 'C':
        case 'S': {
          Point c1;
          if (up == 'C') {
            auto p = point(rel);
            if (!p) return std::unexpected(p.error());
            c1 = *p;
          } else {
            // Mirrors the previous second control point through the pen: pen (5,6) and control
            // (3,4) give (7,8). Without a preceding cubic, the control point is the pen itself.
            c1 = last_ctrl_kind_ == 'C' ? cur_ + (cur_ - last_ctrl_) : cur_;
          }
          auto c2 = point(rel);
          if (!c2) return std::unexpected(c2.error());
          auto p = point(rel);
          if (!p) return std::unexpected(p.error());
          path_.curve_to(c1, *c2, *p);
          last_ctrl_ = *c2;
          last_ctrl_kind_ = 'C';
          cur_ = *p;
          break;
        }
        case 'Q':
        case 'T': {
          Point c1;
          if (up == 'Q') {
            auto p = point(rel);
            if (!p) return std::unexpected(p.error());
            c1 = *p;
          } else {
            c1 = last_ctrl_kind_ == 'Q' ? cur_ + (cur_ - last_ctrl_) : cur_;
          }
          auto p = point(rel);
          if (!p) return std::unexpected(p.error());
          path_.quad_to(c1, *p);
          // Stores the mirrored point for T as well, so chained T commands keep reflecting: after
          // Q2 2 4 0 T8 0 it is (6,-2), and another T would use (10,2).
          last_ctrl_ = c1;
          last_ctrl_kind_ = 'Q';
          cur_ = *p;
          break;
        }
        case 'A': {
          auto rx = number();
          if (!rx) return std::unexpected(rx.error());
          auto ry = number();
          if (!ry) return std::unexpected(ry.error());
          auto rot = number();
          if (!rot) return std::unexpected(rot.error());
          auto large = flag();
          if (!large) return std::unexpected(large.error());
          auto sweep = flag();
          if (!sweep) return std::unexpected(sweep.error());
          auto p = point(rel);
          if (!p) return std::unexpected(p.error());
          if (path_.empty()) path_.move_to(cur_);
          append_svg_arc(path_, cur_, {*rx, *ry}, *rot * 3.14159265358979323846 / 180.0, *large,
                         *sweep, *p);
          // Set even if the arc appended nothing, as with equal end points.
          cur_ = *p;
          last_ctrl_kind_ = 0;
          break;
        }
        default:
          return fail(SvgError::Kind::UnknownCommand);
      }
      first = false;
    } while (number_follows());
    return {};
  }

  std::string_view s_;
  size_t i_ = 0;
  BezPath path_;
  Point cur_{}, start_{}, last_ctrl_{};
  // 'C' or 'Q' for the curve type that set last_ctrl_, 0 when the last command was no such curve.
  // Keeping them apart stops S from mirroring a quadratic's control point.
  char last_ctrl_kind_ = 0;
};

}  // namespace

std::expected<BezPath, SvgError> BezPath::from_svg(std::string_view data) {
  return Parser(data).run();
}

}  // namespace platform::geom
