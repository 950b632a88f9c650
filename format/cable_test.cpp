// Assistant messages and bridge framing: golden bytes, the reassembler's outcomes, cut and
// hostile frames, and the buffers each failure must leave alone.
#include "format/cable.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "base/hex.hpp"
#include "base/testing/conteo_reservas.hpp"

namespace {

using namespace format;
using base::hex;

// Dereferences the parse result unchecked, so callers must pass well-formed hex.
std::vector<uint8_t> bytes(std::string_view hex) { return *base::deshex(hex); }
std::string repetir(std::string_view s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// ---- messages ----

TEST(MensajeAsistente, GoldenBytes) {
  // 1.0f has the bits 0x3f800000, which the little-endian weight turns into 00 00 80 3f.
  mensaje::Propuesta peso_uno{0, accion::Notar{""}, "", 1.0f};
  // Picked for the varints: 300 is 0x2c in its low seven bits plus the continuation bit, then 2,
  // so ac 02; the largest u32 needs all five bytes, ff ff ff ff 0f.
  mensaje::Propuesta lanzar{300, accion::LanzarApp{0xFFFFFFFF}, "ab", -2.5f};
  Contexto ctx{{"a", ""}, Bytes32{}, std::nullopt};
  ctx.primer_hash->fill(0xAB);
  // The expected bytes read as variant index, then the fields in `campos` order. In the first case
  // 00 is the question, 01 its id, then an empty text, a count of zero texts and two absent
  // hashes.
  const std::pair<MensajeAsistente, std::string> casos[] = {
      {{mensaje::Consulta{1, "", {}}}, "000100000000"},
      {{mensaje::Error{5, "x"}}, "02050178"},
      {{peso_uno},
       "0100030000"
       "0000803f"},
      {{lanzar},
       "01ac0200ffffffff0f"
       "026162"
       "000020c0"},
      {{mensaje::Consulta{2, "q", ctx}},
       "0002"
       "0171"
       "02"
       "0161"
       "00"
       "01" +
           repetir("ab", 32) + "00"},
      {{mensaje::Propuesta{7, accion::CambiarConfiguracion{}, "", 0}},
       "0107"
       "02" +
           repetir("00", 32) +
           "00"
           "00000000"},
  };
  for (const auto& [m, esperado] : casos) {
    const auto b = m.serializar();
    ASSERT_TRUE(b) << esperado;
    // The fixed bytes pin the format itself; the round trip below could not, since encoder and
    // decoder might change together and still agree.
    EXPECT_EQ(hex(*b), esperado);
    EXPECT_EQ(MensajeAsistente::deserializar(*b), m) << esperado;
  }
}

TEST(MensajeAsistente, DecodingFailsWithTheCodecsError) {
  // Each input is a valid start spoiled at one point, so the error shows which field stopped the
  // decoder. 0105, for instance, has the variant and the id 5, but no action index. In the last
  // entry, four continuation bytes carry zero and 0x10 lands at bit 28: 16 × 2^28 = 2^32, one more
  // than a u32 holds.
  const std::pair<std::string, ErrorCodec> casos[] = {
      {"", ErrorCodec::FinInesperado},
      {"03", ErrorCodec::DecodificacionPropia},      // a fourth message kind
      {"010004", ErrorCodec::DecodificacionPropia},  // a fifth action
      {"0105", ErrorCodec::FinInesperado},           // cut inside the action
      {"0100030000"
       "000080",
       ErrorCodec::FinInesperado},                               // weight cut to 3 bytes
      {"02ffffffffffffffffffff01", ErrorCodec::EnteroInvalido},  // id of 11 bytes
      {"020001ff", ErrorCodec::Utf8Invalido},
      {"0200"
       "02c0af",
       ErrorCodec::Utf8Invalido},  // overlong "/"
      {"0001000000"
       "02",
       ErrorCodec::OpcionInvalida},  // second hash's tag
      {"0001000002", ErrorCodec::OpcionInvalida},
      {"0001ffffffffffffffffff01", ErrorCodec::FinInesperado},  // hostile text count
      {"8080808010", ErrorCodec::EnteroInvalido},               // variant past 32 bits
  };
  for (const auto& [entrada, error] : casos) {
    const auto r = MensajeAsistente::deserializar(bytes(entrada));
    // Has to stop the test on success, because `error()` may only be asked of a failed result.
    ASSERT_FALSE(r) << entrada;
    EXPECT_EQ(r.error(), error) << entrada;
  }
  // Whatever follows the message is ignored.
  EXPECT_EQ(MensajeAsistente::deserializar(bytes("02050178"
                                                 "ffff")),
            (MensajeAsistente{mensaje::Error{5, "x"}}));
  // A text the other end could not read is not sent.
  const MensajeAsistente ilegible{mensaje::Error{1, "\xff"}};
  // The byte 0xff occurs nowhere in valid UTF-8.
  EXPECT_EQ(ilegible.serializar().error(), ErrorCodec::Utf8Invalido);
  // NaN weights travel bit for bit.
  const MensajeAsistente nan{
      mensaje::Propuesta{1, accion::Notar{"n"}, "", std::bit_cast<float>(0x7fc00001u)}};
  // Works only because `Propuesta` compares the weight by its bits; as floats, a NaN is unequal
  // even to itself.
  EXPECT_EQ(MensajeAsistente::deserializar(*nan.serializar()), nan);
}

// ---- headers and splitting ----

TEST(CabecerasPuente, WriteOrNothing) {
  // The filler shows how far a write reaches: the 12-byte header must leave the last four bytes at
  // ee.
  std::vector<uint8_t> b(16, 0xEE);
  EXPECT_EQ(escribir_cabecera_cable(b, 7, 0x0102030405060708ull), 12u);
  EXPECT_EQ(hex(b),
            "41530007"
            "0102030405060708"
            "eeeeeeee");
  // Total 0xFFFE is far above the 64 the reassembler takes: the header writer checks the buffer's
  // size and not the fields. Bytes that all differ within a number reveal a wrong byte order.
  EXPECT_EQ(escribir_cabecera_puente(b, 2, 0x1122334455667788ull, 0x0102, 0xFFFE), 16u);
  EXPECT_EQ(hex(b),
            "50520002"
            "1122334455667788"
            "0102"
            "fffe");

  // 11 and then 15 bytes, each one short of the header tried on it. `resize` fills only the four
  // new bytes, so the final comparison also catches anything the first call wrote.
  std::vector<uint8_t> corto(11, 0xEE);
  EXPECT_FALSE(escribir_cabecera_cable(corto, 1, 1));
  corto.resize(15, 0xEE);
  EXPECT_FALSE(escribir_cabecera_puente(corto, 1, 1, 0, 1));
  EXPECT_EQ(corto, std::vector<uint8_t>(15, 0xEE)) << "nothing written";
}

// The same `n` gives the same bytes on every call, so tests can call it again for the expected
// value. `i * 7` alone would repeat every 256 bytes; the `i / 251` term shifts the pattern, so
// byte 256 is 1 and not 0 again, and a slice copied to the wrong offset is likely to show.
std::vector<uint8_t> carga(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(TrocearPuente, FragmentSizesAndHeaders) {
  // Payload size against the size of each fragment, header included. 1400 and 2800 divide evenly
  // and must not grow an empty fragment at the end; 1401 leaves one byte for a second fragment, 16
  // + 1 = 17.
  const std::pair<size_t, std::vector<size_t>> casos[] = {
      {0, {16}},
      {1, {17}},
      {1400, {1416}},
      {1401, {1416, 17}},
      {2800, {1416, 1416}},
      {kCargaMaxima, std::vector<size_t>(64, 1416)},
  };
  for (const auto& [n, tallas] : casos) {
    const auto datos = carga(n);
    const auto fs =
        trocear_puente(9, 0xABCDEF, datos);  // a kind the reassembler refuses is written anyway
    ASSERT_TRUE(fs) << n;
    ASSERT_EQ(fs->size(), tallas.size()) << n;
    std::vector<uint8_t> junto;
    for (size_t i = 0; i < fs->size(); ++i) {
      const auto& f = (*fs)[i];
      EXPECT_EQ(f.size(), tallas[i]) << n;
      // Expected headers come from the writer itself, whose bytes `CabecerasPuente` pins
      // separately.
      std::vector<uint8_t> cabecera(16);
      (void)escribir_cabecera_puente(cabecera, 9, 0xABCDEF, uint16_t(i), uint16_t(fs->size()));
      EXPECT_TRUE(std::equal(cabecera.begin(), cabecera.end(), f.begin()))
          << n << " fragment " << i;
      // Payloads joined in index order must give the input back, so no byte is lost or doubled at
      // a cut.
      junto.insert(junto.end(), f.begin() + 16, f.end());
    }
    EXPECT_EQ(junto, datos) << n;
  }
  // 89,600 bytes fill 64 fragments; one more would need a 65th.
  EXPECT_FALSE(trocear_puente(1, 1, carga(kCargaMaxima + 1)));
}

// ---- reassembly ----

// A fragment with any header fields and payload, for cases the splitter never makes.
std::vector<uint8_t> fragmento(uint16_t tipo, uint64_t id, uint16_t indice, uint16_t total,
                               std::vector<uint8_t> datos = {1, 2, 3}) {
  std::vector<uint8_t> f(16);
  (void)escribir_cabecera_puente(f, 0, id, indice, total);
  // The header writer takes an 8-bit kind and always puts zero in byte 2, so both kind bytes are
  // set by hand here. That makes kinds such as 0x0101 possible.
  f[2] = uint8_t(tipo >> 8), f[3] = uint8_t(tipo);
  f.insert(f.end(), datos.begin(), datos.end());
  return f;
}

using R = ResultadoArmado;
// Comparing two results checks the alternative first and then its fields, so these can be compared
// directly with what `absorber` returns.
const R kRech = armado::Rechazado{}, kInc = armado::Incompleto{}, kDesb = armado::Desbordado{};

// Runs each case on a fresh reassembler, with one expected answer per fragment. `esperado` is
// indexed by the fragment's position, so both lists of a new case must have the same length.
TEST(ArmadorPuente, Sequences) {
  struct Caso {
    const char* nombre;
    std::vector<std::vector<uint8_t>> fragmentos;
    std::vector<R> esperado;
  };
  // Every payload is two bytes, so three fragments complete with length 6 and two with length 4.
  auto f = [](uint16_t indice, uint16_t total = 3, uint64_t id = 5, uint16_t tipo = 1) {
    return fragmento(tipo, id, indice, total, {uint8_t(indice), uint8_t(id)});
  };
  // One byte short of a header, so it is refused before any field is read.
  auto cortado = f(1);
  cortado.resize(15);
  auto magia = f(1);
  magia[0] = 'Q';
  const R completo = armado::Completo{1, 5, 6};
  // Two kinds of refusal are kept apart. A short fragment, a wrong magic or a kind outside 1 to 3
  // leaves the assembly running, so the next proper fragment is still taken. A bad total, or a
  // valid header that does not match the assembly, ends it, and even the right fragment is refused
  // afterwards. Kind 2 therefore ends an assembly of kind 1, while kind 4 does not. A repeated
  // fragment 0 is a restart and not an error.
  const Caso casos[] = {
      {"in order", {f(0), f(1), f(2)}, {kInc, kInc, completo}},
      {"a gap ends the assembly", {f(0), f(2), f(1)}, {kInc, kRech, kRech}},
      {"a repeat ends it", {f(0), f(0), f(1), f(1), f(2)}, {kInc, kInc, kInc, kRech, kRech}},
      {"idle takes only fragment 0", {f(1), f(0), f(1), f(2)}, {kRech, kInc, kInc, completo}},
      {"fragment 0 of another payload restarts",
       {f(0), f(1), f(0, 2, 6), f(1, 2, 6)},
       {kInc, kInc, kInc, armado::Completo{1, 6, 4}}},
      {"foreign fragments leave the assembly alone",
       {f(0), fragmento(0x0101, 5, 1, 3), fragmento(0, 5, 1, 3), fragmento(4, 5, 1, 3), cortado,
        magia, f(1), f(2)},
       {kInc, kRech, kRech, kRech, kRech, kRech, kInc, completo}},
      {"total 0 ends it", {f(0), f(1, 0), f(1)}, {kInc, kRech, kRech}},
      {"total 65 ends it", {f(0), f(1, 65), f(1)}, {kInc, kRech, kRech}},
      {"total 65 is no start", {f(0, 65)}, {kRech}},
      {"another id ends it", {f(0), f(1, 3, 6), f(1)}, {kInc, kRech, kRech}},
      {"another kind ends it", {f(0), f(1, 3, 5, 2), f(1)}, {kInc, kRech, kRech}},
      {"another total ends it", {f(0), f(1, 4), f(1)}, {kInc, kRech, kRech}},
      {"one of one", {f(0, 1, 9, 3)}, {armado::Completo{3, 9, 2}}},
  };
  for (const Caso& c : casos) {
    ArmadorPuente a;
    std::vector<uint8_t> destino(64, 0xEE);
    for (size_t i = 0; i < c.fragmentos.size(); ++i)
      EXPECT_EQ(a.absorber(c.fragmentos[i], destino), c.esperado[i])
          << c.nombre << ", fragment " << i;
    // A completed assembly must be idle again, so a late fragment cannot extend it.
    if (std::holds_alternative<armado::Completo>(c.esperado.back())) {
      EXPECT_FALSE(a.activo) << c.nombre;
    }
  }
}

// Sizes sit on both sides of the 1400-byte cut and at the maximum. The id is set to `n` as well,
// so the expected `Completo{2, n, n}` names the id first and the length second.
TEST(ArmadorPuente, PayloadLandsWholeInTheCallersBuffer) {
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{1400}, size_t{1401}, size_t{50'000}, kCargaMaxima}) {
    const auto datos = carga(n);
    const auto fs = *trocear_puente(2, n, datos);
    ArmadorPuente a;
    std::vector<uint8_t> destino(kCargaMaxima, 0xEE);
    // Takes all fragments but the last; with a single fragment the loop does not run. Writing `i +
    // 1 <` avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < fs.size(); ++i) ASSERT_EQ(a.absorber(fs[i], destino), kInc) << n;
    EXPECT_EQ(a.absorber(fs.back(), destino), (R{armado::Completo{2, n, n}})) << n;
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), destino.begin())) << n;
    // Nothing past the payload may change, although the buffer has room for the maximum.
    EXPECT_TRUE(std::all_of(destino.begin() + n, destino.end(), [](uint8_t b) {
      return b == 0xEE;
    })) << n;
  }
  // An empty payload completes even into no buffer at all.
  ArmadorPuente a;
  // With nothing gathered, no payload and no room, both overflow comparisons are 0 > 0, so the
  // fragment is taken and the copy is skipped.
  EXPECT_EQ(a.absorber((*trocear_puente(1, 4, {}))[0], {}), (R{armado::Completo{1, 4, 0}}));
}

