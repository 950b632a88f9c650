// Keys and signatures against RFC 8032's vectors, Wycheproof, the strict-rule table and
// libsodium's own verification.
#include "doxel-core/identity.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "base/hex.hpp"
#include "doxel-core/curva.hpp"

namespace {

using doxel::DoxelError;

// Callers pass well-formed hex only, because the parsed result is dereferenced directly.
std::vector<uint8_t> h(std::string_view s) { return *base::deshex(s); }

// T is a type with a fixed-size bytes member, so the text must have exactly twice as many digits:
// 64 for a PublicKey, 128 for a Signature.
template <class T>
T de_hex(std::string_view s) {
  T v;
  const auto b = h(s);
  EXPECT_EQ(b.size(), v.bytes.size());
  std::copy(b.begin(), b.end(), v.bytes.begin());
  return v;
}

// The seed must be 64 hex digits. The span views the local vector, which outlives the call that
// reads it, and the returned key holds its own bytes.
doxel::Keypair par(std::string_view seed_hex) {
  const auto s = h(seed_hex);
  return doxel::Keypair::from_seed(std::span<const uint8_t, 32>(s.data(), 32));
}

// Known answers for five messages, from the empty one up to 1023 bytes. Long hex values are split
// over adjacent literals, which the compiler joins.
TEST(Claves, VectoresRfc8032) {
  struct Caso {
    const char* nombre;
    const char* seed;
    const char* pk;
    const char* msg;
    const char* sig;
  } casos[] = {
      {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984"
       "dc6594a7c15e9716ed28dc027beceea1ec40a"},
      {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
       "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
       // 1023 bytes
       "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9"
       "f77b1e355f6c50544e23f"
       "b1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d658675fc6ea"
       "534e0810a4432826bf58c"
       "941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d52"
       "2c4feba15452f80288a82"
       "1a579116ec6dad2b3b310da903401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9a39ce767967"
       "ed628c6ad573cb116dbef"
       "efd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c8"
       "3f4a41da4af2b74ef5c53"
       "f1d8ac70bdcb7ed185ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb62"
       "48e594e1a2297acbbb39d"
       "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd6"
       "5f27088d78b7e883c8759"
       "d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089beccf80cfe2d"
       "f16a2cf65bd92dd597b07"
       "07e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128bab27af87a71314f318c782b23ebf"
       "e808b82b0ce26401d2e22"
       "f04d83d1255dc51addd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429ec96031dbcad"
       "3dad9af0dcbaaaf268cb8"
       "fcffead94f3c7ca495e056a9b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e2290"
       "4cc8c42f58c30c04aafdb"
       "038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b6"
       "5e614ad6808d6f6ee34df"
       "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd"
       "4aca7984a74d371459867"
       "80fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e488acba6b965"
       "610b5480109c8b17b80e1"
       "b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc49"
       "3d97e6aed3fb0f9cd71a4"
       "3dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041e989f7914f9"
       "0cc2c7fff357876e506b5"
       "0d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd"
       "9d03412c091c6315cf4fd"
       "e7cb68606937380db2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f874"
       "1c5ef68d3a101e8a3b8ca"
       "c60c905c15fc910840b94c00a0b9d0",
       "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c43"
       "6d94b5e8fcd4f681e30a6ac00a9704a188a03"},
      {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       // SHA-512 of "abc"
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "eebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c6643"
       "1e0303dca179c138ac17ad9bef1177331a704"},
  };
  // Each vector checks the public key derived from the seed, then the exact signature bytes, then
  // verification. Comparing signatures byte for byte works because signing is deterministic: the
  // same seed and message give the same 64 bytes.
  for (const auto& c : casos) {
    const auto k = par(c.seed);
    EXPECT_EQ(base::hex(k.public_key().bytes), c.pk) << c.nombre;
    const auto msg = h(c.msg);
    const auto sig = k.sign(msg);
    EXPECT_EQ(base::hex(sig.bytes), c.sig) << c.nombre;
    EXPECT_TRUE(doxel::verify_signature(k.public_key(), msg, sig)) << c.nombre;
    EXPECT_EQ(k.identity_id(), doxel::IdentityId::from_public_key(k.public_key()));
  }
}

// The strict rule, case by case.
TEST(Claves, ReglaEstricta) {
  // This is the seed of TEST 1 above and genuina signs the empty message, so genuina is that
  // vector's signature. The S + L row depends on this, as its hex is the same R followed by the
  // same S with the group order L added.
  const auto k = par("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::vector<uint8_t> vacio;
  const auto genuina = k.sign(vacio);
  const auto pk1 = k.public_key();
  // Builds a key from its first and last byte with 30 zero bytes between them. The encoding is
  // little-endian, so the first byte is the low byte of y and the top bit of the last byte is the
  // sign of x: 01 and 80 give y = 1 with the sign bit set.
  auto con_byte = [](std::string primero, std::string ultimo) {
    return de_hex<doxel::PublicKey>(primero + std::string(60, '0') + ultimo);
  };
  // R becomes the encoding of y = 1, the neutral point, and S stays 0. Under a key that is also
  // the neutral point, the equation S·B = R + k·A holds for every message, because each term is
  // neutral. Only the small-order rule refuses it.
  doxel::Signature r_pequeno{};
  r_pequeno.bytes[0] = 1;
  // An empty esperado means that the signature must pass. The y = p + 1 row holds a value that
  // reduces to 1 modulo p, so it is refused for its encoding although the reduced value would name
  // a point. The S + L row satisfies the same equation as genuina and is refused because S must be
  // below L.
  struct Caso {
    const char* nombre;
    doxel::PublicKey pk;
    std::vector<uint8_t> msg;
    doxel::Signature sig;
    std::optional<DoxelError> esperado;
  } casos[] = {
      {"genuina", pk1, vacio, genuina, {}},
      {"y = 2 sin raiz", con_byte("02", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = 7 sin raiz", con_byte("07", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = 8 sin raiz", con_byte("08", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = 11 sin raiz", con_byte("0b", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = 12 sin raiz", con_byte("0c", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = 13 sin raiz", con_byte("0d", "00"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"y = p + 1 no canonica", de_hex<doxel::PublicKey>("ee" + std::string(60, 'f') + "7f"), vacio,
       genuina, DoxelError::ClavePublicaInvalida},
      {"y = 1 con bit de signo", con_byte("01", "80"), vacio, genuina,
       DoxelError::ClavePublicaInvalida},
      {"clave de orden 1 con firma 01 00..", con_byte("01", "00"), h("6d7367"), r_pequeno,
       DoxelError::ClavePublicaInvalida},
      {"R de orden pequeno, S = 0", pk1, vacio, r_pequeno, DoxelError::FirmaInvalida},
      {"S + L", pk1, vacio,
       de_hex<doxel::Signature>("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b"),
       DoxelError::FirmaInvalida},
      {"firma de otro mensaje", pk1, h("00"), genuina, DoxelError::FirmaInvalida},
  };
  for (const auto& c : casos) {
    const auto r = doxel::verify_signature(c.pk, c.msg, c.sig);
    if (!c.esperado) {
      EXPECT_TRUE(r) << c.nombre;
    } else {
      // This has to stop the test and not just record a failure, because calling error() on a
      // result that holds success is undefined.
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), *c.esperado) << c.nombre;
    }
  }
  // A message that differs in one byte is a bad signature, never a bad key.
  const std::vector<uint8_t> msg = {1, 2, 3, 4, 5};
  const auto s = k.sign(msg);
  // Flipping one bit guarantees a different byte at each position, for example 01 becomes 41, so
  // no round can verify the original message by accident.
  for (size_t i = 0; i < msg.size(); ++i) {
    auto m = msg;
    m[i] ^= 0x40;
    EXPECT_EQ(doxel::verify_signature(pk1, m, s).error(), DoxelError::FirmaInvalida);
  }
}

TEST(Claves, LasOchoClavesDeOrdenPequeno) {
  // In order: y = 1 (order 1), y = -1 (order 2), y = 0 with each sign bit (order 4), and two more
  // y values with each sign bit (order 8). The pairs differ only in the top bit of the last byte,
  // such as 05 and 85.
  const char* pequenos[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
  };
  // The content of the signature does not decide the result here: once verification fails,
  // verify_signature examines the key first and reports it.
  doxel::Signature sig{};
  for (const char* p : pequenos) {
    const auto pk = de_hex<doxel::PublicKey>(p);
    EXPECT_TRUE(doxel::curva::decodifica(pk.bytes)) << p;  // a curve point, yet refused
    EXPECT_TRUE(doxel::curva::orden_pequeno(pk.bytes)) << p;
    EXPECT_EQ(doxel::verify_signature(pk, {}, sig).error(), DoxelError::ClavePublicaInvalida) << p;
  }
}

// Every genuine key decodes; random bytes decode about half of the time, never when
// libsodium calls the point invalid for a reason other than its subgroup.
TEST(Claves, DecodificadorDeLaCurva) {
  // The seed is fixed and the standard defines this generator's output exactly, so the count below
  // is the same on every run and platform.
  std::mt19937_64 rng(3);
  int decodificados = 0;
  for (int i = 0; i < 2000; ++i) {
    std::array<uint8_t, 32> seed;
    for (auto& b : seed) b = static_cast<uint8_t>(rng());
    // The same 32 random bytes serve twice: here as a seed, whose public key must decode, and next
    // directly as the encoding of a candidate point, which may not.
    EXPECT_TRUE(doxel::curva::decodifica(doxel::Keypair::from_seed(seed).public_key().bytes));
    if (doxel::curva::decodifica(seed)) ++decodificados;
    // The implication goes one way only. libsodium's check also demands the main subgroup, so it
    // can refuse a point that decodes, and the converse must not be asserted.
    if (crypto_core_ed25519_is_valid_point(seed.data())) {
      EXPECT_TRUE(doxel::curva::decodifica(seed));
    }
  }
  // With a chance of one half, 2000 draws give about 1000 with a standard deviation near 22, so
  // the limits sit more than six deviations away on either side.
  EXPECT_GT(decodificados, 850);
  EXPECT_LT(decodificados, 1150);
}

// Against a reference computed apart (Euler's criterion on (y² − 1)/(d·y² + 1) in Python):
// bit i tells whether the first 32 bytes of SHA-512 of the decimal text of i decode.
TEST(Claves, DecodificadorContraReferencia) {
  const std::string_view esperado =
      "01100110000011011001110011101000100110110001010001110001000101010110010110100001000111001010"
      "10001001111110011"
      "10001100110111111000111011000001011001000011111111000011110100100111101000011010010011010001"
      "11100001011010000"
      "11101110001000001000001011100000011000";
  // A digit lost or added in the split literal would shift each later index, so the length is
  // checked before any comparison.
  ASSERT_EQ(esperado.size(), 256u);
  for (size_t i = 0; i < esperado.size(); ++i) {
    const std::string t = std::to_string(i);
    uint8_t sha[64];
    // The input is the decimal text without a terminator: for i = 12 it is the two characters 1
    // and 2. Only the first half of the 64-byte digest is then read as a point.
    crypto_hash_sha512(sha, reinterpret_cast<const uint8_t*>(t.data()), t.size());
    EXPECT_EQ(doxel::curva::decodifica(std::span<const uint8_t, 32>(sha, 32)), esperado[i] == '1')
        << i;
  }
}

TEST(Claves, Wycheproof) {
  // The path is relative, so the test must run from the directory that holds testdata. Without the
  // file it stops here.
  std::ifstream f("testdata/wycheproof_ed25519_test.json");
  ASSERT_TRUE(f);
  const auto j = nlohmann::json::parse(f);
  int validos = 0, invalidos = 0;
  for (const auto& g : j["testGroups"]) {
    // The key belongs to the group, and all tests of the group are checked under it.
    const auto pk = de_hex<doxel::PublicKey>(g["publicKey"]["pk"].get<std::string>());
    for (const auto& t : g["tests"]) {
      // Any result other than valid counts as a refusal, so verify_signature has to reject it.
      const bool valido = t["result"] == "valid";
      (valido ? validos : invalidos)++;
      const auto msg = h(t["msg"].get<std::string>());
      const auto sig_b = h(t["sig"].get<std::string>());
      // The size must be settled before the copy below, which writes into a fixed array of 64
      // bytes. Such cases were already counted above, so they are part of the invalid total.
      if (sig_b.size() != 64) {  // a Signature is fixed-size: refused before the call
        EXPECT_FALSE(valido) << t["tcId"];
        continue;
      }
      doxel::Signature sig;
      std::copy(sig_b.begin(), sig_b.end(), sig.bytes.begin());
      EXPECT_EQ(doxel::verify_signature(pk, msg, sig).has_value(), valido) << "tcId " << t["tcId"];
    }
  }
  // Exact totals, 151 cases together, catch a test file that was cut short or replaced; a loop
  // over missing groups would otherwise pass without checking anything.
  EXPECT_EQ(validos, 88);
  EXPECT_EQ(invalidos, 63);
}

// On random and mutated triples, the answer is libsodium's.
TEST(Claves, AcuerdoConLibsodium) {
  // A fixed seed makes a failing round reproducible from the index printed with it.
  std::mt19937_64 rng(11);
  int aceptadas = 0;
  for (int i = 0; i < 3000; ++i) {
    std::array<uint8_t, 32> seed;
    for (auto& b : seed) b = static_cast<uint8_t>(rng());
    const auto k = doxel::Keypair::from_seed(seed);
    // Lengths run from 0 to 99, so empty messages occur as well.
    std::vector<uint8_t> msg(rng() % 100);
    for (auto& b : msg) b = static_cast<uint8_t>(rng());
    auto pk = k.public_key();
    auto sig = k.sign(msg);
    // One of five treatments is drawn for each round: leave the triple alone, flip one bit of the
    // signature, flip one bit of the key, flip the low bit of one message byte, or replace the key
    // with random bytes.
    switch (rng() % 5) {
      case 0:
        break;
      case 1:
        sig.bytes[rng() % 64] ^= static_cast<uint8_t>(1 << (rng() % 8));
        break;
      case 2:
        pk.bytes[rng() % 32] ^= static_cast<uint8_t>(1 << (rng() % 8));
        break;
      case 3:
        // An empty message has no byte to change, and the remainder by zero would be undefined, so
        // that round keeps its genuine triple.
        if (!msg.empty()) msg[rng() % msg.size()] ^= 1;
        break;
      case 4:
        for (auto& b : pk.bytes) b = static_cast<uint8_t>(rng());
        break;
    }
    // verify_signature accepts exactly when libsodium does and uses its own decoding only to name
    // the error. A change that let that decoding alter the verdict would show up here as a
    // disagreement.
    const bool nuestra = doxel::verify_signature(pk, msg, sig).has_value();
    const bool sodium =
        crypto_sign_verify_detached(sig.bytes.data(), msg.data(), msg.size(), pk.bytes.data()) == 0;
    ASSERT_EQ(nuestra, sodium) << i;
    aceptadas += nuestra;
  }
  // About a fifth of the 3000 rounds stay untouched, near 600, so this floor shows that agreement
  // was tested on accepted signatures and not only on refusals.
  EXPECT_GT(aceptadas, 500);
}

TEST(Claves, Textos) {
  EXPECT_EQ(doxel::texto(DoxelError::ClavePublicaInvalida), "clave pública ed25519 inválida");
  EXPECT_EQ(doxel::texto(DoxelError::FirmaInvalida),
            "firma inválida: no corresponde al mensaje y la clave");
  EXPECT_EQ(doxel::texto(DoxelError::AtestadorNoCorresponde),
            "el atestador declarado no corresponde a su clave pública");
  doxel::IdentityId id{};
  // Seven bytes are set although six are shown: 40 must not appear. The leading 00 and 0a also
  // prove that each byte keeps both digits.
  const uint8_t inicio[] = {0x00, 0x0A, 0xFF, 0x10, 0x20, 0x30, 0x40};
  std::copy(std::begin(inicio), std::end(inicio), id.bytes.begin());
  EXPECT_EQ(id.mostrar(), "000aff102030\u2026");
  // Twelve digits plus the three UTF-8 bytes of the ellipsis.
  EXPECT_EQ(id.mostrar().size(), 15u);
  const auto k = par("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const doxel::Identity ident{"ana", k.public_key(), doxel::IdentityKind::Servicio};
  // The id depends on the key alone, so the label and kind given here leave it equal to the key
  // pair's own id.
  EXPECT_EQ(ident.id(), k.identity_id());
  EXPECT_EQ(static_cast<int>(doxel::IdentityKind::Servicio), 3);
}

}  // namespace
