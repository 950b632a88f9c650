// The assistant's messages and the bridge framing under arbitrary bytes; the first byte
// picks what is read. Decoded messages and frames must write back to what was read, and
// the reassembler must keep its promises on the caller's buffer: nothing written on a
// refusal or an overflow, only the fragment's own slice written otherwise, never past the
// buffer, and a payload cut by the splitter comes back whole.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "format/cable.hpp"

namespace {

void exigir(bool ok) {
  if (!ok) std::abort();
}

// Reads fragments into one reassembler: [u16 LE word][u16 LE size if bit 15][fragment],
// the word's low 15 bits the fragment's length. Bit 15 hands this and later calls a new
// buffer of the given size holding what the last one held, as a caller that moves its
// bytes into a smaller or larger buffer between fragments would. The first byte picks
// the first buffer's size.
void armar(std::span<const uint8_t> b) {
  if (b.empty()) return;
  std::vector<uint8_t> destino(size_t{b[0]} * 23, 0xA5);
  b = b.subspan(1);
  format::ArmadorPuente a;
  const auto u16 = [](std::span<const uint8_t> p) { return size_t{p[0]} | size_t{p[1]} << 8; };
  while (b.size() >= 2) {
    const size_t palabra = u16(b);
    b = b.subspan(2);
    if (palabra & 0x8000) {
      if (b.size() < 2) return;
      // A fresh allocation of exactly that size, so that a write past it is caught.
      std::vector<uint8_t> otro(u16(b), 0xA5);
      std::copy_n(destino.begin(), std::min(destino.size(), otro.size()), otro.begin());
      destino.swap(otro);
      b = b.subspan(2);
    }
    const size_t n = std::min<size_t>(palabra & 0x7FFF, b.size());
    const auto f = b.subspan(0, n);
    b = b.subspan(n);
    const std::vector<uint8_t> antes = destino;
    const size_t acumulado = a.acumulado;
    const bool estaba = a.activo;
    const auto r = a.absorber(f, destino);
    if (std::holds_alternative<format::armado::Rechazado>(r)) {
      exigir(destino == antes);
      continue;
    }
    // Past the refusals the fragment has a header; fragment 0 starts from offset 0.
    const bool nuevo = f[12] == 0 && f[13] == 0;
    const size_t inicio = nuevo ? 0 : acumulado, carga = f.size() - format::kCabeceraPuente;
    exigir(nuevo || estaba);
    if (std::holds_alternative<format::armado::Desbordado>(r)) {
      // Only when the payload does not fit this call's buffer, whatever earlier ones held.
      exigir(inicio + carga > destino.size() && destino == antes && !a.activo);
      continue;
    }
    // Taken: only [inicio, inicio + payload) may change, and it lies inside this buffer.
    exigir(a.acumulado == inicio + carga && a.acumulado <= destino.size());
    exigir(std::equal(f.begin() + 16, f.end(), destino.begin() + inicio));
    exigir(std::equal(antes.begin(), antes.begin() + inicio, destino.begin()));
    exigir(
        std::equal(antes.begin() + inicio + carga, antes.end(), destino.begin() + inicio + carga));
    if (const auto* c = std::get_if<format::armado::Completo>(&r)) {
      exigir(!a.activo && c->longitud == a.acumulado && c->tipo >= 1 && c->tipo <= 3);
    } else {
      exigir(a.activo && a.siguiente < a.total && a.total <= format::kFragmentosMaximos);
    }
  }
}

// The splitter's fragments, in order, rebuild the payload; without one of them they never
// complete.
void trocear(std::span<const uint8_t> b) {
  if (b.size() < 2) return;
  const uint8_t tipo = 1 + b[0] % 3, quitar = b[1];
  const auto datos = b.subspan(2);
  const auto fs = format::trocear_puente(tipo, datos.size(), datos);
  exigir(fs.has_value() == (datos.size() <= format::kCargaMaxima));
  if (!fs) return;
  std::vector<uint8_t> destino(datos.size());
  format::ArmadorPuente a;
  for (size_t i = 0; i < fs->size(); ++i) {
    exigir((*fs)[i].size() <= format::kCabeceraPuente + format::kCargaPorFragmento);
    const auto r = a.absorber((*fs)[i], destino);
    exigir(std::holds_alternative<format::armado::Completo>(r) == (i + 1 == fs->size()));
  }
  exigir(std::equal(datos.begin(), datos.end(), destino.begin()));
  if (fs->size() < 2) return;
  const size_t k = quitar % fs->size();
  for (size_t i = 0; i < fs->size(); ++i)
    if (i != k)
      exigir(!std::holds_alternative<format::armado::Completo>(a.absorber((*fs)[i], destino)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      if (const auto m = format::MensajeAsistente::deserializar(b)) {
        const auto bytes = m->serializar();
        exigir(bytes && bytes->size() <= b.size());
        const auto otra = format::MensajeAsistente::deserializar(*bytes);
        const auto de_nuevo = otra ? otra->serializar() : bytes;
        exigir(otra && *otra == *m && de_nuevo && *de_nuevo == *bytes);
      }
      break;
    case 1:
      if (const auto s = format::leer_solicitud_puente(b)) {
        exigir(s->metodo >= 1 && s->metodo <= 5 &&
               s->cuerpo.data() + s->cuerpo.size() == b.data() + b.size());
        std::vector<uint8_t> otra(b.size());
        exigir(format::escribir_solicitud_puente(otra, *s) == b.size());
        exigir(std::equal(otra.begin(), otra.end(), b.begin()));
      }
      break;
    case 2:
      if (const auto r = format::leer_respuesta_puente(b)) {
        exigir(r->cuerpo.data() + r->cuerpo.size() == b.data() + b.size());
        std::vector<uint8_t> otra(b.size());
        exigir(format::escribir_respuesta_puente(otra, *r) == b.size());
        exigir(std::equal(otra.begin(), otra.end(), b.begin()));
        std::vector<uint8_t> corta(b.size() - 1, 0x5A);
        exigir(!format::escribir_respuesta_puente(corta, *r));
        exigir(std::all_of(corta.begin(), corta.end(), [](uint8_t x) { return x == 0x5A; }));
      }
      break;
    case 3:
      armar(b);
      break;
    case 4:
      trocear(b);
      break;
    case 5: {
      const auto bloque = format::componer_registro(b);
      exigir(bloque.size() % 512 == 0 && bloque.size() >= b.size() + 4 &&
             bloque.size() < b.size() + 4 + 512);
      exigir(std::equal(b.begin(), b.end(), bloque.begin() + 4));
      exigir((size_t{bloque[0]} | size_t{bloque[1]} << 8 | size_t{bloque[2]} << 16 |
              size_t{bloque[3]} << 24) == b.size());
      break;
    }
  }
  return 0;
}
