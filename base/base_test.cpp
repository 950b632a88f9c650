#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "base/canal.hpp"
#include "base/error.hpp"
#include "base/hex.hpp"
#include "base/memoria_lectura.hpp"
#include "base/panic.hpp"
#include "base/saltos.hpp"
#include "base/saturate.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

TEST(Error, ContextChainKeepsOutermostFirst) {
  Error e = Error::io(ENOENT).contexto("leyendo punto").contexto("cargando");
  EXPECT_EQ(e.texto(), "cargando");
  EXPECT_EQ(e.errno_raiz(), ENOENT);
  EXPECT_EQ(e.cadena(), "cargando: leyendo punto: No such file or directory");
  Resultado<int> r = std::unexpected(Error::mensaje("raíz"));
  r = con_contexto(std::move(r), "capa");
  EXPECT_EQ(r.error().capas(), (std::vector<std::string>{"capa", "raíz"}));
  EXPECT_EQ(*con_contexto(Resultado<int>(7), "x"), 7);
}

TEST(PanicDeathTest, ExitsWith101) {
  EXPECT_EXIT(panic("invariante rota"), ::testing::ExitedWithCode(101), "panic: invariante rota");
  EXPECT_EXIT(
      {
        instalar_panico();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(101), "boom");
}

TEST(Saturar, ClampsAndZeroesNaN) {
  EXPECT_EQ(saturar<int32_t>(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturar<int32_t>(-1e20), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturar<uint32_t>(-3.5f), 0u);
  EXPECT_EQ(saturar<uint8_t>(std::nanf("")), 0);
  EXPECT_EQ(saturar<int64_t>(std::numeric_limits<double>::infinity()),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturar<uint8_t>(300), 255);
  EXPECT_EQ(saturar<uint32_t>(int64_t{-1}), 0u);
  EXPECT_EQ(saturar<int32_t>(uint64_t{1} << 40), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturar<int16_t>(int64_t{-70000}), std::numeric_limits<int16_t>::min());
  EXPECT_EQ(saturar<int32_t>(12.9), 12);
}

TEST(Utf8, StrictValidation) {
  struct Caso {
    const char* nombre;
    std::string bytes;
    bool valido;
  } casos[] = {
      {"ascii", "hola", true},
      {"two-byte", "ñ", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"broken pair", "\xC3\x28", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above max", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"lone continuation", "\x80", false},
      {"empty", "", true},
  };
  for (const auto& c : casos) EXPECT_EQ(utf8_valido(c.bytes), c.valido) << c.nombre;
}

TEST(Utf8, LossyTrimAndCut) {
  EXPECT_EQ(utf8_lossy("a\xC3\x28z"), "a\xEF\xBF\xBD(z");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(recortar_espacios("\u3000 \t taladro\u00A0\n"), "taladro");
  EXPECT_EQ(recortar_espacios("\u200B x"), "\u200B x");  // zero width space is not White_Space
  EXPECT_EQ(recortar_espacios("   "), "");
  EXPECT_EQ(cortar_escalares("ñandú", 3), "ñan");
  EXPECT_EQ(cortar_escalares("ab", 5), "ab");
  EXPECT_EQ(contar_escalares("ñandú"), 5u);
  EXPECT_TRUE(es_limite_utf8("ñ", 0));
  EXPECT_FALSE(es_limite_utf8("ñ", 1));
  EXPECT_TRUE(es_limite_utf8("ñ", 2));
  EXPECT_FALSE(es_limite_utf8("ñ", 3));
}

TEST(Saltos, CadaSaltoEsUnEspacio) {
  struct Caso {
    const char* nombre;
    std::string entrada, salida;
  } casos[] = {
      {"LF", "Escalera\nde 3 m", "Escalera de 3 m"},
      {"CR LF once", "a\r\nb", "a b"},
      {"CR alone", "a\rb", "a b"},
      {"LF CR twice", "a\n\rb", "a  b"},
      {"VT FF", "a\vb\fc", "a b c"},
      {"NEL LS PS", "a\u0085b\u2028c\u2029d", "a b c d"},
      {"at both ends", "\nx\r", " x "},
      {"tab and NBSP stay", "a\tb\u00A0c", "a\tb\u00A0c"},
      {"look-alikes stay", "\u2027\u202A\u00C2\u0084", "\u2027\u202A\u00C2\u0084"},
      {"ill-formed bytes stay", "\xE2\x80\n\xC2", "\xE2\x80 \xC2"},
      {"empty", "", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(saltos_como_espacios(c.entrada), c.salida) << c.nombre;
}

TEST(Hex, RoundTripAndRefusals) {
  std::vector<uint8_t> b{0x00, 0x0A, 0xFF, 0x10};
  EXPECT_EQ(hex(b), "000aff10");
  EXPECT_EQ(deshex("000AFF10"), b);
  EXPECT_EQ(deshex(""), std::vector<uint8_t>{});
  EXPECT_FALSE(deshex("abc"));
  EXPECT_FALSE(deshex("zz"));
  EXPECT_FALSE(deshex("0x"));
}

TEST(Canal, DeliversQueuedValuesThenReportsClose) {
  Canal<int> c;
  int v = 0;
  EXPECT_EQ(c.recibir_durante(v, std::chrono::milliseconds(5)), EstadoRecepcion::tiempo_agotado);
  std::thread t([&] {
    for (int i = 1; i <= 3; ++i) c.enviar(i);
    c.cerrar();
  });
  int suma = 0;
  while (c.recibir(v) == EstadoRecepcion::valor) suma += v;
  t.join();
  EXPECT_EQ(suma, 6);
  EXPECT_FALSE(c.enviar(4));
}

// A read's bound meets what it holds at each moment, not what it has held: a block handed back
// stops counting, and a vector moving into a larger block holds both only until the old one is
// handed back.
TEST(Cupo, CuentaLoQueSeTieneAhora) {
  constexpr uint64_t kTope = memoria_para(0);  // 1 MiB: nothing read
  Cupo c(0);
  ASSERT_TRUE(c.tomar(kTope));
  c.devolver(kTope);
  EXPECT_TRUE(c.tomar(kTope / 2));
  c.devolver(kTope);  // more than is counted leaves none, and wraps nothing
  EXPECT_EQ(c.tomado(), 0u);
  EXPECT_EQ(c.libre(), kTope);

  // 10-byte slots doubling from 1 to 2^16: their blocks add up to 1.3 MB, but each move holds
  // only the new block and the one it replaces, 983,072 bytes at most.
  uint64_t historia = 0;
  for (uint64_t n = 1; n <= (uint64_t{1} << 16); n *= 2) {
    ASSERT_TRUE(c.mover_bloque(n / 2, n, 10)) << n;
    ASSERT_EQ(c.tomado(), bloque(10 * n)) << n;
    historia += bloque(10 * n);
  }
  EXPECT_GT(historia, kTope);
  EXPECT_FALSE(c.excedido());

  // A new block that fits alone but not beside the one it replaces is refused, and what was
  // held stays counted.
  Cupo d(0);
  ASSERT_TRUE(d.mover_bloque(0, 400'000, 1));
  EXPECT_FALSE(d.mover_bloque(400'000, 700'000, 1));
  EXPECT_TRUE(d.excedido());
  EXPECT_EQ(d.tomado(), bloque(400'000));
  // So is one whose size would not even fit in 64 bits.
  Cupo e(0);
  EXPECT_FALSE(e.mover_bloque(0, std::numeric_limits<uint64_t>::max() / 8, 16));
  EXPECT_TRUE(e.excedido());
}

}  // namespace
}  // namespace base
