// Key rotations, revocations and retractions.
#include "doxel-core/lifecycle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/hex.hpp"
#include "doxel-core/attest.hpp"
#include "doxel-core/testing/pares.hpp"
#include "format/mensajes_firma.hpp"

namespace doxel {
namespace {

using testing::par;

// Checks the rotation message against the shared builder and then by offset, so a change of layout
// shows up even if both builders change together.
TEST(KeyRotation, MensajeYFirmas) {
  const Keypair vieja = par("ana-2025"), nueva = par("ana-2026");
  const KeyRotation r = KeyRotation::create(vieja, nueva, 1);
  const auto m = KeyRotation::canonical_bytes(vieja.public_key(), nueva.public_key(), 1);
  EXPECT_EQ(m,
            format::mensaje_rotacion_clave(vieja.public_key().bytes, nueva.public_key().bytes, 1));
  ASSERT_EQ(m.size(), 91u);
  // The 18-byte prefix ends at offset 17, so this byte comes right after it. The two 32-byte keys
  // follow from 19 to 82, and the time fills the last 8 bytes: 18 + 1 + 64 + 8 = 91.
  EXPECT_EQ(m[18], 0x01);
  // The time is little-endian, so 1 puts its set byte first.
  EXPECT_EQ(base::hex(std::span(m).subspan(83)), "0100000000000000");
  EXPECT_TRUE(verify_signature(vieja.public_key(), m, r.old_signature));
  EXPECT_TRUE(verify_signature(nueva.public_key(), m, r.new_signature));
  EXPECT_TRUE(r.verify());
  EXPECT_EQ(r.old_id(), vieja.identity_id());
  EXPECT_EQ(r.new_id(), nueva.identity_id());

  // A rotation onto the same key is accepted: one pair fills both roles, and nothing in `verify`
  // demands that the two ids differ.
  const KeyRotation a_si_misma = KeyRotation::create(vieja, vieja, 5);
  EXPECT_TRUE(a_si_misma.verify());
  EXPECT_EQ(a_si_misma.old_id(), a_si_misma.new_id());
}

// Each case spoils one part of a good rotation and names the expected error. The signatures
// borrowed from time 101 are genuine ones by the right keys, so only the message they cover is
// wrong.
TEST(KeyRotation, PrimeraFirmaQueFalla) {
  const Keypair vieja = par("ana-2025"), nueva = par("ana-2026");
  const KeyRotation r = KeyRotation::create(vieja, nueva, 100);
  const KeyRotation otra_hora = KeyRotation::create(vieja, nueva, 101);
  struct Caso {
    const char* nombre;
    std::function<void(KeyRotation&)> cambio;
    DoxelError esperado;
  } casos[] = {
      {"nueva firma de otra hora",
       [&](KeyRotation& x) { x.new_signature = otra_hora.new_signature; },
       DoxelError::FirmaInvalida},
      {"vieja firma de otra hora",
       [&](KeyRotation& x) { x.old_signature = otra_hora.old_signature; },
       DoxelError::FirmaInvalida},
      {"otra hora", [](KeyRotation& x) { ++x.time; }, DoxelError::FirmaInvalida},
      {"claves cambiadas", [](KeyRotation& x) { std::swap(x.old_key, x.new_key); },
       DoxelError::FirmaInvalida},
      // The old key is checked first: its failure is the one reported.
      {"vieja invalida y nueva mala",
       [](KeyRotation& x) {
         // Assigning one value zeroes the rest of the array. The old key then fails as a key,
         // while the blank new signature would fail as a signature, so the variant returned shows
         // which check ran first.
         x.old_key.bytes = {0x02};  // y = 2 has no square root
         x.new_signature = {};
       },
       DoxelError::ClavePublicaInvalida},
      // The message names both keys, so a bad new key already fails the old signature.
      {"nueva invalida", [](KeyRotation& x) { x.new_key.bytes = {0x02}; },
       DoxelError::FirmaInvalida},
  };
  for (const auto& c : casos) {
    // Every case starts from a fresh copy, so changes do not pile up.
    KeyRotation x = r;
    c.cambio(x);
    EXPECT_EQ(x.verify().error(), c.esperado) << c.nombre;
  }
  // With the keys swapped both checks fail; the old key's is reported, and it is the
  // same variant the new one would give.
  KeyRotation cruzada = r;
  std::swap(cruzada.old_key, cruzada.new_key);
  // The message is rebuilt from the swapped fields, so it differs from the signed one in key
  // order. Each signature is also held against the other pair's key.
  const auto m = KeyRotation::canonical_bytes(cruzada.old_key, cruzada.new_key, cruzada.time);
  EXPECT_FALSE(verify_signature(cruzada.old_key, m, cruzada.old_signature));
  EXPECT_FALSE(verify_signature(cruzada.new_key, m, cruzada.new_signature));
}

// Pins the layout of the revocation message with and without an end. The optional end is announced
// by a flag byte, so the two forms differ in length: 59 bytes, plus 8 for the end, makes 67.
TEST(Revocation, Mensaje) {
  const PublicKey objetivo = par("ana").public_key();
  const auto sin_fin = Revocation::canonical_bytes(objetivo, RevReason{7}, 300, std::nullopt);
  const auto con_fin = Revocation::canonical_bytes(objetivo, RevReason{7}, 300, 400);
  EXPECT_EQ(sin_fin, format::mensaje_revocacion_clave(objetivo.bytes, 7, 300, std::nullopt));
  EXPECT_EQ(sin_fin.size(), 59u);
  // Without an end the message closes with the flag at 0, and no time follows it.
  EXPECT_EQ(sin_fin.back(), 0x00);
  EXPECT_EQ(con_fin.size(), 67u);
  // From offset 49 come the reason, the start, the flag and the end: 1 + 8 + 1 + 8 = 18 bytes, up
  // to 67. Both times are little-endian: 300 is 0x012c, written 2c 01, and 400 is 0x0190, written
  // 90 01.
  EXPECT_EQ(base::hex(std::span(con_fin).subspan(49)),
            "07"
            "2c01000000000000"
            "01"
            "9001000000000000");
  // Any byte is a reason, carried as it is.
  EXPECT_EQ(Revocation::canonical_bytes(objetivo, RevReason{255}, 0, std::nullopt)[49], 0xFF);
}

// Exercises the guardian threshold: repeated signers, signers outside the list, and fields changed
// after signing.
TEST(Revocation, Umbral) {
  const Keypair g1 = par("guardian-1"), g2 = par("guardian-2"), intruso = par("intruso");
  const PublicKey objetivo = par("ana").public_key();
  const std::vector<IdentityId> guardianes = {g1.identity_id(), g2.identity_id()};

  // Signed twice by one guardian and once by a signer outside the list.
  const Revocation r = Revocation::create(objetivo, RevReason::Compromise, 10, std::nullopt,
                                          std::vector{g1, g1, intruso});
  EXPECT_EQ(r.target_id(), par("ana").identity_id());
  // The `Conteo` values are valid, invalid and distinct. The two signatures by g1 give 2 valid but
  // 1 distinct, and the outsider's genuine signature adds to none of them.
  EXPECT_EQ(r.verify(1, guardianes), (Conteo{2, 0, 1}));
  ASSERT_FALSE(r.verify(2, guardianes));
  EXPECT_EQ(texto(r.verify(2, guardianes).error()),
            "multifirma insuficiente: 1 firmantes distintos válidos, se requerían 2");

  // The signing order is the reverse of the list's, which makes no difference to the count.
  const Revocation ambos = Revocation::create(objetivo, RevReason{3}, 10, 20, std::vector{g2, g1});
  EXPECT_EQ(ambos.verify(2, guardianes), (Conteo{2, 0, 2}));
  // An empty list allows nobody, rather than everybody, so both good signatures are left out. A
  // threshold of 0 is still met by a count of zero.
  EXPECT_EQ(ambos.verify(0, {}), (Conteo{0, 0, 0}));

  // Dropping the end changes the message: every signature stops counting.
  Revocation sin_fin = ambos;
  sin_fin.until.reset();
  // Asking for 0 makes the check succeed whatever the signatures are worth, which exposes the
  // count itself: both are now invalid.
  EXPECT_EQ(sin_fin.verify(0, guardianes), (Conteo{0, 2, 0}));
  EXPECT_FALSE(sin_fin.signatures_valid());
  Revocation otro_motivo = ambos;
  // The reason is part of the signed message, so changing 3 to 0 spoils the signatures as well.
  otro_motivo.reason = RevReason::Compromise;
  EXPECT_FALSE(otro_motivo.signatures_valid());
}

// Covers `signatures_valid`, which takes no guardian list and tolerates no invalid signature.
TEST(Revocation, FirmasValidas) {
  const Keypair g1 = par("guardian-1"), g2 = par("guardian-2");
  const PublicKey objetivo = par("ana").public_key();
  const Revocation dos =
      Revocation::create(objetivo, RevReason::Compromise, 10, std::nullopt, std::vector{g1, g2});
  Revocation una_mala = dos;
  // One good signature remains, yet a single bad one is enough for a false result.
  una_mala.signatures[1].signature = testing::estropeada(una_mala.signatures[1].signature);
  Revocation id_ajeno = dos;
  // The key and signature are still g1's; only the claimed signer changes, so the id no longer
  // matches the hash of the key.
  id_ajeno.signatures[0].signer = g2.identity_id();
  // No signature is invalid here, but none is valid either, and at least one must be.
  const Revocation sin_firmas =
      Revocation::create(objetivo, RevReason::Compromise, 10, std::nullopt, {});

  EXPECT_TRUE(dos.signatures_valid());
  EXPECT_FALSE(una_mala.signatures_valid());
  EXPECT_FALSE(id_ajeno.signatures_valid());
  EXPECT_FALSE(sin_firmas.signatures_valid());
  // Repeating a signer is no fault: both signatures are valid, and one distinct signer is enough.
  EXPECT_TRUE(
      Revocation::create(objetivo, RevReason{9}, 0, 1, std::vector{g1, g1}).signatures_valid());
}

// Fixes the retraction layout byte by byte, since no shared builder is compared here.
TEST(Retractacion, Mensaje) {
  // With a zero hash and time, everything after the 19 leading bytes is zero: 32 + 8 = 40 bytes,
  // or 80 hex digits.
  const auto cero = Retractacion::canonical_bytes({}, 0);
  ASSERT_EQ(cero.size(), 59u);
  EXPECT_EQ(base::hex(cero),
            "646f78656c2d72657472616374616369"
            "6f6e"
            "01" +
                std::string(80, '0'));
  format::Bytes32 h;
  h.fill(0x5A);
  // Eight different bytes in the time make its order visible: the lowest, 08, comes out first.
  const auto m = Retractacion::canonical_bytes(h, 0x0102030405060708);
  std::string hash_hex;
  for (int i = 0; i < 32; ++i) hash_hex += "5a";
  EXPECT_EQ(base::hex(std::span(m).subspan(19, 32)), hash_hex);
  // The hash takes offsets 19 to 50, so the time starts at 19 + 32 = 51.
  EXPECT_EQ(base::hex(std::span(m).subspan(51)), "0807060504030201");
}

// Signs a retraction of a real attestation, then checks which error each altered field produces.
TEST(Retractacion, CrearYVerificar) {
  const Keypair ana = par("ana");
  const Attestation at =
      Attestation::create(ana, Claim{par("beto").identity_id(), "guardian", "sí", 5});
  const Retractacion r = Retractacion::create(ana, at.stable_hash(), 6);
  EXPECT_EQ(r.attester, ana.identity_id());
  EXPECT_EQ(r.attestation, at.stable_hash());
  EXPECT_TRUE(r.verify());

  struct Caso {
    const char* nombre;
    std::function<void(Retractacion&)> cambio;
    DoxelError esperado;
  } casos[] = {
      {"otro tiempo", [](Retractacion& x) { ++x.time; }, DoxelError::FirmaInvalida},
      {"otra atestacion", [](Retractacion& x) { x.attestation[0] ^= 1; },
       DoxelError::FirmaInvalida},
      {"otro atestador", [](Retractacion& x) { x.attester = par("beto").identity_id(); },
       DoxelError::AtestadorNoCorresponde},
      // The id test comes before the signature is looked at, even a bad key.
      {"otro atestador con clave invalida",
       [](Retractacion& x) {
         // The attester stays ana's while the key changes, so the ids disagree before the key is
         // ever decoded.
         x.public_key.bytes = {0x02};
         x.signature = {};
       },
       DoxelError::AtestadorNoCorresponde},
      {"clave invalida con su id",
       [](Retractacion& x) {
         // Recomputing the attester from the bad key gets past the id test, so the key itself is
         // what fails.
         x.public_key.bytes = {0x02};
         x.attester = IdentityId::from_public_key(x.public_key);
       },
       DoxelError::ClavePublicaInvalida},
  };
  for (const auto& c : casos) {
    Retractacion x = r;
    c.cambio(x);
    EXPECT_EQ(x.verify().error(), c.esperado) << c.nombre;
  }
}

}  // namespace
}  // namespace doxel