TEST(ArmadorPuente, OverflowEndsTheAssemblyAndWritesNothing) {
  // 3000 bytes make three payloads of 1400, 1400 and 200.
  const auto fs = *trocear_puente(1, 8, carga(3000));
  std::vector<uint8_t> mil(1000, 0xEE);
  ArmadorPuente a;
  EXPECT_EQ(a.absorber(fs[0], mil), kDesb) << "a 1400-byte first payload into 1000 bytes";
  EXPECT_FALSE(a.activo);
  EXPECT_EQ(mil, std::vector<uint8_t>(1000, 0xEE));
  // Fragment 1 would be next in order, but an overflow leaves no assembly to continue.
  EXPECT_EQ(a.absorber(fs[1], mil), kRech) << "idle after the overflow";

  // Mid-assembly: the bytes already copied stay, the overflowing slice is not written.
  std::vector<uint8_t> justo(2000, 0xEE);
  ArmadorPuente b;
  EXPECT_EQ(b.absorber(fs[0], justo), kInc);
  // 2000 - 1400 leaves room for 600 bytes, and the slice has 1400. It is refused whole and not
  // copied in part.
  EXPECT_EQ(b.absorber(fs[1], justo), kDesb);
  EXPECT_TRUE(std::equal(fs[0].begin() + 16, fs[0].end(), justo.begin()));
  EXPECT_TRUE(std::all_of(justo.begin() + 1400, justo.end(), [](uint8_t x) { return x == 0xEE; }));
  // Exactly full is not an overflow.
  std::vector<uint8_t> exacto(3000);
  ArmadorPuente c;
  // The answers are dropped because the contents decide: the last slice has 200 bytes for exactly
  // 200 left, and a refusal would leave zeros at the end.
  for (const auto& f : fs) (void)c.absorber(f, exacto);
  EXPECT_EQ(exacto, carga(3000));
}

