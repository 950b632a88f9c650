// The compact codec: the worked byte vectors, the reader's limits and error kinds, the
// bounded reservation (held against the allocator's own figures) and the family text rule.
#include "format/codec.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "base/hex.hpp"
#include "base/memoria_lectura.hpp"
#include "base/testing/conteo_reservas.hpp"
#include "base/testing/memoria_limitada.hpp"
#include "base/testing/sanitizador.hpp"
#include "base/utf8.hpp"
#include "format/familia.hpp"
#include "format/testing/registro_prueba.hpp"

namespace {

using format::ErrorCodec;

std::vector<uint8_t> h(std::string_view s) {
  std::string t;
  for (char c : s)
    if (c != ' ') t += c;
  return *base::deshex(t);
}
std::string x(const std::vector<uint8_t>& b) { return base::hex(b); }

TEST(Codec, EjemplosResueltos) {
  using format::codificar;
  EXPECT_EQ(x(codificar(uint64_t{0})), "00");
  EXPECT_EQ(x(codificar(uint64_t{127})), "7f");
  EXPECT_EQ(x(codificar(uint64_t{128})), "8001");
  EXPECT_EQ(x(codificar(uint64_t{300})), "ac02");
  EXPECT_EQ(x(codificar(uint64_t{16384})), "808001");
  EXPECT_EQ(x(codificar(uint32_t{0xFFFFFFFF})), "ffffffff0f");
  EXPECT_EQ(x(codificar(~uint64_t{0})), "ffffffffffffffffff01");
  EXPECT_EQ(x(codificar(int64_t{-65})), "8101");
  EXPECT_EQ(x(codificar(std::string("ab"))), "026162");
  EXPECT_EQ(x(codificar(std::optional<format::Bytes32>{})), "00");
  format::Bytes32 b{};
  b[0] = 0xAB;
  EXPECT_EQ(x(codificar(std::optional<format::Bytes32>{b})), "01ab" + std::string(62, '0'));
  using E = std::variant<std::monostate, std::monostate, std::monostate>;
  EXPECT_EQ(x(codificar(E{std::in_place_index<2>})), "02");
  EXPECT_EQ(x(codificar(uint8_t{0xFF})), "ff");
  EXPECT_EQ(x(codificar(true)), "01");
  EXPECT_EQ(x(codificar(1.0f)), "0000803f");
  // zigzag: 0, -1, 1, -2 -> 0, 1, 2, 3
  EXPECT_EQ(x(codificar(int32_t{-1})), "01");
  EXPECT_EQ(x(codificar(int32_t{1})), "02");
  EXPECT_EQ(x(codificar(int32_t{-2})), "03");
  EXPECT_EQ(x(codificar(int32_t{INT32_MIN})), "ffffffff0f");
  EXPECT_EQ(x(codificar(int64_t{INT64_MAX})), "feffffffffffffffff01");
  format::VectorFijo<64> firma{};
  EXPECT_EQ(codificar(firma).size(), 65u);
  EXPECT_EQ(codificar(firma)[0], 0x40);
}

template <class T>
format::ResultadoCodec<T> de(std::string_view hexa) {
  return format::decodificar<T>(h(hexa));
}

TEST(Codec, LimitesDeEnteros) {
  struct Caso {
    const char* nombre;
    std::string_view bytes;
    int ancho;  // 16, 32 or 64
    std::optional<uint64_t> valor;
    ErrorCodec error;
  } casos[] = {
      {"80 00 es cero", "8000", 64, 0, {}},
      {"u64 max", "ffffffffffffffffff01", 64, ~uint64_t{0}, {}},
      {"decimo byte 02", "ffffffffffffffffff02", 64, {}, ErrorCodec::EnteroInvalido},
      {"decimo byte con continuacion", "ffffffffffffffffff81", 64, {}, ErrorCodec::EnteroInvalido},
      {"u64 cortado", "ffff", 64, {}, ErrorCodec::FinInesperado},
      {"vacio", "", 64, {}, ErrorCodec::FinInesperado},
      {"u32 quinto byte 10", "8080808010", 32, {}, ErrorCodec::EnteroInvalido},
      {"u32 quinto byte 0f", "808080800f", 32, 0xF0000000u, {}},
      {"u32 seis bytes", "808080808000", 32, {}, ErrorCodec::EnteroInvalido},
      {"u16 tercer byte 04", "808004", 16, {}, ErrorCodec::EnteroInvalido},
      {"u16 tercer byte 03", "ffff03", 16, 0xFFFF, {}},
      {"u16 redundante", "8000", 16, 0, {}},
  };
  for (const auto& c : casos) {
    std::expected<uint64_t, ErrorCodec> r;
    if (c.ancho == 16) r = de<uint16_t>(c.bytes);
    if (c.ancho == 32) r = de<uint32_t>(c.bytes);
    if (c.ancho == 64) r = de<uint64_t>(c.bytes);
    if (c.valor) {
      ASSERT_TRUE(r) << c.nombre;
      EXPECT_EQ(*r, *c.valor) << c.nombre;
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), c.error) << c.nombre;
    }
  }
  EXPECT_EQ(*de<int64_t>("8101"), -65);
  EXPECT_EQ(*de<int32_t>("ffffffff0f"), INT32_MIN);
}

