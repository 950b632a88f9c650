// Grants: name patterns, fabric-grant checks and ids, agent and unit messages.
#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "format/agente.hpp"
#include "format/codec.hpp"
#include "format/concesion_tejido.hpp"
#include "format/unidad.hpp"

namespace {

using namespace format;
using TipoConcesion = ErrorConcesion::Tipo;

// Matching and well-formedness are tested apart because `patron_cubre` does not check the
// pattern's form: ".*", "**" and "" each cover some name here, yet all three are refused as
// patterns below.
TEST(Concesion, Patrones) {
  struct Caso {
    std::string_view patron, nombre;
    bool cubre;
  };
  const Caso casos[] = {
      {"*", "", true},
      {"*", "x.y", true},
      {"org.*", "org.x", true},
      {"org.*", "org.x.y", true},
      {"org.*", "org.", false},
      {"org.*", "org", false},
      {"org.*", "orgx.y", false},
      {"org.app", "org.app", true},
      {"org.app", "org.ap", false},
      {".*", ".x", true},
      {".*", ".", false},
      {"**", "**", true},
      {"*", "*", true},
      {"a.*", "b.x", false},
      {"", "", true},
  };
  for (const auto& c : casos)
    EXPECT_EQ(patron_cubre(c.patron, c.nombre), c.cubre) << c.patron << " " << c.nombre;

  for (std::string_view p : {"*", "org.*", "org.app", "a..b", "a.b."})
    EXPECT_TRUE(patron_bien_formado(p)) << p;
  // "org.app.*" and "*.*" fail for a dot or a star in the prefix; "a.b*" and "a*" do not end in
  // ".*", so the star alone rules them out.
  for (std::string_view p :
       {".*", "org.app.*", "o*g.*", "org", ".org", "org.", "", "**", "a.b*", "*.*", "a*"})
    EXPECT_FALSE(patron_bien_formado(p)) << p;
}

// Both window bounds stay under 128, so each encodes as one byte, which the fixed 8-byte slice
// checked in the next test depends on.
CuerpoConcesion cuerpo_concesion() {
  CuerpoConcesion c;
  c.beneficiario.fill(0xBE);
  c.patron = "org.*";
  c.desde = 10;
  c.hasta = 20;
  c.otorgante.fill(0x07);
  return c;
}

TEST(Concesion, Tejido) {
  const auto c = cuerpo_concesion();
  Bytes32 otro{};
  EXPECT_TRUE(c.permite(c.beneficiario, "org.x", 10));
  EXPECT_TRUE(c.permite(c.beneficiario, "org.x", 19));
  EXPECT_FALSE(c.permite(c.beneficiario, "org.x", 20));
  EXPECT_FALSE(c.permite(c.beneficiario, "org.x", 9));
  EXPECT_FALSE(c.permite(otro, "org.x", 15));
  EXPECT_FALSE(c.permite(c.beneficiario, "org", 15));

  // Version and window are both wrong at first, which shows that the version is judged before the
  // window. With the version restored, a reversed window (10 to 5) and an empty one (10 to 10)
  // give the same error.
  auto malo = c;
  malo.version = 2;
  malo.desde = 10;
  malo.hasta = 5;
  EXPECT_EQ(malo.validar().error(), (ErrorConcesion{TipoConcesion::VersionDesconocida, 2}));
  malo.version = 1;
  EXPECT_EQ(malo.validar().error().tipo, TipoConcesion::VentanaVacia);
  malo.hasta = 10;
  EXPECT_EQ(malo.validar().error().tipo, TipoConcesion::VentanaVacia);

  // The two grants differ only in their signatures, so equal ids prove that the id covers the body
  // alone.
  ConcesionTejido g{c, {}}, g2{c, {}};
  g2.firma.fill(1);
  EXPECT_EQ(g.id(), g2.id());
  EXPECT_EQ(g.id(), c.id());
  auto b = *g2.serializar();
  EXPECT_EQ(b.size(), codificar(c).size() + 64);
  // Offset 33 skips the version byte and the 32 beneficiary bytes. Then come the length 5, the
  // text "org.*" and the bounds 10 and 20.
  EXPECT_EQ(base::hex(std::span(b).subspan(33, 8)),
            "056f72672e2a"
            "0a14");
  EXPECT_EQ(ConcesionTejido::deserializar(b), g2);
  b.push_back(0);
  EXPECT_EQ(ConcesionTejido::deserializar(b), g2);
  EXPECT_EQ(ConcesionTejido::deserializar(std::span(b).first(10)).error().tipo,
            TipoConcesion::Codificacion);
  // `b` is one byte longer than the encoding since the push above, so dropping two leaves the
  // signature one byte short.
  EXPECT_EQ(ConcesionTejido::deserializar(std::span(b).first(b.size() - 2)).error().tipo,
            TipoConcesion::Codificacion);

  // `serializar` lets the malformed pattern through, so the refusal comes from the check after
  // decoding.
  auto org = c;
  org.patron = "org";
  EXPECT_EQ(ConcesionTejido::deserializar(*ConcesionTejido{org, {}}.serializar()).error().tipo,
            TipoConcesion::PatronInvalido);
  malo.version = 2;
  EXPECT_EQ(ConcesionTejido::deserializar(*ConcesionTejido{malo, {}}.serializar()).error(),
            (ErrorConcesion{TipoConcesion::VersionDesconocida, 2}));
  // A hostile pattern length reserves nothing.
  EXPECT_EQ(ConcesionTejido::deserializar(*base::deshex("01" + std::string(64, '0') + "ffffffff0f"))
                .error()
                .tipo,
            TipoConcesion::Codificacion);
}

// An agent grant answers with a permission mask: 0 when the name or the time does not match,
// otherwise the low nine bits at most, so 0xFFFFFFFF comes back as 0x1FF. While `hasta` is unset
// there is no upper bound, and even the largest time passes.
TEST(Concesion, Agente) {
  ConcesionAgente a{.agente = "*", .permisos = 0xFFFFFFFF, .desde = 5};
  EXPECT_EQ(a.concede("cualquiera", 5), 0x1FFu);
  EXPECT_EQ(a.concede("", ~uint64_t{0}), 0x1FFu);
  EXPECT_EQ(a.concede("x", 4), 0u);
  a.hasta = 8;
  EXPECT_EQ(a.concede("x", 7), 0x1FFu);
  EXPECT_EQ(a.concede("x", 8), 0u);
  a.agente = "org.app";
  EXPECT_EQ(a.concede("org.app2", 6), 0u);
  EXPECT_EQ(a.concede("org.app", 6), 0x1FFu);
  a.agente = "org.*";
  EXPECT_EQ(a.concede("org.app", 6), 0u);  // no prefixes here

  const auto m = mensaje_concesion_agente("a", 0x12345678, "", 0x0102, std::nullopt);
  // 20 tag bytes, 1 more, 4 + 1 for the agent, 4 for the permissions, 4 for the empty note's
  // length, 8 for the start and 1 for the absent end make 43. Integers here are fixed-width and
  // little-endian, unlike the codec's varints.
  ASSERT_EQ(m.size(), 43u);
  EXPECT_EQ(base::hex(m),
            base::hex(std::span(reinterpret_cast<const uint8_t*>("korvelan-agent-grant"), 20)) +
                "01"
                "01000000"
                "61"
                "78563412"
                "00000000"
                "0201000000000000"
                "00");
  const auto con_fin = mensaje_concesion_agente("a", 0, "", 0, 0x0A);
  ASSERT_EQ(con_fin.size(), 51u);
  EXPECT_EQ(base::hex(std::span(con_fin).last(9)),
            "01"
            "0a00000000000000");
  // 50 is the size without the two texts but with an end present; "ab" adds 2 and "nota" adds 4.
  EXPECT_EQ(mensaje_concesion_agente("ab", 1, "nota", 0, 1).size(), 50u + 2 + 4);

  // Bits above the ninth survive a round trip and are signed.
  const ConcesionAgente alta{
      .agente = "x.y", .permisos = 0x80000200, .nota = "ñ", .desde = 1, .hasta = 2};
  const auto leida = *ConcesionAgente::deserializar(*alta.serializar());
  EXPECT_EQ(leida, alta);
  // Name and time both match, so the 0 comes from the mask: 0x80000200 sets only bits 9 and 31,
  // above the nine that are granted.
  EXPECT_EQ(leida.concede("x.y", 1), 0u);
  const auto firmado = leida.mensaje();
  // The permissions start at 20 + 1 + 4 + 3 = 28, the last 3 being "x.y".
  EXPECT_EQ(base::hex(std::span(firmado).subspan(28, 4)), "00020080");
  auto b = *alta.serializar();
  EXPECT_EQ(ConcesionAgente::deserializar(std::span(b).first(b.size() - 1)).error().texto,
            "concesion_agente :: deserializacion fallida");
  b[0] = 0xFF;
  EXPECT_EQ(ConcesionAgente::deserializar(b).error().texto,
            "concesion_agente :: deserializacion fallida");
}

TEST(Concesion, Unidad) {
  const auto m = mensaje_concesion_unidad("u", 7, 3, std::nullopt);
  // 19 tag bytes, 1 more, 4 + 1 for the unit, 4 for the permissions, 8 for the start and 1 for the
  // absent end. Unlike the agent message, no note is included.
  ASSERT_EQ(m.size(), 38u);
  EXPECT_EQ(base::hex(std::span(m).subspan(19)),
            "01"
            "01000000"
            "75"
            "07000000"
            "0300000000000000"
            "00");
  EXPECT_EQ(mensaje_concesion_unidad("u", 7, 3, 9).size(), 46u);
  const ConcesionUnidad u{.unidad = "dns", .permisos = 0x100, .desde = 1, .hasta = 300};
  EXPECT_EQ(u.mensaje(), mensaje_concesion_unidad("dns", 0x100, 1, 300));
  auto b = *u.serializar();
  EXPECT_EQ(ConcesionUnidad::deserializar(b), u);
  // Counted from the end: 96 bytes follow `hasta`, whose value 300 takes two varint bytes (ac 02),
  // so its tag sits 3 before them. An end under 128 would take one byte and move the tag.
  b[b.size() - 96 - 3] = 2;  // the option tag of `hasta`
  EXPECT_EQ(ConcesionUnidad::deserializar(b).error().texto,
            "concesion_unidad :: deserializacion fallida");
  EXPECT_EQ(ConcesionUnidad::deserializar({}).error().texto,
            "concesion_unidad :: deserializacion fallida");
}

}  // namespace
