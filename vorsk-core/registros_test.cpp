// Births, movements and places: sizes, signing, ids and decoding.
#include "vorsk-core/registros.hpp"

#include <gtest/gtest.h>

#include "vorsk-core/cadena.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::core {
namespace {

using testing::cadena;
using testing::clave;
using testing::publica;

// The value lies between 2^28 and 2^35, so at seven bits a byte it needs five; a much smaller time
// would change the 233 and 232 expected below.
constexpr uint64_t kHoy = 1765000000;  // a present-day time: five LEB128 bytes

// The sizes add up field by field: 73 for the empty birth, 64 for its signature and 1 for the
// count make 138. A take adds 233: objeto 32, previo 32, action and option tags 2, actor tag and
// key 33, punto 32, the absent hash 1, time 5, signer 32, signature 64.
TEST(Registros, TamanosDelArchivo) {
  NacimientoCore core;  // Donacion, regimen 0, empty texts, no hashes, zero numbers
  EXPECT_EQ(codificar(core).size(), 73u);
  CadenaCustodia c{Nacimiento::firmar(core, clave("ana")), {}};
  auto bytes = codificar(c);
  ASSERT_EQ(bytes.size(), 138u);
  EXPECT_EQ(bytes.back(), 0x00);  // the movement count

  MovimientoCore toma{c.nacimiento.id(),       c.cabeza(),   Tomo{}, Persona{publica("beto")},
                      testing::punto("plaza"), std::nullopt, kHoy,   {}};
  c.movimientos.push_back(Movimiento::firmar(toma, clave("beto")));
  EXPECT_EQ(codificar(c).size(), 138u + 233u);

  MovimientoCore vuelta = toma;
  vuelta.accion = Devolvio{};
  vuelta.previo = c.cabeza();
  c.movimientos.push_back(Movimiento::firmar(vuelta, clave("beto")));
  EXPECT_EQ(codificar(c).size(), 138u + 233u + 232u);  // no option tag in a return
}

// firmar overwrites the signer the core carries with the public half of the key it signs with, so
// callers may leave autor or firmante unset.
TEST(Registros, FirmarReemplazaElFirmante) {
  NacimientoCore n;
  n.autor = publica("intruso");
  Nacimiento nac = Nacimiento::firmar(n, clave("ana"));
  EXPECT_EQ(nac.core.autor, publica("ana"));
  EXPECT_TRUE(nac.verificar_firma());

  MovimientoCore m;
  m.firmante = publica("intruso");
  Movimiento mov = Movimiento::firmar(m, clave("beto"));
  EXPECT_EQ(mov.core.firmante, publica("beto"));
  EXPECT_TRUE(mov.verificar_firma());
}

TEST(Registros, CualquierCampoDelNucleoEstaFirmado) {
  const auto c = cadena("nace ana; toma beto vence=50");
  const Nacimiento& nac = c.nacimiento;
  const Movimiento& mov = c.movimientos[0];

  std::vector<std::pair<const char*, std::function<void(NacimientoCore&)>>> nacs = {
      {"texto_2", [](auto& x) { x.texto_2 = "x"; }},
      {"bandera", [](auto& x) { x.bandera = true; }},
      {"hashes", [](auto& x) { x.hashes.push_back({}); }},
      {"numero_2", [](auto& x) { x.numero_2 = 9; }},
      {"regimen", [](auto& x) { x.regimen = Regimen::Reservado; }},
  };
  for (auto& [nombre, cambio] : nacs) {
    Nacimiento otro = nac;
    cambio(otro.core);
    EXPECT_FALSE(otro.verificar_firma()) << nombre;
    EXPECT_NE(otro.id(), nac.id()) << nombre;
  }
  // A change has to differ from what the script gave, or the signature would still verify: vence
  // goes from 50 to 51, t from 1000 to 1001, hash_1 from absent to present.
  std::vector<std::pair<const char*, std::function<void(MovimientoCore&)>>> movs = {
      {"hash_1", [](auto& x) { x.hash_1 = Bytes32{}; }},
      {"t", [](auto& x) { x.t += 1; }},
      {"vence", [](auto& x) { x.accion = Tomo{51}; }},
      {"punto", [](auto& x) { x.punto = testing::punto("otra"); }},
  };
  for (auto& [nombre, cambio] : movs) {
    Movimiento otro = mov;
    cambio(otro.core);
    EXPECT_FALSE(otro.verificar_firma()) << nombre;
    EXPECT_NE(otro.hash(), mov.hash()) << nombre;
  }
  // The signature is outside the id and the hash.
  Nacimiento refirmado = Nacimiento::firmar(nac.core, clave("beto"));
  Nacimiento solo_firma = nac;
  solo_firma.firma = mov.firma;
  EXPECT_EQ(solo_firma.id(), nac.id());
  EXPECT_FALSE(solo_firma.verificar_firma());
  Movimiento mov_firma = mov;
  mov_firma.firma = nac.firma;
  EXPECT_EQ(mov_firma.hash(), mov.hash());
  EXPECT_FALSE(refirmado.id() == IdObjeto{});
}

// Names are hashed byte for byte, with no case folding or trimming, so " plaza" and "plaza" are
// two different points.
TEST(Registros, IdsDePuntoYTarjeta) {
  EXPECT_NE(IdPunto::desde_nombre("Plaza"), IdPunto::desde_nombre("plaza"));
  EXPECT_NE(IdPunto::desde_nombre(" plaza"), IdPunto::desde_nombre("plaza"));
  const std::string s = "plaza";
  EXPECT_EQ(IdPunto::desde_nombre(s).bytes,
            hash_contenido(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())));
  const std::array<uint8_t, 4> tarjeta{0x04, 0xA2, 0x19, 0x7F};
  EXPECT_EQ(id_tarjeta_nfc(tarjeta).bytes, hash_contenido(tarjeta));
}

