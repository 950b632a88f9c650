// The sovereign account: a spending counter that its owner keeps alone and others can
// still hold to account.
//
// Every spend is an entry of the owner's signed log, and the owner seals the account as
// often as wanted: an epoch seal signs the epoch, the total spent, the head and length of
// the spend log and a link to the previous epoch's seal. The log starts from a genesis
// root that commits to the epoch, the total carried in and the link, so a log cannot be
// replayed into another epoch or with another opening total. Seals only move forward;
// `cotejar_sello` tells an honest advance from a regression or an equivocation, and
// `reconstruir_gasto` recomputes a total from the log to match against a seal.
//
// A spend's payload is 48 bytes: epoca (u64 LE) ‖ monto (u64 LE) ‖ referencia (32).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <variant>

#include "format/sello_epoca.hpp"
#include "fork-proof/log.hpp"

namespace fork_proof {

using format::SelloEpoca;

struct Avance {
  uint64_t epoca = 0;
  uint64_t monto = 0;
  Bytes32 referencia{};  // what was paid for; zeros when nothing is named

  [[nodiscard]] std::array<uint8_t, 48> a_carga() const;
  // None for any length other than 48.
  [[nodiscard]] static std::optional<Avance> de_carga(std::span<const uint8_t> carga);
  bool operator==(const Avance&) const = default;
};

// The genesis root of an account log: the content hash of "fork-proof::cuenta-soberana:genesis",
// version 1 (u16 LE), epoca, gastado (u64 LE each) and eslabon: 85 bytes.
[[nodiscard]] Digest raiz_cuenta(uint64_t epoca, uint64_t gastado, const Bytes32& eslabon);

// One epoch of an account. The key pair comes from the seed as `Escritor::desde_semilla`
// derives it, so one seed gives one account key in every epoch.
class CuentaSoberana {
 public:
  // First epoch: nothing carried, no link.
  [[nodiscard]] static CuentaSoberana nueva(std::span<const uint8_t, 32> semilla, uint64_t epoca);
  // A later epoch carrying `gastado`, without a link.
  [[nodiscard]] static CuentaSoberana reanudar(std::span<const uint8_t, 32> semilla, uint64_t epoca,
                                               uint64_t gastado);
  // A later epoch carrying `gastado` and linked to the previous epoch's seal (its hash).
  [[nodiscard]] static CuentaSoberana reanudar_tras(std::span<const uint8_t, 32> semilla,
                                                    uint64_t epoca, uint64_t gastado,
                                                    const Bytes32& eslabon);

  // Logs a spend in the current epoch, then raises the total, saturating at 2^64 - 1.
  // Cannot fail.
  void gastar(uint64_t monto);
  void gastar_por(const Bytes32& referencia, uint64_t monto);

  // The signed seal of the account as it stands; the account does not change, and two
  // seals without a spend between them are identical.
  [[nodiscard]] SelloEpoca sellar() const;

  [[nodiscard]] const Escritor& escritor() const { return escritor_; }
  [[nodiscard]] uint64_t gastado() const { return gastado_; }
  [[nodiscard]] uint64_t epoca() const { return epoca_; }
  [[nodiscard]] uint64_t gastado_base() const { return gastado_base_; }
  [[nodiscard]] const Bytes32& eslabon() const { return eslabon_; }

 private:
  CuentaSoberana(Escritor escritor, uint64_t epoca, uint64_t gastado, const Bytes32& eslabon);

  Escritor escritor_;
  uint64_t gastado_ = 0;
  uint64_t epoca_ = 0;
  uint64_t gastado_base_ = 0;
  Bytes32 eslabon_{};
};

// Whether the seal is signed by its own account key over its message.
[[nodiscard]] bool verificar_sello(const SelloEpoca& s);

// The seal is by `cuenta`, for `epoca`, reports `gastado`, and verifies.
[[nodiscard]] bool sello_concuerda(const SelloEpoca& s, uint64_t epoca, uint64_t gastado,
                                   const PublicKey& cuenta);

// How a later seal of one account relates to an earlier one.
namespace cotejo_sello {
struct OtraCuenta {
  bool operator==(const OtraCuenta&) const = default;
};
struct FirmaIncorrecta {
  bool operator==(const FirmaIncorrecta&) const = default;
};
struct Consistente {
  bool operator==(const Consistente&) const = default;
};
// The counter that went back (total, epoch or log length): its earlier and later values.
struct Regresion {
  uint64_t antes = 0;
  uint64_t despues = 0;
  bool operator==(const Regresion&) const = default;
};
struct Conflicto {
  bool operator==(const Conflicto&) const = default;
};
struct SiguienteSinEslabon {
  bool operator==(const SiguienteSinEslabon&) const = default;
};
}  // namespace cotejo_sello
using CotejoSello = std::variant<cotejo_sello::OtraCuenta, cotejo_sello::FirmaIncorrecta,
                                 cotejo_sello::Consistente, cotejo_sello::Regresion,
                                 cotejo_sello::Conflicto, cotejo_sello::SiguienteSinEslabon>;

// First matching rule: another account; a bad signature (earlier, then later); a smaller
// total; then by epoch (going back is a regression; the next epoch is consistent only with
// the earlier seal's hash as link; two or more ahead is consistent); within one epoch a
// shorter log regresses, another link conflicts, a longer log is consistent, an equal
// length is consistent only with the same head.
[[nodiscard]] CotejoSello cotejar_sello(const SelloEpoca& anterior, const SelloEpoca& nuevo,
                                        const PublicKey& cuenta);

// The total that the log proves: it must verify from `raiz_cuenta(epoca, gastado,
// eslabon)`, every payload must be a spend of `epoca`, and the sum with the carried total
// must fit in 64 bits; none otherwise. The author is not compared with anything.
[[nodiscard]] std::optional<uint64_t> reconstruir_gasto(const LogFirmado& log, uint64_t epoca,
                                                        uint64_t gastado, const Bytes32& eslabon);

}  // namespace fork_proof
