/*
 * Runs the registry's writing side and checks what it leaves behind, first against pinned key,
 * digest and signature values, then by reading the log back. The registry tests build one from a
 * seed, append entries and compare decoded payloads, entry signatures, heads or receipts with
 * values worked out separately. Keys come from fixed labels, so a test can compute a public key
 * before the registry switches to it. The closing tests go lower: one checks digest signatures
 * without a registry, the other searches an object's raw memory for key seeds.
 */
#include "pelmor-core/registro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "base/hex.hpp"
#include "doxel-core/testing/pares.hpp"
#include "format/hash.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;

// Has two roles: the seed of the golden registry, and the value expected for a root, last digest
// or `prev` when no entry comes before.
const Bytes32 kCeros{};

// The same label gives the same seed, so `semilla("nueva")` can be passed twice and yield the same
// key pair.
Bytes32 semilla(std::string_view s) { return format::hash(s); }

// Carries no guardian signatures: a rotating hand-over is refused or accepted on `llave_entrante`
// alone.
Traspaso rotacion(const PublicKey& entrante, uint64_t generacion = 0) {
  return Traspaso{Gestion{.generacion = generacion,
                          .guardianes = {par("g").public_key()},
                          .umbral = 1,
                          .llave_entrante = entrante},
                  {}};
}

TEST(RegistroGolden, ZeroSeedKeyAndFirstHead) {
  const Registro r = Registro::nuevo("r", kCeros);
  EXPECT_EQ(base::hex(r.llave().bytes),
            "369d9647628b53c831a9bfac7858cebe5fcc2622f60ef6bc4a79e02597edd4ba");
  EXPECT_EQ(r.log().autor, r.llave());
  // An empty log still gives a signed head, with count 0 and zeros for both the root and the last
  // digest.
  const Cabeza c = r.anclar(0);
  EXPECT_EQ(c.nombre, "r");
  EXPECT_EQ(c.cuenta, 0u);
  EXPECT_EQ(c.raiz, kCeros);
  EXPECT_EQ(c.cabeza_log, kCeros);
  EXPECT_EQ(c.autoridad, r.llave());
  // Pins the field order and widths of the head's layout; changing either would make heads signed
  // earlier fail to verify.
  EXPECT_EQ(base::hex(c.canonico()),
            "cabda25ae4a6a4601293d4d5e74b1f8531867ca8aa1139aa725066a39590477d");
  EXPECT_EQ(base::hex(c.firma.bytes),
            "695162c56bf827b9d6c9b69203809e274ad9c286c261d97bfc93314b8b9b41e6"
            "0f68d3f6f5b21fbba09c3351dd83b810d3619c97274e2bc0af4632dec4c22b0b");
  EXPECT_TRUE(verificar_hash(c.autoridad.bytes, c.canonico(), c.firma.bytes));
  const auto cp = r.checkpoint();
  EXPECT_EQ(cp.autor, r.llave());
  EXPECT_EQ(cp.largo, 0u);
  EXPECT_EQ(cp.cabeza, kCeros);
}

