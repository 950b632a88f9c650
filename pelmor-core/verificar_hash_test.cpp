#include "pelmor-core/verificar_hash.hpp"

#include <gtest/gtest.h>

#include "doxel-core/identity.hpp"
#include "format/hash.hpp"

namespace {

TEST(VerificarHash, SoloLaFirmaGenuinaDeEsosBytes) {
  std::array<uint8_t, 32> seed{};
  seed[0] = 9;
  const auto k = doxel::Keypair::from_seed(seed);
  const auto hash = format::hash(std::string_view("registro"));
  const auto sig = k.sign(hash);
  EXPECT_TRUE(pelmor::verificar_hash(k.public_key().bytes, hash, sig.bytes));
  auto otro = hash;
  otro[31] ^= 1;
  EXPECT_FALSE(pelmor::verificar_hash(k.public_key().bytes, otro, sig.bytes));
  std::array<uint8_t, 32> mala{};
  mala[0] = 2;  // no curve point
  EXPECT_FALSE(pelmor::verificar_hash(mala, hash, sig.bytes));
  std::array<uint8_t, 32> pequena{};
  pequena[0] = 1;  // small order: any signature would pass a lax check
  std::array<uint8_t, 64> trivial{};
  trivial[0] = 1;
  EXPECT_FALSE(pelmor::verificar_hash(pequena, hash, trivial));
}

}  // namespace
