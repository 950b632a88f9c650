// Logs, fork proofs and witness state as bytes, and the witness's request protocol.
//
// Export forms: each value has a mirror record whose compact encoding is what travels or
// is stored. An entry is seq (varint) ‖ prev (raw 32) ‖ carga (bytes) ‖ firma (bytes, so
// `40` then 64 bytes); a log is autor (raw 32) ‖ its entries as a sequence; a proof is
// autor ‖ seq ‖ prev ‖ a ‖ b; a witness is its logs as a sequence of log mirrors, then its
// seals as a sequence, both in ascending key order. Importing never checks signatures:
// bytes become values and the receiver verifies (a witness rebuilt from bytes replays
// every log and seal through its own observation, dropping what does not verify).
//
// Protocol: one request and one response, each a compact-encoded enumeration (variant
// number, then fields). `Servidor::atender` applies a decoded request to the witness it
// holds and answers; bytes in, bytes out: no connection, framing or thread here, and a
// host that serves several clients gives `atender` exclusive access.
//
// Every decoder stops after one complete value and ignores what follows; every failure is
// an `ErrorCable` and nothing partial is returned.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "format/codec.hpp"
#include "format/sello_epoca.hpp"
#include "fork-proof/log.hpp"
#include "fork-proof/testigo.hpp"

namespace fork_proof {

// The error of every conversion to or from bytes here.
struct ErrorCable {
  std::string texto;  // the codec's own message, or "firma no es de 64 bytes"

  [[nodiscard]] static ErrorCable de_codec(format::ErrorCodec e);
  // "error de codificación compacta: " followed by the text.
  [[nodiscard]] std::string mostrar() const;
  bool operator==(const ErrorCable&) const = default;
};

template <class T>
using ResultadoCable = std::expected<T, ErrorCable>;

struct EntradaMirror {
  uint64_t seq = 0;
  Digest prev{};
  std::vector<uint8_t> carga;
  std::vector<uint8_t> firma;  // 64 bytes in a well-formed entry

  static auto campos(auto& s) { return std::tie(s.seq, s.prev, s.carga, s.firma); }
  [[nodiscard]] static EntradaMirror de_entrada(const EntradaFirmada& e);
  // Fails with "firma no es de 64 bytes" when the signature has another length.
  [[nodiscard]] ResultadoCable<EntradaFirmada> a_entrada() const;
  bool operator==(const EntradaMirror&) const = default;
};

struct LogMirror {
  PublicKey autor;
  std::vector<EntradaMirror> entradas;

  static auto campos(auto& s) { return std::tie(s.autor, s.entradas); }
  [[nodiscard]] static LogMirror de(const LogFirmado& log);
  // The error of the first entry that does not convert.
  [[nodiscard]] ResultadoCable<LogFirmado> a_log() const;
  bool operator==(const LogMirror&) const = default;
};

struct PruebaMirror {
  PublicKey autor;
  uint64_t seq = 0;
  Digest prev{};
  EntradaMirror a;
  EntradaMirror b;

  static auto campos(auto& s) { return std::tie(s.autor, s.seq, s.prev, s.a, s.b); }
  bool operator==(const PruebaMirror&) const = default;
};

struct TestigoMirror {
  std::vector<LogMirror> logs;
  std::vector<SelloEpoca> sellos;

  static auto campos(auto& s) { return std::tie(s.logs, s.sellos); }
  bool operator==(const TestigoMirror&) const = default;
};

[[nodiscard]] ResultadoCable<std::vector<uint8_t>> exportar_log(const LogFirmado& log);
[[nodiscard]] ResultadoCable<LogFirmado> importar_log(std::span<const uint8_t> bytes);
[[nodiscard]] ResultadoCable<std::vector<uint8_t>> exportar_prueba(const ForkProof& p);
// Decodes the whole mirror, then converts `a`, then `b`.
[[nodiscard]] ResultadoCable<ForkProof> importar_prueba(std::span<const uint8_t> bytes);
[[nodiscard]] ResultadoCable<std::vector<uint8_t>> exportar_testigo(const Testigo& t);
// Decodes a full witness mirror, or failing that a bare sequence of log mirrors (the form
// without seals; when both fail, the first attempt's error is returned); then replays every
// log and, for the full form, every seal into an empty witness, discarding the verdicts.
// A log whose entries do not convert fails the whole import.
[[nodiscard]] ResultadoCable<Testigo> importar_testigo(std::span<const uint8_t> bytes);

// ---- the request protocol ----

// A request; the alternatives' order is their wire number.
namespace peticion {
struct PublicarLog {
  std::vector<uint8_t> log;  // an exported log
  static auto campos(auto& s) { return std::tie(s.log); }
  bool operator==(const PublicarLog&) const = default;
};
struct PedirCheckpoint {
  PublicKey autor;
  static auto campos(auto& s) { return std::tie(s.autor); }
  bool operator==(const PedirCheckpoint&) const = default;
};
struct PedirPrueba {
  PublicKey autor;
  static auto campos(auto& s) { return std::tie(s.autor); }
  bool operator==(const PedirPrueba&) const = default;
};
struct PublicarSello {
  SelloEpoca sello;
  static auto campos(auto& s) { return std::tie(s.sello); }
  bool operator==(const PublicarSello&) const = default;
};
struct PedirSello {
  PublicKey cuenta;
  static auto campos(auto& s) { return std::tie(s.cuenta); }
  bool operator==(const PedirSello&) const = default;
};
}  // namespace peticion

struct Peticion {
  std::variant<peticion::PublicarLog, peticion::PedirCheckpoint, peticion::PedirPrueba,
               peticion::PublicarSello, peticion::PedirSello>
      valor;

