// The navigator palette from the theme.
#include "widgets/navigator/paleta.hpp"

#include "orbelin-theme/theme.hpp"

namespace widgets::navigator {

NavPalette NavPalette::default_palette() { return de_tema(orbelin::theme::Theme::default_theme()); }

// Slot i takes the theme colour at `kIndices[i]`: slot 8 gets colour 0 and slot 18 gets colour 15.
// Several slots share one index.
NavPalette NavPalette::de_tema(const orbelin::theme::Theme& tema) {
  // Theme colour index per slot.
  static constexpr std::array<size_t, 24> kIndices{1,  7,  8,  9, 10, 10, 13, 15, 0, 1,  2, 9,
                                                   10, 15, 15, 7, 15, 13, 15, 15, 9, 10, 9, 10};
  NavPalette p;
  for (size_t i = 0; i < kIndices.size(); ++i) p.slots[i] = tema[kIndices[i]];
  return p;
}

// The values are matched by position, so this order must follow the field order of
// `NodegraphPalette`.
nodegraph::NodegraphPalette NavPalette::nodegraph() const {
  return {slots[8],  slots[9],  slots[10], slots[11], slots[12],
          slots[13], slots[14], slots[15], slots[16], slots[17]};
}

}  // namespace widgets::navigator
