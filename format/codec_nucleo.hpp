// The core of the compact record encoding: the error kinds, the writer and reader, and
// the codecs of every value kind. Record code includes "format/codec.hpp", which adds the
// whole-buffer `codificar` / `decodificar`; this header is the part that needs nothing
// beyond C++20, so the fuzzing build can use it alone.
//
// A record is the concatenation of its fields in declaration order, with no names, tags or
// lengths of its own: u8, bool and fixed byte arrays are raw; u16/u32/u64, lengths and
// counts are unsigned LEB128 (minimal on write, lenient on read); i32/i64 are zigzag then
// LEB128; f32 is 4 bytes little-endian; text is a length then strict UTF-8; a sequence is a
// count then its items; an optional is a tag byte 0/1 then the value; an enumeration is its
// variant index as a u32 LEB128 then the variant's fields.
//
// Adding a record type takes one line. Either give the struct a static `campos` that ties
// its fields in order:
//
//     struct Testimonio {  // a movement's actor, vorsk-core/registros.hpp
//       PublicKey testigo;
//       std::string nota;
//       static auto campos(auto& s) { return std::tie(s.testigo, s.nota); }
//     };
//
// or specialise `format::Codec<T>` for a hand-laid value:
//
//     template <> struct format::Codec<RevReason> {  // one raw byte, any value
//       static void escribir(Escritor& e, RevReason r) { e.u8(static_cast<uint8_t>(r)); }
//       static void leer(Lector& l, RevReason& r) { r = static_cast<RevReason>(l.u8()); }
//     };
//
// Single-field wrappers (ids, keys) tie their one field. The attestation's signature,
// written as a 64-byte vector, is `VectorFijo<64>`. Hashes and signatures of a record
// are taken over `codificar(core)`, never over bytes as read. The families' fixed error
// texts come from "format/familia.hpp". Enumerations with fields are std::variant
// (the alternative index is the variant index; a variant without fields is an empty
// struct); enumerations without fields are an `enum class` with `variantes<E>` set to its
// number of variants. Integer widths pick the form: uint8_t raw, uint16_t..uint64_t LEB128,
// int32_t/int64_t zigzag.
//
// The reader keeps the first error and then refuses every further read, so a record's
// `leer` is a flat list of reads; `decodificar` reports that first error and returns
// nothing partial.
//
// A decode's memory is bounded by its whole input, as base/memoria_lectura.hpp sets: the
// values read may hold at most `kMemoriaPorByte` bytes for each input byte, plus
// `kMemoriaFija`, a figure known before the first read. Each block a value makes (a
// sequence's element slots, a byte vector's or a text's bytes) is counted as the allocator
// hands it out, before it is made, and a sequence's block that it grows out of stops counting
// once it is handed back; past the bound the read fails with the custom decoding error, so a
// count of small or empty entries cannot multiply the input, while a file whose values fit
// reads whatever the order of its entries. Bytes the value's encoding does not need give it
// no room: a varint's groups beyond its shortest form and, at the end of `decodificar`,
// whatever follows the value are charged for good, so a value read back from its own
// encoding finds the same room. A value read into again keeps the count of what it held.
//
// A sequence whose count the remaining input could hold reserves its whole count at once, so
// its slots are made once and its peak is its final size. When those slots alone would
// outgrow the bound, the sequence is refused at its count. A count beyond the remaining
// input (elements of no bytes, or a file cut short) reserves nothing up front: it doubles
// until the elements read reach a sixteenth of the count, then makes room for the whole
// count, each new block counted beside the one it replaces.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/memoria_lectura.hpp"
#include "format/bytes.hpp"

