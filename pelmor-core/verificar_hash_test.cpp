#include "pelmor-core/verificar_hash.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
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
  // The same signature with S + L (the group order): malformed, not a second valid form.
  auto s_mas_l = sig.bytes;
  constexpr uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned acarreo = 0;
  for (int i = 0; i < 32; ++i) {
    acarreo += s_mas_l[32 + i] + kL[i];
    s_mas_l[32 + i] = static_cast<uint8_t>(acarreo);
    acarreo >>= 8;
  }
  EXPECT_FALSE(pelmor::verificar_hash(k.public_key().bytes, hash, s_mas_l));
  // A signature of other bytes that carry the same hash (its hex text) does not count.
  const auto texto = k.sign(base::hex(hash));
  EXPECT_FALSE(pelmor::verificar_hash(k.public_key().bytes, hash, texto.bytes));
}

}  // namespace
