// The scrollbar's colours and sizes.
#pragma once

#include "platform/vector/scene.hpp"

namespace widgets::scroll {

using Color = platform::vector::Color;

struct ScrollPalette {
  Color track = Color::from_rgba8(18, 22, 30);
  Color thumb = Color::from_rgba8(46, 54, 70);
  Color thumb_hover = Color::from_rgba8(110, 140, 220);
  float width = 10;       // px
  float wheel_step = 48;  // px per wheel unit; must be > 0
  float thumb_alpha = 0.55f;
  friend bool operator==(const ScrollPalette&, const ScrollPalette&) = default;

  [[nodiscard]] static ScrollPalette default_palette() { return {}; }
};

}  // namespace widgets::scroll
