/*
 * Builds and signs the records of who governs a registry, and tallies the signatures they carry.
 * Signing and tallying meet at the 32-byte digest from canonico(), so a management has to be
 * complete before it is signed. Each tally ends in the verdicto_umbral that takes a Permitidos
 * pointer: it filters by key, verifies what is left and hands the votes to umbral::evaluar.
 * Neither signing nor tallying asks valida(); that stays a separate question.
 */
#include "pelmor-core/gestion.hpp"

#include <algorithm>

#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "pelmor-core/llaves.hpp"

namespace pelmor {

bool Gestion::valida() const {
  if (guardianes.empty() || umbral < 1 || umbral > guardianes.size()) return false;
  // A copy is sorted because canonico() hashes the guardians in listed order: sorting the member
  // itself would change the digest.
  std::vector<PublicKey> orden = guardianes;
  std::sort(orden.begin(), orden.end());
  return std::adjacent_find(orden.begin(), orden.end()) == orden.end();
}

Bytes32 Gestion::canonico() const {
  // 57 is three 8-byte integers, one tag byte and a 32-byte incoming key; two guardians reserve
  // 121 bytes, of which 89 are used without an incoming key.
  format::Canonico c(57 + 32 * guardianes.size());
  c.u64(generacion).u64(umbral).u64(marca);
  for (const PublicKey& g : guardianes) c.crudo(g.bytes);
  if (llave_entrante) {
    c.u8(0x01).crudo(llave_entrante->bytes);
  } else {
    c.u8(0x00);
  }
  return format::hash(std::move(c).tomar());
}

Traspaso Traspaso::firmar(Gestion gestion, std::span<const doxel::Keypair> pares) {
  // The digest has to be taken before the next line moves gestion away.
  auto firmas = gestion::firmar_guardianes(gestion.canonico(), pares);
  return Traspaso{std::move(gestion), std::move(firmas)};
}

umbral::Conteo Traspaso::verdicto(std::optional<std::span<const PublicKey>> permitidos) const {
  return gestion::verdicto_umbral(gestion.canonico(), firmas, permitidos);
}

bool Traspaso::autorizado_por(std::optional<std::span<const PublicKey>> permitidos,
                              uint32_t requerido) const {
  return verdicto(permitidos).distintas >= requerido;
}

namespace gestion {

std::vector<FirmaGuardian> firmar_guardianes(const Bytes32& digest,
                                             std::span<const doxel::Keypair> pares) {
  std::vector<FirmaGuardian> firmas;
  firmas.reserve(pares.size());
  for (const doxel::Keypair& p : pares) firmas.push_back({p.public_key(), firmar_hash(p, digest)});
  return firmas;
}

Permitidos::Permitidos(std::span<const PublicKey> llaves) : orden_(llaves.begin(), llaves.end()) {
  std::sort(orden_.begin(), orden_.end());
}

bool Permitidos::contiene(const PublicKey& llave) const {
  return std::binary_search(orden_.begin(), orden_.end(), llave);
}

umbral::Conteo verdicto_umbral(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                               const Permitidos* permitidos) {
  std::vector<umbral::Voto<PublicKey>> votos;
  votos.reserve(firmas.size());
  for (const FirmaGuardian& f : firmas) {
    // Unlisted signers are ignored by the count: leave them out here, unverified, so that
    // the counter needs no allow-list of its own (it would scan it once per signature).
    if (permitidos && !permitidos->contiene(f.llave)) continue;
    // A listed key whose signature fails still becomes a vote, marked invalid.
    votos.push_back({f.llave, verificar_hash(f.llave.bytes, digest, f.firma.bytes)});
  }
  return umbral::evaluar<PublicKey>(votos);
}

umbral::Conteo verdicto_umbral(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                               std::optional<std::span<const PublicKey>> permitidos) {
  // No list and an empty list differ: the first tallies every signature, the second leaves no
  // votes.
  if (!permitidos) return verdicto_umbral(digest, firmas, nullptr);
  const Permitidos lista(*permitidos);
  return verdicto_umbral(digest, firmas, &lista);
}

bool umbral_alcanzado(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                      std::optional<std::span<const PublicKey>> permitidos, uint32_t requerido) {
  return verdicto_umbral(digest, firmas, permitidos).distintas >= requerido;
}

bool umbral_alcanzado(const Bytes32& digest, std::span<const FirmaGuardian> firmas,
                      const Permitidos* permitidos, uint32_t requerido) {
  return verdicto_umbral(digest, firmas, permitidos).distintas >= requerido;
}

std::pair<std::vector<PublicKey>, uint32_t> autorizantes_de(const std::optional<Gestion>& vigente,
                                                            const Gestion& propuesta) {
  // With 2 of 3 guardians in force, a proposal that sets its own threshold to 1 still needs 2 of
  // the current board.
  const Gestion& quien = vigente ? *vigente : propuesta;
  return {quien.guardianes, quien.umbral};
}

}  // namespace gestion
}  // namespace pelmor