enum class Cuatro { A, B, C, D };

struct Interior {
  int32_t z = 0;
  std::string nota;
  static auto campos(auto& s) { return std::tie(s.z, s.nota); }
  bool operator==(const Interior&) const = default;
};
struct Registro {
  bool activo = false;
  std::optional<uint8_t> op;
  Cuatro tipo = Cuatro::A;
  std::vector<Interior> items;
  std::string texto;
  static auto campos(auto& s) { return std::tie(s.activo, s.op, s.tipo, s.items, s.texto); }
  bool operator==(const Registro&) const = default;
};

}  // namespace

template <>
inline constexpr uint32_t format::variantes<Cuatro> = 4;

namespace {

TEST(Codec, ErroresDeLectura) {
  // Registro: bool, optional u8, enum of 4, sequence of {i32, text}, text.
  struct Caso {
    const char* nombre;
    std::string_view bytes;
    ErrorCodec error;
  } casos[] = {
      {"entrada vacia", "", ErrorCodec::FinInesperado},
      {"bool 02", "02", ErrorCodec::BoolInvalido},
      {"opcion 02", "0002", ErrorCodec::OpcionInvalida},
      {"variante 4 de 4", "000004", ErrorCodec::DecodificacionPropia},
      {"variante que no cabe en u32", "0000808080808001", ErrorCodec::EnteroInvalido},
      {"millon de items con 3 bytes", "000000c0843d000000", ErrorCodec::FinInesperado},
      {"texto mas largo que la entrada", "0000000005616263", ErrorCodec::FinInesperado},
      {"texto C3 28",
       "00000000"
       "02c328",
       ErrorCodec::Utf8Invalido},
      {"sobrelargo C0 AF",
       "00000000"
       "02c0af",
       ErrorCodec::Utf8Invalido},
      {"surrogate ED A0 80",
       "00000000"
       "03eda080",
       ErrorCodec::Utf8Invalido},
      {"mas alla de U+10FFFF",
       "00000000"
       "04f4908080",
       ErrorCodec::Utf8Invalido},
      {"secuencia cortada E2 82",
       "00000000"
       "02e282",
       ErrorCodec::Utf8Invalido},
      {"item cortado", "0000000101", ErrorCodec::FinInesperado},
  };
  for (const auto& c : casos) {
    auto r = de<Registro>(c.bytes);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
  // Trailing bytes are ignored.
  auto r = de<Registro>(
      "01"
      "0107"
      "03"
      "01"
      "03"
      "01"
      "78"
      "00"
      "ffff");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Registro{true, 7, Cuatro::D, {{-2, "x"}}, ""}));
  EXPECT_EQ(x(format::codificar(*r)),
            "01010703010301780"
            "0");
}

// `n` copies of the entry `entrada` (hex) after their count.
std::vector<uint8_t> repetidas(uint64_t n, std::string_view entrada) {
  format::Escritor e;
  e.longitud(n);
  const auto una = h(entrada);
  for (uint64_t i = 0; i < n; ++i) e.crudo(una);
  return std::move(e).tomar();
}

