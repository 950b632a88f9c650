// Prints the generic families of the collection over the installed fonts, one keyword a line:
// the keyword, then each member, separated by tabs. Tests run it with a configuration and a
// language of their own, which fontconfig reads once per process.
#include <cstdio>

#include "platform/text/fonts.hpp"

int main() {
  using platform::text::FontCollection;
  const auto fc = FontCollection::with_system_fonts();
  for (const char* keyword :
       {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"}) {
    std::fputs(keyword, stdout);
    for (const auto& f : fc.generic_family(*platform::text::generic_from_name(keyword)))
      std::printf("\t%s", f.c_str());
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
