// The log and seal witness: a third party that authors show their signed logs and
// accounts show their epoch seals.
//
// It keeps, per author, the longest valid log it has been shown and, per account, the last
// valid seal, and classifies every new observation. Because it keeps what it saw, an
// author cannot later show it another history without the witness answering with a proof
// that anyone can check. The state only grows: a stored log is replaced only by a longer
// one that agrees with it on every common position, a seal only by a consistent later one.
// Nothing invalid is ever stored.
//
// Logs are verified from the all-zero root, so account spend logs (written from their
// genesis root) are refused: accounts are followed through their seals.
//
// A log shown again after an extension shares most entries with the stored one; entries
// byte-identical to stored ones (already verified under the same author) are not verified
// again, and the stored digests are kept, so an extension by a few entries costs about
// those entries. The verdicts are the same as without the shortcut.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "format/sello_epoca.hpp"
#include "fork-proof/log.hpp"

namespace fork_proof {

using format::SelloEpoca;

// Where an author's log stood: its length and head (zeros for an empty log).
struct Checkpoint {
  PublicKey autor;
  uint64_t largo = 0;
  Digest cabeza{};
  static auto campos(auto& s) { return std::tie(s.autor, s.largo, s.cabeza); }
  bool operator==(const Checkpoint&) const = default;
};

// The verdict on a shown log.
namespace veredicto {
struct Nuevo {
  bool operator==(const Nuevo&) const = default;
};
struct SinNovedad {
  bool operator==(const SinNovedad&) const = default;
};
struct Extendido {
  uint64_t n = 0;  // entries added
  bool operator==(const Extendido&) const = default;
};
struct Fork {
  ForkProof prueba;  // `a` the stored entry, `b` the shown one
  bool operator==(const Fork&) const = default;
};
struct Invalido {
  ErrorLog error;
  bool operator==(const Invalido&) const = default;
};
}  // namespace veredicto
using Veredicto = std::variant<veredicto::Nuevo, veredicto::SinNovedad, veredicto::Extendido,
                               veredicto::Fork, veredicto::Invalido>;

// The verdict on a shown seal; the alternatives' order is their wire number.
namespace veredicto_sello {
struct Primero {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Primero&) const = default;
};
struct Igual {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Igual&) const = default;
};
struct Avanza {
  uint64_t incremento = 0;
  static auto campos(auto& s) { return std::tie(s.incremento); }
  bool operator==(const Avanza&) const = default;
};
struct Retrocede {
  uint64_t antes = 0;
  uint64_t despues = 0;
  static auto campos(auto& s) { return std::tie(s.antes, s.despues); }
  bool operator==(const Retrocede&) const = default;
};
struct Conflicto {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Conflicto&) const = default;
};
struct Invalido {
  static auto campos(auto&) { return std::tie(); }
  bool operator==(const Invalido&) const = default;
};
struct AvanzaSinEslabon {
  uint64_t incremento = 0;
  static auto campos(auto& s) { return std::tie(s.incremento); }
  bool operator==(const AvanzaSinEslabon&) const = default;
};
}  // namespace veredicto_sello
using VeredictoSello =
    std::variant<veredicto_sello::Primero, veredicto_sello::Igual, veredicto_sello::Avanza,
                 veredicto_sello::Retrocede, veredicto_sello::Conflicto, veredicto_sello::Invalido,
                 veredicto_sello::AvanzaSinEslabon>;

// How a checkpoint received from elsewhere compares with the stored log.
enum class Cotejo : uint8_t { Desconocido, Coincide, Difiere, Adelantado };

class Testigo {
 public:
  // Verifies the log from the zero root (`Invalido` otherwise, nothing stored); a first log
  // of its author is stored (`Nuevo`); a log that equivocates with the stored one gives
  // `Fork` and changes nothing; a prefix or an equal log is `SinNovedad`; a longer log that
  // agrees replaces the stored one (`Extendido`).
  Veredicto observar_log(const LogFirmado& log);
  // Refuses a seal that its own key did not sign (`Invalido`); stores the first seal of an
  // account (`Primero`); then compares with the stored seal through `cotejar_sello`: an
  // advance replaces it (`Avanza`, or `AvanzaSinEslabon` for an unlinked next epoch), a
  // regression or conflict leaves it.
  VeredictoSello observar_sello(const SelloEpoca& sello);

  // The stored log's author, length and head; none when the author has no stored log.
  [[nodiscard]] std::optional<Checkpoint> checkpoint(const PublicKey& autor) const;
  // The stored log of an author, or null.
  [[nodiscard]] const LogFirmado* log(const PublicKey& autor) const;
  // The stored seal of an account, or null.
  [[nodiscard]] const SelloEpoca* sello(const PublicKey& cuenta) const;
  // First matching rule: unknown author; a zero length agrees only with a zero head; a
  // length past the stored log is ahead; otherwise whether the stored entry at that length
  // has that head.
  [[nodiscard]] Cotejo cotejar(const Checkpoint& c) const;

  // Everything stored, in ascending key order.
  [[nodiscard]] const std::map<PublicKey, LogFirmado>& logs() const { return logs_; }
  [[nodiscard]] const std::map<PublicKey, SelloEpoca>& sellos() const { return sellos_; }

 private:
  std::map<PublicKey, LogFirmado> logs_;
  std::map<PublicKey, std::vector<Digest>> resumenes_;  // the digests of each stored log's entries
  std::map<PublicKey, SelloEpoca> sellos_;
};

}  // namespace fork_proof
