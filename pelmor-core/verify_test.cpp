/*
 * Checks receipt verdicts and the head witness against small registries built in memory. Helpers
 * grow a registry under one fixed seed, sign heads by hand with a chosen key, and flatten a
 * verdict into a short string. The tests go from the reason texts, through a table of witness
 * states and altered receipts, to the witness's own storage and answers. Registries are copied at
 * a chosen length and extended differently to get signed heads of equal count with different
 * roots.
 */
#include "pelmor-core/verify.hpp"

#include <gtest/gtest.h>

#include "doxel-core/testing/pares.hpp"
#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "pelmor-core/registro.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;
using namespace veredicto_constancia;
using MA = MotivoAmbar::Tipo;

// Both registro() and autoridad() derive from this seed; the heads that a registry anchors verify
// under autoridad() only while the two stay on the same one.
const Bytes32 kSemilla = format::hash("autoridad");

// A registry with `n` entries whose payloads are "<prefijo><i>".
Registro registro(size_t n, std::string_view prefijo = "e") {
  Registro r = Registro::nuevo("barrio", kSemilla);
  for (size_t i = 0; i < n; ++i) {
    const std::string s = std::string(prefijo) + std::to_string(i);
    r.anexar_bytes({s.begin(), s.end()});
  }
  return r;
}

const doxel::Keypair& autoridad() {
  static const doxel::Keypair k = par_desde_semilla(kSemilla);
  return k;
}

// The key is set before the digest is taken, so that what gets signed is the head as it is
// returned, apart from the signature itself.
Cabeza firmar(Cabeza c, const doxel::Keypair& k) {
  c.autoridad = k.public_key();
  c.firma = firmar_hash(k, c.canonico());
  return c;
}

// Green keeps only the number here and amber its reason text, so checks that care about the anchor
// or count compare the whole VeredictoConstancia instead.
std::string describir(const VeredictoConstancia& v) {
  if (auto* x = std::get_if<Verde>(&v)) return "verde " + std::to_string(x->numero);
  if (auto* x = std::get_if<Ambar>(&v)) return "ambar " + x->motivo.texto();
  return "rojo " + std::string(texto(std::get<Rojo>(v).motivo));
}

std::string rojo(MotivoRojo m) { return "rojo " + std::string(texto(m)); }

TEST(Textos, VerdictReasonsByteForByte) {
  EXPECT_EQ(MotivoAmbar{MA::SinTestigo}.texto(),
            "no hay ningún testigo independiente mirando este registro: esto NO dice que el recibo "
            "sea falso, "
            "dice que todavía no hay con qué comprobarlo");
  EXPECT_EQ(MotivoAmbar{MA::SoloElEmisor}.texto(),
            "el único que dio fe de esta cabeza es quien emitió el recibo: un registro que se "
            "atestigua a sí mismo "
            "no agrega nada. Conseguí la palabra de alguien más");
  EXPECT_EQ((MotivoAmbar{MA::Atrasado, 10}).texto(),
            "el testigo mira este registro pero llegó hasta el acto N\u00ba 10: todavía no vio tan "
            "lejos. Volvé a "
            "probar cuando se ponga al día");
  EXPECT_EQ(texto(MotivoRojo::FirmaAjena),
            "la cabeza no está firmada por la autoridad esperada \u2014 recibo de otro emisor o "
            "falsificado");
  EXPECT_EQ(texto(MotivoRojo::FueraDelArbol),
            "la prueba de inclusión no reconstruye la raíz: el acto no está en esta cabeza");
  EXPECT_EQ(texto(MotivoRojo::FueraDeRango),
            "el número de acto cae fuera de lo que la cabeza cubre");
  EXPECT_EQ(texto(MotivoRojo::PasoDeLargo),
            "el testigo vigilaba este registro y pasó de largo esta cabeza: nunca existió para él");
  EXPECT_EQ(texto(MotivoRojo::OtraRaiz),
            "un testigo tiene OTRA raíz a esa altura: BIFURCACIÓN imputable a la autoridad");
}

