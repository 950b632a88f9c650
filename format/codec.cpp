// Out-of-line parts of the compact codec: LEB128 reading, text reading, error texts.
#include "format/codec_nucleo.hpp"

#include <bit>

#include <fmt/core.h>

#include "base/panic.hpp"
#include "base/utf8.hpp"

namespace format {

namespace {

// The bytes of a value's shortest varint.
uint64_t minimo_leb(uint64_t v) {
  return v == 0 ? 1 : (static_cast<uint64_t>(std::bit_width(v)) + 6) / 7;
}

}  // namespace

std::string_view texto(ErrorCodec e) {
  switch (e) {
    case ErrorCodec::BufferLleno:
      return "The serialize buffer is full";
    case ErrorCodec::LongitudDesconocida:
      return "The length of a sequence must be known";
    case ErrorCodec::FinInesperado:
      return "Hit the end of buffer, expected more data";
    case ErrorCodec::EnteroInvalido:
      return "Found a variable-length integer that did not terminate within its size";
    case ErrorCodec::BoolInvalido:
      return "Found a bool that wasn't 0 or 1";
    case ErrorCodec::CaracterInvalido:
      return "Found an invalid unicode char";
    case ErrorCodec::Utf8Invalido:
      return "Tried to parse invalid utf-8";
    case ErrorCodec::OpcionInvalida:
      return "Found an Option discriminant that wasn't 0 or 1";
    case ErrorCodec::CodificacionInvalida:
      return "The original data was not well encoded";
    case ErrorCodec::ChecksumInvalido:
      return "Bad CRC while deserializing";
    case ErrorCodec::CodificacionPropia:
      return "Serialization failed for this value";
    case ErrorCodec::DecodificacionPropia:
      return "Deserialization failed for this value";
    case ErrorCodec::NoImplementable:
    case ErrorCodec::NoImplementadoAun:
    case ErrorCodec::EnumInvalido:
    case ErrorCodec::ColeccionTexto:
      return "";
  }
  return "";
}

uint64_t Lector::leb(int max, uint8_t ultimo_max) {
  uint64_t v = 0;
  for (int i = 0; i < max; ++i) {
    if (p_ == fin_) return fallar(ErrorCodec::FinInesperado), 0;
    const uint8_t b = *p_++;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      if (i == max - 1 && b > ultimo_max) return fallar(ErrorCodec::EnteroInvalido), 0;
      // A last group of zero is a longer form than the writer's: its extra bytes give no room.
      if (b == 0 && i > 0 &&
          !tomar_memoria(kMemoriaPorByte * (static_cast<uint64_t>(i) + 1 - minimo_leb(v))))
        return 0;
      return v;
    }
  }
  return fallar(ErrorCodec::EnteroInvalido), 0;
}

std::string Lector::texto() {
  const uint64_t n = longitud();
  const auto v = vista(n);
  if (!ok()) return {};
  const std::string_view s(reinterpret_cast<const char*>(v.data()), v.size());
  if (!base::utf8_valido(s)) return fallar(ErrorCodec::Utf8Invalido), std::string{};
  // A short text lives inside the string (as long as its empty capacity); a longer one
  // takes a block, its terminator included.
  if (n > std::string().capacity() && !tomar_memoria(bloque(n + 1))) return {};
  return std::string(s);
}

void panico_codificar(ErrorCodec e) {
  base::panic(fmt::format("a record that cannot fail to encode failed: {}", texto(e)));
}

}  // namespace format
