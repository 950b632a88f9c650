/*
 * Tests the fund from its signed bytes up to payment: exact layouts, signature collection, proof
 * of loss, the order of refusals and balances at the 64-bit limits. Caso supplies a chain with a
 * signed fault, a request for 30 and a board of three, which the execution tests vary. Signatures
 * come from firma over the canonical bytes, so a request must have its final fields before it is
 * signed. Outcomes are compared mostly as whole variants, so the reported amounts and counts are
 * checked along with the kind.
 */
#include "vorsk-mutual/fondo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

namespace t = vorsk::core::testing;
using namespace vorsk::mutual;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Signs r as it stands at the call; a field changed later leaves the signature invalid. Keys come
// from the name alone, so the key for "j1" here is the one that publica("j1") puts on the board.
FirmaDirectiva firma(const Reposicion& r, std::string_view quien) {
  const auto k = t::clave(quien);
  return {k.public_key(), k.sign(r.canonico())};
}

// Members are initialised in declaration order: cadena has to stay above r, whose objeto is read
// from the chain's birth.
struct Caso {
  CadenaCustodia cadena = t::cadena("nace ana; toma beto; falta beto nota=roto");
  Reposicion r{cadena.nacimiento.id(), 30, "taladro nuevo", 7};
  std::vector<PublicKey> directiva = {t::publica("j1"), t::publica("j2"), t::publica("j3")};
};

