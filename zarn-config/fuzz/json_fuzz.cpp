// Feeds arbitrary bytes to the strict reader and the record decoder: nothing may crash,
// whatever parses must survive a write and a re-read unchanged, and the tree, pruned and
// direct reads must agree with the whole node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"
#include "zarn-config/zarn_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each read below counts what it builds against a memory bound of its own, and they agree
  // only while none is met: up to 4 KiB of input (libFuzzer's longest by default) none can be,
  // as none counts more than about 180 bytes a byte, under the bound's fixed 1 MiB.
  if (size > (size_t{4} << 10)) return 0;
  std::string_view t(reinterpret_cast<const char*>(data), size);
  auto n = zarn::parsear(t);
  if (n) {
    nlohmann::json j = zarn::a_arbol(*n);
    auto otra = zarn::parsear(j.dump());
    // Loose equality: "-0" is a signed zero that the writer prints as plain 0.
    if (!otra || !(zarn::a_arbol(*otra) == j)) std::abort();
  }
  // The tree built straight from text is the node's tree, and pruned parses fail alike.
  const zarn::Poda& poda = zarn::poda_de<zarn::ZarnConfig>();
  auto arbol = zarn::parsear_arbol(t);
  auto podado = zarn::parsear(t, poda);
  if (arbol.has_value() != n.has_value() || podado.has_value() != n.has_value() ||
      zarn::parsear_arbol(t, &poda).has_value() != n.has_value())
    std::abort();
  if (n && !zarn::igual_estricto(*arbol, zarn::a_arbol(*n))) std::abort();
  if (!n && (arbol.error().texto != n.error().texto || podado.error().texto != n.error().texto))
    std::abort();
  auto z = zarn::leer_texto<zarn::ZarnConfig>(t);
  if (n) {
    // The read that decodes as it parses gives what the whole node gives, error texts
    // included, and so does the node pruned for it.
    auto entero = zarn::leer_nodo<zarn::ZarnConfig>(*n);
    auto de_podado = zarn::leer_nodo<zarn::ZarnConfig>(*podado);
    if (z.has_value() != entero.has_value() || de_podado.has_value() != entero.has_value())
      std::abort();
    if (z ? !(*z == *entero) : z.error().texto != entero.error().texto) std::abort();
    if (de_podado && !(*de_podado == *entero)) std::abort();
  } else if (z || z.error().texto != n.error().texto) {
    std::abort();
  }
  if (z) {
    auto vuelta = zarn::leer_arbol<zarn::ZarnConfig>(zarn::escribir(*z));
    if (!vuelta || !(*vuelta == *z)) std::abort();
  }
  return 0;
}
