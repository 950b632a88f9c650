// What travels between the desktop and its assistant: the assistant's messages, records of
// the compact encoding, and the byte framing of the bridge that carries such payloads.
//
// The framing is a 12-byte wire header ("AS"), a 16-byte fragment header ("PR") in front
// of each piece of a payload cut into at most 64 fragments of at most 1400 bytes, the
// reassembler `ArmadorPuente` that puts a payload back together in the caller's buffer,
// request and response frames with 16-bit big-endian lengths, and a record block padded
// to a multiple of 512 bytes. Everything here is a pure transformation of byte buffers:
// nothing is signed, hashed, allocated by the reassembler or read from a clock.
//
// Malformed input never stops the process: readers answer nothing, the reassembler
// `Rechazado`, and a caller's buffer is left as it was on every failure (except for the
// payload bytes the reassembler copied before it).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "format/codec.hpp"

namespace format {

// ---- assistant messages ----

// What a question refers to: texts and up to two content hashes.
struct Contexto {
  std::vector<std::string> textos;
  std::optional<Bytes32> primer_hash;
  std::optional<Bytes32> segundo_hash;
  static auto campos(auto& s) { return std::tie(s.textos, s.primer_hash, s.segundo_hash); }
  bool operator==(const Contexto&) const = default;
};

namespace accion {
struct LanzarApp {
  uint32_t app = 0;
  static auto campos(auto& s) { return std::tie(s.app); }
  bool operator==(const LanzarApp&) const = default;
};
struct InstalarApp {
  Bytes32 hash{};
  static auto campos(auto& s) { return std::tie(s.hash); }
  bool operator==(const InstalarApp&) const = default;
};
struct CambiarConfiguracion {
  Bytes32 hash{};
  static auto campos(auto& s) { return std::tie(s.hash); }
  bool operator==(const CambiarConfiguracion&) const = default;
};
struct Notar {
  std::string texto;
  static auto campos(auto& s) { return std::tie(s.texto); }
  bool operator==(const Notar&) const = default;
};
}  // namespace accion
using AccionPropuesta = std::variant<accion::LanzarApp, accion::InstalarApp,
                                     accion::CambiarConfiguracion, accion::Notar>;

namespace mensaje {
struct Consulta {
  uint64_t id = 0;
  std::string texto;
  Contexto contexto;
  static auto campos(auto& s) { return std::tie(s.id, s.texto, s.contexto); }
  bool operator==(const Consulta&) const = default;
};
struct Propuesta {
  uint64_t id = 0;
  AccionPropuesta accion = accion::LanzarApp{};
  std::string texto;
  float peso = 0;  // 4 bytes little-endian on the wire, no varint
  static auto campos(auto& s) { return std::tie(s.id, s.accion, s.texto, s.peso); }
  // The weight compares by its bits, so equal messages are equal bytes (NaN included).
  bool operator==(const Propuesta& o) const {
    return id == o.id && accion == o.accion && texto == o.texto &&
           std::bit_cast<uint32_t>(peso) == std::bit_cast<uint32_t>(o.peso);
  }
};
struct Error {
  uint64_t id = 0;
  std::string mensaje;
  static auto campos(auto& s) { return std::tie(s.id, s.mensaje); }
  bool operator==(const Error&) const = default;
};
}  // namespace mensaje

// A question to the assistant, an action it proposes, or an error; the `id` opening each
// variant is the sender's and carries no meaning here.
struct MensajeAsistente {
  std::variant<mensaje::Consulta, mensaje::Propuesta, mensaje::Error> valor;
  static auto campos(auto& s) { return std::tie(s.valor); }
  bool operator==(const MensajeAsistente&) const = default;