// The limit is the buffer of the call at hand: one shorter than what earlier calls
// already gathered overflows, and nothing is written into it or past it.
TEST(ArmadorPuente, EachCallsBufferBoundsWhatIsGathered) {
  // Two full fragments: 1400 bytes are already gathered when the second buffer comes in.
  const auto datos = carga(2800);
  const auto fs = *trocear_puente(1, 8, datos);
  struct Caso {
    const char* nombre;
    size_t segundo;  // size of the buffer handed with fragment 1
    R esperado;
  } casos[] = {
      {"shorter than gathered", 100, kDesb},
      {"as long as gathered", 1400, kDesb},
      {"one short of the payload", 2799, kDesb},
      {"the whole payload", 2800, armado::Completo{1, 8, 2800}},
  };
  // Fragment 1 needs 1400 bytes after the 1400 gathered. A buffer of 100 fails the test on what is
  // gathered, one of 1400 leaves no room, one of 2799 leaves 1399, and 2800 fits exactly.
  for (const Caso& c : casos) {
    // The second buffer is the front of a larger block, so a write past it shows.
    std::vector<uint8_t> primero(1400), bloque(c.segundo + 4096, 0xEE);
    ArmadorPuente a;
    // The first buffer is exactly as long as the first payload, so this step already sits at the
    // limit.
    ASSERT_EQ(a.absorber(fs[0], primero), kInc) << c.nombre;
    EXPECT_EQ(a.absorber(fs[1], std::span(bloque).first(c.segundo)), c.esperado) << c.nombre;
    // Fragment 1 lands at offset 1400 when taken; every other byte keeps its filler.
    std::vector<uint8_t> esperado(bloque.size(), 0xEE);
    // The first 1400 bytes went into `primero` and are not carried over: the reassembler keeps an
    // offset and no pointer. A caller that wants the payload in one piece must hand in the same
    // buffer each time.
    if (c.esperado != kDesb) std::copy(datos.begin() + 1400, datos.end(), esperado.begin() + 1400);
    // Position of the first difference, or the block's full length when there is none.
    const auto distinto =
        std::mismatch(bloque.begin(), bloque.end(), esperado.begin()).first - bloque.begin();
    EXPECT_EQ(distinto, std::ssize(bloque)) << c.nombre << ": first wrong byte at that offset";
    EXPECT_FALSE(a.activo) << c.nombre;
  }
}

