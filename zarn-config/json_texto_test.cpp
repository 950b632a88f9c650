// The strict reader: number kinds, positions, limits, content-free errors.
#include "zarn-config/json_texto.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using T = Nodo::Tipo;
using json = nlohmann::json;

// The last three rows sit at the 64-bit edges: 2^64 - 1 is the largest unsigned value, one more
// becomes a float, and so does the integer one below the signed minimum.
TEST(JsonTexto, NumberKinds) {
  struct Caso {
    const char* texto;
    T tipo;
  } casos[] = {
      {"24", T::sin_signo},
      {"-1", T::con_signo},
      {"-0", T::con_signo},
      {"24.0", T::flotante},
      {"2e1", T::flotante},
      {"18446744073709551615", T::sin_signo},
      {"18446744073709551616", T::flotante},
      {"-9223372036854775809", T::flotante},
  };
  for (const Caso& c : casos) {
    auto n = parsear(c.texto);
    // Stops the test on a failed parse, before the result is dereferenced below.
    ASSERT_TRUE(n) << c.texto;
    EXPECT_EQ(n->tipo, c.tipo) << c.texto;
  }
  EXPECT_EQ(parsear("18446744073709551615")->u, UINT64_MAX);
}

// Columns are 1-based and count bytes. In the first row the stray `x` is the 25th byte. In "01"
// the zero is already a whole value, so the 1 is trailing text at column 2.
TEST(JsonTexto, SyntaxErrorsGivePositionAndNeverQuoteInput) {
  struct Caso {
    const char* texto;
    const char* error;
  } casos[] = {
      {"{\"api_key\": \"sk-SECRET\" x}", "expected `,` or `}` at line 1 column 25"},
      {"{\n  \"a\": sk-SECRET\n}", "expected value at line 2 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"a\": \"\x01\"}", "control character while parsing a string at line 1 column 8"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"[1,]", "expected value at line 1 column 4"},
      {"01", "trailing characters at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const Caso& c : casos) {
    auto n = parsear(c.texto);
    ASSERT_FALSE(n) << c.texto;
    EXPECT_EQ(n.error().texto, c.error) << c.texto;
    EXPECT_EQ(n.error().texto.find("SECRET"), std::string::npos);
  }
}

TEST(JsonTexto, DepthIsCapped) {
  // 128 nested arrays are the deepest accepted; the error points at the 129th bracket, the one
  // that goes too deep.
  std::string ok(128, '['), mal(129, '[');
  ok += std::string(128, ']');
  mal += std::string(129, ']');
  EXPECT_TRUE(parsear(ok));
  auto r = parsear(mal);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "recursion limit exceeded at line 1 column 129");
  EXPECT_FALSE(parsear(std::string(100000, '{')));
}

TEST(JsonTexto, TreeKeepsLaterDuplicateAndEscapes) {
  auto n = parsear("{\"k\": 1, \"k\": \"\\u00e9\\ud83d\\ude00\\n\"}");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->miembros.size(), 2u);
  EXPECT_EQ(a_arbol(*n), json::parse(R"({"k":"é😀\n"})"));
}

TEST(JsonTexto, StrictEquality) {
  // nlohmann's == would call these equal; comparing the types first keeps unsigned, float and
  // signed apart.
  EXPECT_FALSE(igual_estricto(json(1u), json(1.0)));
  EXPECT_FALSE(igual_estricto(json(1u), json(int64_t{1})));
  EXPECT_TRUE(
      igual_estricto(json::parse("[1,{\"a\":[true]}]"), a_arbol(*parsear("[1,{\"a\":[true]}]"))));
  EXPECT_FALSE(igual_estricto(json::parse("{\"a\":1}"), json::parse("{\"a\":1.0}")));
}

}  // namespace
}  // namespace zarn