TEST(RegistroGolden, SeedDerivations) {
  // Equals the golden registry's key above, because `Registro::nuevo` derives its pair with this
  // same function.
  EXPECT_EQ(base::hex(par_desde_semilla(kCeros).public_key().bytes),
            "369d9647628b53c831a9bfac7858cebe5fcc2622f60ef6bc4a79e02597edd4ba");
  EXPECT_FALSE(par_desde_semilla_estandar(kCeros));
  const Bytes32 test1 =
      *base::deshex32("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  EXPECT_EQ(base::hex(par_desde_semilla_estandar(test1)->public_key().bytes),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

TEST(Registro, EntriesChainAndAreSignedByTheChainKey) {
  Registro r = Registro::nuevo("barrio", semilla("autoridad"));
  const auto delegado = par("delegado");
  EXPECT_EQ(r.delegar(delegado.public_key(), 10, 20), 0u);
  EXPECT_EQ(r.anexar_bytes({1, 2, 3}), 1u);
  // This refers to the log's own container, not a copy, so the act appended further down shows up
  // as `e[2]`.
  const auto& e = r.log().entradas;
  EXPECT_EQ(e[0].seq, 0u);
  EXPECT_EQ(e[0].prev, kCeros);
  EXPECT_EQ(e[1].seq, 1u);
  EXPECT_EQ(e[1].prev, e[0].hash());
  // Passes because no rotation has happened: the author key signed every entry so far.
  EXPECT_TRUE(r.log().verificar());
  EXPECT_EQ(r.cargas(), (std::vector<std::vector<uint8_t>>{e[0].carga, {1, 2, 3}}));
  const auto d = std::get<Delegacion>(*Carga::deserializar(e[0].carga));
  // Whole-value equality also shows that `delegar` fills in the registry's own name and leaves
  // `firmas` empty.
  EXPECT_EQ(
      d,
      (Delegacion{.llave = delegado.public_key(), .registro = "barrio", .desde = 10, .hasta = 20}));

  const Acto acto{.registro = "barrio", .descripcion = "taladro", .fecha = 15};
  EXPECT_EQ(r.asentar(delegado, acto), 2u);
  const auto a = std::get<ActoAsentado>(*Carga::deserializar(e[2].carga));
  EXPECT_EQ(a.acto, acto);
  EXPECT_EQ(a.llave, delegado.public_key());
  // The delegate's signature covers the act's digest only; the entry around it is signed
  // separately by the chain key.
  EXPECT_TRUE(verificar_hash(a.llave.bytes, acto.canonico(), a.firma.bytes));

  const Cabeza c = r.anclar(5);
  EXPECT_EQ(c.cuenta, 3u);
  EXPECT_EQ(c.cabeza_log, e[2].hash());
  EXPECT_EQ(c.raiz, merkle::raiz_merkle(std::vector{e[0].hash(), e[1].hash(), e[2].hash()}));
  EXPECT_EQ(r.checkpoint().largo, 3u);
  EXPECT_EQ(r.checkpoint().cabeza, e[2].hash());
}

TEST(Registro, RotationSwitchesTheSigningKeyOnly) {
  Registro r = Registro::nuevo("r", semilla("vieja"));
  const PublicKey vieja = r.llave();
  const PublicKey nueva = par_desde_semilla(semilla("nueva")).public_key();

  // Refused without the declared incoming key, or with another one: nothing appended.
  EXPECT_EQ(r.traspasar_rotando(rotacion(par("otra").public_key()), semilla("nueva")).error(),
            ErrorRotacion::LlaveEntranteNoDeclarada);
  Traspaso sin = rotacion(nueva);
  sin.gestion.llave_entrante.reset();
  EXPECT_EQ(r.traspasar_rotando(sin, semilla("nueva")).error(),
            ErrorRotacion::LlaveEntranteNoDeclarada);
  EXPECT_EQ(texto(ErrorRotacion::LlaveEntranteNoDeclarada),
            "el traspaso no declara la llave de cadena entrante");
  // A refusal must change neither the log nor the signing key, so the registry can go on as
  // before.
  EXPECT_TRUE(r.log().entradas.empty());
  EXPECT_EQ(r.llave(), vieja);

  EXPECT_EQ(r.traspasar_rotando(rotacion(nueva), semilla("nueva")), 0u);
  r.anexar_bytes({9});
  const auto& e = r.log().entradas;
  // The outgoing key signs the hand-over itself, entry 0, and the incoming key signs from entry 1
  // on. That order lets a reader who knows only the old key accept the new one.
  EXPECT_TRUE(fork_proof::verificar_firma(e[0], vieja));
  EXPECT_TRUE(fork_proof::verificar_firma(e[1], nueva));
  EXPECT_FALSE(fork_proof::verificar_firma(e[1], vieja));
  EXPECT_EQ(r.log().autor, vieja);
  EXPECT_EQ(r.llave(), nueva);
  EXPECT_EQ(llave_vigente_del_log(r.log()), nueva);
  const Cabeza c = r.anclar(0);
  EXPECT_EQ(c.autoridad, nueva);
  EXPECT_TRUE(verificar_hash(nueva.bytes, c.canonico(), c.firma.bytes));
  EXPECT_EQ(r.gestion_vigente(), rotacion(nueva).gestion);

  // A second rotation by pair: the lineage lists the author then both incoming keys.
  const auto tercera = par("tercera");
  // Index 2, after the first hand-over (0) and the byte 9 (1), which is no valid payload tag and
  // is skipped by the readers below.
  EXPECT_EQ(r.traspasar_rotando_a(rotacion(tercera.public_key(), 1), tercera), 2u);
  r.traspasar(Traspaso{Gestion{.generacion = 2}, {}});  // no incoming key: not in the lineage
  r.anexar_bytes({0xFF});                               // not a payload: skipped
  EXPECT_EQ(linaje_de_llaves(r.log()),
            (std::vector<PublicKey>{vieja, nueva, tercera.public_key()}));
  // The two readers follow different rules: entry 3 declares no incoming key, so it adds nothing
  // to the lineage, yet it is the newest hand-over and so supplies generation 2.
  EXPECT_EQ(r.gestion_vigente()->generacion, 2u);
  EXPECT_EQ(Registro::nuevo("r", kCeros).gestion_vigente(), std::nullopt);
}

TEST(Registro, GenesisManagementIsSignedByTheGivenPairs) {
  Registro r = Registro::nuevo("r", semilla("a"));
  const auto g1 = par("g1"), g2 = par("g2");
  r.gestion_genesis({g1.public_key(), g2.public_key()}, 2, 77, std::vector{g1, g2});
  const auto t = std::get<Traspaso>(*Carga::deserializar(r.log().entradas[0].carga));
  EXPECT_EQ(t.gestion, (Gestion{.generacion = 0,
                                .guardianes = {g1.public_key(), g2.public_key()},
                                .umbral = 2,
                                .marca = 77}));
  // Two guardians signed and the threshold is 2, so one bad signature would leave it unmet.
  EXPECT_TRUE(t.autorizado_por(t.gestion.guardianes, 2));
}

TEST(Registro, ReceiptsProveTheEntryUnderTheHead) {
  Registro r = Registro::nuevo("r", semilla("a"));
  for (int i = 0; i < 5; ++i) r.anexar_bytes({static_cast<uint8_t>(i)});
  const Cabeza c = r.anclar(1);
  for (uint64_t n = 0; n < 5; ++n) {
    const auto k = r.constancia(n, c);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->registro, "r");
    EXPECT_EQ(k->numero, n);
    EXPECT_EQ(k->hoja, r.log().entradas[n].hash());
    // The leaf and its path alone must rebuild the signed root, which is how a receipt can be
    // checked without the log.
    EXPECT_EQ(merkle::recomputar_raiz(k->hoja, k->prueba), c.raiz);
    EXPECT_EQ(k->cabeza, c);
  }
  // Entries are numbered from 0, so with a count of 5 the last one provable is 4.
  EXPECT_FALSE(r.constancia(5, c));
  // A head over fewer entries proves over those only; one claiming more than the log
  // holds gives none past the log's end.
  const Cabeza corta = Registro(r).anclar(0);
  // The log now holds 6 entries while `corta` still counts 5. Entry 4 must be proved over the
  // first 5 only, or its path would lead to another root, and entry 5 is refused although the log
  // has it.
  r.anexar_bytes({7});
  const auto k = r.constancia(4, corta);
  ASSERT_TRUE(k);
  EXPECT_EQ(merkle::recomputar_raiz(k->hoja, k->prueba), corta.raiz);
  EXPECT_FALSE(r.constancia(5, corta));
  Cabeza larga = c;
  // The lower of the two limits decides: with a count of 100 and a log of 6 entries, entry 5 gets
  // a receipt and entry 6 does not.
  larga.cuenta = 100;
  EXPECT_TRUE(r.constancia(5, larga));
  EXPECT_FALSE(r.constancia(6, larga));
}

TEST(LlavesFirma, DigestSignatureBindsDigestAndKey) {
  const auto p = par("p");
  const Bytes32 d = format::hash("d");
  const Signature s = firmar_hash(p, d);
  EXPECT_EQ(s, firmar_hash(p, d));  // deterministic
  EXPECT_TRUE(verificar_hash(p.public_key().bytes, d, s.bytes));
  Bytes32 otro = d;
  otro[0] ^= 1;
  EXPECT_FALSE(verificar_hash(p.public_key().bytes, otro, s.bytes));
  EXPECT_FALSE(verificar_hash(par("q").public_key().bytes, d, s.bytes));
}

// Looks at every offset, so the result does not depend on where the key pair sits inside the
// object.
bool contiene(std::span<const unsigned char> memoria, const Bytes32& secreto) {
  return std::search(memoria.begin(), memoria.end(), secreto.begin(), secreto.end()) !=
         memoria.end();
}

// The Ed25519 seed of a registry key is BLAKE3 of the registry seed; it must not outlive
// the key pair that held it, in a rotation nor at destruction.
TEST(Registro, SecretsAreWipedWhenReplacedAndReleased) {
  // The array outlives the object built in it, so its bytes can still be read after the destructor
  // has run. `alignas` is needed because a plain byte array need not be aligned for a `Registro`.
  alignas(Registro) unsigned char memoria[sizeof(Registro)];
  const std::span<const unsigned char> vista(memoria);
  // Hashed twice in all: the label gives the registry seed, and hashing that gives the key's own
  // seed, the value held in memory.
  const Bytes32 secreto_viejo = format::hash(semilla("vieja"));
  const Bytes32 secreto_nuevo = format::hash(semilla("nueva"));
  auto* r = new (memoria) Registro(Registro::nuevo("r", semilla("vieja")));
  // Without this, the later checks for absence would also pass if the search could never find the
  // seed at all.
  ASSERT_TRUE(contiene(vista, secreto_viejo));  // the key pair lives inside the object

  const PublicKey nueva = par_desde_semilla(semilla("nueva")).public_key();
  ASSERT_TRUE(r->traspasar_rotando(rotacion(nueva), semilla("nueva")));
  EXPECT_FALSE(contiene(vista, secreto_viejo));
  EXPECT_TRUE(contiene(vista, secreto_nuevo));
  // An object made with placement new is not destroyed on its own; this call is what triggers the
  // wipe being checked.
  r->~Registro();
  EXPECT_FALSE(contiene(vista, secreto_nuevo));
}

}  // namespace
}  // namespace pelmor