namespace format {

// The codec's error kinds, in their fixed order.
enum class ErrorCodec : uint8_t {
  NoImplementable,
  NoImplementadoAun,
  BufferLleno,
  LongitudDesconocida,
  FinInesperado,
  EnteroInvalido,
  BoolInvalido,
  CaracterInvalido,
  Utf8Invalido,
  OpcionInvalida,
  EnumInvalido,
  CodificacionInvalida,
  ChecksumInvalido,
  CodificacionPropia,
  DecodificacionPropia,
  ColeccionTexto,
};

// The English display text of a kind (empty for the kinds that have none).
[[nodiscard]] std::string_view texto(ErrorCodec e);

// Stops the process: a record that cannot fail to encode failed (a broken invariant).
[[noreturn]] void panico_codificar(ErrorCodec e);

// Number of variants of an enumeration without fields; set it for each such enum class.
template <class E>
inline constexpr uint32_t variantes = 0;

template <class T>
struct Codec;

// Appends encoded values to one growing buffer. Writing cannot fail for an in-memory
// buffer; a hand-laid record that refuses a value calls `fallar`.
class Escritor {
 public:
  Escritor() = default;
  explicit Escritor(size_t reserva) { buf_.reserve(reserva); }

  void u8(uint8_t v) { buf_.push_back(v); }
  void boolean(bool v) { buf_.push_back(v ? 1 : 0); }
  void u16(uint16_t v) { leb(v); }
  void u32(uint32_t v) { leb(v); }
  void u64(uint64_t v) { leb(v); }
  void i32(int32_t v) { leb((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
  void i64(int64_t v) { leb((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void f32(float v) {
    const uint32_t b = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(b >> (8 * i)));
  }
  // A length or a count.
  void longitud(uint64_t n) { leb(n); }
  // An enumeration's variant index.
  void variante(uint32_t i) { leb(i); }
  // Raw bytes with no length (fixed arrays).
  void crudo(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  // A byte vector: its count, then the bytes.
  void bytes(std::span<const uint8_t> b) {
    leb(b.size());
    crudo(b);
  }
  // Text: its byte length, then the bytes (the caller holds valid UTF-8).
  void texto(std::string_view s) {
    leb(s.size());
    buf_.insert(buf_.end(), s.begin(), s.end());
  }

  // Any value with a codec, and several in a row.
  template <class... T>
  void put(const T&... v) {
    (Codec<T>::escribir(*this, v), ...);
  }

  // Marks the encoding as failed (only the first error is kept).
  void fallar(ErrorCodec e) {
    if (!error_) error_ = e;
  }
  [[nodiscard]] std::optional<ErrorCodec> error() const { return error_; }

  [[nodiscard]] const std::vector<uint8_t>& buffer() const { return buf_; }
  [[nodiscard]] std::vector<uint8_t> tomar() && { return std::move(buf_); }

 private:
  void leb(uint64_t v) {
    while (v >= 0x80) {
      buf_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    buf_.push_back(static_cast<uint8_t>(v));
  }

  std::vector<uint8_t> buf_;
  std::optional<ErrorCodec> error_;
};

// The decode's memory bound (see the top of this file), the one of base/memoria_lectura.hpp.
// The largest ratio of memory to bytes that the system's own records reach is 8 (64-bit
// integers that encode in one byte, as in a fund's transfers); empty entries of a
// byte-string sequence are 24 and entries of one byte 28.
using base::bloque;
using base::kMemoriaFija;
using base::kMemoriaPorByte;

// Elements that a sequence of `cuenta` reserves up front with `restantes` input bytes left:
// the whole count, or none when the input could not hold it (such a count then grows from 4
// slots as its elements are read, each block counted before it is made, so a hostile one
// fails holding no more than the bound).
[[nodiscard]] constexpr uint64_t reserva_inicial(uint64_t cuenta, size_t restantes) {
  return cuenta <= restantes ? cuenta : 0;
}

// The capacity a sequence of `cuenta` grows to from a full `capacidad` (see the top of this
// file).
[[nodiscard]] constexpr uint64_t siguiente_capacidad(uint64_t capacidad, uint64_t cuenta) {
  if (capacidad == 0) return std::min<uint64_t>(cuenta, 4);
  if (capacidad >= cuenta / 16) return cuenta;
  return 2 * capacidad;
}

// Reads encoded values from the front of a byte slice without copying it. After the first
// failure every read returns a zero value and the error stays the first one.
class Lector {
 public:
  explicit Lector(std::span<const uint8_t> datos)
      : p_(datos.data()), fin_(datos.data() + datos.size()), cupo_(datos.size()) {}

  [[nodiscard]] bool ok() const { return !error_; }
  [[nodiscard]] std::optional<ErrorCodec> error() const { return error_; }
  [[nodiscard]] size_t restantes() const { return static_cast<size_t>(fin_ - p_); }

  // Bytes of memory the values may still take under the bound.
  [[nodiscard]] uint64_t memoria_libre() const { return cupo_.libre(); }
  // Counts `n` bytes of memory for a value being read; past the bound the read fails with
  // the custom decoding error and `memoria_excedida` becomes true.
  bool tomar_memoria(uint64_t n) {
    if (cupo_.tomar(n)) [[likely]]
      return true;
    if (!ok()) return false;
    excedida_ = true;
    return fallar(ErrorCodec::DecodificacionPropia);
  }
  // Charges back the bytes left after a whole value, which give it no room; true when the
  // read stands.
  bool descontar_resto() { return ok() && tomar_memoria(restantes() * kMemoriaPorByte); }
  // Starts a sequence of `cuenta` elements kept in `v`, each taking `por_elemento` bytes of
  // slots (its own, and any kept beside it): refused when the input could hold them all but
  // the slots would outgrow the bound, else given the room it may reserve up front.
  template <class E>
  bool empezar_secuencia(std::vector<E>& v, uint64_t cuenta, uint64_t por_elemento = sizeof(E)) {
    if (!ok()) return false;
    if (cuenta <= restantes() && cuenta > memoria_libre() / por_elemento)
      return exceder();
    return reservar(v, reserva_inicial(cuenta, restantes()));
  }
  // Room in `v` for its next element of the `cuenta`: a larger block, when it needs one, is
  // counted before it is made and the one it replaces handed back.
  template <class E>
  bool sitio_para_uno(std::vector<E>& v, uint64_t cuenta) {
    if (v.size() < v.capacity()) [[likely]]
      return true;
    return reservar(v, siguiente_capacidad(v.capacity(), cuenta));
  }
  // Whether the read failed because its values would outgrow the memory bound.
  [[nodiscard]] bool memoria_excedida() const { return excedida_; }
  // Marks the read as failed (only the first error is kept); returns false for chaining.
  bool fallar(ErrorCodec e) {
    if (!error_) {
      error_ = e;
      p_ = fin_;
    }
    return false;
  }

  uint8_t u8() {
    if (p_ == fin_) return fallar(ErrorCodec::FinInesperado), 0;
    return *p_++;
  }
  bool boolean() {
    const uint8_t b = u8();
    if (b > 1) fallar(ErrorCodec::BoolInvalido);
    return b == 1;
  }
  uint16_t u16() { return static_cast<uint16_t>(leb(3, 0x03)); }
  uint32_t u32() { return static_cast<uint32_t>(leb(5, 0x0F)); }
  uint64_t u64() { return leb(10, 0x01); }
  int32_t i32() {
    const uint32_t u = u32();
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
  }
  int64_t i64() {
    const uint64_t u = u64();
    return static_cast<int64_t>((u >> 1) ^ (0ull - (u & 1)));
  }
  float f32() {
    std::array<uint8_t, 4> b{};
    crudo(b);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return std::bit_cast<float>(v);
  }
  uint64_t longitud() { return u64(); }
  // A variant index, refused (custom decoding error) when it is not below `n`.
  uint32_t variante(uint32_t n) {
    const uint32_t i = u32();
    if (ok() && i >= n) fallar(ErrorCodec::DecodificacionPropia);
    return ok() ? i : 0;
  }
  // An optional's tag byte: true when a value follows.
  bool etiqueta_opcional() {
    const uint8_t t = u8();
    if (t > 1) fallar(ErrorCodec::OpcionInvalida);
    return t == 1;
  }
  // Exactly `out.size()` raw bytes.
  void crudo(std::span<uint8_t> out) {
    if (!ok()) return;
    if (restantes() < out.size()) {
      fallar(ErrorCodec::FinInesperado);
      return;
    }
    if (!out.empty()) std::memcpy(out.data(), p_, out.size());
    p_ += out.size();
  }
  // A borrowed view of the next `n` bytes (empty and failed when fewer remain).
  std::span<const uint8_t> vista(uint64_t n) {
    if (!ok()) return {};
    if (restantes() < n) return fallar(ErrorCodec::FinInesperado), std::span<const uint8_t>{};
    const uint8_t* q = p_;
    p_ += n;
    return {q, static_cast<size_t>(n)};
  }
  // A byte vector.
  std::vector<uint8_t> bytes() {
    const uint64_t n = longitud();
    const auto v = vista(n);
    if (v.empty() || !tomar_memoria(bloque(v.size()))) return {};
    return {v.begin(), v.end()};
  }
  // A byte vector that must hold exactly N bytes (custom decoding error otherwise). The
  // whole vector is read first, so a short input is an unexpected end.
  template <size_t N>
  void bytes_fijos(std::array<uint8_t, N>& out) {
    const uint64_t n = longitud();
    const auto v = vista(n);
    if (!ok()) return;
    if (n != N) {
      fallar(ErrorCodec::DecodificacionPropia);
      return;
    }
    std::memcpy(out.data(), v.data(), N);
  }
  // Text, refused when it is not valid UTF-8.
  std::string texto();

  // Any value with a codec, and several in a row, read into the given places.
  template <class... T>
  bool get(T&... v) {
    (Codec<T>::leer(*this, v), ...);
    return ok();
  }
  // A value of type T.
  template <class T>
  T leer() {
    T v{};
    Codec<T>::leer(*this, v);
    return v;
  }

 private:
  uint64_t leb(int max, uint8_t ultimo_max);
  // Fails the read as over the bound (what is asked for cannot even be counted).
  bool exceder() { return tomar_memoria(memoria_libre() + 1); }
  // A block of `capacidad` elements for `v`, counted before it is made beside the block it
  // replaces, which then stops counting (none for a capacity `v` has).
  template <class E>
  bool reservar(std::vector<E>& v, uint64_t capacidad) {
    if (capacidad <= v.capacity()) return true;
    if (!cupo_.mover_bloque(v.capacity(), capacidad, sizeof(E))) return exceder();
    v.reserve(static_cast<size_t>(capacidad));
    return true;
  }

  const uint8_t* p_;
  const uint8_t* fin_;
  base::Cupo cupo_;  // memory counted for the values read
  bool excedida_ = false;
  std::optional<ErrorCodec> error_;
};

// A byte vector of fixed length N (the attestation's signature): written as the count N
// then the bytes; any other count is a custom decoding error.
template <size_t N>
struct VectorFijo {
  std::array<uint8_t, N> bytes{};
  bool operator==(const VectorFijo&) const = default;
};

// ---- codecs of the value kinds ----

template <class T>
concept ConCampos = requires(T& t) {
  T::campos(t);
};

template <class T>
concept CodecLeible = requires(Lector& l, T& v) {
  Codec<T>::leer(l, v);
};

template <>
struct Codec<uint8_t> {
  static void escribir(Escritor& e, uint8_t v) { e.u8(v); }
  static void leer(Lector& l, uint8_t& v) { v = l.u8(); }
};
template <>
struct Codec<bool> {
  static void escribir(Escritor& e, bool v) { e.boolean(v); }
  static void leer(Lector& l, bool& v) { v = l.boolean(); }
};
template <>
struct Codec<uint16_t> {
  static void escribir(Escritor& e, uint16_t v) { e.u16(v); }
  static void leer(Lector& l, uint16_t& v) { v = l.u16(); }
};
template <>
struct Codec<uint32_t> {
  static void escribir(Escritor& e, uint32_t v) { e.u32(v); }
  static void leer(Lector& l, uint32_t& v) { v = l.u32(); }
};
template <>
struct Codec<uint64_t> {
  static void escribir(Escritor& e, uint64_t v) { e.u64(v); }
  static void leer(Lector& l, uint64_t& v) { v = l.u64(); }
};
template <>
struct Codec<int32_t> {
  static void escribir(Escritor& e, int32_t v) { e.i32(v); }
  static void leer(Lector& l, int32_t& v) { v = l.i32(); }
};
template <>
struct Codec<int64_t> {
  static void escribir(Escritor& e, int64_t v) { e.i64(v); }
  static void leer(Lector& l, int64_t& v) { v = l.i64(); }
};
template <>
struct Codec<float> {
  static void escribir(Escritor& e, float v) { e.f32(v); }
  static void leer(Lector& l, float& v) { v = l.f32(); }
};
template <>
struct Codec<std::string> {
  static void escribir(Escritor& e, const std::string& v) { e.texto(v); }
  static void leer(Lector& l, std::string& v) { v = l.texto(); }
};

// A variant without fields.
template <>
struct Codec<std::monostate> {
  static void escribir(Escritor&, std::monostate) {}
  static void leer(Lector&, std::monostate&) {}
};

// Fixed byte arrays are raw.
template <size_t N>
struct Codec<std::array<uint8_t, N>> {
  static void escribir(Escritor& e, const std::array<uint8_t, N>& v) { e.crudo(v); }
  static void leer(Lector& l, std::array<uint8_t, N>& v) { l.crudo(v); }
};

template <size_t N>
struct Codec<VectorFijo<N>> {
  static void escribir(Escritor& e, const VectorFijo<N>& v) { e.bytes(v.bytes); }
  static void leer(Lector& l, VectorFijo<N>& v) { l.bytes_fijos(v.bytes); }
};

template <>
struct Codec<std::vector<uint8_t>> {
  static void escribir(Escritor& e, const std::vector<uint8_t>& v) { e.bytes(v); }
  static void leer(Lector& l, std::vector<uint8_t>& v) { v = l.bytes(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void escribir(Escritor& e, const std::vector<T>& v) {
    e.longitud(v.size());
    for (const T& x : v) Codec<T>::escribir(e, x);
  }
  static void leer(Lector& l, std::vector<T>& v) {
    v = {};  // a value read into again counts its new block, not the old one's room
    const uint64_t n = l.longitud();
    if (!l.empezar_secuencia(v, n)) return;
    for (uint64_t i = 0; i < n; ++i) {
      if (!l.sitio_para_uno(v, n)) {
        v.clear();
        return;
      }
      Codec<T>::leer(l, v.emplace_back());
      if (!l.ok()) {
        v.clear();
        return;
      }
    }
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void escribir(Escritor& e, const std::optional<T>& v) {
    e.u8(v ? 1 : 0);
    if (v) Codec<T>::escribir(e, *v);
  }
  static void leer(Lector& l, std::optional<T>& v) {
    v.reset();
    if (!l.etiqueta_opcional()) return;
    Codec<T>::leer(l, v.emplace());
    if (!l.ok()) v.reset();
  }
};

// Enumeration with fields: the alternative's index, then its fields.
template <class... A>
struct Codec<std::variant<A...>> {
  using V = std::variant<A...>;
  static void escribir(Escritor& e, const V& v) {
    e.variante(static_cast<uint32_t>(v.index()));
    std::visit([&](const auto& x) { Codec<std::decay_t<decltype(x)>>::escribir(e, x); }, v);
  }
  static void leer(Lector& l, V& v) {
    const uint32_t i = l.variante(sizeof...(A));
    if (!l.ok()) return;
    leer_en<0>(l, v, i);
  }

 private:
  template <size_t I>
  static void leer_en(Lector& l, V& v, uint32_t i) {
    if constexpr (I < sizeof...(A)) {
      if (i == I) {
        Codec<std::variant_alternative_t<I, V>>::leer(l, v.template emplace<I>());
        return;
      }
      leer_en<I + 1>(l, v, i);
    }
  }
};

// Enumeration without fields: its index alone.
template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  static_assert(variantes<E> > 0, "set format::variantes<E> for this enumeration");
  static void escribir(Escritor& e, E v) { e.variante(static_cast<uint32_t>(v)); }
  static void leer(Lector& l, E& v) { v = static_cast<E>(l.variante(variantes<E>)); }
};

// A struct with `campos`: its fields in order (an empty tie is a record without fields).
template <ConCampos T>
struct Codec<T> {
  static void escribir(Escritor& e, const T& v) {
    std::apply([&](const auto&... c) { e.put(c...); }, T::campos(v));
  }
  static void leer(Lector& l, T& v) {
    std::apply([&](auto&... c) { l.get(c...); }, T::campos(v));
  }
};

}  // namespace format
