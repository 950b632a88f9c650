// Claims and attestations: canonical bytes, signing, the check order, the stable hash and
// the compact encoding.
#include "doxel-core/attest.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <functional>

#include "base/hex.hpp"
#include "doxel-core/testing/pares.hpp"

namespace doxel {
namespace {

using testing::par;

// The í takes two bytes in UTF-8, so this value is three bytes long; the size sums in Codificacion
// depend on that.
Claim claim_de(std::string_view sujeto) {
  return {par(sujeto).identity_id(), "guardian", "sí", 1765000000};
}

TEST(Claim, BytesCanonicos) {
  Claim vacio;
  vacio.subject.bytes.fill(0xAB);
  // Eight different bytes make the byte order visible: the expected text below has them reversed,
  // lowest byte first.
  vacio.time = 0x0102030405060708;
  const auto b = vacio.canonical_bytes();
  // 72 is 15 bytes of tag, one byte 0x01, 32 of subject, 8 of time and 8 for each of the two text
  // lengths. Both texts are empty, so the string ends in 16 zero bytes, the 32 zero digits below.
  ASSERT_EQ(b.size(), 72u);
  std::string sujeto;
  for (int i = 0; i < 32; ++i) sujeto += "ab";
  EXPECT_EQ(base::hex(b),
            "646f78656c5f6170702d636c61696d"
            "01" +
                sujeto + "0807060504030201" + std::string(32, '0'));

  // time comes before the texts here, and each text has a 64-bit length.
  const Claim c{vacio.subject, "ab", "xyz", 1};
  const auto d = c.canonical_bytes();
  ASSERT_EQ(d.size(), 72u + 2 + 3);
  // Offset 48 skips the tag, the 0x01 byte and the subject (15 + 1 + 32), so the comparison starts
  // at the time.
  EXPECT_EQ(base::hex(std::span(d).subspan(48)),
            "0100000000000000"
            "0200000000000000"
            "6162"
            "0300000000000000"
            "78797a");
}

TEST(Attestation, CrearYVerificar) {
  const Keypair ana = par("ana");
  const Attestation a = Attestation::create(ana, claim_de("beto"));
  EXPECT_EQ(a.attester, ana.identity_id());
  EXPECT_EQ(a.public_key, ana.public_key());
  EXPECT_TRUE(a.verify());

  // A genuine signature by the same key over a claim that differs only in its value, so the case
  // using it can fail only because the message is another.
  const Attestation otra =
      Attestation::create(ana, Claim{a.claim.subject, "guardian", "no", a.claim.time});
  struct Caso {
    const char* nombre;
    std::function<void(Attestation&)> cambio;
    DoxelError esperado;
  } casos[] = {
      {"otro tiempo", [](Attestation& x) { ++x.claim.time; }, DoxelError::FirmaInvalida},
      {"otro valor", [](Attestation& x) { x.claim.value = "no"; }, DoxelError::FirmaInvalida},
      {"firma de otro claim", [&](Attestation& x) { x.signature = otra.signature; },
       DoxelError::FirmaInvalida},
      {"firma estropeada", [](Attestation& x) { x.signature = testing::estropeada(x.signature); },
       DoxelError::FirmaInvalida},
      // The id test comes first: a good signature does not save a wrong id.
      {"otro atestador", [](Attestation& x) { x.attester.bytes[0] ^= 1; },
       DoxelError::AtestadorNoCorresponde},
      {"otro atestador y firma mala",
       [](Attestation& x) {
         x.attester.bytes[0] ^= 1;
         x.signature = {};
       },
       DoxelError::AtestadorNoCorresponde},
      // Another key with its own id: the signature is then checked under that key.
      {"clave de otro",
       [](Attestation& x) {
         // Key and id are replaced together so that the id test passes and the signature is what
         // fails.
         x.public_key = par("carla").public_key();
         x.attester = par("carla").identity_id();
       },
       DoxelError::FirmaInvalida},
      // A small-order key whose id matches never verifies.
      {"clave de orden pequeno",
       [](Attestation& x) {
         x.public_key = {};
         x.public_key.bytes[0] = 0x01;
         // The id is recomputed from the altered key; otherwise verify would stop at the id test
         // and never look at the key itself.
         x.attester = IdentityId::from_public_key(x.public_key);
         x.signature = {};
         x.signature.bytes[0] = 0x01;
       },
       DoxelError::ClavePublicaInvalida},
  };
  for (const auto& c : casos) {
    // Each case alters a fresh copy, so changes do not pile up.
    Attestation x = a;
    c.cambio(x);
    EXPECT_EQ(x.verify().error(), c.esperado) << c.nombre;
  }
}

TEST(Attestation, HashEstable) {
  const Attestation a = Attestation::create(par("ana"), claim_de("beto"));
  // The hash input is rebuilt by hand as claim, key, signature, so changing that order in
  // stable_hash fails here.
  std::vector<uint8_t> entrada = a.claim.canonical_bytes();
  entrada.insert(entrada.end(), a.public_key.bytes.begin(), a.public_key.bytes.end());
  entrada.insert(entrada.end(), a.signature.bytes.begin(), a.signature.bytes.end());
  EXPECT_EQ(a.stable_hash(), format::hash(entrada));

  Attestation sin_id = a;
  // Clearing the id leaves the hash as it was, because the id is not part of the input.
  sin_id.attester = {};
  EXPECT_EQ(sin_id.stable_hash(), a.stable_hash());
  Attestation otra_firma = a;
  // Flipping a bit in the last signature byte shows that the hash covers the signature to its end.
  otra_firma.signature.bytes[63] ^= 1;
  EXPECT_NE(otra_firma.stable_hash(), a.stable_hash());
  Attestation otro_claim = a;
  otro_claim.claim.predicate = "vecino";
  EXPECT_NE(otro_claim.stable_hash(), a.stable_hash());
}

TEST(Attestation, Codificacion) {
  const Attestation a = Attestation::create(par("ana"), claim_de("beto"));
  const auto b = *codificar(a);
  // subject, "guardian", "sí", time (5 bytes), attester, key, 0x40 and the signature
  ASSERT_EQ(b.size(), 32u + 9 + 4 + 5 + 32 + 32 + 1 + 64);
  // Each text costs one length byte here: 1 + 8 for "guardian", 1 + 3 for "sí". The sum, 114 with
  // the id and key, is the offset of the signature's count.
  EXPECT_EQ(b[32 + 9 + 4 + 5 + 64], 0x40);
  EXPECT_EQ(decodificar_attestation(b), a);
  EXPECT_EQ(decodificar_claim(*codificar(a.claim)), a.claim);

  // Keeps the 114 bytes before the signature, then writes n as its count followed by cola zero
  // bytes. The two can disagree: (65, 10) announces 65 bytes and supplies 10.
  auto con_largo = [&](uint8_t n, size_t cola) {
    std::vector<uint8_t> x(b.begin(), b.begin() + 32 + 9 + 4 + 5 + 64);
    x.push_back(n);
    x.insert(x.end(), cola, 0x00);
    return x;
  };
  using format::ErrorCodec;
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    ErrorCodec esperado;
  } casos[] = {
      {"firma de 63", con_largo(63, 63), ErrorCodec::DecodificacionPropia},
      {"firma de 65", con_largo(65, 65), ErrorCodec::DecodificacionPropia},
      {"firma de 0", con_largo(0, 0), ErrorCodec::DecodificacionPropia},
      // The whole vector is read first, so a short input is an unexpected end.
      {"firma de 65 cortada", con_largo(65, 10), ErrorCodec::FinInesperado},
      {"firma de 64 cortada", con_largo(64, 63), ErrorCodec::FinInesperado},
      {"sin firma", {b.begin(), b.end() - 65}, ErrorCodec::FinInesperado},
      {"texto no utf8",
       [&] {
         auto x = b;
         // Byte 32 is the length of the predicate, so 33 and 34 are its first two letters. 0xC3
         // opens a two-byte sequence that 0x28 cannot continue, and the length stays right, so
         // only the UTF-8 check can fail.
         x[33] = 0xC3, x[34] = 0x28;  // inside "guardian"
         return x;
       }(),
       ErrorCodec::Utf8Invalido},
      {"largo de texto enorme",
       [&] {
         std::vector<uint8_t> x(b.begin(), b.begin() + 32);
         // The predicate's length claims vastly more than the single byte that follows, and the
         // expected answer is an end of input.
         x.insert(x.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
         return x;
       }(),
       ErrorCodec::FinInesperado},
  };
  for (const auto& c : casos)
    EXPECT_EQ(decodificar_attestation(c.bytes).error(), c.esperado) << c.nombre;

  // Texts that could not be read back are not written.
  Attestation mala = a;
  // The byte 0xff occurs in no valid UTF-8 text.
  mala.claim.value = "\xff";
  EXPECT_EQ(codificar(mala).error(), ErrorCodec::CodificacionPropia);
}

// Whatever claim is signed, its attestation verifies, survives its encoding and changes
// its stable hash with the claim.
TEST(Attestation, CualquierClaim) {
  const Keypair ana = par("ana");
  const bool ok =
      rc::check([&](const std::string& predicado, const std::string& valor, uint64_t t) {
        const Claim c{par("beto").identity_id(), predicado, valor, t};
        const Attestation a = Attestation::create(ana, c);
        RC_ASSERT(a.verify().has_value());
        RC_ASSERT(c.canonical_bytes().size() == 72 + predicado.size() + valor.size());
        // Generated strings need not be valid UTF-8, and codificar refuses those, so the round
        // trip is checked only when encoding succeeds.
        if (auto b = codificar(a)) RC_ASSERT(decodificar_attestation(*b).value() == a);
        Attestation otra = a;
        // For the largest t this wraps to 0, which still differs from t, so the checks below hold
        // for each value.
        otra.claim.time = t + 1;
        RC_ASSERT(!otra.verify().has_value());
        RC_ASSERT(otra.stable_hash() != a.stable_hash());
      });
  // rc::check reports through its return value, so it must be passed on for the GoogleTest case to
  // fail.
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace doxel
