/*
 * Checks the log writer, the verifier and fork detection, with fixed digests and keys to pin the
 * formats and with altered logs to pin which error is reported. Logs come from named seeds and are
 * deterministic, so a test can rebuild the same log and compare it whole, signatures included.
 * Broken cases start from a valid log and change one thing, often signing again by hand so that a
 * single check is left to fail.
 */
#include "fork-proof/log.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "base/hex.hpp"
#include "fork-proof/testing/logs.hpp"

namespace fork_proof {
namespace {

using base::hex;
using testing::carga;
using testing::kCeros;
using testing::semilla;

// The input must be valid hex for 32 bytes, as the result is dereferenced unchecked.
Bytes32 b32(std::string_view h) { return *base::deshex32(h); }

TEST(EscritorGolden, ZeroSeedKeyFirstDigestAndSignature) {
  // The zero seed works here because this constructor hashes it first; the standard form refuses
  // it.
  Escritor w = Escritor::desde_semilla(kCeros);
  EXPECT_EQ(hex(w.log().autor.bytes),
            "369d9647628b53c831a9bfac7858cebe5fcc2622f60ef6bc4a79e02597edd4ba");
  EXPECT_EQ(hex(resumen(0, kCeros, {})),
            "352bd266dae53c6e6a29244011cfa029813d0ab8434b2a2b830a487d882832ba");
  // An empty payload from the zero root has the same seq, prev and payload as the `resumen` call
  // above, so both must give one digest.
  w.anexar({});
  const EntradaFirmada& e = w.log().entradas.at(0);
  EXPECT_EQ(hex(e.hash()), "352bd266dae53c6e6a29244011cfa029813d0ab8434b2a2b830a487d882832ba");
  EXPECT_EQ(hex(e.firma.bytes),
            "36005be7c84334db63a121492855853d0bb0fd18af53647f71f6f4030a58f3bb"
            "bdde69e591f066a5b91328c18c7b6f7641ee67b783bbb3259887819400ce0700");
  EXPECT_EQ(w.cabeza(), e.hash());
  EXPECT_TRUE(w.log().verificar());
}

TEST(EscritorGolden, StandardFormUsesTheSeedItself) {
  // This seed and the key expected below are the first Ed25519 test vector of RFC 8032, which
  // shows that the seed is used as it is. The hashing constructor must give another key for it.
  const Bytes32 test1 = b32("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto w = Escritor::desde_semilla_estandar_con_raiz(test1, kCeros);
  ASSERT_TRUE(w);
  EXPECT_EQ(hex(w->log().autor.bytes),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_NE(Escritor::desde_semilla(test1).log().autor, w->log().autor);
  EXPECT_FALSE(Escritor::desde_semilla_estandar_con_raiz(kCeros, kCeros));
  // One non-zero byte anywhere is a seed.
  Bytes32 uno{};
  // Sets the last byte, so a zero check that stopped early would be caught.
  uno[31] = 1;
  EXPECT_TRUE(Escritor::desde_semilla_estandar_con_raiz(uno, kCeros));
}

TEST(EntradaFirmada, DigestLayoutAndSignatureOutsideIt) {
  const Bytes32 prev = semilla("prev");
  // Zero-filled, so the upper seven bytes of the seq are already right. The prev starts at offset
  // 8 and the payload at 8 + 32 = 40.
  std::vector<uint8_t> pre(8 + 32 + 3);
  pre[0] = 0x05;  // seq 5 as u64 LE
  std::copy(prev.begin(), prev.end(), pre.begin() + 8);
  pre[40] = 'a', pre[41] = 'b', pre[42] = 'c';
  EXPECT_EQ(resumen(5, prev, carga("abc")), format::hash(pre));
  EntradaFirmada a{.carga = carga("abc"), .seq = 5, .prev = prev};
  EntradaFirmada b = a;
  // The signature covers the digest, so it cannot be part of it; changing it must leave the digest
  // alone.
  b.firma.bytes[0] = 1;
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(EscritorAnexar, SamePayloadTwiceGivesDifferentEntries) {
  Escritor w = Escritor::desde_semilla(semilla("ana"));
  w.anexar(carga("x"));
  w.anexar(carga("x"));
  const auto& e = w.log().entradas;
  // Seq and prev are hashed with the payload, so repeating a payload still gives a new digest.
  EXPECT_NE(e[0].hash(), e[1].hash());
  EXPECT_EQ(e[1].seq, 1u);
  EXPECT_EQ(e[1].prev, e[0].hash());
  EXPECT_TRUE(verificar_firma(e[1], w.log().autor));
  // Deterministic: the same seed and payloads give the same log.
  Escritor v = Escritor::desde_semilla(semilla("ana"));
  v.anexar(carga("x"));
  v.anexar(carga("x"));
  EXPECT_EQ(v.log(), w.log());
}

TEST(EscritorCabeza, EmptyLogAndEmptyWriterDiffer) {
  const Bytes32 raiz = semilla("raiz");
  Escritor w = Escritor::desde_semilla_con_raiz(semilla("ana"), raiz);
  EXPECT_EQ(w.cabeza(), raiz);
  EXPECT_EQ(w.log().cabeza(), kCeros);
  EXPECT_TRUE(verificar_desde(w.log(), raiz));
  // With no entries there is no prev to compare, so success here says nothing about the root.
  EXPECT_TRUE(verificar_desde(w.log(), semilla("otra")));
  w.anexar(carga("a"));
  EXPECT_EQ(w.log().entradas[0].prev, raiz);
  // After one append both heads are the digest of the same last entry; they differ only while the
  // log is empty.
  EXPECT_EQ(w.log().cabeza(), w.cabeza());
}

TEST(EscritorFirmarMensaje, SignsAnyBytesWithoutAppending) {
  Escritor w = Escritor::desde_semilla(semilla("ana"));
  const auto m = carga("cualquier cosa");
  const Signature s = w.firmar_mensaje(m);
  EXPECT_TRUE(doxel::verify_signature(w.log().autor, m, s));
  EXPECT_EQ(s, w.firmar_mensaje(m));
  EXPECT_TRUE(w.log().entradas.empty());
}

// A log signed entry by entry with the author's key, for shapes a writer never makes.
LogFirmado a_mano(const Escritor& w, std::vector<EntradaFirmada> es) {
  // Signs whatever seq, prev and payload the entry has, so these must be final before the call. It
  // works because an entry signature is a plain signature over the 32 digest bytes.
  for (auto& e : es) e.firma = w.firmar_mensaje(e.hash());
  return {.entradas = std::move(es), .autor = w.log().autor};
}

TEST(VerificarDesde, FirstFailingKind) {
  const Escritor w = testing::escritor("ana", 3);
  const LogFirmado bueno = w.log();
  struct Caso {
    const char* nombre;
    LogFirmado log;
    Bytes32 raiz;
    std::optional<ErrorLog> esperado;
  };
  std::vector<Caso> casos;
  casos.push_back({"honest", bueno, kCeros, std::nullopt});
  casos.push_back({"empty from any root", {.autor = bueno.autor}, semilla("r"), std::nullopt});
  // Entry 0 names the zero root, so the chain breaks at once.
  casos.push_back({"honest from another root", bueno, semilla("r"), ErrorLog::PrevIncorrecto});
  {
    // Right chain, seqs counted from 1, every signature valid.
    std::vector<EntradaFirmada> es;
    Digest prev{};
    for (uint64_t i = 1; i <= 3; ++i) {
      es.push_back({.carga = carga("s"), .seq = i, .prev = prev});
      // The digest can be taken before signing, since it leaves the signature out. The chain is
      // therefore right and only the numbering is wrong.
      prev = es.back().hash();
    }
    casos.push_back({"seq from one", a_mano(w, es), kCeros, ErrorLog::SeqIncorrecta});
  }
  {
    LogFirmado l = bueno;
    // Entry 1 keeps its seq and prev, so its stale signature fails first. Once it is signed again
    // below, entry 1 passes and entry 2 fails instead, because its prev still names the old
    // digest.
    l.entradas[1].carga[0] ^= 1;
    casos.push_back({"payload byte changed", l, kCeros, ErrorLog::FirmaIncorrecta});
    l.entradas[1].firma = w.firmar_mensaje(l.entradas[1].hash());
    casos.push_back({"payload changed and re-signed", l, kCeros, ErrorLog::PrevIncorrecto});
  }
  {
    LogFirmado l = bueno;
    // No later entry depends on this signature, so only the signature check itself can notice the
    // change.
    l.entradas[2].firma.bytes[63] ^= 0x80;
    casos.push_back({"last signature changed", l, kCeros, ErrorLog::FirmaIncorrecta});
  }
  {
    LogFirmado l = bueno;
    // The chain does not include the author, so seq and prev still match and entry 0 fails on its
    // signature.
    l.autor = testing::log("beto", 0).autor;
    casos.push_back({"another author", l, kCeros, ErrorLog::FirmaIncorrecta});
    l.autor.bytes.fill(0xFF);  // does not decode as a point
    casos.push_back({"undecodable author", l, kCeros, ErrorLog::FirmaIncorrecta});
  }
  {
    LogFirmado l = bueno;
    // Position 1 now holds seq 2, which is caught before its prev is compared.
    std::swap(l.entradas[1], l.entradas[2]);
    casos.push_back({"entries swapped", l, kCeros, ErrorLog::SeqIncorrecta});
  }
  for (const auto& c : casos) {
    const auto r = verificar_desde(c.log, c.raiz);
    if (c.esperado) {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), *c.esperado) << c.nombre;
    } else {
      EXPECT_TRUE(r) << c.nombre;
    }
  }
  const Escritor con_raiz = Escritor::desde_semilla_con_raiz(semilla("ana"), semilla("r"));
  Escritor x = con_raiz;
  x.anexar(carga("a"));
  // `verificar` assumes the zero root, so a valid log from another root needs `verificar_desde`.
  EXPECT_EQ(x.log().verificar().error(), ErrorLog::PrevIncorrecto);
  EXPECT_TRUE(verificar_desde(x.log(), semilla("r")));
}

TEST(EscritorReanudar, OnlyTheAuthorsSeedOverAValidLog) {
  const LogFirmado l = testing::log("ana", 4);
  auto w = Escritor::reanudar(semilla("ana"), l);
  ASSERT_TRUE(w);
  w->anexar(carga("e4"));
  // A resumed writer must continue exactly as if it had never stopped, signatures included.
  EXPECT_EQ(w->log(), testing::log("ana", 5));
  EXPECT_EQ(w->cabeza(), w->log().cabeza());

  LogFirmado roto = l;
  roto.entradas.back().firma.bytes[0] ^= 1;
  EXPECT_FALSE(Escritor::reanudar(semilla("ana"), roto));
  EXPECT_FALSE(Escritor::reanudar(semilla("beto"), l));

  const Bytes32 raiz = semilla("r");
  Escritor c = Escritor::desde_semilla_con_raiz(semilla("ana"), raiz);
  // Resuming an empty log must keep the given root as head, not the zeros that
  // `LogFirmado::cabeza` returns.
  EXPECT_EQ(Escritor::reanudar_desde(semilla("ana"), c.log(), raiz)->cabeza(), raiz);
  c.anexar(carga("a"));
  EXPECT_FALSE(Escritor::reanudar(semilla("ana"), c.log()));
  auto r = Escritor::reanudar_desde(semilla("ana"), c.log(), raiz);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->raiz(), raiz);
  EXPECT_EQ(r->cabeza(), c.cabeza());
}

TEST(DetectarFork, NoneCases) {
  const LogFirmado a = testing::log("ana", 4);
  struct Caso {
    const char* nombre;
    LogFirmado b;
  };
  // Differs from entry 0 on, where the prevs differ too.
  LogFirmado sin_comun = a;
  // The digests differ at entry 0 and so do the prevs, so detection gives up there and does not
  // look at later entries.
  sin_comun.entradas[0].prev = semilla("otra raiz");
  const Caso casos[] = {
      {"other author", testing::log("beto", 4)},
      {"prefix", testing::log("ana", 2)},
      {"equal", a},
      {"longer", testing::log("ana", 7)},
      {"first difference with different prev", sin_comun},
      {"empty", {.autor = a.autor}},
  };
  // Tried in both orders, as the answer must not depend on which log comes first.
  for (const auto& c : casos) {
    EXPECT_FALSE(detectar_fork(a, c.b)) << c.nombre;
    EXPECT_FALSE(detectar_fork(c.b, a)) << c.nombre;
  }
  // A real fork of the same log is found, so the empty results above are not just a detector that
  // finds nothing.
  EXPECT_TRUE(detectar_fork(a, testing::bifurcado("ana", 1, 3)));
}

TEST(ForkProof, HonestEquivocationVerifiesBothWays) {
  const LogFirmado a = testing::log("ana", 4);
  const LogFirmado b = testing::bifurcado("ana", 2, 3);
  auto p = detectar_fork(a, b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->seq, 2u);
  EXPECT_EQ(p->a, a.entradas[2]);
  EXPECT_EQ(p->b, b.entradas[2]);
  // The prev is the digest of entry 1, the last entry both logs share.
  EXPECT_EQ(p->prev, a.entradas[1].hash());
  EXPECT_EQ(p->autor, a.autor);
  EXPECT_TRUE(p->verificar());
  ForkProof q = *p;
  // The checks treat both sides alike, so a proof with its entries exchanged is still valid.
  std::swap(q.a, q.b);
  EXPECT_TRUE(q.verificar());
  // The proof carries everything it needs: a copy detached from both logs still checks.
  const ForkProof copia = *p;
  EXPECT_TRUE(copia.verificar());
  // Signatures are not looked at by detection.
  LogFirmado b_roto = b;
  // The digest leaves the signature out, so detection still finds the pair; only the proof's own
  // check fails.
  b_roto.entradas[2].firma.bytes[5] ^= 1;
  auto r = detectar_fork(a, b_roto);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->verificar());
}

TEST(ForkProof, EachCheckInOrder) {
  const auto base = *detectar_fork(testing::log("ana", 3), testing::bifurcado("ana", 1, 2));
  ASSERT_TRUE(base.verificar());
  struct Caso {
    const char* nombre;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*cambiar)(ForkProof&);
  };
  // The seq and prev cases break the agreement between the entries and the proof. The two cases
  // that copy `a` over `b` keep that agreement but make the digests equal, even when the
  // signatures differ.
  const Caso casos[] = {
      {"a.seq", [](ForkProof& p) { p.a.seq += 1; }},
      {"b.seq", [](ForkProof& p) { p.b.seq += 1; }},
      {"proof seq", [](ForkProof& p) { p.seq += 1; }},
      {"a.prev", [](ForkProof& p) { p.a.prev[0] ^= 1; }},
      {"b.prev", [](ForkProof& p) { p.b.prev[0] ^= 1; }},
      {"proof prev", [](ForkProof& p) { p.prev[0] ^= 1; }},
      {"identical entries", [](ForkProof& p) { p.b = p.a; }},
      {"differ only in firma", [](ForkProof& p) { p.b = p.a, p.b.firma.bytes[0] ^= 1; }},
      {"a.firma", [](ForkProof& p) { p.a.firma.bytes[0] ^= 1; }},
      {"b.firma", [](ForkProof& p) { p.b.firma.bytes[0] ^= 1; }},
      {"other author", [](ForkProof& p) { p.autor = testing::log("beto", 0).autor; }},
  };
  for (const auto& c : casos) {
    // A new copy for each case, so that the changes do not add up.
    ForkProof p = base;
    c.cambiar(p);
    EXPECT_FALSE(p.verificar()) << c.nombre;
  }
}

}  // namespace
}  // namespace fork_proof