TEST(Reposicion, BytesCanonicosEId) {
  const Reposicion vacia{};
  EXPECT_EQ(vacia.canonico().size(), 73u);
  // Pins the layout and the hash together: a change to either alters the id, and with it the names
  // of proposal files.
  EXPECT_EQ(base::hex(vacia.id()),
            "135025c8c1fb7a6d1b0b5d90e8fdeefce715d5f215d1f7ad68f08cf3c7eb17dd");
  Reposicion r;
  r.objeto.bytes.fill(0xAB);
  r.monto = -2;
  r.motivo = "rotos";
  r.t = 0x0102;
  // The five bytes of "rotos" move t from offset 65 to 70. The slices below follow the layout
  // field by field, with numbers low byte first.
  const auto c = r.canonico();
  ASSERT_EQ(c.size(), 78u);
  EXPECT_EQ(std::string(c.begin(), c.begin() + 16), "vorsk-reposicion");
  EXPECT_EQ(c[16], 0x01);
  EXPECT_EQ(c[17], 0xAB);
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 49, c.begin() + 57),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 57, c.begin() + 65),
            (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(c.begin() + 65, c.begin() + 70), "rotos");
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 70, c.end()),
            (std::vector<uint8_t>{2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(Reposicion, Codificacion) {
  Propuesta p{Reposicion{{}, -1, "ab", 300}, {}};
  p.reposicion.objeto.bytes.fill(7);
  // The stored form differs from the signed one: numbers here have variable length. 300 is 2·128 +
  // 44, so it is written as 0x2C with the continuation bit, 0xAC, and then 0x02.
  std::vector<uint8_t> esperado(32, 7);
  for (uint8_t b : {0x01, 0x02, 0x61, 0x62, 0xAC, 0x02, 0x00})
    esperado.push_back(b);  // zigzag -1, text, varint 300, no firmas
  EXPECT_EQ(codificar(p), esperado);
  const auto f = firma(p.reposicion, "j1");
  p.firmar(f);
  const auto bytes = codificar(p);
  // One signature adds a 32-byte key and a 64-byte signature. The list's count goes from 0 to 1
  // and still takes one byte.
  EXPECT_EQ(bytes.size(), esperado.size() + 96);
  EXPECT_EQ(decodificar_propuesta(bytes).value(), p);
  EXPECT_EQ(decodificar_propuesta(std::span(bytes.data(), bytes.size() - 1)).error(),
            format::ErrorCodec::FinInesperado);
}

TEST(Propuesta, FirmarGuardaLaPrimeraDeCadaClave) {
  Caso c;
  Propuesta p{c.r, {}};
  const auto a = firma(c.r, "j1");
  auto b = firma(c.r, "j1");
  // The flipped bit makes b differ from a under the same key, so the last check can tell which of
  // the two was kept.
  b.firma.bytes[0] ^= 1;
  p.firmar(a);
  p.firmar(b);
  p.firmar(firma(c.r, "j2"));
  ASSERT_EQ(p.firmas.size(), 2u);
  EXPECT_EQ(p.firmas[0], a);
}

TEST(Siniestro, SoloUnaFaltaFirmadaDelObjeto) {
  const auto buena = t::cadena("nace ana; falta beto");
  const struct {
    const char* nombre;
    CadenaCustodia cadena;
    bool siniestro;
  } casos[] = {
      {"falta firmada", buena, true},
      {"falta firmada por cualquiera", t::cadena("nace ana; falta beto firma=zoe"), true},
      {"sin falta", t::cadena("nace ana; toma beto; devuelve beto"), false},
      {"falta con firma rota", t::cadena("nace ana; falta beto mala"), false},
      {"falta de otro objeto", t::cadena("nace ana; falta beto objeto=otro"), false},
      {"una buena entre malas", t::cadena("nace ana; falta beto mala; toma beto; falta zoe"), true},
  };
  // Each chain is asked about its own birth, so a false result comes from its movements and not
  // from a mismatched id.
  for (const auto& c : casos)
    EXPECT_EQ(hay_siniestro(c.cadena, c.cadena.nacimiento.id()), c.siniestro) << c.nombre;
  // Another object's chain proves nothing about this one.
  const auto otra = t::cadena("nace zoe nombre=otra; falta beto");
  // otra does hold a signed fault, but its birth is not the object asked about.
  EXPECT_FALSE(hay_siniestro(otra, buena.nacimiento.id()));
}

TEST(Ejecutar, Resultados) {
  Caso c;
  // Signers by name; "j3 rota" is j3's signature with a flipped bit.
  const struct {
    const char* nombre;
    CadenaCustodia cadena;
    int64_t monto;
    uint64_t umbral;
    std::vector<std::string> firmantes;
    int64_t saldo;
    // Several rows break more than one condition at once to fix the order of checks: a chain
    // without a fault wins over 0 signers of 9 and an empty fund, and a missing quorum wins over a
    // negative amount.
    Resultado esperado;
  } casos[] = {
      {"pago", c.cadena, 30, 2, {"j1", "j2"}, 100, Pago{2, 70}},
      {"sin siniestro manda",
       t::cadena("nace ana; toma beto"),
       30,
       2,
       {"j1", "j2"},
       100,
       SinSiniestro{}},
      {"sin siniestro aun sin quorum ni fondos",
       t::cadena("nace ana"),
       500,
       9,
       {},
       0,
       SinSiniestro{}},
      {"una clave tres veces", c.cadena, 30, 2, {"j1", "j1", "j1"}, 100, QuorumInsuficiente{1, 2}},
      {"clave fuera de la directiva",
       c.cadena,
       30,
       2,
       {"j1", "intruso"},
       100,
       QuorumInsuficiente{1, 2}},
      {"firma invalida", c.cadena, 30, 2, {"j1", "j3 rota"}, 100, QuorumInsuficiente{1, 2}},
      {"umbral cero sin firmas", c.cadena, 30, 0, {}, 100, Pago{0, 70}},
      {"justo lo disponible", c.cadena, 100, 1, {"j2"}, 100, Pago{1, 0}},
      {"uno mas", c.cadena, 101, 1, {"j2"}, 100, FondosInsuficientes{101, 100}},
      {"monto cero", c.cadena, 0, 1, {"j1"}, 100, Pago{1, 100}},
      {"monto negativo", c.cadena, -5, 1, {"j1"}, 100, MontoInvalido{-5}},
      {"quorum antes que monto", c.cadena, -5, 2, {"j1"}, 100, QuorumInsuficiente{1, 2}},
  };
  for (const auto& k : casos) {
    // Amount and object are set before the signing loop, because both are part of the signed
    // bytes.
    Reposicion r = c.r;
    r.monto = k.monto;
    r.objeto = k.cadena.nacimiento.id();
    std::vector<FirmaDirectiva> firmas;
    for (const std::string& quien : k.firmantes) {
      // Takes the name up to the first space: "j3 rota" gives "j3". Without a space, find returns
      // npos and substr keeps the whole name.
      firmas.push_back(firma(r, quien.substr(0, quien.find(' '))));
      // Spoiled after signing while the key stays on the board, so only the verification can drop
      // it.
      if (quien.ends_with(" rota")) firmas.back().firma.bytes[5] ^= 0x10;
    }
    Fondo fondo = Fondo::nuevo(k.saldo, k.umbral);
    const Fondo antes = fondo;
    // The list goes in without Propuesta::firmar, so repeated keys reach the execution and its own
    // count has to merge them.
    const Resultado res = ejecutar_propuesta(Propuesta{r, firmas}, k.cadena, c.directiva, fondo);
    EXPECT_EQ(res, k.esperado) << k.nombre;
    if (!std::holds_alternative<Pago>(res)) {
      EXPECT_EQ(fondo, antes) << k.nombre;
    } else {
      EXPECT_EQ(fondo.disponible(), std::get<Pago>(res).disponible) << k.nombre;
    }
  }
}

TEST(Ejecutar, CuentaFueraDelEstado) {
  Caso c;
  crdt::EscrowState s({50});
  // The state has only account 0, so account 1 counts as having 0 available, whatever account 0
  // holds. The required count of 0 lets the empty signature list through to the funds check.
  EXPECT_EQ(ejecutar_reposicion(c.r, c.cadena, c.directiva, 0, {}, s, 1),
            (Resultado{FondosInsuficientes{30, 0}}));
  EXPECT_EQ(s, crdt::EscrowState({50}));
  // Another account of a larger state pays from that account.
  crdt::EscrowState dos({0, 40});
  // Account 1 pays 30 of its 40. Account 0 is empty, so the total left is also 10.
  EXPECT_EQ(ejecutar_reposicion(c.r, c.cadena, c.directiva, 0, {}, dos, 1),
            (Resultado{Pago{0, 10}}));
}

TEST(Fondo, NuevoYCodificacion) {
  EXPECT_EQ(Fondo::nuevo(-10, 3).disponible(), 0);
  const Fondo f = Fondo::nuevo(250, 2);
  EXPECT_EQ(f.disponible(), 250);
  // 250 is zigzag-coded as 500 = 3·128 + 116, hence 0xF4 0x03. The 1s are the lengths of the lists
  // and of the single transfer row.
  const auto b = codificar(f);
  // initial [250], transfers [[0]], spent [0], umbral 2.
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 0xF4, 0x03, 1, 1, 0, 1, 0, 2}));
  EXPECT_EQ(decodificar_fondo(b).value(), f);
}

