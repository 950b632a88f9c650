// Ed25519 through libsodium, with our own key decoding in front of its verification.
#include "doxel-core/identity.hpp"

#include <sodium.h>

#include <cstring>

#include "base/hex.hpp"
#include "base/panic.hpp"
#include "doxel-core/curva.hpp"
#include "format/hash.hpp"

namespace doxel {
namespace {

void iniciar_sodium() {
  // The initialiser of a local static runs once even when several threads arrive together, and the
  // others wait for it. sodium_init returns 1 when the library was already started, so only a
  // negative result is a failure.
  static const bool listo = [] {
    if (sodium_init() < 0) base::panic("libsodium could not start");
    return true;
  }();
  (void)listo;
}

}  // namespace

IdentityId IdentityId::from_public_key(const PublicKey& pk) { return {format::hash(pk.bytes)}; }

std::string IdentityId::mostrar() const { return base::hex(std::span(bytes.data(), 6)) + "\u2026"; }

Keypair Keypair::from_seed(std::span<const uint8_t, 32> seed) {
  iniciar_sodium();
  Keypair k;
  if (crypto_sign_seed_keypair(k.pk_.bytes.data(), k.sk_, seed.data()) != 0)
    base::panic("crypto_sign_seed_keypair failed");
  return k;
}

// Declaring the copy operations and the destructor leaves the class without moves, so moving a
// Keypair copies it and the source keeps its secret until its own destructor runs.
Keypair::Keypair(const Keypair& o) : pk_(o.pk_) { std::memcpy(sk_, o.sk_, sizeof sk_); }

Keypair& Keypair::operator=(const Keypair& o) {
  std::memcpy(sk_, o.sk_, sizeof sk_);
  pk_ = o.pk_;
  return *this;
}

// A plain memset on a dying object may be optimised away; sodium_memzero is not.
Keypair::~Keypair() { sodium_memzero(sk_, sizeof sk_); }

// The library is already started here: the default constructor is private, so a Keypair comes from
// from_seed or from a copy.
Signature Keypair::sign(std::span<const uint8_t> mensaje) const {
  Signature s;
  if (crypto_sign_detached(s.bytes.data(), nullptr, mensaje.data(), mensaje.size(), sk_) != 0)
    base::panic("crypto_sign_detached failed");
  return s;
}

std::string_view texto(DoxelError e) {
  switch (e) {
    case DoxelError::ClavePublicaInvalida:
      return "clave pública ed25519 inválida";
    case DoxelError::FirmaInvalida:
      return "firma inválida: no corresponde al mensaje y la clave";
    case DoxelError::AtestadorNoCorresponde:
      return "el atestador declarado no corresponde a su clave pública";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::expected<void, DoxelError> verify_signature(const PublicKey& pk,
                                                 std::span<const uint8_t> mensaje,
                                                 const Signature& sig) {
  // A verifier may never have created a Keypair, so this path starts the library itself.
  iniciar_sodium();
  // libsodium refuses every key that fails our decoding or has small order, so a pass
  // needs no further look at the key; only a failure is told apart.
  if (crypto_sign_verify_detached(sig.bytes.data(), mensaje.data(), mensaje.size(),
                                  pk.bytes.data()) == 0)
    return {};
  // Both tests are needed, since a small-order key is a real curve point that decodes. They run
  // before the signature is blamed, so a bad key wins when both are bad.
  if (!curva::decodifica(pk.bytes) || curva::orden_pequeno(pk.bytes))
    return std::unexpected(DoxelError::ClavePublicaInvalida);
  return std::unexpected(DoxelError::FirmaInvalida);
}

}  // namespace doxel