// A count the input could hold is reserved whole at once; one it could not allocates nothing
// before it fails.
TEST(Codec, ReservaDeUnaSecuencia) {
  const auto leida = format::decodificar<std::vector<std::vector<uint8_t>>>(repetidas(100000, "00"));
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->capacity(), 100000u);
  const auto bytes =
      h("ffffffff0f"
        "000000");
  format::Lector l(bytes);
  std::vector<int64_t> v;
  format::Codec<std::vector<int64_t>>::leer(l, v);
  EXPECT_EQ(l.error(), ErrorCodec::FinInesperado);
  EXPECT_LE(v.capacity(), 4u);
}

struct Vacio {
  static auto campos(auto&) { return std::tie(); }
};

// Elements of no bytes are bounded by memory alone: 2^26 of them (64 MB) are refused over the
// bound at once, and so is a count of u64 max, in a child held to 256 MB beyond this process
// so that a decode that ignored the bound would fail there quickly.
TEST(Codec, SecuenciaDeElementosSinBytes) {
  EXPECT_EQ(format::decodificar<std::vector<Vacio>>(h("03"))->size(), 3u);
  const auto leer = [](std::string_view cuenta) {
    format::FaltaMemoria falta{};
    const auto r = format::decodificar<std::vector<Vacio>>(h(cuenta), &falta);
    return std::string(r ? "leída" : format::texto(r.error())) +
           (falta == format::FaltaMemoria::tope ? " (tope)" : "") +
           (falta == format::FaltaMemoria::sistema ? " (sin memoria)" : "");
  };
  const std::string refusada = "Deserialization failed for this value (tope)";
  EXPECT_EQ(leer("808080 20"), refusada);
  if (base::testing::kConSanitizador) GTEST_SKIP() << "ASan cannot run under an address-space limit";
  const auto f = base::testing::en_hijo_limitado(base::testing::espacio_en_uso() + (256u << 20),
                                                 [&] { return leer("ffffffffffffffffff01"); });
  EXPECT_EQ(f.estado, 0);
  EXPECT_EQ(f.texto, refusada);
}

// A count beyond the bytes left (elements of no bytes) grows from 4 slots, doubling up to a
// sixteenth of the count and then to the whole count; a block it outgrows stops counting once
// handed back. So a count whose slots fit beside the last block they outgrow reads, one whose
// slots do not is refused there, and what the decode holds at the allocator stays within the
// bound either way.
TEST(Codec, SecuenciaSinBytesCreceDentroDelTope) {
  const struct {
    uint64_t cuenta;
    bool cabe;
  } casos[] = {
      {3, true},
      {950'000, true},     // 950,016 B beside the 65,552 B it outgrows; all blocks: 1,081,344 B
      {1'040'000, false},  // 1,040,016 B fits the bound alone, not beside the 65,552 B
      {uint64_t{1} << 23, false},  // 8 MiB of slots from 4 bytes
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cuenta);
    format::Escritor e;
    e.longitud(c.cuenta);
    const std::vector<uint8_t> b = std::move(e).tomar();
    const uint64_t tope = base::memoria_para(b.size());

    format::FaltaMemoria falta{};
    std::optional<format::ResultadoCodec<std::vector<Vacio>>> r;
    const int64_t pico =
        base::testing::pico_de([&] { r = format::decodificar<std::vector<Vacio>>(b, &falta); });
    EXPECT_LE(static_cast<uint64_t>(pico), tope);
    EXPECT_EQ(r->has_value(), c.cabe);
    if (r->has_value()) {
      EXPECT_EQ((*r)->size(), c.cuenta);
    } else {
      EXPECT_EQ(r->error(), ErrorCodec::DecodificacionPropia);
      EXPECT_EQ(falta, format::FaltaMemoria::tope);
    }
    r.reset();

    // Once read, only the last block is counted.
    format::Lector l(b);
    std::vector<Vacio> v;
    format::Codec<std::vector<Vacio>>::leer(l, v);
    if (c.cabe) {
      EXPECT_EQ(tope - l.memoria_libre(), base::bloque(c.cuenta));
    }
    EXPECT_EQ(l.memoria_excedida(), !c.cabe);
  }
}

