// Decodes arbitrary bytes as each stored-state, content-graph, errand, grant and
// assistant record (the first byte picks which): whatever decodes must encode and decode
// back to the same value, with a stable encoding no longer than what was read.
#include <cstdlib>

#include "format/testing/ida_y_vuelta.hpp"
#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/grafo.hpp"
#include "format/recado.hpp"
#include "format/tipos.hpp"
#include "format/unidad.hpp"

using format::testing::familia;
using format::testing::ida_y_vuelta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is the selector, so an empty input has nothing to choose with, and `size - 1`
  // below would wrap around.
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  // The modulus equals the number of cases, 0 to 16; a new case is reached only if it grows too.
  switch (data[0] % 17) {
    case 0:
      familia<format::SuperBloque>(b);
      break;
    case 1:
      familia<format::Manifiesto>(b);
      ida_y_vuelta<format::Manifiesto>(b);  // any version
      break;
    case 2:
      familia<format::ManifiestoFirmado>(b);
      break;
    case 3:
      familia<format::Canal>(b);
      ida_y_vuelta<format::Canal>(b);  // any version, any name length
      break;
    case 4:
      familia<format::Configuracion>(b);
      break;
    case 5:
      familia<format::Objeto>(b);
      break;
    case 6:
      ida_y_vuelta<format::EntradaApp>(b);
      break;
    case 7: {
      uint32_t mascara = 0;
      // Builds the mask from up to four bytes, lowest first; a shorter input leaves the high bits
      // zero, so 01 02 gives 0x0201.
      for (size_t i = 0; i < b.size() && i < 4; ++i) mascara |= uint32_t{b[i]} << (8 * i);
      // A mask without a name is skipped; one with a name must be found again from that name.
      if (const auto n = format::nombre_de_clase_servicio(mascara))
        if (format::clase_servicio_desde_nombre(*n) != mascara) std::abort();
      break;
    }
    case 8:
      familia<format::Arbol>(b);
      if (const auto a = format::decodificar<format::Arbol>(b)) {
        // A tree that decodes must also become an object, with exactly one child per entry.
        const auto o = format::objeto_arbol(a->entradas);
        if (!o || o->hijos.size() != a->entradas.size()) std::abort();
      }
      break;
    case 9:
      familia<format::ValorConflictuado>(b);
      if (const auto v = format::decodificar<format::ValorConflictuado>(b))
        if (format::objeto_conflicto(*v).has_value() != v->invariante()) std::abort();
      break;
    case 10:
      // Cells are read and written by free functions, so the round trip is spelled out here.
      if (const auto cs = format::deserializar_celdas(b)) {
        const auto bytes = format::serializar_celdas(*cs);
        if (!bytes || bytes->size() > b.size()) std::abort();
        const auto otra = format::deserializar_celdas(*bytes);
        if (!otra || *otra != *cs) std::abort();
      }
      break;
    case 11:
      if (const auto r = format::Recado::deserializar(b)) {
        // Whatever this reader accepts must already satisfy the body's own validation and have an
        // id.
        if (!r->cuerpo.validar() || !r->id()) std::abort();
        const auto bytes = r->serializar();
        if (!bytes || bytes->size() > b.size()) std::abort();
        const auto otra = format::Recado::deserializar(*bytes);
        if (!otra || !(*otra == *r)) std::abort();
      }
      ida_y_vuelta<format::Recado>(b);  // refused bodies too
      break;
    case 12:
      ida_y_vuelta<format::RecadoEnCola>(b);
      break;
    case 13:
      ida_y_vuelta<format::Estado>(b);
      break;
    case 14: {
      if (const auto g = format::ConcesionTejido::deserializar(b)) {
        // As with the errands, an accepted grant must validate and have an id; the call after it
        // only has to return, its answer is not judged.
        if (!g->cuerpo.validar() || !g->id()) std::abort();
        (void)g->cuerpo.permite(g->cuerpo.beneficiario, g->cuerpo.patron, g->cuerpo.desde);
      }
      ida_y_vuelta<format::ConcesionTejido>(b);
      // The tail as a pattern and a name: a well-formed prefix pattern covers nothing shorter.
      const std::string_view t(reinterpret_cast<const char*>(b.data()), b.size());
      const std::string_view patron = t.substr(0, t.size() / 2), nombre = t.substr(t.size() / 2);
      if (format::patron_cubre(patron, nombre) && patron != "*" && nombre.size() < patron.size() &&
          format::patron_bien_formado(patron))
        std::abort();
      break;
    }
    case 15:
      familia<format::ConcesionAgente>(b);
      if (const auto a = format::ConcesionAgente::deserializar(b)) {
        // Asked for its own agent at its own start time, a grant may answer only with bits among
        // the lowest nine.
        if ((a->concede(a->agente, a->desde) & ~0x1FFu) != 0) std::abort();
        // The message length follows from the fields: a present `hasta` adds 8 bytes, and both
        // texts count in full. An agent of 3 bytes and a note of 5 without `hasta` give 42 + 3 + 5
        // = 50.
        if (a->mensaje().size() != (a->hasta ? 50 : 42) + a->agente.size() + a->nota.size())
          std::abort();
      }
      break;
    case 16:
      familia<format::ConcesionUnidad>(b);
      // The same length rule with one text: a `unidad` of 10 bytes gives 47, or 55 when `hasta` is
      // present.
      if (const auto u = format::ConcesionUnidad::deserializar(b))
        if (u->mensaje().size() != (u->hasta ? 45 : 37) + u->unidad.size()) std::abort();
      break;
  }
  return 0;
}
