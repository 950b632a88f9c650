// The reading side of a registry: receipt verdicts against a head witness, and the audit
// of a whole registry log.
//
// A receipt (`Constancia`) claims that an entry is in a registry. `verificar_constancia`
// answers with three colours: green (proven, and a witness corroborates the head), amber
// (proven, corroboration missing; the reason never says the receipt is false), red
// (refuted). The receipt's number must be the index its path proves, since last-node
// duplication lets one root carry paths to positions that do not exist.
//
// The head witness (`Testigo`, not the log witness of fork_proof) keeps the heads it
// observes and the attestations of heads that other witnesses sign. A head is stored only
// when its authority signed it, so nobody without the authority's key can make a genuine
// head look like a fork; for one registry and count it holds one root at most.
//
// `verificar_registro` replays a registry's log with every rule of the registry and
// names the first broken one. It uses the heads its caller gives for the backdating rule
// as they are: the caller passes only heads it has verified itself.
//
// Pure computation on values: no files, threads or clocks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "fork-proof/log.hpp"
#include "pelmor-core/tipos.hpp"

namespace pelmor {

// ---- attestations and the head witness ----

// A witness's signed word that it saw a head.
struct Atestacion {
  Cabeza cabeza;
  uint64_t momento = 0;  // chosen by the witness; signed, not interpreted
  PublicKey llave_testigo;
  Signature firma;  // over `canonico(cabeza, momento)`
  static auto campos(auto& s) { return std::tie(s.cabeza, s.momento, s.llave_testigo, s.firma); }
  bool operator==(const Atestacion&) const = default;

  // BLAKE3 of Cabeza::canonico (32) ‖ momento (8 bytes LE).
  [[nodiscard]] static Bytes32 canonico(const Cabeza& cabeza, uint64_t momento);
  [[nodiscard]] static Atestacion crear(const doxel::Keypair& testigo, Cabeza cabeza,
                                        uint64_t momento);
  [[nodiscard]] bool verificar() const;
};

// Two roots for one registry and count: the held one and the one just shown.
struct BifurcacionCabeza {
  std::string nombre;
  uint64_t cuenta = 0;
  Bytes32 raiz_vista{};
  Bytes32 raiz_nueva{};
  bool operator==(const BifurcacionCabeza&) const = default;
};

// What a witness knows of a head.
struct ResultadoConsulta {
  enum class Tipo : uint8_t { Vista, SinTestigo, SoloElEmisor, Atrasado, PasoDeLargo, OtraRaiz };
  Tipo tipo = Tipo::SinTestigo;
  uint64_t visto_hasta = 0;  // for Atrasado
  bool operator==(const ResultadoConsulta&) const = default;
};

// The outcome of showing a witness an attestation.
namespace atestiguada {
struct Aceptada {
  bool operator==(const Aceptada&) const = default;
};
struct Rechazada {
  bool operator==(const Rechazada&) const = default;
};
}  // namespace atestiguada
using ResultadoAtestiguada =
    std::variant<atestiguada::Aceptada, atestiguada::Rechazada, BifurcacionCabeza>;

class Testigo {
 public:
  // Stores the head unless it is held already. A head whose `firma` does not verify under
  // its `autoridad` over `Cabeza::canonico` is ignored (nothing, and not stored). A head of
  // a held registry and count with another root is not stored either: the fork evidence.
  std::optional<BifurcacionCabeza> observar(Cabeza cabeza);
  // Refused, unchanged, when the witness's signature fails or the attested head is not
  // signed by its authority; the fork evidence when the head contradicts a held one;
  // otherwise the head is observed and the attestation stored once.
  ResultadoAtestiguada observar_atestiguada(Atestacion a);
  // Whether some held attestation is of this very head.
  [[nodiscard]] bool atestada(const Cabeza& cabeza) const;
  // The keys of the witnesses that attested this very head, without `excluida` and the
  // head's own authority; ascending, each once.
  [[nodiscard]] std::vector<PublicKey> avales(const Cabeza& cabeza,
                                              const PublicKey& excluida) const;
  [[nodiscard]] ResultadoConsulta consulta(const Cabeza& cabeza, const PublicKey& emisor) const;

  [[nodiscard]] const std::vector<Cabeza>& cabezas() const { return cabezas_; }
  [[nodiscard]] const std::vector<Atestacion>& atestaciones() const { return atestaciones_; }

