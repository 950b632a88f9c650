// The navigator's palette: 24 colour slots, of which the diagram reads slots 8 to 17 as
// the node-graph palette and slot 18 as the base colour of node headers and edges.
#pragma once

#include <array>

#include "orbelin-theme/theme.hpp"
#include "widgets/navigator/colores.hpp"
#include "widgets/nodegraph/modelo.hpp"

namespace widgets::navigator {

struct NavPalette {
  std::array<Color, 24> slots{};
  friend bool operator==(const NavPalette&, const NavPalette&) = default;

  // Colours of the built-in theme "Dark".
  [[nodiscard]] static NavPalette default_palette();
  // Each slot from its fixed colour index of `tema`; with "Dark" this is `default_palette`.
  [[nodiscard]] static NavPalette de_tema(const orbelin::theme::Theme& tema);
  // Slots 8 to 17 in slot order.
  [[nodiscard]] nodegraph::NodegraphPalette nodegraph() const;
  // Slot 18.
  [[nodiscard]] const Color& base() const { return slots[18]; }
};

}  // namespace widgets::navigator
