// The writing side of a registry: a named signed log of payloads under one authority key
// at a time.
//
// `Registro` appends payloads (`Carga`) as entries of a `LogFirmado`, each signed by the
// current key pair over the entry digest; it records acts signed by delegates, issues
// delegations, hands the authority over (optionally rotating the chain key), signs heads
// over the Merkle root of its entry digests and issues receipts for single entries. It
// checks nothing of what it writes: delegation, threshold and generation rules are the
// audit's (`verificar_registro`).
//
// The log's `autor` is the first key and never changes, so after a rotation the log no
// longer passes `LogFirmado::verificar`; the chain keys are read back with
// `linaje_de_llaves`. Seeds are never kept, and a key pair that is replaced or dropped
// is wiped. Values in memory only: storing logs, heads and receipts is the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doxel-core/identity.hpp"
#include "fork-proof/log.hpp"
#include "fork-proof/testigo.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/tipos.hpp"

namespace pelmor {

// Why a rotating hand-over was refused.
enum class ErrorRotacion : uint8_t {
  LlaveEntranteNoDeclarada,  // the management names no incoming key, or another one
};
// "el traspaso no declara la llave de cadena entrante".
[[nodiscard]] std::string_view texto(ErrorRotacion e);

class Registro {
 public:
  // An empty log whose author, and first chain key, is `par_desde_semilla(semilla)`.
  [[nodiscard]] static Registro nuevo(std::string nombre, std::span<const uint8_t, 32> semilla);

  // Appends one entry signed by the current key; returns its index. Cannot fail.
  uint64_t anexar_bytes(std::vector<uint8_t> carga);
  uint64_t anexar(const Carga& carga);
  // Copies of every payload, in log order.
  [[nodiscard]] std::vector<std::vector<uint8_t>> cargas() const;

  // Records an act signed by `firmante` over `Acto::canonico`. Whether the signer holds a
  // delegation is the audit's question.
  uint64_t asentar(const doxel::Keypair& firmante, Acto acto);
  // A delegation for this registry, with no guardian signatures.
  uint64_t delegar(const PublicKey& llave, uint64_t desde, uint64_t hasta);
  // A delegation as given (typically signed with `Delegacion::firmar`).
  uint64_t delegar_autorizada(Delegacion d);

  // Appends the hand-over; the chain key stays.
  uint64_t traspasar(Traspaso t);
  // Appends the hand-over signed by the current key, then signs with `entrante` from the
  // next entry on. Refused, with nothing appended, unless the management declares exactly
  // the incoming pair's public key.
  std::expected<uint64_t, ErrorRotacion> traspasar_rotando_a(Traspaso t, doxel::Keypair entrante);
  // `traspasar_rotando_a` with `par_desde_semilla(semilla)`.
  std::expected<uint64_t, ErrorRotacion> traspasar_rotando(Traspaso t,
                                                           std::span<const uint8_t, 32> semilla);
  // A generation-0 management with no incoming key, signed by each pair in order, appended
  // with `traspasar`. Neither validity nor who signs is checked.
  uint64_t gestion_genesis(std::vector<PublicKey> guardianes, uint32_t umbral, uint64_t marca,
                           std::span<const doxel::Keypair> pares);
  // The management of the newest hand-over in the log (undecodable payloads skipped); no
  // signature or threshold is checked.
  [[nodiscard]] std::optional<Gestion> gestion_vigente() const;

  // A head over every entry, signed by the current key with the given anchor.
  [[nodiscard]] Cabeza anclar(uint64_t ancla) const;
  // The log-witness checkpoint: author, length, last digest.
  [[nodiscard]] fork_proof::Checkpoint checkpoint() const;
  // The receipt of entry `n` under `cabeza`, proved over the first `cuenta` entries of this
  // log; none when `n` is not below the head's count or the log's length. The head is
  // copied as given, not checked against this log.
  [[nodiscard]] std::optional<Constancia> constancia(uint64_t n, const Cabeza& cabeza) const;

  [[nodiscard]] const std::string& nombre() const { return nombre_; }
  [[nodiscard]] const fork_proof::LogFirmado& log() const { return log_; }
  // The public key of the current chain key pair.
  [[nodiscard]] const PublicKey& llave() const { return par_.public_key(); }

 private:
  Registro(std::string nombre, doxel::Keypair par);

  std::string nombre_;
  fork_proof::LogFirmado log_;
  doxel::Keypair par_;
  std::vector<Digest> digestos_;  // the entries' digests, kept beside the log
};

// The author key, then every incoming key declared by a decodable hand-over, in log order
// (repeats listed again; nothing is verified).
[[nodiscard]] std::vector<PublicKey> linaje_de_llaves(const fork_proof::LogFirmado& log);
// The last key of `linaje_de_llaves`: the one expected to sign the next entry.
[[nodiscard]] PublicKey llave_vigente_del_log(const fork_proof::LogFirmado& log);

}  // namespace pelmor
