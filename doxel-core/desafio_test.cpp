// Challenge and answer header texts.
#include "doxel-core/desafio.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "doxel-core/testing/pares.hpp"

namespace doxel {
namespace {

using testing::par;

// Writes a challenge and reads it back, which pins both the exact spelling of the text and the
// equality of the two values.
TEST(Desafio, TextoDeEjemploYVuelta) {
  const Desafio d{"barrio", "abc123"};
  EXPECT_EQ(d.cabecera(), R"(Doxel realm="barrio", nonce="abc123")");
  EXPECT_EQ(Desafio::de_cabecera(d.cabecera()), d);
}

// Each row pairs a text with its reading. The scheme and keys match in either case, parameters
// come in any order, and the first of a repeated key wins. A missing realm reads as empty, while a
// missing or empty nonce refuses the whole text.
TEST(Desafio, Lectura) {
  struct Caso {
    std::string_view texto;
    std::optional<Desafio> esperado;
  };
  // In the row with a comma inside the quotes, the list splits into realm="a and b", so the realm
  // keeps only a, and the second piece has no equals sign and is skipped like sinigual.
  const Caso casos[] = {
      {R"(DOXEL realm="r", nonce="n")", Desafio{"r", "n"}},
      {R"(  doxel   nonce="n" ,REALM = "r"  )", Desafio{"r", "n"}},
      {R"(Doxel nonce="n")", Desafio{"", "n"}},
      {"Doxel\u3000nonce=n", Desafio{"", "n"}},  // any Unicode white space ends the scheme
      {R"(Doxel nonce="a", nonce="b", realm="x", realm="y")", Desafio{"x", "a"}},
      {R"(Doxel realm="a,b", nonce="n")", Desafio{"a", "n"}},  // commas split inside quotes too
      {R"(Doxel sinigual, nonce="n")", Desafio{"", "n"}},
      {R"(Bearer realm="r", nonce="n")", std::nullopt},
      {R"(Doxelx realm="r", nonce="n")", std::nullopt},
      {R"(Doxel,realm="r",nonce="n")", std::nullopt},  // no white space after the scheme
      {"Doxel", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {R"(Doxel realm="r")", std::nullopt},
      {R"(Doxel realm="r", nonce="")", std::nullopt},
      {R"(Doxel nonce="a"b")", std::nullopt},  // an inner quote survives the trim
      {"Doxel nonce=\xff", std::nullopt},      // not UTF-8
  };
  for (const auto& c : casos) EXPECT_EQ(Desafio::de_cabecera(c.texto), c.esperado) << c.texto;
}

// Quotes vanish on writing, so what is read back equals the stripped value and not the original:
// ba"rrio returns as barrio.
TEST(Desafio, ComillasQuitadasAlEscribir) {
  const Desafio d{"ba\"rrio", "\"n\"1"};
  EXPECT_EQ(d.cabecera(), R"(Doxel realm="barrio", nonce="n1")");
  EXPECT_EQ(Desafio::de_cabecera(d.cabecera()), (Desafio{"barrio", "n1"}));
  // A nonce of quotes only becomes empty, and the text is refused.
  EXPECT_EQ(Desafio::de_cabecera(Desafio{"r", "\"\""}.cabecera()), std::nullopt);
}

TEST(Respuesta, FirmaTextoYVerificacion) {
  const Keypair p = par("cliente");
  const Respuesta r = Respuesta::firmar(p, "barrio", "abc123");
  EXPECT_EQ(r.cara, p.public_key());
  EXPECT_TRUE(r.verificar("barrio", "abc123"));
  // The key is good in both failing calls. Only the signed bytes differ, by one character of the
  // nonce and then of the realm, so the error must blame the signature.
  EXPECT_EQ(r.verificar("barrio", "abc124").error(), DoxelError::FirmaInvalida);
  EXPECT_EQ(r.verificar("barrios", "abc123").error(), DoxelError::FirmaInvalida);

  const std::string t = r.cabecera();
  EXPECT_EQ(
      t, "Doxel cara=\"" + base::hex(r.cara.bytes) + "\", sig=\"" + base::hex(r.sig.bytes) + "\"");
  // The terms are Doxel, a space, cara=" (6), 64 digits, the closing quote with comma and space
  // (3), sig=" (5), 128 digits and the last quote: 213 in all.
  EXPECT_EQ(t.size(), 5 + 1 + 6 + 64 + 3 + 5 + 128 + 1);
  EXPECT_EQ(Respuesta::de_cabecera(t), r);

  // Only the key is replaced, so the signature fails too, and the test shows that the key error is
  // the one reported.
  Respuesta mala = r;
  mala.cara.bytes = {};
  mala.cara.bytes[0] = 0x02;  // y = 2 has no square root: not a point
  EXPECT_EQ(mala.verificar("barrio", "abc123").error(), DoxelError::ClavePublicaInvalida);
}

TEST(Respuesta, Lectura) {
  const Respuesta r = Respuesta::firmar(par("cliente"), "", "n");
  const std::string cara = base::hex(r.cara.bytes), sig = base::hex(r.sig.bytes);
  auto texto = [](std::string_view c, std::string_view s) {
    return "Doxel cara=\"" + std::string(c) + "\", sig=\"" + std::string(s) + "\"";
  };
  std::string mayus = cara;
  // The cast to unsigned char matters because std::toupper is undefined for negative char values.
  for (char& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Respuesta::de_cabecera(texto(mayus, sig)), r);
  // Unquoted values, a lower-case scheme and swapped parameters still give the same answer.
  EXPECT_EQ(Respuesta::de_cabecera("doxel sig=" + sig + ",cara=" + cara), r);

  // The decoded sizes must be exactly 32 and 64 bytes. In the last row é takes two bytes in UTF-8
  // and replaces two digits, so the length stays 128 and only the digit check can refuse it.
  const std::string malos[] = {
      texto(cara.substr(1), sig),        // 63 digits
      texto(cara + "00", sig),           // 33 bytes
      texto(cara + "0", sig),            // 65 digits, odd
      texto(cara, sig.substr(2)),        // 126 digits
      texto(cara, sig + "ab"),           // 130 digits
      texto("g" + cara.substr(1), sig),  // not a digit
      "Doxel cara=\"" + cara + "\"",     // no sig
      "Doxel sig=\"" + sig + "\"",       // no cara
      texto(cara, "é" + sig.substr(2)),  // a two-byte character in a pair
  };
  for (const auto& m : malos) EXPECT_EQ(Respuesta::de_cabecera(m), std::nullopt) << m;
}

TEST(Desafio, DeHex) {
  using detail::de_hex;
  EXPECT_EQ(de_hex(""), std::vector<uint8_t>{});
  EXPECT_EQ(de_hex("00fFa0"), (std::vector<uint8_t>{0x00, 0xFF, 0xA0}));
  EXPECT_EQ(de_hex("+f+0"), (std::vector<uint8_t>{0x0F, 0x00}));  // as an integer parse reads "+f"
  // An odd length fails, a plus sign counts only as the first of a pair, and a minus sign, a space
  // or an x is no digit.
  for (std::string_view m : {"0", "f+", "-1", " 1", "0x", "++", "é"})
    EXPECT_EQ(de_hex(m), std::nullopt) << m;
}

TEST(Desafio, Mensaje) {
  const PublicKey k = par("clave").public_key();
  // With both texts empty only the fixed parts remain: 16 label bytes, three single separators and
  // the 32-byte key, 51 in all. The key therefore starts at offset 19.
  const auto vacio = mensaje("", "", k);
  ASSERT_EQ(vacio.size(), 51u);
  EXPECT_EQ(
      base::hex(std::span(vacio).first(19)),
      base::hex(std::span(reinterpret_cast<const uint8_t*>("doxel-desafio-v1"), 16)) + "001e1e");
  EXPECT_TRUE(std::equal(k.bytes.begin(), k.bytes.end(), vacio.begin() + 19));

  const auto m = mensaje("ab", "xyz", k);
  ASSERT_EQ(m.size(), 56u);
  // From offset 16 come 00, the realm 61 62, 1e, the nonce 78 79 7a and 1e: 1 + 2 + 1 + 3 + 1 = 8
  // bytes.
  EXPECT_EQ(base::hex(std::span(m).subspan(16, 8)), "0061621e78797a1e");
}

}  // namespace
}  // namespace doxel
