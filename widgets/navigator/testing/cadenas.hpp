// Test fixture: the custody chain scripts the navigator's tests share.
#pragma once

namespace widgets::navigator::testing {

// Birth, then 12 movements; the 12th forks from the 9th, the 13th follows the fork.
inline constexpr const char* kBifurcada =
    "nace ana nombre=taladro; toma beto; devuelve beto; toma carla; devuelve carla; toma beto; "
    "devuelve beto; "
    "toma dani; devuelve dani; toma beto; devuelve beto; toma carla previo=9; devuelve beto";

}  // namespace widgets::navigator::testing