// All buffers are made before counting starts, and the results are only added up while it runs.
// The assertions wait until it has stopped, so whatever they allocate is not counted. Going round
// three times also shows that a finished assembler takes the same payload again from fragment 0.
TEST(ArmadorPuente, AbsorbingAllocatesNothing) {
  const auto fs = *trocear_puente(3, 1, carga(kCargaMaxima));
  std::vector<uint8_t> destino(kCargaMaxima);
  ArmadorPuente a;
  reservas = 0;
  contando = true;
  size_t completos = 0;
  for (int vuelta = 0; vuelta < 3; ++vuelta)
    for (const auto& f : fs)
      completos += std::holds_alternative<armado::Completo>(a.absorber(f, destino));
  contando = false;
  EXPECT_EQ(completos, 3u);
  EXPECT_EQ(reservas.load(), 0u);
}

// ---- frames ----

TEST(FramesPuente, RequestRoundTripAndViews) {
  const std::vector<uint8_t> cuerpo{0, 1, 2};
  const SolicitudPuente s{4, "año", "", cuerpo};
  // Five fixed bytes, four of text, since ñ takes two bytes in UTF-8, and three of body.
  std::vector<uint8_t> frame(5 + 4 + 3);
  ASSERT_EQ(escribir_solicitud_puente(frame, s), 12u);
  EXPECT_EQ(hex(frame),
            "04"
            "0004"
            "61c3b16f"
            "0000"
            "000102");
  const auto l = leer_solicitud_puente(frame);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->metodo, 4);
  EXPECT_EQ(l->primer_texto, "año");
  EXPECT_EQ(l->segundo_texto, "");
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(l->primer_texto.data()), frame.data() + 3)
      << "a view, not a copy";
  // The body starts after the method, two lengths and four text bytes: 1 + 2 + 4 + 2 = 9.
  EXPECT_EQ(l->cuerpo.data(), frame.data() + 9);
  EXPECT_EQ(std::vector<uint8_t>(l->cuerpo.begin(), l->cuerpo.end()), cuerpo);

  // Every cut before the second text's end fails; past it the body just gets shorter.
  for (size_t k = 0; k < frame.size(); ++k) {
    const auto r = leer_solicitud_puente(std::span(frame).first(k));
    // At 9 bytes both lengths and the first text are present and the second text is empty, so the
    // frame is whole with no body. The frame carries no body length, so a cut after that point
    // cannot be noticed by the reader.
    EXPECT_EQ(r.has_value(), k >= 9) << k;
    if (r) {
      EXPECT_EQ(r->cuerpo.size(), k - 9);
    }
  }

  // The shortest request there is: a method and two zero lengths.
  const auto cinco = leer_solicitud_puente(bytes("0300000000"));
  ASSERT_TRUE(cinco);
  EXPECT_EQ(cinco->metodo, 3);
  EXPECT_TRUE(cinco->primer_texto.empty() && cinco->segundo_texto.empty() && cinco->cuerpo.empty());
  // In the UTF-8 cases, 80 is a continuation byte with no lead, and c3 needs a continuation that
  // 28 is not. In the last two, the first text claims 5 bytes where one follows its length, and
  // the second claims 2 where none are left.
  for (const char* malo : {"0000000000", "0600000000", "ff00000000",  // methods 0, 6, 255
                           "01000180"
                           "0000",  // first text not UTF-8
                           "010000"
                           "0002c328",                   // second text not UTF-8
                           "0100056100", "0100000002"})  // texts longer than the frame
    EXPECT_FALSE(leer_solicitud_puente(bytes(malo))) << malo;

  // The writer takes any method; it refuses long texts and short buffers, writing nothing.
  std::vector<uint8_t> b(16, 0xEE);
  EXPECT_EQ(escribir_solicitud_puente(b, {9, "", "", {}}), 5u);
  EXPECT_EQ(b[0], 9);
  // One byte more than a 16-bit length can state; dropping a character gives 65,535, the longest
  // that fits. The 70,000-byte buffer holds either frame, so only the text's length can cause the
  // refusal.
  const std::string largo(65'536, 'x');
  std::vector<uint8_t> grande(70'000, 0xEE), corto(11, 0xEE);
  EXPECT_FALSE(escribir_solicitud_puente(grande, {1, largo, "", {}}));
  EXPECT_FALSE(escribir_solicitud_puente(grande, {1, "", largo, {}}));
  EXPECT_EQ(escribir_solicitud_puente(grande, {1, largo.substr(1), "", {}}), 5u + 65'535);
  // `s` needs 12 bytes and this buffer has 11.
  EXPECT_FALSE(escribir_solicitud_puente(corto, s));
  EXPECT_EQ(corto, std::vector<uint8_t>(11, 0xEE));
}

TEST(FramesPuente, Response) {
  const std::vector<uint8_t> cuerpo{7};
  std::vector<uint8_t> frame(8);
  // Two bytes of status, two of length, three of text because í takes two, and one of body.
  ASSERT_EQ(escribir_respuesta_puente(frame, {0x1F4, "sí", cuerpo}), 8u);
  EXPECT_EQ(hex(frame),
            "01f4"
            "0003"
            "73c3ad"
            "07");
  const auto l = leer_respuesta_puente(frame);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->estado, 0x1F4);
  EXPECT_EQ(l->texto, "sí");
  EXPECT_EQ(l->cuerpo.data(), frame.data() + 7);
  EXPECT_EQ(l->cuerpo.size(), 1u);

  // Status, length and text end at byte 7, so every shorter cut loses part of them. From 7 on the
  // frame is readable, if need be with an empty body.
  for (size_t k = 0; k < 7; ++k)
    EXPECT_FALSE(leer_respuesta_puente(std::span(frame).first(k))) << k;
  const auto vacia = leer_respuesta_puente(bytes("00000000"));
  ASSERT_TRUE(vacia);
  EXPECT_TRUE(vacia->texto.empty() && vacia->cuerpo.empty());
  // The last entry, ed a0 80, has the shape of a three-byte sequence but stands for U+D800, a
  // surrogate, which UTF-8 does not allow.
  for (const char* malo : {"0000"
                           "0002"
                           "c328",
                           "0000"
                           "0001"
                           "ff",
                           "0000"
                           "0003"
                           "eda080"})  // cut, byte, surrogate
    EXPECT_FALSE(leer_respuesta_puente(bytes(malo))) << malo;

  std::vector<uint8_t> grande(70'000, 0xEE);
  // The buffer is large enough, so the refusal comes from the text, and all of the filler must
  // survive it.
  EXPECT_FALSE(escribir_respuesta_puente(grande, {0, std::string(65'536, 'x'), {}}));
  EXPECT_EQ(grande, std::vector<uint8_t>(70'000, 0xEE));
  std::vector<uint8_t> corto(7, 0xEE);
  EXPECT_FALSE(escribir_respuesta_puente(corto, {0, "sí", cuerpo}));
  EXPECT_EQ(corto, std::vector<uint8_t>(7, 0xEE));
}

// ---- record block ----

TEST(ComponerRegistro, PaddedToMultiplesOf512) {
  // Data size, block size and the four length bytes. The pairs 508/509 and 1020/1021 straddle a
  // block's edge, as the length takes 4 bytes: 1020 + 4 = 1024 still fits two blocks, 1021 needs a
  // third. 508 is 0x1fc, hence fc 01 00 00.
  const std::tuple<size_t, size_t, std::string> casos[] = {
      {0, 512, "00000000"},    {1, 512, "01000000"},     {508, 512, "fc010000"},
      {509, 1024, "fd010000"}, {1020, 1024, "fc030000"}, {1021, 1536, "fd030000"},
  };
  for (const auto& [n, talla, cabeza] : casos) {
    const auto datos = carga(n);
    const auto b = componer_registro(datos);
    ASSERT_EQ(b.size(), talla) << n;
    EXPECT_EQ(hex(std::span(b).first(4)), cabeza) << n;
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), b.begin() + 4)) << n;
    // The padding must be zeros up to the block's end.
    EXPECT_TRUE(std::all_of(b.begin() + 4 + n, b.end(), [](uint8_t x) { return x == 0; })) << n;
  }
}

TEST(ComponerRegistroDeathTest, FourGibibytesDoNotFit) {
  // Address space only: the length is refused before any byte is read.
  const size_t n = size_t{1} << 32;
  // Read-only and without reserved swap, so the mapping costs address space and hardly any memory.
  void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
  const std::span<const uint8_t> datos(static_cast<const uint8_t*>(p), n);
  // The call runs in a child process, which must exit with code 101 and name the function on
  // stderr; the test itself goes on and releases the mapping.
  EXPECT_EXIT((void)componer_registro(datos), testing::ExitedWithCode(101), "componer_registro");
  munmap(p, n);
}

}  // namespace
