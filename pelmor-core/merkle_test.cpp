/*
 * Checks Merkle roots, inclusion paths, the path encoding and the data commitment, from pinned
 * digests up to random lists. Expected roots come from fixed hex, from trees put together by hand
 * with the leaf and node hashes, and from a separate level-by-level computation. The path tests
 * share one round trip: take the root, ask for the path of an index, rebuild the root from that
 * path and read the index back out of it.
 */
#include "pelmor-core/merkle.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <bit>
#include <string>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"
#include "pelmor-core/compromiso.hpp"

namespace pelmor {
namespace {

using merkle::hash_hoja;
using merkle::hash_nodo;

// The same index gives the same digest on every run, so a failure can be repeated from the printed
// n and i.
Digest valor(int i) { return format::hash("v" + std::to_string(i)); }

std::vector<Digest> valores(int n) {
  std::vector<Digest> v;
  for (int i = 0; i < n; ++i) v.push_back(valor(i));
  return v;
}

// Smallest k with 2^k ≥ n: for n = 5, n - 1 = 4 has three bits, so 3; for n = 4, 3 has two bits,
// so 2. The guard also keeps n = 0 from wrapping around.
size_t techo_log2(size_t n) { return n <= 1 ? 0 : std::bit_width(n - 1); }

TEST(Merkle, GoldenLeafAndTwoLeafRoot) {
  const Digest cero{};
  EXPECT_EQ(base::hex(hash_hoja(cero)),
            "232b17a92a13d46fdeeba07519406dcdad6d67b7399159364b5e26af0ab95bcf");
  const std::vector<Digest> dos{cero, cero};
  EXPECT_EQ(base::hex(merkle::raiz_merkle(dos)),
            "ba69e024fb3dc34ddbc9ccb12d6984c22bc61e85e0d95f2164cc74a4085fc080");
  // The hashed bytes are 0x00 ‖ v and 0x01 ‖ L ‖ R.
  std::vector<uint8_t> hoja(33, 0);
  EXPECT_EQ(hash_hoja(cero), format::hash(hoja));
  std::vector<uint8_t> nodo(65, 0);
  nodo[0] = 1;
  EXPECT_EQ(hash_nodo(cero, cero), format::hash(nodo));
}

TEST(Merkle, SmallTreesByHand) {
  EXPECT_EQ(merkle::raiz_merkle({}), Digest{});
  EXPECT_FALSE(merkle::prueba_inclusion({}, 0));

  const auto uno = valores(1);
  EXPECT_EQ(merkle::raiz_merkle(uno), hash_hoja(uno[0]));
  EXPECT_EQ(merkle::prueba_inclusion(uno, 0), PruebaInclusion{});
  EXPECT_EQ(merkle::recomputar_raiz(uno[0], {}), hash_hoja(uno[0]));

  const auto dos = valores(2);
  const Digest la = hash_hoja(dos[0]), lb = hash_hoja(dos[1]);
  EXPECT_EQ(merkle::raiz_merkle(dos), hash_nodo(la, lb));
  // Value 1 is the right child, so its sibling `la` is on the left and `derecha` is false.
  EXPECT_EQ(merkle::prueba_inclusion(dos, 1), (PruebaInclusion{{{la, false}}}));
  EXPECT_EQ(merkle::prueba_inclusion(dos, 0), (PruebaInclusion{{{lb, true}}}));
  EXPECT_FALSE(merkle::prueba_inclusion(dos, 2));

  const auto tres = valores(3);
  const Digest l0 = hash_hoja(tres[0]), l1 = hash_hoja(tres[1]), l2 = hash_hoja(tres[2]);
  EXPECT_EQ(merkle::raiz_merkle(tres), hash_nodo(hash_nodo(l0, l1), hash_nodo(l2, l2)));
  // Leaf 2 has no neighbour, so its first step carries its own digest as right operand. The second
  // step has its sibling on the left, which sets bit 1 and gives index 2.
  EXPECT_EQ(merkle::prueba_inclusion(tres, 2),
            (PruebaInclusion{{{l2, true}, {hash_nodo(l0, l1), false}}}));

  // The last value repeated gives the same root: only the count tells them apart.
  auto cuatro = tres;
  cuatro.push_back(tres[2]);
  EXPECT_EQ(merkle::raiz_merkle(cuatro), merkle::raiz_merkle(tres));
  // The levels hold 5, 3, 2 and 1 digests, so there are three steps; index 4 pairs with itself in
  // the first two.
  EXPECT_EQ(merkle::prueba_inclusion(valores(5), 4)->pasos.size(), 3u);
}

// Every index of every list of up to 70 values: the path rebuilds the root, has
// ceil(log2 n) steps and proves its own index.
TEST(Merkle, EveryPathOfEveryShortListRebuildsItsRoot) {
  // Going past 64 takes in the powers of two up to 64 and the lengths on both sides of them, where
  // the step count changes.
  for (int n = 1; n <= 70; ++n) {
    const auto v = valores(n);
    const Digest raiz = merkle::raiz_merkle(v);
    for (int i = 0; i < n; ++i) {
      const auto p = merkle::prueba_inclusion(v, i);
      ASSERT_TRUE(p) << n << " " << i;
      EXPECT_EQ(merkle::recomputar_raiz(v[i], *p), raiz) << n << " " << i;
      EXPECT_EQ(p->pasos.size(), techo_log2(n)) << n;
      EXPECT_EQ(merkle::indice_probado(*p), static_cast<uint64_t>(i)) << n << " " << i;
    }
    EXPECT_FALSE(merkle::prueba_inclusion(v, n));
  }
}

// Lists longer than one block of 4096 values are rooted block by block; the level-by-level
// rule written out here must give the same root, odd counts at every height included.
TEST(Merkle, LongListsAgreeWithTheLevelRule) {
  // The list is taken by value because it is overwritten with its leaf digests; the caller still
  // needs the original values for the paths.
  auto por_niveles = [](std::vector<Digest> nivel) {
    for (Digest& d : nivel) d = hash_hoja(d);
    while (nivel.size() > 1) {
      std::vector<Digest> arriba;
      // The clamp pairs an odd last digest with itself: with three nodes and i = 2, min(3, 2) is
      // 2.
      for (size_t i = 0; i < nivel.size(); i += 2)
        arriba.push_back(hash_nodo(nivel[i], nivel[std::min(i + 1, nivel.size() - 1)]));
      nivel = arriba;
    }
    return nivel[0];
  };
  // The lengths sit around multiples of 4096. 4097 leaves one digest in its last block, which must
  // be paired with itself up to the full block height; 65537 gives 17 block roots, an odd count
  // above the blocks too.
  for (int n : {4095, 4096, 4097, 8191, 8192, 8193, 3 * 4096 + 5, 5 * 4096 + 1, 65537}) {
    const auto v = valores(n);
    const Digest raiz = merkle::raiz_merkle(v);
    EXPECT_EQ(raiz, por_niveles(v)) << n;
    // Paths are built over the whole list, not by blocks, so this also ties the two ways of
    // computing together.
    for (int i : {0, n / 2, n - 1})
      EXPECT_EQ(merkle::recomputar_raiz(v[i], *merkle::prueba_inclusion(v, i)), raiz) << n;
  }
}

TEST(Merkle, PropertyAnyValuesAnyIndex) {
  const bool ok = rc::check(
      [](const std::vector<std::array<uint8_t, 32>>& nuevos, const std::vector<size_t>& copias) {
        // Lists of up to 70 arbitrary values, some repeated (repeats are what duplication
        // confuses).
        std::vector<Digest> v(nuevos.begin(), nuevos.begin() + std::min<size_t>(nuevos.size(), 70));
        for (size_t c : copias) {
          // The empty check must come before the modulo below, which would otherwise divide by
          // zero.
          if (v.empty() || v.size() >= 70) break;
          v.push_back(v[c % v.size()]);
        }
        const Digest raiz = merkle::raiz_merkle(v);
        for (size_t i = 0; i < v.size(); ++i) {
          const auto p = merkle::prueba_inclusion(v, i);
          RC_ASSERT(p.has_value());
          RC_ASSERT(merkle::recomputar_raiz(v[i], *p) == raiz);
          RC_ASSERT(p->pasos.size() == techo_log2(v.size()));
          RC_ASSERT(merkle::indice_probado(*p) == std::optional<uint64_t>(i));
        }
        RC_ASSERT(!merkle::prueba_inclusion(v, v.size()).has_value());
      });
  // RapidCheck reports a failed property through its return value; without this line the test
  // would pass regardless.
  EXPECT_TRUE(ok);
}

TEST(Merkle, PathEncoding) {
  const auto p = *merkle::prueba_inclusion(valores(3), 2);
  const auto bytes = format::codificar(p);
  // One count byte, then 33 bytes a step: 32 of digest and one flag. The flags therefore lie at 33
  // and 66.
  ASSERT_EQ(bytes.size(), 1u + 2 * 33);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[33], 1);  // derecha true
  EXPECT_EQ(bytes[66], 0);
  EXPECT_EQ(format::decodificar<PruebaInclusion>(bytes), p);

