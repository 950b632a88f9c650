// Line breaks in text meant for one line.
//
// A name or a title drawn on one line must not lose what follows its first line break: the
// break becomes a space, so "Escalera\nde 3 m" reads "Escalera de 3 m". The breaks are the
// ones text layout ends a line at: LF, CR (CR LF counts once), VT, FF, NEL, LS and PS.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text with each line break replaced by one space. Every other byte, ill-formed UTF-8
// included, is kept as it is.
[[nodiscard]] std::string saltos_como_espacios(std::string_view s);

}  // namespace base