  [[nodiscard]] static ResultadoCable<Peticion> desde_bytes(std::span<const uint8_t> bytes);
  [[nodiscard]] ResultadoCable<std::vector<uint8_t>> a_bytes() const;
  // `PublicarLog` carrying the log's export.
  [[nodiscard]] static ResultadoCable<Peticion> publicar(const LogFirmado& log);
  bool operator==(const Peticion&) const = default;
};

// A log verdict without its payloads: a fork's proof is fetched with `PedirPrueba`, and an
// invalid log's kind of fault is not sent.
namespace veredicto_wire {
struct Nuevo {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Nuevo&) const = default;
};
struct SinNovedad {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const SinNovedad&) const = default;
};
struct Extendido {
  uint64_t n = 0;
  static auto campos(auto& s) { return std::tie(s.n); }
  bool operator==(const Extendido&) const = default;
};
struct Fork {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Fork&) const = default;
};
struct Invalido {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Invalido&) const = default;
};
}  // namespace veredicto_wire
using VeredictoWire =
    std::variant<veredicto_wire::Nuevo, veredicto_wire::SinNovedad, veredicto_wire::Extendido,
                 veredicto_wire::Fork, veredicto_wire::Invalido>;

// A response; the alternatives' order is their wire number.
namespace respuesta {
struct VeredictoLog {
  VeredictoWire veredicto;
  static auto campos(auto& s) { return std::tie(s.veredicto); }
  bool operator==(const VeredictoLog&) const = default;
};
struct CheckpointActual {
  std::optional<Checkpoint> checkpoint;
  static auto campos(auto& s) { return std::tie(s.checkpoint); }
  bool operator==(const CheckpointActual&) const = default;
};
struct Prueba {
  std::optional<std::vector<uint8_t>> prueba;  // an exported fork proof
  static auto campos(auto& s) { return std::tie(s.prueba); }
  bool operator==(const Prueba&) const = default;
};
struct VeredictoDeSello {
  VeredictoSello veredicto;
  static auto campos(auto& s) { return std::tie(s.veredicto); }
  bool operator==(const VeredictoDeSello&) const = default;
};
struct UltimoSello {
  std::optional<SelloEpoca> sello;
  static auto campos(auto& s) { return std::tie(s.sello); }
  bool operator==(const UltimoSello&) const = default;
};
struct Error {
  std::string texto;
  static auto campos(auto& s) { return std::tie(s.texto); }
  bool operator==(const Error&) const = default;
};
}  // namespace respuesta

struct Respuesta {
  std::variant<respuesta::VeredictoLog, respuesta::CheckpointActual, respuesta::Prueba,
               respuesta::VeredictoDeSello, respuesta::UltimoSello, respuesta::Error>
      valor;

  [[nodiscard]] static ResultadoCable<Respuesta> desde_bytes(std::span<const uint8_t> bytes);
  [[nodiscard]] ResultadoCable<std::vector<uint8_t>> a_bytes() const;
  bool operator==(const Respuesta&) const = default;
};

// A checkpoint alone: autor (raw 32) ‖ largo (varint) ‖ cabeza (raw 32), 65 to 74 bytes.
[[nodiscard]] ResultadoCable<std::vector<uint8_t>> checkpoint_a_bytes(const Checkpoint& c);
[[nodiscard]] ResultadoCable<Checkpoint> checkpoint_desde_bytes(std::span<const uint8_t> bytes);

// The request handler: the witness it serves and the last fork proof found against each
// author. Start it empty, or with a witness rebuilt by `importar_testigo`.
struct Servidor {
  Testigo testigo;
  std::map<PublicKey, ForkProof> pruebas;

  // Never fails. An exported log that does not import is answered with `Error` "log
  // ilegible: " and the error's display form; an invalid log or seal is an `Invalido`
  // verdict. A `Fork` verdict keeps its proof for `PedirPrueba`, replacing an earlier one.
  Respuesta atender(const Peticion& p);
};

}  // namespace fork_proof
