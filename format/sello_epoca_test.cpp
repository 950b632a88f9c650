// The epoch seal: its encoding, message and hash against the published values and b3sum,
// and its decoders on cut and hostile input.
#include "format/sello_epoca.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/hex.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using format::ErrorCodec;
using format::SelloEpoca;

// Each array has its own fill byte, so swapped fields would show in the bytes. The integers differ
// in varint length: 300 takes two bytes, 5 takes one and the largest `uint64_t` takes ten.
SelloEpoca sello_lleno() {
  SelloEpoca s;
  s.epoca = 300;
  s.gastado = 5;
  s.cabeza.fill(0xAA);
  s.largo = ~uint64_t{0};
  s.eslabon.fill(0xBB);
  s.cuenta.fill(0xCC);
  s.firma.fill(0xDD);
  return s;
}

// Hashes the bytes with the external `b3sum` tool as an independent check. It returns an empty
// string when the tool is absent or gives no output, and callers then skip the comparison.
std::string b3sum(std::span<const uint8_t> b) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) return {};
  base::testing::TempDir dir;
  const auto ruta = dir / "m";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before `b3sum` opens it.
  std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  FILE* p = popen(("b3sum --no-names '" + ruta.string() + "'").c_str(), "r");
  char linea[128] = {};
  const bool leido = p && fgets(linea, sizeof linea, p);
  if (p) pclose(p);
  // A 32-byte digest prints as 64 hex digits; taking just those drops the newline that `fgets`
  // keeps.
  return leido ? std::string(linea, 64) : std::string();
}

TEST(SelloEpoca, SelloCero) {
  SelloEpoca s;
  const auto bytes = format::codificar(s);
  // Three zero varints of one byte each, three 32-byte arrays and the 64-byte signature: 3 + 96 +
  // 64 = 163.
  EXPECT_EQ(bytes, std::vector<uint8_t>(163, 0));

  const auto m = s.mensaje();
  ASSERT_EQ(m.size(), 139u);
  // The 17 ASCII bytes of the tag, then version 1 as a little-endian 16-bit word, 0100. The
  // remaining 120 bytes are three 8-byte integers and three 32-byte arrays.
  EXPECT_EQ(base::hex(std::span(m).first(19)), "7a61726e3a3a73656c6c6f2d65706f63610100");
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 19, m.end()), std::vector<uint8_t>(120, 0));

  // A fixed digest keeps the check meaningful on machines without `b3sum`.
  const std::string esperado = "0739ad7b41954b59505877c8e450c8d6c48463bdd6ed44b4c674721068c3d020";
  EXPECT_EQ(base::hex(s.hash()), esperado);
  if (const auto oraculo = b3sum(m); !oraculo.empty()) {
    EXPECT_EQ(oraculo, esperado);
  }

  // The signature is not covered.
  s.firma.fill(0xFF);
  EXPECT_EQ(base::hex(s.hash()), esperado);
  EXPECT_EQ(s.mensaje(), m);
}

TEST(SelloEpoca, CamposLlenos) {
  const SelloEpoca s = sello_lleno();
  const auto m = s.mensaje();
  // One row per field after the tag and version. 300 is 0x012c, so its low byte comes first: 2c01
  // and six zero bytes.
  EXPECT_EQ(base::hex(m),
            "7a61726e3a3a73656c6c6f2d65706f63610100"
            "2c01000000000000"
            "0500000000000000"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "ffffffffffffffff"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
            "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc");
  if (const auto oraculo = b3sum(m); !oraculo.empty()) {
    EXPECT_EQ(base::hex(s.hash()), oraculo);
  }

  const auto bytes = format::codificar(s);
  // 160 raw bytes, then the varints: two bytes for 300, one for 5 and ten for the largest `largo`.
  EXPECT_EQ(bytes.size(), 160u + 2 + 1 + 10);
  // 300 is 2 * 128 + 44: the low seven bits, 44, with the continuation bit give ac, and 02
  // follows.
  EXPECT_EQ(base::hex(std::span(bytes).first(3)), "ac0205");  // epoca 300, gastado 5
  EXPECT_EQ(format::decodificar<SelloEpoca>(bytes), s);

  SelloEpoca mayor = s;
  // With all three integers at their maximum, each varint takes ten bytes: 160 + 30 = 190, the
  // longest encoding.
  mayor.epoca = mayor.gastado = ~uint64_t{0};
  EXPECT_EQ(format::codificar(mayor).size(), 190u);
}

// Every field but the signature changes the hash, so a link names one seal.
TEST(SelloEpoca, CadaCampoEntraEnElHash) {
  // Each change is applied to a fresh copy of this seal, so every comparison isolates one field.
  // `largo` already holds its maximum and is lowered, where adding one would wrap to 0.
  const SelloEpoca base_ = sello_lleno();
  std::vector<std::pair<const char*, void (*)(SelloEpoca&)>> cambios = {
      {"epoca", [](SelloEpoca& s) { ++s.epoca; }},
      {"gastado", [](SelloEpoca& s) { ++s.gastado; }},
      {"cabeza", [](SelloEpoca& s) { s.cabeza[31] ^= 1; }},
      {"largo", [](SelloEpoca& s) { --s.largo; }},
      {"eslabon", [](SelloEpoca& s) { s.eslabon[0] ^= 1; }},
      {"cuenta", [](SelloEpoca& s) { s.cuenta[7] ^= 1; }},
  };
  for (auto& [nombre, cambio] : cambios) {
    SelloEpoca s = base_;
    cambio(s);
    EXPECT_NE(s.hash(), base_.hash()) << nombre;
  }
}

