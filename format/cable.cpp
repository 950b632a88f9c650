/*
 * Converts between in-memory values and the bytes that travel, with each writer laying out what
 * its reader takes apart. `trocear_puente` cuts a payload into numbered fragments, and
 * `ArmadorPuente::absorber`, fed those fragments in the same order, copies them back to back into
 * the caller's buffer. The reassembler's fields are the only state that lasts between calls;
 * everything else depends on its arguments alone. Bridge integers pass through `poner_be` and
 * `leer_be`, while the record block writes its length little-endian. Lengths are checked before
 * the bytes they cover are touched.
 */
#include "format/cable.hpp"

#include <algorithm>
#include <cstring>

#include "base/panic.hpp"
#include "base/utf8.hpp"

namespace format {

ResultadoCodec<std::vector<uint8_t>> MensajeAsistente::serializar() const {
  return codificar_legible(*this);
}

ResultadoCodec<MensajeAsistente> MensajeAsistente::deserializar(std::span<const uint8_t> datos) {
  return decodificar<MensajeAsistente>(datos);
}

namespace {

// Fills from the last byte backwards, taking the low 8 bits each time: 0x0102 in 2 bytes gives 01
// 02. Bits above `bytes` are dropped silently, so text lengths are checked against 0xFFFF before
// they get here.
void poner_be(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
uint64_t leer_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}
uint16_t leer_u16(const uint8_t* p) { return static_cast<uint16_t>(leer_be(p, 2)); }

// Only a view: the text lives as long as the bytes behind it. The readers check UTF-8 before
// calling this.
std::string_view como_texto(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// An empty span may have a null data pointer, which `memcpy` must not be given even for zero
// bytes.
void copiar(uint8_t* a, const void* de, size_t n) {
  if (n) std::memcpy(a, de, n);
}

}  // namespace

std::optional<size_t> escribir_cabecera_cable(std::span<uint8_t> destino, uint8_t tipo,
                                              uint64_t numero) {
  if (destino.size() < kCabeceraCable) return std::nullopt;
  uint8_t* p = destino.data();
  p[0] = 'A', p[1] = 'S', p[2] = 0, p[3] = tipo;
  poner_be(p + 4, numero, 8);
  return kCabeceraCable;
}

std::optional<size_t> escribir_cabecera_puente(std::span<uint8_t> destino, uint8_t tipo,
                                               uint64_t id, uint16_t indice, uint16_t total) {
  if (destino.size() < kCabeceraPuente) return std::nullopt;
  uint8_t* p = destino.data();
  p[0] = 'P', p[1] = 'R', p[2] = 0, p[3] = tipo;
  poner_be(p + 4, id, 8);
  poner_be(p + 12, indice, 2);
  poner_be(p + 14, total, 2);
  return kCabeceraPuente;
}

std::optional<std::vector<std::vector<uint8_t>>> trocear_puente(uint8_t tipo, uint64_t id,
                                                                std::span<const uint8_t> datos) {
  // Rounds up without adding to the size first, so the sum cannot wrap: 1401 bytes give 1 + 1 = 2,
  // and 2800 give 2 + 0 = 2.
  size_t cuenta = datos.size() / kCargaPorFragmento + (datos.size() % kCargaPorFragmento != 0);
  // At most 64 also means that the casts of index and count to 16 bits below lose nothing.
  if (cuenta > kFragmentosMaximos) return std::nullopt;
  if (cuenta == 0) cuenta = 1;  // an empty payload is one bare header
  std::vector<std::vector<uint8_t>> fragmentos(cuenta);
  for (size_t i = 0; i < cuenta; ++i) {
    const size_t desde = i * kCargaPorFragmento;
    const auto trozo = datos.subspan(desde, std::min(kCargaPorFragmento, datos.size() - desde));
    std::vector<uint8_t>& f = fragmentos[i];
    // At least 16 bytes long, so the header write below cannot fail and its result is dropped.
    f.resize(kCabeceraPuente + trozo.size());
    (void)escribir_cabecera_puente(f, tipo, id, static_cast<uint16_t>(i),
                                   static_cast<uint16_t>(cuenta));
    copiar(f.data() + kCabeceraPuente, trozo.data(), trozo.size());
  }
  return fragmentos;
}

ResultadoArmado ArmadorPuente::absorber(std::span<const uint8_t> fragmento,
                                        std::span<uint8_t> destino) {
  const uint8_t* p = fragmento.data();
  // Not a fragment of this bridge: the assembly in progress goes on.
  if (fragmento.size() < kCabeceraPuente || p[0] != 'P' || p[1] != 'R') return armado::Rechazado{};
  const uint16_t tipo_f = leer_u16(p + 2);
  // Byte 2 is the high half, so anything but zero there makes the kind 256 or more and is refused
  // here, before the state is touched.
  if (tipo_f < 1 || tipo_f > 3) return armado::Rechazado{};

  const uint64_t id_f = leer_be(p + 4, 8);
  const uint16_t indice = leer_u16(p + 12), total_f = leer_u16(p + 14);
  if (total_f < 1 || total_f > kFragmentosMaximos) {
    activo = false;
    return armado::Rechazado{};
  }
  // Fragment 0 starts over even in the middle of an assembly; the offset returns to 0 and
  // overwrites what was gathered.
  if (indice == 0) {
    activo = true;
    tipo = tipo_f, id = id_f, total = total_f;
    siguiente = 0, acumulado = 0;
  } else if (!activo || id_f != id || tipo_f != tipo || total_f != total || indice != siguiente) {
    activo = false;
    return armado::Rechazado{};
  }

  const auto carga = fragmento.subspan(kCabeceraPuente);
  // Against this call's buffer: an earlier call may have handed a longer one, so what is
  // gathered can already exceed it.
  if (acumulado > destino.size() || carga.size() > destino.size() - acumulado) {
    activo = false;
    return armado::Desbordado{};
  }
  copiar(destino.data() + acumulado, carga.data(), carga.size());
  acumulado += carga.size();
  // An accepted index is below `total`, at most 64, so this never wraps.
  siguiente = static_cast<uint16_t>(indice + 1);
  if (siguiente < total) return armado::Incompleto{};
  activo = false;
  return armado::Completo{tipo, id, acumulado};
}

std::optional<size_t> escribir_solicitud_puente(std::span<uint8_t> destino,
                                                const SolicitudPuente& s) {
  const size_t l1 = s.primer_texto.size(), l2 = s.segundo_texto.size();
  // A longer text would have its length cut to 16 bits and the frame would be read back wrongly.
  if (l1 > 0xFFFF || l2 > 0xFFFF) return std::nullopt;
  const size_t largo = 5 + l1 + l2 + s.cuerpo.size();
  if (destino.size() < largo) return std::nullopt;
  uint8_t* p = destino.data();
  p[0] = s.metodo;
  poner_be(p + 1, l1, 2);
  copiar(p + 3, s.primer_texto.data(), l1);
  poner_be(p + 3 + l1, l2, 2);
  copiar(p + 5 + l1, s.segundo_texto.data(), l2);
  copiar(p + 5 + l1 + l2, s.cuerpo.data(), s.cuerpo.size());
  return largo;
}

std::optional<size_t> escribir_respuesta_puente(std::span<uint8_t> destino,
                                                const RespuestaPuente& r) {
  const size_t l = r.texto.size();
  if (l > 0xFFFF) return std::nullopt;
  const size_t largo = 4 + l + r.cuerpo.size();
  if (destino.size() < largo) return std::nullopt;
  uint8_t* p = destino.data();
  poner_be(p, r.estado, 2);
  poner_be(p + 2, l, 2);
  copiar(p + 4, r.texto.data(), l);
  copiar(p + 4 + l, r.cuerpo.data(), r.cuerpo.size());
  return largo;
}

std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const uint8_t> frame) {
  if (frame.size() < 5) return std::nullopt;
  const uint8_t* p = frame.data();
  if (p[0] < 1 || p[0] > 5) return std::nullopt;
  const size_t l1 = leer_u16(p + 1);
  // Covers more than the first text: the 5 includes the second length, which is read at 3 + `l1`
  // just below.
  if (frame.size() < 5 + l1) return std::nullopt;
  const auto primero = frame.subspan(3, l1);
  if (!base::utf8_valido(primero)) return std::nullopt;
  const size_t l2 = leer_u16(p + 3 + l1);
  if (frame.size() < 5 + l1 + l2) return std::nullopt;
  const auto segundo = frame.subspan(5 + l1, l2);
  if (!base::utf8_valido(segundo)) return std::nullopt;
  return SolicitudPuente{p[0], como_texto(primero), como_texto(segundo),
                         frame.subspan(5 + l1 + l2)};
}

std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const uint8_t> frame) {
  if (frame.size() < 4) return std::nullopt;
  const uint8_t* p = frame.data();
  const size_t l = leer_u16(p + 2);
  if (frame.size() < 4 + l) return std::nullopt;
  const auto texto = frame.subspan(4, l);
  if (!base::utf8_valido(texto)) return std::nullopt;
  return RespuestaPuente{leer_u16(p), como_texto(texto), frame.subspan(4 + l)};
}

std::vector<uint8_t> componer_registro(std::span<const uint8_t> datos) {
  const uint64_t n = datos.size();
  if (n > 0xFFFF'FFFFull) base::panic("componer_registro: datos de 2^32 bytes o más");
  // Rounds up to whole blocks: 508 + 4 = 512 stays one block, 509 + 4 = 513 becomes two, 1024
  // bytes. The zero fill below supplies the padding.
  const size_t bloque = (datos.size() + 4 + 511) / 512 * 512;
  std::vector<uint8_t> out(bloque, 0);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  copiar(out.data() + 4, datos.data(), datos.size());
  return out;
}

}  // namespace format
