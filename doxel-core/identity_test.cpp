// Keys and signatures against RFC 8032's vectors, Wycheproof, the strict-rule table and
// libsodium's own verification.
#include "doxel-core/identity.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "base/hex.hpp"
#include "doxel-core/punto.hpp"

namespace {

using doxel::DoxelError;

std::vector<uint8_t> h(std::string_view s) { return *base::deshex(s); }

template <class T>
T de_hex(std::string_view s) {
  T v;
  const auto b = h(s);
  EXPECT_EQ(b.size(), v.bytes.size());
  std::copy(b.begin(), b.end(), v.bytes.begin());
  return v;
}

doxel::Keypair par(std::string_view seed_hex) {
  const auto s = h(seed_hex);
  return doxel::Keypair::from_seed(std::span<const uint8_t, 32>(s.data(), 32));
}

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
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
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
  const auto k = par("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::vector<uint8_t> vacio;
  const auto genuina = k.sign(vacio);
  const auto pk1 = k.public_key();
  auto con_byte = [](std::string primero, std::string ultimo) {
    return de_hex<doxel::PublicKey>(primero + std::string(60, '0') + ultimo);
  };
  doxel::Signature r_pequeno{};
  r_pequeno.bytes[0] = 1;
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
      {"y = p + 1 no canonica", de_hex<doxel::PublicKey>("ee" + std::string(60, 'f') + "7f"), vacio, genuina,
       DoxelError::ClavePublicaInvalida},
      {"y = 1 con bit de signo", con_byte("01", "80"), vacio, genuina, DoxelError::ClavePublicaInvalida},
      {"clave de orden 1 con firma 01 00..", con_byte("01", "00"), h("6d7367"), r_pequeno,
       DoxelError::ClavePublicaInvalida},
      {"R de orden pequeno, S = 0", pk1, vacio, r_pequeno, DoxelError::FirmaInvalida},
      {"S + L",
       pk1, vacio,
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
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), *c.esperado) << c.nombre;
    }
  }
  // A message that differs in one byte is a bad signature, never a bad key.
  const std::vector<uint8_t> msg = {1, 2, 3, 4, 5};
  const auto s = k.sign(msg);
  for (size_t i = 0; i < msg.size(); ++i) {
    auto m = msg;
    m[i] ^= 0x40;
    EXPECT_EQ(doxel::verify_signature(pk1, m, s).error(), DoxelError::FirmaInvalida);
  }
}

TEST(Claves, LosOchoPuntosDeOrdenPequeno) {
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
  doxel::Signature sig{};
  for (const char* p : pequenos) {
    const auto pk = de_hex<doxel::PublicKey>(p);
    EXPECT_TRUE(doxel::punto::decodifica(pk.bytes)) << p;  // a curve point, yet refused
    EXPECT_TRUE(doxel::punto::orden_pequeno(pk.bytes)) << p;
    EXPECT_EQ(doxel::verify_signature(pk, {}, sig).error(), DoxelError::ClavePublicaInvalida) << p;
  }
}

// Every genuine key decodes; random bytes decode about half of the time, never when
// libsodium calls the point invalid for a reason other than its subgroup.
TEST(Claves, DecodificadorDePuntos) {
  std::mt19937_64 rng(3);
  int decodificados = 0;
  for (int i = 0; i < 2000; ++i) {
    std::array<uint8_t, 32> seed;
    for (auto& b : seed) b = static_cast<uint8_t>(rng());
    EXPECT_TRUE(doxel::punto::decodifica(doxel::Keypair::from_seed(seed).public_key().bytes));
    if (doxel::punto::decodifica(seed)) ++decodificados;
    if (crypto_core_ed25519_is_valid_point(seed.data())) {
      EXPECT_TRUE(doxel::punto::decodifica(seed));
    }
  }
  EXPECT_GT(decodificados, 850);
  EXPECT_LT(decodificados, 1150);
}

