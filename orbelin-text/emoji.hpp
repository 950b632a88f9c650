// Emoji presentation: which code points show as emoji by default (Unicode 16.0's
// Emoji_Presentation=Yes), and the byte ranges of a text that should take the emoji family.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace orbelin::text::emoji {

// Membership in the Emoji_Presentation table, by bisection.
[[nodiscard]] bool presentacion_emoji(char32_t c);

}  // namespace orbelin::text::emoji
