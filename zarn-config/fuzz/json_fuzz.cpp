// Feeds arbitrary bytes to the strict reader and the record decoder: nothing may crash,
// and whatever parses must survive a write and a re-read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"
#include "zarn-config/zarn_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view t(reinterpret_cast<const char*>(data), size);
  auto n = zarn::parsear(t);
  if (n) {
    nlohmann::json j = zarn::a_arbol(*n);
    auto otra = zarn::parsear(j.dump());
    // Loose equality: "-0" is a signed zero that the writer prints as plain 0.
    if (!otra || !(zarn::a_arbol(*otra) == j)) std::abort();
  }
  if (auto z = zarn::leer_texto<zarn::ZarnConfig>(t)) {
    auto vuelta = zarn::leer_arbol<zarn::ZarnConfig>(zarn::escribir(*z));
    if (!vuelta || !(*vuelta == *z)) std::abort();
  }
  return 0;
}