TEST(Registros, RosterSinDuplicados) {
  Punto p = testing::punto_firmado("taller", "ana", {"beto", "ana", "beto"});
  EXPECT_TRUE(p.verificar_firma());
  EXPECT_EQ(p.roster(), (ConjuntoClaves{publica("ana"), publica("beto")}));
  auto bytes = codificar(p);
  bytes.push_back(0xEE);  // trailing bytes are ignored
  auto leido = decodificar_punto(bytes);
  ASSERT_TRUE(leido);
  EXPECT_EQ(*leido, p);
  // The key dropped is the second beto, so roster() would still give the same set; verification
  // fails because the signature covers the list as written, duplicates included.
  p.core.roster.pop_back();
  EXPECT_FALSE(p.verificar_firma());
}

// Offsets inside the first movement of "nace ana nombre=; toma beto": the birth is 137 bytes
// before the count, then objeto and previo.
constexpr size_t kAccion = 137 + 1 + 64;

// The offsets hold only for this script: the empty name adds no bytes to the birth, and without
// vence the actor tag sits two bytes after the action tag. With vence=50 it would sit three after.
TEST(Registros, DecodificarRechazaIndicesFuera) {
  const auto bytes = codificar(cadena("nace ana nombre=; toma beto"));
  ASSERT_TRUE(decodificar_cadena(bytes));
  struct Caso {
    const char* nombre;
    size_t pos;
    uint8_t valor;
  } casos[] = {
      {"accion 4", kAccion, 4},    {"opcion 2", kAccion + 1, 2},
      {"actor 3", kAccion + 2, 3}, {"titulo 2", 32, 2},
      {"regimen 2", 33, 2},        {"bandera 2", 32 + 1 + 1 + 1 + 1 + 1 + 32 + 1 + 1, 2},
  };
  for (const auto& c : casos) {
    auto mal = bytes;
    mal[c.pos] = c.valor;
    EXPECT_FALSE(decodificar_cadena(mal)) << c.nombre;
  }
}

TEST(Registros, IdaYVueltaYTruncados) {
  auto c = cadena(
      "nace ana nombre=sierra_de_calar presta=ana; toma beto vence=1000; falta beto nota=hoja_rota;"
      "devuelve carla por=ana en=taller; toma dora testigo; retira ana");
  // These edits come after signing, so the birth's signature and the movements' objeto no longer
  // match it. The decoder must still accept the chain: it checks structure, not signatures or
  // links.
  c.nacimiento.core.hashes = {Bytes32{1}, Bytes32{2}};
  c.nacimiento.core.texto_1 = "ñandú";
  c.nacimiento.core.numero_1 = 0xFFFFFFFF;
  c.nacimiento.core.numero_2 = UINT64_MAX;
  c.movimientos[0].core.hash_1 = Bytes32{9};
  const auto bytes = codificar(c);
  auto leida = decodificar_cadena(bytes);
  ASSERT_TRUE(leida);
  EXPECT_EQ(*leida, c);
  EXPECT_EQ(codificar(*leida), bytes);
  // Even a cut exactly between two movements must fail, because the count written ahead of them
  // still says five.
  for (size_t n = 0; n < bytes.size(); ++n)
    ASSERT_FALSE(decodificar_cadena(std::span(bytes).first(n))) << n;
}

TEST(Registros, TextoQueNoEsUtf8) {
  auto c = cadena("nace ana nombre=ab");
  auto bytes = codificar(c);
  // The name's two bytes follow autor(32), titulo, regimen and the length byte.
  bytes[35] = 0xC3;
  // 0xC3 opens a two-byte sequence and 0x28 cannot continue one. The length byte still says 2, so
  // only the text check can refuse the chain.
  bytes[36] = 0x28;
  EXPECT_FALSE(decodificar_cadena(bytes));
}

}  // namespace
}  // namespace vorsk::core
