/*
 * Builds, signs and checks hash-chained logs, and extracts proofs that one author signed two
 * histories. Everything rests on `resumen`: appending signs that digest and makes it the next
 * entry's `prev`, and verification recomputes it along the chain. `Escritor` keeps the head digest
 * beside its log, and the two must change together.
 */
#include "fork-proof/log.hpp"

#include <sodium.h>

#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "fork-proof/detail/fork.hpp"

namespace fork_proof {
namespace {

// The Ed25519 seed of the hashing constructors: the content hash of the given seed. The
// intermediate is wiped before returning.
doxel::Keypair par_derivado(std::span<const uint8_t, 32> semilla) {
  Bytes32 s = format::hash(semilla);
  doxel::Keypair par = doxel::Keypair::from_seed(s);
  // Must come after `from_seed`, which reads `s`. Unlike a plain memset, `sodium_memzero` is not
  // optimized away.
  sodium_memzero(s.data(), s.size());
  return par;
}

}  // namespace

Digest resumen(uint64_t seq, const Digest& prev, std::span<const uint8_t> carga) {
  // The 40 is 8 bytes of seq plus 32 of prev, so a 3-byte payload hashes 43 bytes. The payload
  // needs no length because it comes last, after two fixed-size fields.
  return format::hash(
      std::move(format::Canonico(40 + carga.size()).u64(seq).crudo(prev).crudo(carga)).tomar());
}

Digest EntradaFirmada::hash() const { return resumen(seq, prev, carga); }

bool verificar_firma(const EntradaFirmada& e, const PublicKey& autor) {
  const Digest d = e.hash();
  return doxel::verify_signature(autor, d, e.firma).has_value();
}

Digest LogFirmado::cabeza() const { return entradas.empty() ? Digest{} : entradas.back().hash(); }

std::expected<void, ErrorLog> LogFirmado::verificar() const {
  return verificar_desde(*this, Digest{});
}

std::expected<void, ErrorLog> verificar_desde(const LogFirmado& log, const Digest& raiz) {
  Digest esperado = raiz;
  for (size_t i = 0; i < log.entradas.size(); ++i) {
    const EntradaFirmada& e = log.entradas[i];
    // Seq and prev are compared before hashing, so an entry with several defects reports the
    // earliest kind in this order.
    if (e.seq != i) return std::unexpected(ErrorLog::SeqIncorrecta);
    if (e.prev != esperado) return std::unexpected(ErrorLog::PrevIncorrecto);
    const Digest d = e.hash();
    if (!doxel::verify_signature(log.autor, d, e.firma))
      return std::unexpected(ErrorLog::FirmaIncorrecta);
    // The digest just verified is what the next entry must name as `prev`, so each entry is hashed
    // once.
    esperado = d;
  }
  return {};
}

Escritor::Escritor(doxel::Keypair par, const Digest& raiz)
    : par_(std::move(par)), raiz_(raiz), cabeza_(raiz) {
  // Reads `par_` because `par` has been moved from. `log_` is declared before `par_` and so is
  // initialized first, which is why its author is filled in here.
  log_.autor = par_.public_key();
}

Escritor Escritor::desde_semilla(std::span<const uint8_t, 32> semilla) {
  return Escritor(par_derivado(semilla), {});
}

Escritor Escritor::desde_semilla_con_raiz(std::span<const uint8_t, 32> semilla,
                                          const Digest& raiz) {
  return Escritor(par_derivado(semilla), raiz);
}

std::optional<Escritor> Escritor::desde_semilla_estandar_con_raiz(
    std::span<const uint8_t, 32> semilla, const Digest& raiz) {
  if (sodium_is_zero(semilla.data(), semilla.size())) return std::nullopt;
  return Escritor(doxel::Keypair::from_seed(semilla), raiz);
}

std::optional<Escritor> Escritor::reanudar_desde(std::span<const uint8_t, 32> semilla,
                                                 LogFirmado log, const Digest& raiz) {
  Escritor w(par_derivado(semilla), raiz);
  // Checks the log before it is moved into the writer; on failure the half-built writer is
  // dropped.
  if (w.log_.autor != log.autor || !verificar_desde(log, raiz)) return std::nullopt;
  w.log_ = std::move(log);
  // For an empty log the head stays at `raiz`, as the constructor set it.
  if (!w.log_.entradas.empty()) w.cabeza_ = w.log_.entradas.back().hash();
  return w;
}

std::optional<Escritor> Escritor::reanudar(std::span<const uint8_t, 32> semilla, LogFirmado log) {
  return reanudar_desde(semilla, std::move(log), Digest{});
}

void Escritor::anexar(std::vector<uint8_t> carga) {
  // The seq is the size before the push, so the first entry gets 0.
  EntradaFirmada e{.carga = std::move(carga), .seq = log_.entradas.size(), .prev = cabeza_};
  const Digest d = e.hash();
  e.firma = par_.sign(d);
  log_.entradas.push_back(std::move(e));
  cabeza_ = d;
}

Signature Escritor::firmar_mensaje(std::span<const uint8_t> mensaje) const {
  return par_.sign(mensaje);
}

bool ForkProof::verificar() const {
  if (a.seq != seq || b.seq != seq) return false;
  if (a.prev != prev || b.prev != prev) return false;
  const Digest da = a.hash();
  const Digest db = b.hash();
  // Without this, an entry paired with itself would pass as a fork.
  if (da == db) return false;
  return doxel::verify_signature(autor, da, a.firma) && doxel::verify_signature(autor, db, b.firma);
}

std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b) {
  // Digests are computed on demand and the walk stops at the first difference: a fork at position
  // 2 costs six hashes.
  return detail::fork_entre(
      a, b, [&](size_t i) { return a.entradas[i].hash(); },
      [&](size_t i) { return b.entradas[i].hash(); });
}

}  // namespace fork_proof