TEST(SelloEpoca, Decodificar) {
  const auto cero = format::codificar(SelloEpoca{});
  const auto lleno = format::codificar(sello_lleno());
  // Takes the vector by value, so `cero` is still intact for the non-minimal case after the table.
  auto con = [](std::vector<uint8_t> v, std::initializer_list<uint8_t> extra) {
    v.insert(v.end(), extra);
    return v;
  };
  // A row without an error must decode to the zero seal. Nine varint bytes carry 63 bits, so the
  // tenth may add only one more: 0x02 there is invalid. The "no minimo" row fails for another
  // reason: 80 00 reads as 0, and then the input ends.
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    std::optional<ErrorCodec> error;
  } casos[] = {
      {"vacio", {}, ErrorCodec::FinInesperado},
      {"162 de 163", {cero.begin(), cero.end() - 1}, ErrorCodec::FinInesperado},
      {"sin firma", {lleno.begin(), lleno.end() - 64}, ErrorCodec::FinInesperado},
      {"corte en un varint", {0x80}, ErrorCodec::FinInesperado},
      {"varint de 11 bytes", con(std::vector<uint8_t>(10, 0xFF), {0x01}),
       ErrorCodec::EnteroInvalido},
      {"ultimo byte de u64 mayor que 1", con(std::vector<uint8_t>(9, 0xFF), {0x02}),
       ErrorCodec::EnteroInvalido},
      {"no minimo", con({0x80, 0x00}, {}), ErrorCodec::FinInesperado},
      {"sobra al final", con(cero, {0x42}), std::nullopt},
  };
  for (const auto& c : casos) {
    const auto r = format::decodificar<SelloEpoca>(c.bytes);
    if (c.error) EXPECT_EQ(r.error(), *c.error) << c.nombre;
    else EXPECT_EQ(r, SelloEpoca{}) << c.nombre;
  }
  // A non-minimal varint is accepted, and the seal re-encodes minimally.
  auto no_minimo = cero;
  // The one-byte zero of `epoca` becomes 80 00, which is still 0 but one byte longer; the fields
  // after it just shift.
  no_minimo[0] = 0x80;
  no_minimo.insert(no_minimo.begin() + 1, 0x00);
  EXPECT_EQ(format::decodificar<SelloEpoca>(no_minimo), SelloEpoca{});
}

TEST(SelloEpoca, OpcionalYSecuencia) {
  using Opcional = std::optional<SelloEpoca>;
  using Secuencia = std::vector<SelloEpoca>;
  // Two layers are at work: the outer result tells whether decoding succeeded, and the optional
  // inside it tells whether a seal was there. Byte 00 is a successful read of no seal.
  EXPECT_EQ(format::decodificar<Opcional>(std::vector<uint8_t>{0x00}).value(), std::nullopt);
  EXPECT_EQ(format::decodificar<Opcional>(std::vector<uint8_t>{0x02}).error(),
            ErrorCodec::OpcionInvalida);
  // 01 announces a seal, but no bytes follow it.
  EXPECT_EQ(format::decodificar<Opcional>(std::vector<uint8_t>{0x01}).error(),
            ErrorCodec::FinInesperado);
  const Opcional uno = sello_lleno();
  const auto bytes_uno = format::codificar(uno);
  // Presence costs one byte in front of the seal's own encoding.
  EXPECT_EQ(bytes_uno.size(), 1 + format::codificar(*uno).size());
  EXPECT_EQ(format::decodificar<Opcional>(bytes_uno).value(), uno);

  const Secuencia dos = {SelloEpoca{}, sello_lleno()};
  auto bytes_dos = format::codificar(dos);
  // The sequence starts with its count as a varint, and the seals follow.
  EXPECT_EQ(bytes_dos[0], 0x02);
  EXPECT_EQ(format::decodificar<Secuencia>(bytes_dos), dos);
  EXPECT_EQ(format::decodificar<Secuencia>(std::vector<uint8_t>{0x00}), Secuencia{});
  // The first malformed seal fails the whole sequence; nothing partial comes back.
  bytes_dos.pop_back();
  // The missing byte is the last of the second seal's signature, so the first seal was complete
  // and is still not returned.
  EXPECT_EQ(format::decodificar<Secuencia>(bytes_dos).error(), ErrorCodec::FinInesperado);
  // A hostile count with a few bytes behind it reserves nothing and fails at once.
  const std::vector<uint8_t> hostil = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00};
  // Nine FF bytes and 01 are the varint for 2^64 - 1 seals. The two zero bytes then serve as
  // `epoca` and `gastado` of the first, and `cabeza` finds the input at its end.
  EXPECT_EQ(format::decodificar<Secuencia>(hostil).error(), ErrorCodec::FinInesperado);
}

}  // namespace