 private:
  std::vector<Cabeza> cabezas_;           // arrival order
  std::vector<Atestacion> atestaciones_;  // arrival order
};

// ---- receipt verdicts ----

struct MotivoAmbar {
  enum class Tipo : uint8_t { SinTestigo, SoloElEmisor, Atrasado };
  Tipo tipo = Tipo::SinTestigo;
  uint64_t visto_hasta = 0;  // for Atrasado
  bool operator==(const MotivoAmbar&) const = default;

  // The reason's fixed text (Atrasado carries `visto_hasta` in decimal).
  [[nodiscard]] std::string texto() const;
};

enum class MotivoRojo : uint8_t { FirmaAjena, FueraDelArbol, FueraDeRango, PasoDeLargo, OtraRaiz };
[[nodiscard]] std::string_view texto(MotivoRojo m);

namespace veredicto_constancia {
struct Verde {
  uint64_t numero = 0;
  uint64_t ancla = 0;
  uint64_t cuenta = 0;
  bool operator==(const Verde&) const = default;
};
struct Ambar {
  MotivoAmbar motivo;
  uint64_t numero = 0;
  uint64_t ancla = 0;
  uint64_t cuenta = 0;
  bool operator==(const Ambar&) const = default;
};
struct Rojo {
  MotivoRojo motivo = MotivoRojo::FirmaAjena;
  bool operator==(const Rojo&) const = default;
};
}  // namespace veredicto_constancia
using VeredictoConstancia = std::variant<veredicto_constancia::Verde, veredicto_constancia::Ambar,
                                         veredicto_constancia::Rojo>;

// In order, the first failing check decides: the head is signed by `autoridad` (else red
// FirmaAjena); `numero` < `cuenta` (else red FueraDeRango); the path from `hoja` rebuilds
// the head's root and proves index `numero` (else red FueraDelArbol); then the witness's
// answer. The receipt's `registro` field is not compared with anything.
[[nodiscard]] VeredictoConstancia verificar_constancia(const Constancia& c,
                                                       const PublicKey& autoridad,
                                                       const Testigo& testigo);

// ---- the audit of a registry log ----

struct InformeRegistro {
  std::optional<uint64_t> generacion;  // of the management in force; none without hand-over
  std::string nombre;
  std::vector<std::pair<std::string, uint64_t>> actos_por_registro;  // in order of first appearance
  PublicKey autor;
  uint64_t num_entradas = 0;
  uint64_t num_actos = 0;
  uint64_t num_delegaciones = 0;
  uint64_t num_revocaciones = 0;
  uint64_t num_guardianes = 0;
  PublicKey llave_vigente;  // chain key after the last entry
  bool operator==(const InformeRegistro&) const = default;
};

struct ErrorRegistro {
  // The broken rule; the value is its number.
  enum class Tipo : uint8_t {
    SeqIncorrecta = 0,
    PrevIncorrecto = 1,
    FirmaIncorrecta = 2,
    CargaIlegible = 3,
    FirmaDeActoIncorrecta = 4,
    SinDelegacion = 5,
    DelegacionSinUmbral = 6,
    FueraDeVentana = 7,
    LlaveRevocada = 8,
    Antedatado = 9,
    GestionInvalida = 10,
    GeneracionIncorrecta = 11,
    TraspasoSinUmbral = 12,
    LlaveRetirada = 13,
  };
  Tipo tipo = Tipo::SeqIncorrecta;
  uint64_t entrada = 0;  // position of the failing entry
  uint64_t desde = 0;    // LlaveRevocada: the smallest applicable revocation start
  uint64_t fecha = 0;    // Antedatado: the act's date
  uint64_t ancla = 0;    // Antedatado: the largest anchor of an earlier head
  bool operator==(const ErrorRegistro&) const = default;
};

// Replays the log entry by entry; the summary, or the first entry that breaks a rule.
// `cabezas` serve only the backdating rule: those named `nombre` that do not cover an
// entry bound its act's date from below; their signatures are not consulted.
[[nodiscard]] std::expected<InformeRegistro, ErrorRegistro> verificar_registro(
    const fork_proof::LogFirmado& log, std::string_view nombre, std::span<const Cabeza> cabezas);

}  // namespace pelmor
