// The shared signing messages, byte for byte (the expected bytes were laid out with
// Python's struct module).
#include "format/mensajes_firma.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace {

using base::hex;
using format::Bytes32;

// A key of 32 equal bytes, easy to find in the expected hex.
Bytes32 lleno(uint8_t b) {
  Bytes32 x;
  x.fill(b);
  return x;
}

TEST(MensajesFirma, Rotacion) {
  const auto m = format::mensaje_rotacion_clave(lleno(0x11), lleno(0x22), 1);
  // The first row is the tag's 18 bytes followed by version 01; the last is the instant 1 with its
  // low byte first.
  EXPECT_EQ(hex(m),
            "646f78656c2d6b65792d726f746174696f6e01"
            "1111111111111111111111111111111111111111111111111111111111111111"
            "2222222222222222222222222222222222222222222222222222222222222222"
            "0100000000000000");
  // The instant is eight bytes wide whatever its value, so zero, the top bit alone and the maximum
  // all give the same size.
  for (uint64_t t : {uint64_t{0}, uint64_t{1} << 63, ~uint64_t{0}})
    EXPECT_EQ(format::mensaje_rotacion_clave({}, {}, t).size(), 91u) << t;
}

TEST(MensajesFirma, Revocacion) {
  struct Caso {
    const char* nombre;
    std::optional<uint64_t> hasta;
    size_t largo;
    // An end of 0 is still an end: marker 01 and eight zero bytes, 67 in all, where nullopt gives
    // only marker 00 and 59.
    const char* cola;  // from the reason byte on
  } casos[] = {
      {"sin fin", std::nullopt, 59,
       "07"
       "0807060504030201"
       "00"},
      {"con fin", ~uint64_t{0}, 67,
       "07"
       "0807060504030201"
       "01"
       "ffffffffffffffff"},
      {"fin cero", 0, 67,
       "07"
       "0807060504030201"
       "01"
       "0000000000000000"},
  };
  for (const auto& c : casos) {
    // The instant's eight bytes all differ, so any slip in byte order would show in the expected
    // 0807060504030201.
    const auto m = format::mensaje_revocacion_clave(lleno(0x11), 7, 0x0102030405060708, c.hasta);
    EXPECT_EQ(m.size(), c.largo) << c.nombre;
    EXPECT_EQ(hex(m),
              std::string("646f78656c2d7265766f636174696f6e01"
                          "1111111111111111111111111111111111111111111111111111111111111111") +
                  c.cola)
        << c.nombre;
  }
}

TEST(MensajesFirma, Capacidad) {
  const auto m = format::mensaje_capacidad(Bytes32{}, 0x01020304);
  // The zero subject is 64 hex digits, and the permissions follow with the low byte first.
  EXPECT_EQ(hex(m), std::string(64, '0') + "04030201");
}

TEST(MensajesFirma, AFirmar) {
  // An empty prefix adds nothing, not even a length: 8 + 32 = 40.
  EXPECT_EQ(format::mensaje_a_firmar({}, 0, {}).size(), 40u);
  const std::vector<uint8_t> p = {'p', 'f', 'x'};
  // 300 is 0x012c, hence 2c 01 and six zero bytes right after the three prefix letters.
  EXPECT_EQ(hex(format::mensaje_a_firmar(p, 300, lleno(0x22))),
            "706678"
            "2c01000000000000"
            "2222222222222222222222222222222222222222222222222222222222222222");
}

}  // namespace