// Against a reference computed apart (Euler's criterion on (y² − 1)/(d·y² + 1) in Python):
// bit i tells whether the first 32 bytes of SHA-512 of the decimal text of i decode.
TEST(Claves, DecodificadorContraReferencia) {
  const std::string_view esperado =
      "0110011000001101100111001110100010011011000101000111000100010101011001011010000100011100101010001001111110011"
      "1000110011011111100011101100000101100100001111111100001111010010011110100001101001001101000111100001011010000"
      "11101110001000001000001011100000011000";
  ASSERT_EQ(esperado.size(), 256u);
  for (size_t i = 0; i < esperado.size(); ++i) {
    const std::string t = std::to_string(i);
    uint8_t sha[64];
    crypto_hash_sha512(sha, reinterpret_cast<const uint8_t*>(t.data()), t.size());
    EXPECT_EQ(doxel::punto::decodifica(std::span<const uint8_t, 32>(sha, 32)), esperado[i] == '1') << i;
  }
}

TEST(Claves, Wycheproof) {
  std::ifstream f("testdata/wycheproof_ed25519_test.json");
  ASSERT_TRUE(f);
  const auto j = nlohmann::json::parse(f);
  int validos = 0, invalidos = 0;
  for (const auto& g : j["testGroups"]) {
    const auto pk = de_hex<doxel::PublicKey>(g["publicKey"]["pk"].get<std::string>());
    for (const auto& t : g["tests"]) {
      const bool valido = t["result"] == "valid";
      (valido ? validos : invalidos)++;
      const auto msg = h(t["msg"].get<std::string>());
      const auto sig_b = h(t["sig"].get<std::string>());
      if (sig_b.size() != 64) {  // a Signature is fixed-size: refused before the call
        EXPECT_FALSE(valido) << t["tcId"];
        continue;
      }
      doxel::Signature sig;
      std::copy(sig_b.begin(), sig_b.end(), sig.bytes.begin());
      EXPECT_EQ(doxel::verify_signature(pk, msg, sig).has_value(), valido) << "tcId " << t["tcId"];
    }
  }
  EXPECT_EQ(validos, 88);
  EXPECT_EQ(invalidos, 63);
}

// On random and mutated triples, the answer is libsodium's.
TEST(Claves, AcuerdoConLibsodium) {
  std::mt19937_64 rng(11);
  int aceptadas = 0;
  for (int i = 0; i < 3000; ++i) {
    std::array<uint8_t, 32> seed;
    for (auto& b : seed) b = static_cast<uint8_t>(rng());
    const auto k = doxel::Keypair::from_seed(seed);
    std::vector<uint8_t> msg(rng() % 100);
    for (auto& b : msg) b = static_cast<uint8_t>(rng());
    auto pk = k.public_key();
    auto sig = k.sign(msg);
    switch (rng() % 5) {
      case 0: break;
      case 1: sig.bytes[rng() % 64] ^= static_cast<uint8_t>(1 << (rng() % 8)); break;
      case 2: pk.bytes[rng() % 32] ^= static_cast<uint8_t>(1 << (rng() % 8)); break;
      case 3:
        if (!msg.empty()) msg[rng() % msg.size()] ^= 1;
        break;
      case 4:
        for (auto& b : pk.bytes) b = static_cast<uint8_t>(rng());
        break;
    }
    const bool nuestra = doxel::verify_signature(pk, msg, sig).has_value();
    const bool sodium = crypto_sign_verify_detached(sig.bytes.data(), msg.data(), msg.size(), pk.bytes.data()) == 0;
    ASSERT_EQ(nuestra, sodium) << i;
    aceptadas += nuestra;
  }
  EXPECT_GT(aceptadas, 500);
}

TEST(Claves, Textos) {
  EXPECT_EQ(doxel::texto(DoxelError::ClavePublicaInvalida), "clave pública ed25519 inválida");
  EXPECT_EQ(doxel::texto(DoxelError::FirmaInvalida), "firma inválida: no corresponde al mensaje y la clave");
  EXPECT_EQ(doxel::texto(DoxelError::AtestadorNoCorresponde),
            "el atestador declarado no corresponde a su clave pública");
  doxel::IdentityId id{};
  const uint8_t inicio[] = {0x00, 0x0A, 0xFF, 0x10, 0x20, 0x30, 0x40};
  std::copy(std::begin(inicio), std::end(inicio), id.bytes.begin());
  EXPECT_EQ(id.mostrar(), "000aff102030\u2026");
  EXPECT_EQ(id.mostrar().size(), 15u);
  const auto k = par("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const doxel::Identity ident{"ana", k.public_key(), doxel::IdentityKind::Servicio};
  EXPECT_EQ(ident.id(), k.identity_id());
  EXPECT_EQ(static_cast<int>(doxel::IdentityKind::Servicio), 3);
}

}  // namespace
