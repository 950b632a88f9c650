// Signed append-only logs and proofs of equivocation.
//
// A log is a list of entries, each signed by the log's one author and chained to the
// entry before it: an entry's `prev` is the digest of its predecessor (for entry 0, the
// log's root), and its signature covers its own digest. A reader who holds the author's
// key and the root can check the whole history; a writer appends and never rewrites.
//
// An author who shows two different histories has signed two different entries at one
// position over one predecessor. `detectar_fork` finds such a pair and `ForkProof` carries
// it; the proof needs nothing but itself (the author key is inside) to be checked.
//
// The entry digest (`resumen`) is the content hash of seq (u64 LE) ‖ prev (32) ‖ carga,
// with no length field; the signature is not part of it. Every signature is deterministic
// Ed25519 over the 32 digest bytes. Everything here is a pure value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "doxel-core/identity.hpp"
#include "format/bytes.hpp"

namespace fork_proof {

using doxel::PublicKey;
using doxel::Signature;
using format::Bytes32;
using Digest = format::Bytes32;

struct EntradaFirmada {
  std::vector<uint8_t> carga;  // opaque here
  uint64_t seq = 0;            // position in its log, from 0
  Digest prev{};               // digest of the previous entry; the root for entry 0
  Signature firma;             // by the author over `hash()`

  // `resumen` of this entry's seq, prev and carga.
  [[nodiscard]] Digest hash() const;
  bool operator==(const EntradaFirmada&) const = default;
};

// The digest of an entry that need not exist yet. Cannot fail.
[[nodiscard]] Digest resumen(uint64_t seq, const Digest& prev, std::span<const uint8_t> carga);

// Whether the entry's signature is a valid Ed25519 signature by `autor` of its digest. A
// key or signature that does not decode is simply not valid.
[[nodiscard]] bool verificar_firma(const EntradaFirmada& e, const PublicKey& autor);

// Why a log failed verification; only the kind of the first failing entry is reported.
enum class ErrorLog : uint8_t {
  SeqIncorrecta,    // an entry's seq is not its position
  PrevIncorrecto,   // an entry's prev is not its predecessor's digest (the root for entry 0)
  FirmaIncorrecta,  // an entry's signature does not verify under the author
};

struct LogFirmado {
  std::vector<EntradaFirmada> entradas;
  PublicKey autor;  // who must have signed every entry

  // The digest of the last entry; 32 zero bytes for an empty log.
  [[nodiscard]] Digest cabeza() const;
  // `verificar_desde` with the all-zero root.
  [[nodiscard]] std::expected<void, ErrorLog> verificar() const;
  bool operator==(const LogFirmado&) const = default;
};

// Walks the log in order: seq must be the position, prev the previous digest (`raiz` for
// entry 0), the signature valid under `autor`. The first failure is returned. An empty
// log verifies from any root; payloads are not looked at.
[[nodiscard]] std::expected<void, ErrorLog> verificar_desde(const LogFirmado& log,
                                                            const Digest& raiz);

// Appends to a log it owns. The key pair is wiped when the writer goes away; the seed
// given to a constructor is never kept.
class Escritor {
 public:
  // Key pair whose Ed25519 seed is the content hash of `semilla`; empty log; zero root.
  [[nodiscard]] static Escritor desde_semilla(std::span<const uint8_t, 32> semilla);
  // As `desde_semilla`, writing from `raiz`.
  [[nodiscard]] static Escritor desde_semilla_con_raiz(std::span<const uint8_t, 32> semilla,
                                                       const Digest& raiz);
  // The seed bytes are the Ed25519 seed itself, so the key is the one any RFC 8032
  // implementation derives from them. None for 32 zero bytes.
  [[nodiscard]] static std::optional<Escritor> desde_semilla_estandar_con_raiz(
      std::span<const uint8_t, 32> semilla, const Digest& raiz);
  // Resumes an existing log: the key is derived as in `desde_semilla`, and the writer is
  // returned only when that key is the log's author and the log verifies from `raiz`.
  [[nodiscard]] static std::optional<Escritor> reanudar_desde(std::span<const uint8_t, 32> semilla,
                                                              LogFirmado log, const Digest& raiz);
  // `reanudar_desde` with the zero root.
  [[nodiscard]] static std::optional<Escritor> reanudar(std::span<const uint8_t, 32> semilla,
                                                        LogFirmado log);

  // Appends one entry signed over its digest. Cannot fail.
  void anexar(std::vector<uint8_t> carga);
  // The digest of the last entry, or the root while the log is empty (unlike
  // `LogFirmado::cabeza`, which gives zeros for an empty log).
  [[nodiscard]] const Digest& cabeza() const { return cabeza_; }
  // A deterministic signature of any bytes with the writer's key; nothing is appended.
  [[nodiscard]] Signature firmar_mensaje(std::span<const uint8_t> mensaje) const;

  [[nodiscard]] const LogFirmado& log() const { return log_; }
  [[nodiscard]] const doxel::Keypair& par() const { return par_; }
  [[nodiscard]] const Digest& raiz() const { return raiz_; }

 private:
  Escritor(doxel::Keypair par, const Digest& raiz);

  LogFirmado log_;
  doxel::Keypair par_;
  Digest raiz_{};
  Digest cabeza_{};  // kept beside the log so an append hashes only its own entry
};

// Two entries signed by one author at one position over one predecessor, with different
// digests. `a` came from the first log given to `detectar_fork`, `b` from the second.
struct ForkProof {
  EntradaFirmada a;
  EntradaFirmada b;
  PublicKey autor;
  uint64_t seq = 0;
  Digest prev{};

  // In order: both seqs equal `seq`; both prevs equal `prev`; the digests differ; `a` and
  // then `b` carry valid signatures by `autor`. The first failure gives false.
  [[nodiscard]] bool verificar() const;
  bool operator==(const ForkProof&) const = default;
};

// The first position where the two logs of one author differ by digest, as a proof, when
// the two entries there share their `prev`; none for other authors, when one log is a
// prefix of the other, or when the first difference has different prevs. Signatures are
// not examined (`ForkProof::verificar` does that).
[[nodiscard]] std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b);

}  // namespace fork_proof