  auto flag2 = bytes;
  flag2[33] = 2;
  EXPECT_EQ(format::decodificar<PruebaInclusion>(flag2).error(), format::ErrorCodec::BoolInvalido);
  auto largo = bytes;
  // The count now promises a third step that the bytes do not hold.
  largo[0] = 3;
  EXPECT_EQ(format::decodificar<PruebaInclusion>(largo).error(), format::ErrorCodec::FinInesperado);
  // A count far beyond the input must end in the same error as one missing step.
  const std::vector<uint8_t> enorme{0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_EQ(format::decodificar<PruebaInclusion>(enorme).error(),
            format::ErrorCodec::FinInesperado);
}

TEST(Compromiso, OpensOnlyWithTheSameDataAndNonce) {
  const Digest cero{};
  EXPECT_EQ(base::hex(compromiso::comprometer({}, cero)),
            "2ada83c1819a5372dae1238fc1ded123c8104fdaa15862aaee69428a1820fcda");
  const Digest nonce = format::hash("nonce");
  const std::vector<uint8_t> datos{'h', 'o', 'l', 'a'};
  // The nonce is hashed before the data; swapping them would change every commitment.
  std::vector<uint8_t> pre(nonce.begin(), nonce.end());
  pre.insert(pre.end(), datos.begin(), datos.end());
  const Digest c = compromiso::comprometer(datos, nonce);
  EXPECT_EQ(c, format::hash(pre));
  EXPECT_TRUE(compromiso::abrir(c, datos, nonce));
  // Flips single bits spread over the nonce: 0, 37, 74 and so on to 222. Bit 37, for instance, is
  // bit 5 of byte 4.
  for (int bit = 0; bit < 256; bit += 37) {
    Digest otro = nonce;
    otro[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(compromiso::abrir(c, datos, otro)) << bit;
  }
  EXPECT_FALSE(compromiso::abrir(c, std::vector<uint8_t>{'h', 'o', 'l'}, nonce));
  EXPECT_TRUE(compromiso::abrir(compromiso::comprometer({}, nonce), {}, nonce));
}

}  // namespace
}  // namespace pelmor
