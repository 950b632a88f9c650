/*
 * Derives key pairs, signs and verifies through libsodium's Ed25519 calls, with the library
 * initialised before derivation and verification.
 */
#include <sodium.h>
#include "vorsk-core/claves.hpp"
namespace vorsk::core {
// The function-local static runs sodium_init once, even when several threads arrive together.
static void ini() { static int r = sodium_init(); (void)r; }
Keypair Keypair::from_seed(const std::array<uint8_t, 32>& seed) {
  ini(); Keypair k; crypto_sign_seed_keypair(k.pk_.bytes.data(), k.sk_.data(), seed.data()); return k;
}
// The null argument skips the length output, since a detached signature is always 64 bytes.
Signature Keypair::sign(std::span<const uint8_t> msg) const {
  Signature s; crypto_sign_detached(s.bytes.data(), nullptr, msg.data(), msg.size(), sk_.data()); return s;
}
bool firma_valida(const PublicKey& pk, std::span<const uint8_t> msg, const Signature& s) {
  ini(); return crypto_sign_verify_detached(s.bytes.data(), msg.data(), msg.size(), pk.bytes.data()) == 0;
}
}
