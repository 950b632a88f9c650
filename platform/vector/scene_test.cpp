/*
 * Draws into Scene objects, turns their encodings back into Command lists with decode, and checks
 * that kinds, styles, brushes, transforms and paths come back as drawn. One form of decode returns
 * a new list and the other refills a list the caller keeps; both can report success through a bool
 * pointer. Whole lists are compared as text from describe, single shapes as SVG strings. Input
 * that draws nothing is checked on the raw encoding, and damaged input is made by editing a copy
 * of an encoding. The tests share no state.
 */
#include "platform/vector/scene.hpp"

#include <gtest/gtest.h>

#include "platform/vector/decode.hpp"

namespace platform::vector {
namespace {

using geom::RoundedRect;

// Commands decode in call order, so the indexes below follow the calls: three pushes at 0 to 2,
// the fill at 3, its pop at 4, stroke 5, blur 6, glyphs 7, and the last two pops at 8 and 9.
TEST(Scene, DecodesEveryKindOfCommand) {
  Scene s;
  s.push_layer(BlendMode{Mix::Multiply, Compose::SrcOver}, 0.5f, Affine::translate(1, 2),
               Rect{0, 0, 10, 10});
  s.push_clip_layer(FillRule::EvenOdd, Affine{}, geom::Circle{{5, 5}, 5});
  s.push_luminance_mask_layer(0.25f, Affine{}, Rect{0, 0, 4, 4});
  s.fill(FillRule::NonZero, Affine::scale(2), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
  s.pop_layer();
  Stroke st;
  st.width = 3;
  st.join = Join::Miter;
  st.start_cap = st.end_cap = Cap::Square;
  st.miter_limit = 4;
  s.stroke(st, Affine{},
           Gradient::radial({1, 1}, 5)
               .with_colors(std::initializer_list<Color>{{0, 0, 0, 1}, {1, 1, 1, 1}})
               .with_extend(Extend::Reflect),
           Affine::scale(2), geom::Line{{0, 0}, {5, 0}});
  s.draw_blurred_rounded_rect(Affine{}, Rect{0, 0, 10, 5}, Color{0, 0, 0, 0.5f}, 3, 2);
  const Glyph g[] = {{5, 1, 2}};
  s.draw_glyphs(FontData{Blob::take({1}), 0})
      .brush(Color{0, 1, 0, 1})
      .brush_alpha(0.5f)
      .draw(FillRule::NonZero, g);
  s.pop_layer();
  s.pop_layer();
  s.pop_layer();  // one too many: ignored

  // Starts false, so a true result can only have been written by decode.
  bool ok = false;
  const auto cmds = decode(s.encoding(), &ok);
  ASSERT_TRUE(ok);
  // Fatal on a mismatch, because the checks below index up to 7. The fourth pop adds no command: 3
  // pushes + 4 draws + 3 pops = 10.
  ASSERT_EQ(cmds.size(), 10u) << describe(cmds);
  EXPECT_EQ(cmds[0].layer, Command::LayerKind::Blend);
  EXPECT_EQ(cmds[0].blend.mix, Mix::Multiply);
  EXPECT_EQ(cmds[0].alpha, 0.5f);
  EXPECT_EQ(cmds[0].transform, Affine::translate(1, 2));
  EXPECT_EQ(cmds[1].layer, Command::LayerKind::Clip);
  EXPECT_EQ(cmds[1].style.fill_rule, FillRule::EvenOdd);
  EXPECT_EQ(cmds[2].layer, Command::LayerKind::LuminanceMask);
  // The path stays in the shape's own coordinates: the scale of 2 is not baked in, or the corners
  // would read 2 instead of 1.
  EXPECT_EQ(cmds[3].path.to_svg(), "M0,0 L1,0 L1,1 L0,1 Z");
  EXPECT_EQ(std::get<Color>(cmds[3].brush), (Color{1, 0, 0, 1}));
  EXPECT_EQ(cmds[4].kind, Command::Kind::PopLayer);
  const Command& sc = cmds[5];
  EXPECT_TRUE(sc.style.is_stroke);
  EXPECT_EQ(sc.style.stroke.width, 3);
  EXPECT_EQ(sc.style.stroke.join, Join::Miter);
  EXPECT_EQ(sc.style.stroke.start_cap, Cap::Square);
  EXPECT_EQ(sc.style.stroke.miter_limit, 4);
  const auto& grad = std::get<Gradient>(sc.brush);
  EXPECT_EQ(grad.extend, Extend::Reflect);
  ASSERT_EQ(grad.stops.size(), 2u);
  // The brush keeps its own transform, separate from the identity passed for the shape.
  EXPECT_EQ(sc.brush_transform, Affine::scale(2));
  EXPECT_EQ(cmds[6].kind, Command::Kind::BlurRrect);
  EXPECT_EQ(cmds[6].rect, (Rect{0, 0, 10, 5}));
  EXPECT_EQ(cmds[6].std_dev, 2);
  // The margin comes from the deviation of 2, not the corner radius of 3: 3 × 2 = 6, so x runs
  // from 0 - 6 to 10 + 6 and y from 0 - 6 to 5 + 6.
  EXPECT_EQ(cmds[6].path.bounding_box(), (Rect{-6, -6, 16, 11}));  // 3 σ around
  EXPECT_EQ(cmds[7].kind, Command::Kind::GlyphRun);
  // The colour was given with alpha 1, so the 0.5 comes from brush_alpha.
  EXPECT_EQ(std::get<Color>(cmds[7].brush).a, 0.5f);
  // The surplus pop must not take this unsigned count below zero. The matched pops leave n_clips
  // at 3, so it is no measure of the layers still open.
  EXPECT_EQ(s.encoding().n_open_clips, 0u);
  EXPECT_EQ(s.encoding().n_clips, 3u);
}

TEST(Scene, DashesAreCutAtEncodeTime) {
  Stroke st;
  st.width = 1;
  st.dash_pattern = {4, 2};
  st.dash_offset = 1;
  Scene s;
  s.stroke(st, Affine{}, Color{}, std::nullopt, geom::Line{{0, 0}, {20, 0}});
  const auto cmds = decode(s.encoding());
  ASSERT_EQ(cmds.size(), 1u);
  // Offset 1: 3 on, 2 off, 4 on, 2 off, 4 on, 2 off, 3 on.
  EXPECT_EQ(cmds[0].path.to_svg(), "M0,0 L3,0 M5,0 L9,0 M11,0 L15,0 M17,0 L20,0");

  // Copies the offset of 1 as well, hence the reset below; with it the first dash would end at 1,
  // not 2.
  Stroke odd = st;
  odd.dash_pattern = {2};  // repeated: 2 on, 2 off
  odd.dash_offset = 0;
  Scene t;
  t.stroke(odd, Affine{}, Color{}, std::nullopt, geom::Line{{0, 0}, {8, 0}});
  // The last gap covers 6 to 8, so nothing is drawn up to the end of the line.
  EXPECT_EQ(decode(t.encoding())[0].path.to_svg(), "M0,0 L2,0 M4,0 L6,0");

  Stroke neg = st;
  neg.dash_pattern = {-1, 2};  // invalid pattern: solid
  Scene u;
  u.stroke(neg, Affine{}, Color{}, std::nullopt, geom::Line{{0, 0}, {8, 0}});
  EXPECT_EQ(decode(u.encoding())[0].path.to_svg(), "M0,0 L8,0");
}

// Covers a zero stroke width, a NaN coordinate, an infinite transform, a default image brush and
// an empty glyph span. None may leave a command, nor path tags that a later draw could pick up as
// its own.
TEST(Scene, NothingForDegenerateInput) {
  Scene s;
  Stroke zero;
  zero.width = 0;
  s.stroke(zero, Affine{}, Color{}, std::nullopt, Rect{0, 0, 1, 1});
  s.fill(FillRule::NonZero, Affine{}, Color{}, std::nullopt, Rect{0, 0, NAN, 1});
  s.fill(FillRule::NonZero, Affine::translate(INFINITY, 0), Color{}, std::nullopt,
         Rect{0, 0, 1, 1});
  s.draw_image(ImageBrush{}, Affine{});
  s.draw_glyphs(FontData{}).draw(FillRule::NonZero, std::span<const Glyph>{});
  EXPECT_TRUE(s.encoding().empty());
  EXPECT_TRUE(s.encoding().path_tags.empty());
}

TEST(Scene, AppendTransformsAndRebases) {
  Scene inner;
  inner.fill(FillRule::NonZero, Affine::translate(1, 0),
             Gradient::linear({0, 0}, {1, 0})
                 .with_colors(std::initializer_list<Color>{{1, 0, 0, 1}, {0, 0, 1, 1}}),
             std::nullopt, Rect{0, 0, 2, 2});
  // Both scenes draw this same pair, so the appended run's glyph range has to move by exactly 2.
  const Glyph g[] = {{3, 0, 0}, {4, 5, 0}};
  inner.draw_glyphs(FontData{Blob::take({7}), 0})
      .transform(Affine::scale(2))
      .draw(FillRule::NonZero, g);

  Scene outer;
  outer.fill(
      FillRule::NonZero, Affine{},
      Gradient::linear({0, 0}, {1, 0})
          .with_colors(std::initializer_list<Color>{{0, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}),
      std::nullopt, Rect{0, 0, 1, 1});
  outer.draw_glyphs(FontData{Blob::take({8}), 0}).draw(FillRule::NonZero, g);
  outer.append(inner, Affine::translate(0, 10));

  const auto cmds = decode(outer.encoding());
  ASSERT_EQ(cmds.size(), 4u);
  // The appended transform combines with the command's own: (1, 0) moved by (0, 10) gives (1, 10).
  EXPECT_EQ(cmds[2].transform, Affine::translate(1, 10));
  const auto& grad = std::get<Gradient>(cmds[2].brush);
  ASSERT_EQ(grad.stops.size(), 2u);
  // The outer gradient holds three stops, so the inner one must now start after them; an unshifted
  // start would read green here instead of red.
  EXPECT_EQ(grad.stops[0].color, (Color{1, 0, 0, 1}));  // inner's stops, not outer's
  const auto& runs = outer.encoding().resources.glyph_runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(cmds[3].glyph_run, 1u);
  // Glyphs 0 to 2 belong to the outer run; the end is exclusive, so 2 to 4 is the inner pair.
  EXPECT_EQ(runs[1].glyphs_begin, 2u);
  EXPECT_EQ(runs[1].glyphs_end, 4u);
  // The order of the product matters: a scale and a move do not commute, and the appended
  // transform is the left factor.
  EXPECT_EQ(runs[1].transform.to_affine(), Affine::translate(0, 10) * Affine::scale(2));

  // Appending without a transform equals drawing the same steps directly.
  Scene direct, via;
  direct.fill(FillRule::NonZero, Affine{}, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
  direct.append(inner);
  via.fill(FillRule::NonZero, Affine{}, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
  via.fill(FillRule::NonZero, Affine::translate(1, 0),
           Gradient::linear({0, 0}, {1, 0})
               .with_colors(std::initializer_list<Color>{{1, 0, 0, 1}, {0, 0, 1, 1}}),
           std::nullopt, Rect{0, 0, 2, 2});
  via.draw_glyphs(FontData{Blob::take({7}), 0})
      .transform(Affine::scale(2))
      .draw(FillRule::NonZero, g);
  // Compares the raw words first, then the decoded form, which also takes in what the draw data
  // alone does not hold.
  EXPECT_EQ(direct.encoding().draw_data, via.encoding().draw_data);
  EXPECT_EQ(describe(decode(direct.encoding())), describe(decode(via.encoding())));
}

// A list kept from an earlier frame decodes a scene as a fresh list does, whatever the
// earlier commands were in the same places (other kinds, brushes, more or fewer stops), and
// a truncated encoding leaves only the commands decoded before the fault.
TEST(Scene, DecodingIntoAUsedListGivesAFreshList) {
  const Color c3[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const Glyph g[] = {{5, 1, 2}, {6, 7, 2}};
  Scene a;
  a.fill(FillRule::NonZero, Affine::translate(3, 4),
         Gradient::linear({0, 0}, {9, 0}).with_colors(c3), Affine::scale(3),
         RoundedRect::from_rect(Rect{0, 0, 20, 10}, 3));
  a.draw_glyphs(FontData{Blob::take({1}), 0})
      .transform(Affine::rotate(0.5))
      .brush(Gradient::radial({1, 1}, 4).with_colors(c3))
      .draw(FillRule::NonZero, g);
  a.push_layer(BlendMode{Mix::Screen, Compose::SrcOver}, 0.3f, Affine::scale(2), Rect{0, 0, 5, 5});
  a.draw_blurred_rounded_rect(Affine::translate(1, 1), Rect{0, 0, 8, 8}, Color{0, 0, 0, 1}, 2, 1);
  a.pop_layer();
  a.fill(FillRule::EvenOdd, Affine{}, Color{1, 1, 0, 1}, std::nullopt, geom::Circle{{4, 4}, 3});

  // Differs from the first scene place by place: a clip against a gradient fill, a solid glyph
  // brush against a radial one, a two-stop sweep against a layer, a pop against a blur.
  Scene b;
  b.push_clip_layer(FillRule::NonZero, Affine{}, Rect{1, 1, 3, 3});
  b.draw_glyphs(FontData{Blob::take({2}), 0}).brush(Color{0, 0, 1, 1}).draw(FillRule::NonZero, g);
  b.fill(FillRule::NonZero, Affine{},
         Gradient::sweep({2, 2}, 0, 3)
             .with_colors(std::initializer_list<Color>{{1, 1, 1, 1}, {0, 0, 0, 1}}),
         std::nullopt, Rect{0, 0, 2, 2});
  b.pop_layer();

  // Checks fields one by one besides the text, so a stale value that describe might not print
  // still shows. A failed ASSERT leaves only this lambda, not the test.
  auto same = [](const std::vector<Command>& x, const std::vector<Command>& y) {
    EXPECT_EQ(describe(x), describe(y));
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].brush.index(), y[i].brush.index()) << i;
      EXPECT_EQ(x[i].brush_transform, y[i].brush_transform) << i;
      EXPECT_EQ(x[i].glyph_run, y[i].glyph_run) << i;
      EXPECT_EQ(x[i].rect, y[i].rect) << i;
      if (const auto* gx = std::get_if<Gradient>(&x[i].brush)) {
        const auto& gy = std::get<Gradient>(y[i].brush);
        EXPECT_EQ(gx->kind.index(), gy.kind.index()) << i;
        ASSERT_EQ(gx->stops.size(), gy.stops.size()) << i;
        for (size_t k = 0; k < gx->stops.size(); ++k)
          EXPECT_EQ(gx->stops[k].color, gy.stops[k].color);
      }
    }
  };
  std::vector<Command> list;
  bool ok = false;
  // The order makes the reused list start empty, shrink from 6 commands to 4, grow back to 6,
  // repeat the same scene, then shrink again.
  for (const Scene* s : {&a, &b, &a, &a, &b}) {
    decode(s->encoding(), list, &ok);
    EXPECT_TRUE(ok);
    same(list, decode(s->encoding()));
  }
  Encoding cut = a.encoding();
  // The stray tag follows the scene's own, so decoding fails only after its six commands are out;
  // the list, which held the other scene's four, must end up with exactly those six.
  cut.draw_tags.push_back(99);
  decode(cut, list, &ok);
  EXPECT_FALSE(ok);
  same(list, decode(a.encoding()));
}

TEST(Scene, TruncatedEncodingIsReported) {
  Scene s;
  s.fill(FillRule::NonZero, Affine{}, Color{}, std::nullopt, Rect{0, 0, 1, 1});
  Encoding e = s.encoding();
  // The only fill loses the end of its colour data, so no command can be completed and the list
  // stays empty.
  e.draw_data.pop_back();
  bool ok = true;
  EXPECT_TRUE(decode(e, &ok).empty());
  EXPECT_FALSE(ok);
  // A fresh copy restores the draw data, leaving the extra tag as the one fault.
  e = s.encoding();
  e.draw_tags.push_back(99);
  (void)decode(e, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace platform::vector