// What a hostile fund file may hold: wrong shapes are refused on decode; values that wrap
// in 64 bits never turn a deficit into a payment.
TEST(Fondo, ArchivosHostiles) {
  const struct {
    const char* nombre;
    std::vector<uint8_t> bytes;
  } malos[] = {
      {"sin replicas", {0, 0, 0, 1}},
      {"faltan filas", {1, 0, 0, 1, 0, 1}},
      {"fila larga", {1, 0, 1, 2, 0, 0, 1, 0, 1}},
      {"spent largo", {1, 0, 1, 1, 0, 2, 0, 0, 1}},
      {"truncado", {1, 0, 1, 1}},
  };
  // The first row is well formed but has three empty lists, so it is the codec's own replica check
  // that refuses it.
  for (const auto& m : malos) EXPECT_FALSE(decodificar_fondo(m.bytes)) << m.nombre;

  Caso c;
  // initial MIN and spent MAX: about -2^64 available, which 64-bit wrapping makes +1.
  Fondo f{crdt::EscrowState({kMin}), 0};
  f.escrow.spent[0] = kMax;
  // Goes through the encoding to show that decoding checks the shape and lets extreme values in,
  // so the payment code must cope with them.
  const Fondo leido = decodificar_fondo(codificar(f)).value();
  Fondo g = leido;
  Reposicion uno = c.r;
  uno.monto = 1;
  // The exact balance is -2^64 + 1, below the 1 asked for; the refusal reports it saturated to
  // kMin.
  EXPECT_EQ(ejecutar_propuesta(Propuesta{uno, {}}, c.cadena, c.directiva, g),
            (Resultado{FondosInsuficientes{1, kMin}}));
  EXPECT_EQ(g, leido);
  EXPECT_EQ(g.disponible(), kMin);
  // Far more than 2^63 truly available: paid, and the remainder saturates.
  Fondo rico{crdt::EscrowState({kMax, kMax}), 0};
  rico.escrow.transfers[1][0] = kMax;
  Reposicion todo = c.r;
  todo.monto = kMax;
  EXPECT_EQ(ejecutar_propuesta(Propuesta{todo, {}}, c.cadena, c.directiva, rico),
            (Resultado{Pago{0, kMax}}));
  // A spent total that cannot grow further pays nothing.
  Fondo lleno{crdt::EscrowState({kMax}), 0};
  lleno.escrow.spent[0] = kMax;
  lleno.escrow.transfers[0][0] = kMin;  // to itself: cancels in the account's own sums
  lleno.escrow.initial[0] = kMax;
  // Copied after the fields are set by hand, so the final comparison is with exactly the state
  // handed in.
  const Fondo antes = lleno;
  Resultado r = ejecutar_propuesta(Propuesta{todo, {}}, c.cadena, c.directiva, lleno);
  EXPECT_FALSE(std::holds_alternative<Pago>(r));
  EXPECT_EQ(lleno, antes);
}

}  // namespace