  // The compact encoding, or the codec's own error: a text that is not UTF-8 is refused
  // (Utf8Invalido), since the other end could not read the message.
  [[nodiscard]] ResultadoCodec<std::vector<uint8_t>> serializar() const;
  // The message at the front of the bytes (the rest is ignored), or the codec's error; a
  // variant or action index out of range is DecodificacionPropia.
  [[nodiscard]] static ResultadoCodec<MensajeAsistente> deserializar(
      std::span<const uint8_t> datos);
};

// ---- headers and fragments ----

inline constexpr size_t kCabeceraCable = 12;
inline constexpr size_t kCabeceraPuente = 16;
inline constexpr size_t kCargaPorFragmento = 1400;
inline constexpr size_t kFragmentosMaximos = 64;
// The largest payload that `trocear_puente` splits: 64 × 1400 bytes.
inline constexpr size_t kCargaMaxima = kCargaPorFragmento * kFragmentosMaximos;

// Writes "AS" 00 `tipo` `numero` (u64 big-endian) at the start of `destino`: 12, or nothing
// (and nothing written) when `destino` is shorter than 12 bytes.
[[nodiscard]] std::optional<size_t> escribir_cabecera_cable(std::span<uint8_t> destino,
                                                            uint8_t tipo, uint64_t numero);

// Writes "PR" 00 `tipo` `id` (u64) `indice` (u16) `total` (u16), all big-endian: 16, or
// nothing when `destino` is shorter than 16 bytes.
[[nodiscard]] std::optional<size_t> escribir_cabecera_puente(std::span<uint8_t> destino,
                                                             uint8_t tipo, uint64_t id,
                                                             uint16_t indice, uint16_t total);

// Cuts a payload into whole fragments (header and slice each), every one but the last
// carrying 1400 bytes; an empty payload is one bare header. Nothing when more than 64
// fragments would be needed. The kind is written as given, even one the reassembler refuses.
[[nodiscard]] std::optional<std::vector<std::vector<uint8_t>>> trocear_puente(
    uint8_t tipo, uint64_t id, std::span<const uint8_t> datos);

// ---- reassembly ----

namespace armado {
// The fragment was not taken.
struct Rechazado {
  bool operator==(const Rechazado&) const = default;
};
// Taken; more fragments are expected.
struct Incompleto {
  bool operator==(const Incompleto&) const = default;
};
// The payload is whole in the caller's buffer, bytes [0, longitud).
struct Completo {
  uint16_t tipo = 0;
  uint64_t id = 0;
  size_t longitud = 0;
  bool operator==(const Completo&) const = default;
};
// The caller's buffer is too small for the payload; the assembly ended.
struct Desbordado {
  bool operator==(const Desbordado&) const = default;
};
}  // namespace armado
using ResultadoArmado =
    std::variant<armado::Rechazado, armado::Incompleto, armado::Completo, armado::Desbordado>;

// Puts one stream's fragments back together, straight into the caller's buffer: one copy
// per fragment, no allocation. Fragments must come whole, in order and without repeats;
// a lost or repeated one ends the assembly and only a new fragment 0 starts another. Only
// kinds 1 to 3 (bytes 2 and 3 read as one big-endian u16) and totals 1 to 64 are taken.
// After `Completo` read the payload before the next fragment: the next assembly writes
// from offset 0 again.
struct ArmadorPuente {
  uint64_t id = 0;
  size_t acumulado = 0;
  uint16_t siguiente = 0;
  uint16_t total = 0;
  uint16_t tipo = 0;
  bool activo = false;

  [[nodiscard]] ResultadoArmado absorber(std::span<const uint8_t> fragmento,
                                         std::span<uint8_t> destino);
};

// ---- request and response frames ----

// A request as read from a frame: texts and body are views into the frame's bytes. The
// frame's length is not carried: the body runs to the end of the buffer.
struct SolicitudPuente {
  uint8_t metodo = 0;  // 1 to 5 when read; written as given
  std::string_view primer_texto;
  std::string_view segundo_texto;
  std::span<const uint8_t> cuerpo;
};

struct RespuestaPuente {
  uint16_t estado = 0;
  std::string_view texto;
  std::span<const uint8_t> cuerpo;
};

// Write a frame at the start of `destino` and return its length (5 + L1 + L2 + body, or
// 4 + L + body); nothing, with nothing written, when a text is longer than 65,535 bytes
// (checked first) or `destino` is shorter than the frame.
[[nodiscard]] std::optional<size_t> escribir_solicitud_puente(std::span<uint8_t> destino,
                                                              const SolicitudPuente& s);
[[nodiscard]] std::optional<size_t> escribir_respuesta_puente(std::span<uint8_t> destino,
                                                              const RespuestaPuente& r);

// Read a frame: nothing when it is cut short, a text is not UTF-8 or (requests) the method
// is not 1 to 5. Nothing is copied: the result refers to `frame`.
[[nodiscard]] std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const uint8_t> frame);
[[nodiscard]] std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const uint8_t> frame);

// ---- record block ----

// The data's length N as u32 little-endian, the data, then zeros up to the smallest
// multiple of 512 that holds N + 4 (empty data gives 512 bytes). Data of 2^32 bytes or more
// does not fit the format: callers keep below it, and such data stops the process.
[[nodiscard]] std::vector<uint8_t> componer_registro(std::span<const uint8_t> datos);

}  // namespace format
