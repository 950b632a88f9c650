// Errands: check order, ids, and reads of cut or hostile bytes.
#include "format/recado.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "format/hash.hpp"

namespace {

using namespace format;
using T = ErrorRecado::Tipo;

// A body that `validar` accepts. `hash_1` stays absent while `hash_2` is present but zero, so both
// forms of an optional pass through the encodings below.
CuerpoRecado cuerpo(std::string nombre = "pedido.enviar") {
  CuerpoRecado c;
  c.hash.fill(0x11);
  c.destino = destino::Nombre{"barrio"};
  c.nombre = std::move(nombre);
  c.datos = {1, 2, 3};
  c.numero = 7;
  c.hash_2 = Bytes32{};
  return c;
}

// An empty result means the body was accepted, which lets a table row state acceptance and each
// refusal in one value.
std::optional<T> falla(const CuerpoRecado& c) {
  const auto v = c.validar();
  return v ? std::nullopt : std::optional(v.error().tipo);
}

TEST(Recado, Validar) {
  struct Caso {
    std::string nombre;
    std::optional<T> esperado;
  };
  const Caso casos[] = {
      {"a.b", std::nullopt},     {"a..b", std::nullopt},     {"a.b.", std::nullopt},
      {"a.", T::NombreInvalido}, {".ab", T::NombreInvalido}, {"ab", T::NombreInvalido},
      {"", T::NombreInvalido},   {".", T::NombreInvalido},   {"ñ.ü", std::nullopt}};
  for (const auto& c : casos) EXPECT_EQ(falla(cuerpo(c.nombre)), c.esperado) << c.nombre;

  auto cero = cuerpo();
  cero.numero = 0;
  EXPECT_EQ(falla(cero), T::NumeroCero);
  // Faults pile up on one body, and each one added is checked earlier than those already there, so
  // the error reported shows the order of the checks.
  cero.nombre = "malo";
  EXPECT_EQ(falla(cero), T::NumeroCero);  // number before name
  cero.version = 2;
  EXPECT_EQ(cero.validar().error(), (ErrorRecado{T::VersionDesconocida, 2}));
}

TEST(Recado, IdYBytes) {
  Recado r{cuerpo(), {}};
  Recado otra = r;
  // The two errands now differ only in their signature, so equal ids show that it stays out of the
  // id.
  otra.firma.fill(0xFF);
  EXPECT_EQ(r.id(), otra.id());
  EXPECT_EQ(r.id(), r.cuerpo.id());
  EXPECT_EQ(*r.id(), format::hash(codificar(r.cuerpo)));
  auto b = *otra.serializar();
  EXPECT_EQ(b.size(), codificar(r.cuerpo).size() + 64);
  // The 38 bytes are version (1), hash (32), destination index (1), text length (1) and three
  // letters. Index 01 is `Nombre`, the second alternative, 06 is the length of "barrio" and 626172
  // is "bar".
  EXPECT_EQ(base::hex(std::span(b).first(38)), "01" + base::hex(r.cuerpo.hash) +
                                                   "01"
                                                   "06"
                                                   "626172");
  EXPECT_EQ(Recado::deserializar(b), otra);
  b.push_back(9);  // ignored
  EXPECT_EQ(Recado::deserializar(b), otra);

  // `cuerpo` already covers the `Nombre` alternative; these are the other two, and `Ninguno` adds
  // no bytes after its index.
  for (const Destino& d : {Destino{destino::Hash{}}, Destino{destino::Ninguno{}}}) {
    Recado x{cuerpo(), {}};
    x.cuerpo.destino = d;
    EXPECT_EQ(Recado::deserializar(*x.serializar()), x);
  }
}

TEST(Recado, LecturasMalas) {
  // Calls `error()` without looking at the result first, so it may be given only bytes whose
  // reading fails.
  auto tipo = [](std::span<const uint8_t> b) { return Recado::deserializar(b).error().tipo; };
  const auto b = *Recado{cuerpo(), {}}.serializar();
  EXPECT_EQ(tipo(std::span(b).first(b.size() - 1)), T::Codificacion);  // cut inside the signature
  // Ten bytes end inside the body's 32-byte hash.
  EXPECT_EQ(tipo(std::span(b).first(10)), T::Codificacion);
  EXPECT_EQ(tipo({}), T::Codificacion);
  auto d3 = b;
  // Offset 33 follows the version byte and the 32-byte hash. The valid indices are 0 to 2, so 3 is
  // the first one refused.
  d3[33] = 3;  // Destino index
  EXPECT_EQ(tipo(d3), T::Codificacion);
  // A hostile name length reserves nothing.
  auto largo = *base::deshex("01" + std::string(64, '0') +
                             "02"
                             "ffffffff0f");
  // After the version, a zero hash and the index of `Ninguno`, the five bytes ffffffff0f are a
  // varint name length of 4294967295 with no text behind it.
  EXPECT_EQ(tipo(largo), T::Codificacion);

  // A refused body still encodes, and reads back as the same refusal.
  for (auto [c, t] : {std::pair{cuerpo("sinpunto"), T::NombreInvalido}, std::pair{[] {
                                                                                    // The lambda is called on the spot, so the pair
                                                                                    // holds a finished body whose only fault is its
                                                                                    // number.
                                                                                    auto c =
                                                                                        cuerpo();
                                                                                    c.numero = 0;
                                                                                    return c;
                                                                                  }(),
                                                                                  T::NumeroCero}}) {
    const auto bytes = Recado{c, {}}.serializar();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(tipo(*bytes), t);
    EXPECT_EQ(falla(c), t);
  }
  auto v9 = cuerpo();
  // The codec reads version 9 with the same layout, so the refusal comes from `validar` and
  // carries the byte found.
  v9.version = 9;
  EXPECT_EQ(Recado::deserializar(*Recado{v9, {}}.serializar()).error(),
            (ErrorRecado{T::VersionDesconocida, 9}));
}

TEST(Recado, Cola) {
  const RecadoEnCola q{{cuerpo(), {}}, estado::Ejecutado{300, Bytes32{}}, 2};
  EXPECT_EQ(decodificar_recado_en_cola(codificar(q)), q);
  // 02 selects `Rechazado`, 01 is the length of its text and 'x' is the text. With three
  // alternatives, 03 below selects nothing.
  EXPECT_EQ(decodificar_estado(std::vector<uint8_t>{0x02, 0x01, 'x'}),
            Estado{estado::Rechazado{"x"}});
  EXPECT_FALSE(decodificar_estado(std::vector<uint8_t>{0x03}));
}

}  // namespace