TEST(VerificarConstancia, VerdictTable) {
  Registro r = registro(10);
  const Cabeza h10 = r.anclar(50);
  // Copied at ten entries: both registries share that prefix, then each appends two of its own,
  // which yields h12 and otra12 with the same count of 12, the same authority and different roots.
  Registro bifurcado = r;
  r.anexar_bytes({'a'});
  r.anexar_bytes({'b'});
  bifurcado.anexar_bytes({'x'});
  bifurcado.anexar_bytes({'y'});
  const Cabeza h12 = r.anclar(60);
  const Cabeza otra12 = bifurcado.anclar(60);
  Registro largo = r;
  // Extends the twelve entries to 20, a later head of the same registry; together with h10 it
  // makes a witness that holds counts on both sides of 12 but none at 12.
  for (int i = 0; i < 8; ++i) largo.anexar_bytes({static_cast<uint8_t>(i)});
  const Cabeza h20 = largo.anclar(70);
  const Constancia recibo = *r.constancia(11, h12);
  const auto testigo_a = par("testigo a"), testigo_b = par("testigo b");

  // Fails the test if the setup itself goes wrong, such as two contradicting heads. An accepted
  // attestation also stores its head, so `cabezas` may be empty.
  auto con = [](std::initializer_list<Cabeza> cabezas,
                std::initializer_list<Atestacion> atestaciones = {}) {
    Testigo t;
    for (const Cabeza& c : cabezas) EXPECT_FALSE(t.observar(c));
    for (const Atestacion& a : atestaciones)
      EXPECT_TRUE(std::holds_alternative<atestiguada::Aceptada>(t.observar_atestiguada(a)));
    return t;
  };
  // Number 12 under a count of 12 is one past the last position, so the range check refuses it
  // before the path, which still belongs to 11, is looked at.
  Constancia al_limite = recibo;
  al_limite.numero = 12;
  // This head carries a valid signature, but of another key: it is refused because its `autoridad`
  // differs from the expected one, not because the signature fails.
  const Constancia de_otro = *r.constancia(11, firmar(h12, par("otro emisor")));

  struct Caso {
    const char* nombre;
    Constancia c;
    Testigo t;
    std::string esperado;
  } casos[] = {
      {"empty witness", recibo, Testigo{}, "ambar " + MotivoAmbar{MA::SinTestigo}.texto()},
      {"observed head", recibo, con({h12}), "verde 11"},
      {"attested by another witness", recibo, con({}, {Atestacion::crear(testigo_a, h12, 1)}),
       "verde 11"},
      {"attested by the authority only", recibo,
       con({h12}, {Atestacion::crear(autoridad(), h12, 1)}),
       "ambar " + MotivoAmbar{MA::SoloElEmisor}.texto()},
      {"witness behind", recibo, con({h10}), "ambar " + MotivoAmbar{MA::Atrasado, 10}.texto()},
      {"witness passed the head by", recibo, con({h10, h20}), rojo(MotivoRojo::PasoDeLargo)},
      {"witness holds another root", recibo, con({otra12}), rojo(MotivoRojo::OtraRaiz)},
      {"another issuer", de_otro, con({h12}), rojo(MotivoRojo::FirmaAjena)},
      {"number at the count", al_limite, con({h12}), rojo(MotivoRojo::FueraDeRango)},
      {"another registry of the same name",
       *registro(12).constancia(3, firmar(registro(12).anclar(0), par("b"))), con({h12}),
       rojo(MotivoRojo::FirmaAjena)},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(describir(verificar_constancia(c.c, autoridad().public_key(), c.t)), c.esperado)
        << c.nombre;

  // Green and amber carry the number, the anchor and the count.
  EXPECT_EQ(verificar_constancia(recibo, autoridad().public_key(), con({h12})),
            VeredictoConstancia(Verde{11, 60, 12}));
  EXPECT_EQ(verificar_constancia(recibo, autoridad().public_key(), con({h10})),
            VeredictoConstancia(Ambar{{MA::Atrasado, 10}, 11, 60, 12}));
}

// With a single leaf there is nothing to combine, so the leaf hash is the root. The amber verdict
// shows that the signature, range and path checks all passed, since the witness is consulted after
// them.
TEST(VerificarConstancia, OneEntryRegistryHasAnEmptyPath) {
  Registro r = registro(1);
  const Constancia c = *r.constancia(0, r.anclar(0));
  EXPECT_TRUE(c.prueba.pasos.empty());
  EXPECT_EQ(c.cabeza.raiz, merkle::hash_hoja(c.hoja));
  EXPECT_EQ(describir(verificar_constancia(c, autoridad().public_key(), Testigo{})),
            "ambar " + MotivoAmbar{MA::SinTestigo}.texto());
}

// The mutations that matter of a genuine receipt, each refused.
TEST(VerificarConstancia, MutatedReceiptsAreRed) {
  Registro r = registro(11);
  const Cabeza h = r.anclar(5);
  const Constancia bueno = *r.constancia(6, h);
  Testigo t;
  t.observar(h);
  const PublicKey a = autoridad().public_key();
  // Sets the baseline: with the untouched receipt green and the witness holding its head, a red
  // below comes from the mutation alone.
  ASSERT_EQ(describir(verificar_constancia(bueno, a, t)), "verde 6");
  auto es_rojo = [&](const Constancia& c) {
    return std::holds_alternative<Rojo>(verificar_constancia(c, a, t));
  };

  // The numbers become 5 and 7, both inside the count of 11, so the range check lets them through
  // and the index proved by the path, still 6, refuses them.
  for (int d : {-1, +1}) {
    Constancia c = bueno;
    c.numero += d;
    EXPECT_TRUE(es_rojo(c)) << "index " << d;
  }
  // Size doubled or halved: unsigned, or under the genuine head of that size.
  for (uint64_t cuenta : {h.cuenta * 2, h.cuenta / 2}) {
    Constancia c = bueno;
    c.cabeza.cuenta = cuenta;
    EXPECT_EQ(verificar_constancia(c, a, t), VeredictoConstancia(Rojo{MotivoRojo::FirmaAjena}))
        << cuenta;
    Registro otro = registro(cuenta);
    // Now the head is validly signed. With 5 entries number 6 is out of range, while with 22 the
    // path fails to rebuild the root; the reasons differ, so only the colour is checked.
    c.cabeza = otro.anclar(5);
    EXPECT_TRUE(es_rojo(c)) << cuenta;
  }
  for (size_t s = 0; s < bueno.prueba.pasos.size(); ++s) {
    for (int bit = 0; bit < 256; ++bit) {
      Constancia c = bueno;
      c.prueba.pasos[s].hermano[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      EXPECT_EQ(verificar_constancia(c, a, t), VeredictoConstancia(Rojo{MotivoRojo::FueraDelArbol}))
          << s << " " << bit;
    }
    Constancia c = bueno;
    c.prueba.pasos[s].derecha = !c.prueba.pasos[s].derecha;
    EXPECT_TRUE(es_rojo(c)) << "flag " << s;
  }
  // A step of 7 samples 37 of the 256 bits; being less than 8, it touches each of the 32 bytes.
  for (int bit = 0; bit < 256; bit += 7) {
    Constancia c = bueno;
    c.hoja[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_TRUE(es_rojo(c)) << "leaf " << bit;
  }
  {
    Constancia c = bueno;
    // Paths with a step too few or too many, at either end, each start from a fresh copy of the
    // good receipt, so the changes do not add up.
    c.prueba.pasos.pop_back();
    EXPECT_TRUE(es_rojo(c)) << "truncated";
    c = bueno;
    c.prueba.pasos.erase(c.prueba.pasos.begin());
    EXPECT_TRUE(es_rojo(c)) << "first step dropped";
    c = bueno;
    c.prueba.pasos.push_back({format::hash("basura"), true});
    EXPECT_TRUE(es_rojo(c)) << "trailing step";
    c = bueno;
    c.prueba.pasos.insert(c.prueba.pasos.begin(), PasoMerkle{format::hash("basura"), false});
    EXPECT_TRUE(es_rojo(c)) << "leading step";
  }
  {
    // Another root: the path and leaf of another registry's entry under this head.
    Constancia c = bueno;
    // Same name, authority, count, anchor and position, only other payloads: the path is
    // consistent with its own leaf and proves index 6, so the comparison with the head's root is
    // what refuses it.
    Registro ajeno = registro(11, "otro");
    const Constancia suya = *ajeno.constancia(6, ajeno.anclar(5));
    c.hoja = suya.hoja;
    c.prueba = suya.prueba;
    EXPECT_EQ(verificar_constancia(c, a, t), VeredictoConstancia(Rojo{MotivoRojo::FueraDelArbol}));
  }
  // A valid path of another entry labelled with this number.
  for (uint64_t k = 0; k < h.cuenta; ++k) {
    // Each path does rebuild the root of `h`, so comparing roots alone would accept it; the
    // refusal rests on the proved index being k instead of 6.
    Constancia c = *r.constancia(k, h);
    c.numero = 6;
    if (k == 6) continue;
    EXPECT_EQ(verificar_constancia(c, a, t), VeredictoConstancia(Rojo{MotivoRojo::FueraDelArbol}))
        << k;
  }
  // The bytes: every cut fails to decode; bytes after a whole receipt are ignored, so they
  // give the same receipt and verdict.
  const auto bytes = *bueno.serializar();
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(Constancia::deserializar(std::span(bytes.data(), n))) << n;
  auto mas = bytes;
  mas.insert(mas.end(), {0xDE, 0xAD});
  EXPECT_EQ(Constancia::deserializar(mas), bueno);
}

// [a, b, c] and [a, b, c, c] share a root: a receipt for position 3 cannot stand under the
// three-value head, whatever number it carries.
TEST(VerificarConstancia, DuplicatedLastLeafCannotProveAMissingPosition) {
  const Digest va = format::hash("a"), vb = format::hash("b"), vc = format::hash("c");
  const std::vector<Digest> tres{va, vb, vc}, cuatro{va, vb, vc, vc};
  ASSERT_EQ(merkle::raiz_merkle(tres), merkle::raiz_merkle(cuatro));
  const Cabeza h3 = firmar(
      Cabeza{.nombre = "barrio", .cuenta = 3, .raiz = merkle::raiz_merkle(tres)}, autoridad());
  Testigo t;
  t.observar(h3);
  const PublicKey a = autoridad().public_key();
  const PruebaInclusion p3 = *merkle::prueba_inclusion(cuatro, 3);
  // The path made for the fourth, repeated leaf rebuilds the three-leaf root too, so the two
  // refusals below must come from the number: 3 is not less than the count of 3, and relabelled as
  // 2 it disagrees with the proved index 3.
  EXPECT_EQ(merkle::recomputar_raiz(vc, p3), h3.raiz);

  const Constancia en_3{"barrio", 3, vc, p3, h3};
  EXPECT_EQ(verificar_constancia(en_3, a, t), VeredictoConstancia(Rojo{MotivoRojo::FueraDeRango}));
  Constancia como_2 = en_3;
  como_2.numero = 2;
  EXPECT_EQ(verificar_constancia(como_2, a, t),
            VeredictoConstancia(Rojo{MotivoRojo::FueraDelArbol}));
  const Constancia genuino{"barrio", 2, vc, *merkle::prueba_inclusion(tres, 2), h3};
  EXPECT_EQ(verificar_constancia(genuino, a, t), VeredictoConstancia(Verde{2, 0, 3}));
}

TEST(Testigo, ForgedHeadsAreNeverStored) {
  Registro r = registro(4);
  const Cabeza genuina = r.anclar(1);
  const Constancia recibo = *r.constancia(2, genuina);
  Cabeza falsa = genuina;
  falsa.raiz = format::hash("otra raiz");  // same registry and count, no valid signature

  Testigo t;
  EXPECT_FALSE(t.observar(falsa));
  // observar returned nothing, just as it does for a head it stores, so only the list tells the
  // two apart.
  EXPECT_TRUE(t.cabezas().empty());
  // Nor through an attestation that a real witness signed.
  EXPECT_TRUE(std::holds_alternative<atestiguada::Rechazada>(
      t.observar_atestiguada(Atestacion::crear(par("testigo"), falsa, 1))));
  EXPECT_TRUE(t.cabezas().empty());
  EXPECT_TRUE(t.atestaciones().empty());

  EXPECT_EQ(describir(verificar_constancia(recibo, autoridad().public_key(), t)),
            "ambar " + MotivoAmbar{MA::SinTestigo}.texto());
  // Had the altered head been stored, this genuine one of equal count would come back as a fork.
  EXPECT_FALSE(t.observar(genuina));
  EXPECT_EQ(describir(verificar_constancia(recibo, autoridad().public_key(), t)), "verde 2");
}

TEST(Testigo, ForkEvidenceAndDeduplication) {
  Registro r = registro(3);
  // Copied at three entries; each copy then adds a different fourth, giving heads h and g of count
  // 4 with different roots.
  Registro otro = r;
  r.anexar_bytes({1});
  otro.anexar_bytes({2});
  const Cabeza h = r.anclar(0), g = otro.anclar(0);

  Testigo t;
  EXPECT_FALSE(t.observar(h));
  EXPECT_FALSE(t.observar(h));
  EXPECT_EQ(t.cabezas().size(), 1u);
  EXPECT_EQ(t.observar(g), (BifurcacionCabeza{"barrio", 4, h.raiz, g.raiz}));
  EXPECT_EQ(t.cabezas(), std::vector<Cabeza>{h});
  // The same witness turns g's receipt red and h's green, because h arrived first and g was not
  // stored.
  EXPECT_EQ(describir(verificar_constancia(*otro.constancia(3, g), autoridad().public_key(), t)),
            rojo(MotivoRojo::OtraRaiz));
  EXPECT_EQ(describir(verificar_constancia(*r.constancia(3, h), autoridad().public_key(), t)),
            "verde 3");
  // An attestation of the contradicting head is the fork evidence too, and is not kept.
  EXPECT_EQ(t.observar_atestiguada(Atestacion::crear(par("w"), g, 0)),
            ResultadoAtestiguada(BifurcacionCabeza{"barrio", 4, h.raiz, g.raiz}));

  const auto w1 = par("w1"), w2 = par("w2");
  const Atestacion a1 = Atestacion::crear(w1, h, 7);
  EXPECT_TRUE(a1.verificar());
  EXPECT_EQ(t.observar_atestiguada(a1), ResultadoAtestiguada(atestiguada::Aceptada{}));
  EXPECT_EQ(t.observar_atestiguada(a1), ResultadoAtestiguada(atestiguada::Aceptada{}));
  EXPECT_EQ(t.atestaciones().size(), 1u);
  EXPECT_EQ(t.observar_atestiguada(Atestacion::crear(w1, h, 8)),
            ResultadoAtestiguada(atestiguada::Aceptada{}));
  EXPECT_EQ(t.atestaciones().size(), 2u);  // another moment is another attestation
  Atestacion mala = Atestacion::crear(w2, h, 7);
  // The moment is part of the signed digest, so changing it after signing breaks the witness's
  // signature.
  mala.momento = 9;
  EXPECT_EQ(t.observar_atestiguada(mala), ResultadoAtestiguada(atestiguada::Rechazada{}));
  EXPECT_EQ(t.atestaciones().size(), 2u);
  EXPECT_EQ(t.observar_atestiguada(Atestacion::crear(w2, h, 1)),
            ResultadoAtestiguada(atestiguada::Aceptada{}));
  EXPECT_EQ(t.observar_atestiguada(Atestacion::crear(autoridad(), h, 1)),
            ResultadoAtestiguada(atestiguada::Aceptada{}));

  // One voice per key, in ascending order, without the excluded key and the authority.
  auto esperado = std::vector<PublicKey>{w1.public_key(), w2.public_key()};
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(t.avales(h, PublicKey{}), esperado);
  EXPECT_EQ(t.avales(h, w1.public_key()), std::vector<PublicKey>{w2.public_key()});
  EXPECT_TRUE(t.atestada(h));
  EXPECT_FALSE(t.atestada(g));

  // The attestation digest: head digest then the moment, 40 bytes.
  format::Canonico pre;
  pre.crudo(h.canonico()).u64(7);
  EXPECT_EQ(Atestacion::canonico(h, 7), format::hash(std::move(pre).tomar()));
}

TEST(Testigo, ConsultaKinds) {
  using T = ResultadoConsulta::Tipo;
  Registro r = registro(2);
  const Cabeza h = r.anclar(0);
  const PublicKey emisor = autoridad().public_key();
  Testigo t;
  EXPECT_EQ(t.consulta(h, emisor).tipo, T::SinTestigo);
  // A head of another authority with the same name is another registry.
  Registro ajeno = Registro::nuevo("barrio", format::hash("otra autoridad"));
  ajeno.anexar_bytes({});
  t.observar(ajeno.anclar(0));
  // The witness is no longer empty, so this answer comes from the walk over the heads finding none
  // of this registry.
  EXPECT_EQ(t.consulta(h, emisor).tipo, T::SinTestigo);
  t.observar(h);
  EXPECT_EQ(t.consulta(h, emisor).tipo, T::Vista);
  // An attestation by the issuer itself leaves only the issuer's word.
  const auto w = par("w");
  t.observar_atestiguada(Atestacion::crear(w, h, 0));
  EXPECT_EQ(t.consulta(h, emisor).tipo, T::Vista);
  // Same witness, same head, other answer: with w named as issuer, its attestation is excluded and
  // no other remains.
  EXPECT_EQ(t.consulta(h, w.public_key()).tipo, T::SoloElEmisor);
}

}  // namespace
}  // namespace pelmor