// A count that the bytes left could hold reserves it whole at once: one block, made once and
// counted as the allocator hands it out.
TEST(Codec, SecuenciaQueLaEntradaPuedeTenerSeReservaEntera) {
  for (const uint64_t n : {uint64_t{1}, uint64_t{5}, uint64_t{100'000}}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> b = format::codificar(std::vector<int64_t>(n, 0));
    format::Lector l(b);
    std::vector<int64_t> v;
    reservas = 0;
    contando = true;
    format::Codec<std::vector<int64_t>>::leer(l, v);
    contando = false;
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(reservas.load(), 1u);
    EXPECT_EQ(v.capacity(), n);
    EXPECT_EQ(base::memoria_para(b.size()) - l.memoria_libre(), base::bloque(8 * n));
  }
}

// `b` followed by `n` bytes that are not part of the value.
std::vector<uint8_t> con_relleno(std::vector<uint8_t> b, size_t n) {
  b.resize(b.size() + n);
  return b;
}

struct Lectura {
  bool leida = false;
  std::optional<ErrorCodec> error;
  format::FaltaMemoria falta = format::FaltaMemoria::ninguna;
  bool vuelta = false;  // what was read, encoded again, reads back the same
};

template <class T>
Lectura leer_como(std::span<const uint8_t> b) {
  Lectura l;
  const auto r = format::decodificar<T>(b, &l.falta);
  l.leida = r.has_value();
  if (!r) {
    l.error = r.error();
    return l;
  }
  l.vuelta = format::decodificar<T>(format::codificar(*r)) == r;
  return l;
}

// A decode takes at most 16 bytes of memory per input byte, plus 1 MiB: entries that are
// small in the bytes and large in memory are refused, however long their varints are written
// and whatever follows them, while records at the system's largest ratio (8, 64-bit zeros)
// read, and so does their shorter encoding.
TEST(Codec, MemoriaAcotadaPorLaEntrada) {
  constexpr uint64_t kN = uint64_t{1} << 19;
  using Bytes = std::vector<uint8_t>;
  const std::vector<uint8_t> filas_de_ceros = [] {
    format::Escritor e;
    e.longitud(1024);
    for (int i = 0; i < 1024; ++i) e.crudo(repetidas(1024, "00"));
    return std::move(e).tomar();
  }();
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    Lectura (*leer)(std::span<const uint8_t>);
    bool cabe;
  } casos[] = {
      {"entradas vacías", repetidas(kN, "00"), leer_como<std::vector<Bytes>>, false},
      {"entradas de un byte", repetidas(kN, "0161"), leer_como<std::vector<Bytes>>, false},
      {"entradas de un byte con relleno detrás", con_relleno(repetidas(50000, "0161"), 100000),
       leer_como<std::vector<Bytes>>, false},
      {"largos de dos bytes", repetidas(kN, "8000"), leer_como<std::vector<Bytes>>, false},
      {"largos de diez bytes", repetidas(kN / 2, "80808080808080808000"),
       leer_como<std::vector<Bytes>>, false},
      {"textos vacíos", repetidas(kN, "00"), leer_como<std::vector<std::string>>, false},
      {"filas vacías", repetidas(kN, "00"), leer_como<std::vector<std::vector<int64_t>>>, false},
      {"opcionales ausentes", repetidas(kN, "00"),
       leer_como<std::vector<std::optional<format::Bytes32>>>, false},
      {"ceros de 64 bits", repetidas(kN, "00"), leer_como<std::vector<int64_t>>, true},
      {"ceros de 64 bits largos", repetidas(kN, "8000"), leer_como<std::vector<int64_t>>, true},
      {"filas de ceros", filas_de_ceros, leer_como<std::vector<std::vector<int64_t>>>, true},
      {"entradas de tres bytes", repetidas(kN, "03616263"), leer_como<std::vector<Bytes>>, true},
      {"textos de 16 bytes", repetidas(kN / 4, "10" + std::string(32, '6')),
       leer_como<std::vector<std::string>>, true},
  };
  for (const auto& c : casos) {
    const Lectura l = c.leer(c.bytes);
    EXPECT_EQ(l.leida, c.cabe) << c.nombre;
    if (c.cabe) {
      EXPECT_TRUE(l.vuelta) << c.nombre;
    } else {
      EXPECT_EQ(l.error, ErrorCodec::DecodificacionPropia) << c.nombre;
      EXPECT_EQ(l.falta, format::FaltaMemoria::tope) << c.nombre;
    }
  }
  // Other failures are not memory's.
  EXPECT_EQ(leer_como<std::vector<Bytes>>(h("0201")).falta, format::FaltaMemoria::ninguna);
}

struct Agota {
  bool operator==(const Agota&) const = default;
};

}  // namespace

template <>
struct format::Codec<Agota> {
  static void escribir(Escritor&, const Agota&) {}
  static void leer(Lector&, Agota&) { throw std::bad_alloc(); }
};

namespace {

// The allocator running out inside a decode is the custom decoding error, never an exception.
TEST(Codec, SinMemoriaEsUnError) {
  format::FaltaMemoria falta{};
  EXPECT_EQ(format::decodificar<std::vector<Agota>>(h("01"), &falta).error(),
            ErrorCodec::DecodificacionPropia);
  EXPECT_EQ(falta, format::FaltaMemoria::sistema);
  EXPECT_EQ(format::decodificar<std::vector<Agota>>(h("00"), &falta).value(), std::vector<Agota>{});
  EXPECT_EQ(falta, format::FaltaMemoria::ninguna);
}

TEST(Codec, VectorFijoDe64) {
  std::string firma = "40" + std::string(128, 'a');
  EXPECT_TRUE(de<format::VectorFijo<64>>(firma));
  EXPECT_EQ(de<format::VectorFijo<64>>("3f" + std::string(126, 'a')).error(),
            ErrorCodec::DecodificacionPropia);
  EXPECT_EQ(de<format::VectorFijo<64>>("41" + std::string(130, 'a')).error(),
            ErrorCodec::DecodificacionPropia);
  // Count 65 with only 64 bytes: the whole vector is read first, so the input runs out.
  EXPECT_EQ(de<format::VectorFijo<64>>("41" + std::string(128, 'a')).error(),
            ErrorCodec::FinInesperado);
}

TEST(Codec, TextosDeError) {
  struct Caso {
    ErrorCodec e;
    std::string_view texto;
  } casos[] = {
      {ErrorCodec::NoImplementable, ""},
      {ErrorCodec::NoImplementadoAun, ""},
      {ErrorCodec::BufferLleno, "The serialize buffer is full"},
      {ErrorCodec::LongitudDesconocida, "The length of a sequence must be known"},
      {ErrorCodec::FinInesperado, "Hit the end of buffer, expected more data"},
      {ErrorCodec::EnteroInvalido,
       "Found a variable-length integer that did not terminate within its size"},
      {ErrorCodec::BoolInvalido, "Found a bool that wasn't 0 or 1"},
      {ErrorCodec::CaracterInvalido, "Found an invalid unicode char"},
      {ErrorCodec::Utf8Invalido, "Tried to parse invalid utf-8"},
      {ErrorCodec::OpcionInvalida, "Found an Option discriminant that wasn't 0 or 1"},
      {ErrorCodec::EnumInvalido, ""},
      {ErrorCodec::CodificacionInvalida, "The original data was not well encoded"},
      {ErrorCodec::ChecksumInvalido, "Bad CRC while deserializing"},
      {ErrorCodec::CodificacionPropia, "Serialization failed for this value"},
      {ErrorCodec::DecodificacionPropia, "Deserialization failed for this value"},
      {ErrorCodec::ColeccionTexto, ""},
  };
  for (size_t i = 0; i < std::size(casos); ++i) {
    EXPECT_EQ(static_cast<size_t>(casos[i].e), i);
    EXPECT_EQ(format::texto(casos[i].e), casos[i].texto);
  }
}

struct ConVersion {
  uint32_t version = 0;
  std::string nombre;
  static auto campos(auto& s) { return std::tie(s.version, s.nombre); }
};

TEST(Codec, TextosDeFamilia) {
  using format::ErrorFamilia;
  const auto version = [](const ConVersion& c) { return c.version; };
  EXPECT_EQ(format::deserializar_familia<ConVersion>("canal", h("01"), 1, version).error().texto,
            "canal :: deserializacion fallida");
  EXPECT_EQ(
      format::deserializar_familia<ConVersion>("canal", h("020178"), 1, version).error().texto,
      "canal :: version de format desconocida");
  EXPECT_EQ(format::deserializar_familia<ConVersion>("canal", h("010178"), 1, version)->nombre,
            "x");
  EXPECT_EQ(ErrorFamilia::serializacion("objeto").texto, "objeto :: serializacion fallida");
  EXPECT_EQ(ErrorFamilia::propio("canal", "nombre demasiado largo").texto,
            "canal :: nombre demasiado largo");
  EXPECT_EQ(x(*format::serializar_familia("canal", ConVersion{1, "ab"})), "01026162");
}

}  // namespace

// ---- round trips of a composite record ----

namespace {

using Compuesto = format::prueba::Registro;

rc::Gen<std::string> texto_utf8() {
  return rc::gen::map(
      rc::gen::container<std::vector<char32_t>>(rc::gen::oneOf(
          rc::gen::inRange<char32_t>(0x20, 0x7F), rc::gen::inRange<char32_t>(0xA0, 0xD800),
          rc::gen::inRange<char32_t>(0xE000, 0x110000))),
      [](const std::vector<char32_t>& cs) {
        std::string s;
        for (char32_t c : cs) base::utf8_agregar(s, c);
        return s;
      });
}

template <size_t N>
std::array<uint8_t, N> arreglo() {
  std::array<uint8_t, N> a;
  for (auto& b : a) b = *rc::gen::arbitrary<uint8_t>();
  return a;
}

Compuesto registro_azar() {
  using namespace format::prueba;
  Compuesto r;
  r.version = *rc::gen::arbitrary<uint8_t>();
  r.nombre = *texto_utf8();
  r.regimen = *rc::gen::element(Regimen::Abierto, Regimen::Cerrado);
  const int n = *rc::gen::inRange(0, 5);
  for (int i = 0; i < n; ++i) {
    Paso p;
    p.actor = arreglo<32>();
    p.t = *rc::gen::arbitrary<int64_t>();
    p.delta = *rc::gen::arbitrary<int32_t>();
    p.n16 = *rc::gen::arbitrary<uint16_t>();
    switch (*rc::gen::inRange(0, 3)) {
      case 0:
        p.accion = *rc::gen::arbitrary<bool>() ? Tomo{*rc::gen::arbitrary<uint64_t>()} : Tomo{};
        break;
      case 1:
        p.accion = Devolvio{};
        break;
      default:
        p.accion = Falta{*texto_utf8()};
    }
    r.pasos.push_back(p);
  }
  if (*rc::gen::arbitrary<bool>()) r.previo = arreglo<32>();
  r.marca = arreglo<8>();
  r.huella = arreglo<20>();
  r.cuenta = *rc::gen::arbitrary<uint32_t>();
  r.activo = *rc::gen::arbitrary<bool>();
  r.peso = std::bit_cast<float>(*rc::gen::arbitrary<uint32_t>());
  r.datos = *rc::gen::arbitrary<std::vector<uint8_t>>();
  r.etiquetas = *rc::gen::container<std::vector<std::string>>(texto_utf8());
  r.firma.bytes = arreglo<64>();
  r.sello = arreglo<64>();
  return r;
}

// The writer takes any text; only what reads back counts as storable, at any depth.
TEST(Codec, CodificarLegibleRechazaLoQueNoSeReleeria) {
  Registro r;
  r.items = {{1, "bien"}, {2, "a\xff"}};
  EXPECT_EQ(format::codificar_legible(r).error(), ErrorCodec::Utf8Invalido);
  r.items[1].nota = "ñandú";
  const auto bytes = format::codificar_legible(r);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, format::codificar(r));
}

TEST(Codec, IdaYVueltaDeUnRegistroCompuesto) {
  const bool ok = rc::check("decodificar(codificar(x)) == x, y la codificacion es estable", [] {
    const Compuesto r = registro_azar();
    const auto bytes = format::codificar(r);
    const auto d = format::decodificar<Compuesto>(bytes);
    RC_ASSERT(d.has_value());
    RC_ASSERT(*d == r);
    RC_ASSERT(format::codificar(*d) == bytes);
    // Every strict prefix is an unexpected end: nothing partial is returned.
    const size_t corte = *rc::gen::inRange<size_t>(0, bytes.size());
    RC_ASSERT(format::decodificar<Compuesto>(std::span(bytes.data(), corte)).error() ==
              ErrorCodec::FinInesperado);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
