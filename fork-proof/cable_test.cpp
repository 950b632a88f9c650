/*
 * Checks the byte forms of logs, fork proofs, witnesses and protocol messages, and the answers a
 * `Servidor` gives to those messages. The codec tests export a value, compare it with bytes
 * assembled by hand and import it back; bad input comes from editing a mirror struct and encoding
 * it again, or from cutting or writing raw bytes. The server tests send a sequence of requests to
 * one `Servidor`, so an expected answer depends on what the earlier requests of that test left in
 * its witness, and reordering them changes the results.
 */
#include "fork-proof/cable.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "fork-proof/monotonico.hpp"
#include "fork-proof/testing/logs.hpp"

namespace fork_proof {
namespace {

using testing::kCeros;
using testing::semilla;
using Bytes = std::vector<uint8_t>;
namespace vs = veredicto_sello;
namespace vw = veredicto_wire;
// Error text expected wherever the input stops before the value is complete. It is compared in
// full, so a change of wording in the decoder breaks these tests.
constexpr std::string_view kFin = "Hit the end of buffer, expected more data";

// Takes `a` by value, so joining leaves the caller's bytes as they were and calls can be nested to
// build up an expected layout.
Bytes unir(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes clave(const PublicKey& k) { return {k.bytes.begin(), k.bytes.end()}; }

bool termina_en(std::string_view s, std::string_view fin) { return s.ends_with(fin); }

// An empty log takes 33 bytes: the 32 key bytes, then the entry count 0 as one varint byte.
TEST(ExportarLog, EmptyLogIsKeyAndZero) {
  PublicKey k;
  k.bytes.fill(0xAB);
  const LogFirmado vacio{.autor = k};
  const Bytes b = *exportar_log(vacio);
  EXPECT_EQ(b, unir(clave(k), {0x00}));
  EXPECT_EQ(*importar_log(b), vacio);
}

TEST(ExportarLog, ByteLayoutAndSize) {
  const LogFirmado l = testing::log("ana", 2);
  // The payloads are two bytes long here, so an entry takes 101 bytes and the whole export 33 + 2
  // * 101 = 235.
  const Bytes b = *exportar_log(l);
  // 32 + varint(2) + per entry (varint seq + 32 + varint len + len + 1 + 64).
  EXPECT_EQ(b.size(), 32 + 1 + 2 * (1 + 32 + 1 + 2 + 1 + 64));
  Bytes esperado = unir(clave(l.autor), {0x02});
  for (const auto& e : l.entradas) {
    // The cast to one byte equals the varint only below 128. The seqs here are 0 and 1 and the
    // payload length is 2, so it holds; a longer log would need real varint encoding.
    esperado.push_back(static_cast<uint8_t>(e.seq));
    esperado = unir(esperado, Bytes(e.prev.begin(), e.prev.end()));
    esperado.push_back(static_cast<uint8_t>(e.carga.size()));
    esperado = unir(esperado, e.carga);
    // The signature is written with its length in front: 0x40 is 64. That prefix is what lets a
    // wrong signature length be expressed in the bytes at all.
    esperado.push_back(0x40);
    esperado = unir(esperado, Bytes(e.firma.bytes.begin(), e.firma.bytes.end()));
  }
  EXPECT_EQ(b, esperado);
  // Trailing bytes are ignored.
  EXPECT_EQ(*importar_log(unir(b, {1, 2, 3})), l);
}

TEST(ImportarLog, FailuresCarryTheirText) {
  const LogFirmado l = testing::log("ana", 2);
  const Bytes b = *exportar_log(l);
  // The second entry's signature written as 63 bytes.
  LogMirror m = LogMirror::de(l);
  // The mirror keeps the signature as a resizable list, so 63 bytes encode and decode without
  // trouble. The failure comes afterwards, when the mirror is turned into a log with fixed 64-byte
  // signatures.
  m.entradas[1].firma.pop_back();
  const auto corto = importar_log(format::codificar(m));
  ASSERT_FALSE(corto);
  EXPECT_EQ(corto.error().texto, "firma no es de 64 bytes");
  EXPECT_TRUE(termina_en(corto.error().mostrar(), "firma no es de 64 bytes"));
  EXPECT_TRUE(corto.error().mostrar().starts_with("error de codificación compacta: "));
  // Grows the same signature from 63 to 65 bytes, so that both sides of the exact length are
  // covered.
  m.entradas[1].firma.resize(65);
  EXPECT_EQ(importar_log(format::codificar(m)).error().texto, "firma no es de 64 bytes");
  // Every cut of the export fails with the end of input.
  for (size_t n = 0; n < b.size(); ++n) {
    // The entry count stands before the entries, so a shorter input cannot pass for a shorter log:
    // the decoder still expects two entries and runs out of bytes.
    const auto r = importar_log(std::span(b.data(), n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().texto, kFin) << n;
  }
  // Import does not verify: an altered payload comes back and fails only verification.
  LogFirmado alterado = l;
  // Entry 0 keeps its seq and prev but its digest changes, so the old signature no longer covers
  // it. The signature check is therefore the first to fail, before entry 1's prev is reached.
  alterado.entradas[0].carga[0] ^= 1;
  const auto r = importar_log(*exportar_log(alterado));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->verificar().error(), ErrorLog::FirmaIncorrecta);
}

TEST(ExportarPrueba, RoundTripAndSelfContained) {
  // The two logs share entry 0 and part at position 1, which is the seq the proof carries.
  const auto p = *detectar_fork(testing::log("ana", 3), testing::bifurcado("ana", 1, 2));
  const Bytes b = *exportar_prueba(p);
  const auto vuelta = importar_prueba(b);
  ASSERT_TRUE(vuelta);
  EXPECT_EQ(*vuelta, p);
  EXPECT_TRUE(vuelta->verificar());
  // autor, seq, prev lead the bytes.
  EXPECT_TRUE(std::equal(p.autor.bytes.begin(), p.autor.bytes.end(), b.begin()));
  // The seq follows the 32 key bytes, and position 1 fits in one varint byte, so it sits at index
  // 32.
  EXPECT_EQ(b[32], 1);
  PruebaMirror m = *format::decodificar<PruebaMirror>(b);
  m.a.firma.resize(10);
  EXPECT_EQ(importar_prueba(format::codificar(m)).error().texto, "firma no es de 64 bytes");
  EXPECT_EQ(importar_prueba(std::span(b.data(), b.size() - 1)).error().texto, kFin);
}

TEST(ExportarTestigo, KeyOrderSealsAndBareForm) {
  Testigo t;
  PublicKey uno, dos;
  uno.bytes.fill(0x01);
  dos.bytes.fill(0x02);
  // Observed in descending key order on purpose: the export must come out sorted by key, whatever
  // the order of arrival.
  t.observar_log({.autor = dos});
  t.observar_log({.autor = uno});
  const Bytes b = *exportar_testigo(t);
  // Two log mirrors (01.. first), then no seals.
  EXPECT_EQ(b, unir(unir(unir(Bytes{0x02}, clave(uno)), unir({0x00}, clave(dos))), {0x00, 0x00}));
  // A bare sequence of log mirrors imports as a witness without seals.
  const LogFirmado l = testing::log("ana", 2);
  // This form lacks the seal count that ends a full witness. Read as a full witness it runs out of
  // input there, and the import then accepts it as a plain list of logs.
  const Bytes solo = format::codificar(std::vector<LogMirror>{LogMirror::de(l)});
  const auto desnudo = importar_testigo(solo);
  ASSERT_TRUE(desnudo);
  EXPECT_EQ(desnudo->logs().size(), 1u);
  EXPECT_EQ(*desnudo->log(l.autor), l);
  EXPECT_TRUE(desnudo->sellos().empty());
  // Both forms fail: the first attempt's error.
  EXPECT_EQ(importar_testigo(Bytes{0x01}).error().texto, kFin);
  // A log mirror with a bad signature length fails the whole import.
  LogMirror m = LogMirror::de(l);
  // An empty signature is a structural error, which rejects the import as a whole. A signature of
  // the right length that does not verify is handled differently: see the replay test below.
  m.entradas[0].firma.clear();
  EXPECT_EQ(importar_testigo(format::codificar(TestigoMirror{{m}, {}})).error().texto,
            "firma no es de 64 bytes");
}

TEST(ExportarTestigo, ReplayDropsWhatDoesNotVerify) {
  const LogFirmado primero = testing::log("ana", 3);
  const LogFirmado equivoca = testing::bifurcado("ana", 1, 3);
  LogFirmado roto = testing::log("beto", 2);
  // The payload grows after signing, so beto's log still has the right shape but no longer
  // verifies.
  roto.entradas[0].carga.push_back(9);
  SelloEpoca mal = CuentaSoberana::nueva(semilla("cora"), 0).sellar();
  mal.firma[0] ^= 1;
  // Order matters: `primero` is replayed before `equivoca`, a fork by the same author, so the
  // first one is the log that stays. `roto` and `mal` are dropped because their signatures do not
  // match, yet the import itself succeeds.
  const TestigoMirror m{{LogMirror::de(primero), LogMirror::de(equivoca), LogMirror::de(roto)},
                        {mal}};
  const auto t = importar_testigo(format::codificar(m));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->logs().size(), 1u);
  EXPECT_EQ(*t->log(primero.autor), primero);
  EXPECT_TRUE(t->sellos().empty());
}

// ---- the protocol ----

TEST(Mensajes, GoldenBytes) {
  PublicKey k;
  // Gives the 32 key bytes distinct values, so a reversed or shifted key would show up in the
  // comparison.
  for (int i = 0; i < 32; ++i) k.bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(*Peticion{peticion::PedirSello{k}}.a_bytes(), unir({0x04}, clave(k)));
  struct Caso {
    const char* nombre;
    Respuesta r;
    Bytes bytes;
  };
  // The first byte is the response's variant number and, for verdicts, the second is the verdict's
  // own. Numbers follow as varints: 300 is 2 * 128 + 44, so it is written as 44 with the
  // continuation bit, 0xAC, and then 0x02. An absent optional value is a single 0x00.
  const Caso casos[] = {
      {"extended by 300", {respuesta::VeredictoLog{vw::Extendido{300}}}, {0x00, 0x02, 0xAC, 0x02}},
      {"goes back 12 to 5",
       {respuesta::VeredictoDeSello{vs::Retrocede{12, 5}}},
       {0x03, 0x03, 0x0C, 0x05}},
      {"no seal", {respuesta::UltimoSello{}}, {0x04, 0x00}},
      {"error x", {respuesta::Error{"x"}}, {0x05, 0x01, 0x78}},
      {"no checkpoint", {respuesta::CheckpointActual{}}, {0x01, 0x00}},
      {"no proof", {respuesta::Prueba{}}, {0x02, 0x00}},
      {"fork", {respuesta::VeredictoLog{vw::Fork{}}}, {0x00, 0x03}},
      {"invalid", {respuesta::VeredictoLog{vw::Invalido{}}}, {0x00, 0x04}},
      {"unlinked advance",
       {respuesta::VeredictoDeSello{vs::AvanzaSinEslabon{1}}},
       {0x03, 0x06, 0x01}},
  };
  // Checks both directions against the fixed bytes, since an encoder and decoder that were wrong
  // in the same way would still pass a round trip.
  for (const auto& c : casos) {
    EXPECT_EQ(*c.r.a_bytes(), c.bytes) << c.nombre;
    EXPECT_EQ(*Respuesta::desde_bytes(c.bytes), c.r) << c.nombre;
  }
}

TEST(Mensajes, EveryVariantRoundTrips) {
  const LogFirmado l = testing::log("ana", 2);
  const SelloEpoca s = CuentaSoberana::nueva(semilla("ana"), 4).sellar();
  const auto p = *detectar_fork(testing::log("ana", 3), testing::bifurcado("ana", 1, 2));
  const Checkpoint c{l.autor, 300, l.cabeza()};
  // Listed in variant order, because the loop below expects the first encoded byte to equal the
  // index. Reordering the variants would change the wire format and fail here.
  const Peticion peticiones[] = {
      *Peticion::publicar(l),           {peticion::PedirCheckpoint{l.autor}},
      {peticion::PedirPrueba{l.autor}}, {peticion::PublicarSello{s}},
      {peticion::PedirSello{l.autor}},
  };
  for (size_t i = 0; i < std::size(peticiones); ++i) {
    const Bytes b = *peticiones[i].a_bytes();
    EXPECT_EQ(b[0], i);
    EXPECT_EQ(*Peticion::desde_bytes(b), peticiones[i]) << i;
    // Bytes after a complete message are ignored, as they are after an exported log.
    EXPECT_EQ(*Peticion::desde_bytes(unir(b, {0xFF})), peticiones[i]) << i;
  }
  // A publish request carries the exported log as opaque bytes, so the request can decode even
  // when the log inside it cannot.
  EXPECT_EQ(std::get<peticion::PublicarLog>(peticiones[0].valor).log, *exportar_log(l));
  // Includes a count of 1 << 40, which does not fit in 32 bits, and a text with a character that
  // takes two bytes in UTF-8.
  const Respuesta respuestas[] = {
      {respuesta::VeredictoLog{vw::Nuevo{}}},
      {respuesta::VeredictoLog{vw::SinNovedad{}}},
      {respuesta::CheckpointActual{c}},
      {respuesta::Prueba{*exportar_prueba(p)}},
      {respuesta::VeredictoDeSello{vs::Primero{}}},
      {respuesta::VeredictoDeSello{vs::Avanza{uint64_t{1} << 40}}},
      {respuesta::UltimoSello{s}},
      {respuesta::Error{"log ilegible: ñ"}},
  };
  for (const auto& r : respuestas) EXPECT_EQ(*Respuesta::desde_bytes(*r.a_bytes()), r);
  const Bytes cb = *checkpoint_a_bytes(c);
  // The length 300 takes two varint bytes between the 32-byte key and the 32-byte digest, 66 in
  // all. A length of 0 takes one byte, giving 65, and UINT64_MAX takes ten, giving 74.
  EXPECT_EQ(cb.size(), 32u + 2 + 32);
  EXPECT_EQ(*checkpoint_desde_bytes(cb), c);
  EXPECT_EQ(checkpoint_a_bytes({l.autor, 0, {}})->size(), 65u);
  EXPECT_EQ(checkpoint_a_bytes({l.autor, UINT64_MAX, {}})->size(), 74u);
  EXPECT_EQ(checkpoint_desde_bytes(std::span(cb.data(), 64)).error().texto, kFin);
}

TEST(Mensajes, MalformedBytes) {
  struct Caso {
    const char* nombre;
    Bytes bytes;
    std::string_view texto;
  };
  // Text for an unknown variant number, whether of the message itself or of a verdict inside it.
  // The cases use the first number past the last variant: 6 for responses, 5 for log verdicts, 7
  // for seal verdicts and 5 for requests.
  const std::string_view propio = format::texto(format::ErrorCodec::DecodificacionPropia);
  // In the overlong case nine bytes of 0xFF supply 63 bits, so the tenth may add only one more;
  // 0x7F carries seven and overflows 64 bits. 0xFF cannot occur in UTF-8, and a text that
  // announces five bytes but has one counts as cut input.
  const Caso respuestas[] = {
      {"variant 6", {0x06}, propio},
      {"log verdict 5", {0x00, 0x05}, propio},
      {"seal verdict 7", {0x03, 0x07}, propio},
      {"option byte 2", {0x01, 0x02}, format::texto(format::ErrorCodec::OpcionInvalida)},
      {"empty", {}, kFin},
      {"cut varint", {0x00, 0x02, 0xAC}, kFin},
      {"varint too long",
       {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       format::texto(format::ErrorCodec::EnteroInvalido)},
      {"bad utf-8", {0x05, 0x01, 0xFF}, format::texto(format::ErrorCodec::Utf8Invalido)},
      {"error text cut", {0x05, 0x05, 'a'}, kFin},
  };
  for (const auto& c : respuestas) {
    const auto r = Respuesta::desde_bytes(c.bytes);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().texto, c.texto) << c.nombre;
  }
  EXPECT_EQ(Peticion::desde_bytes(Bytes{0x05}).error().texto, propio);
  EXPECT_EQ(Peticion::desde_bytes(Bytes{0x04, 1, 2}).error().texto, kFin);
  // A longer-than-needed variant number reads like the short one.
  EXPECT_EQ(*Peticion::desde_bytes(Bytes{0x80, 0x00, 0x00}),
            *Peticion::desde_bytes(Bytes{0x00, 0x00}));
}

// Sends request bytes through a handler and decodes the answer, as a client would.
Respuesta ida(Servidor& s, const Peticion& p) {
  // Both directions pass through the codec, so the tests that use this helper also cover the wire
  // form. The results are dereferenced unchecked: the request must be one that encodes.
  const auto pedido = Peticion::desde_bytes(*p.a_bytes());
  const Respuesta r = s.atender(*pedido);
  return *Respuesta::desde_bytes(*r.a_bytes());
}

TEST(Servidor, ForkFlowEndToEnd) {
  Servidor s;
  const LogFirmado honesto = testing::log("ana", 4);
  const LogFirmado doble = testing::bifurcado("ana", 2, 3);
  const peticion::PedirPrueba pedir{honesto.autor};
  // Asking before any fork gives a response without a proof, not an error.
  EXPECT_EQ(ida(s, {pedir}), Respuesta{respuesta::Prueba{}});
  EXPECT_EQ(ida(s, *Peticion::publicar(honesto)), Respuesta{respuesta::VeredictoLog{vw::Nuevo{}}});
  EXPECT_EQ(ida(s, *Peticion::publicar(doble)), Respuesta{respuesta::VeredictoLog{vw::Fork{}}});
  const Respuesta r = ida(s, {pedir});
  // A reference into `r`, which is why the response is kept in a named variable.
  const auto& bytes = std::get<respuesta::Prueba>(r.valor).prueba;
  ASSERT_TRUE(bytes);
  const auto prueba = importar_prueba(*bytes);
  ASSERT_TRUE(prueba);
  EXPECT_TRUE(prueba->verificar());
  EXPECT_EQ(prueba->autor, honesto.autor);
  // The logs part at position 2. Side `a` is the entry the witness already held and side `b` the
  // one just published.
  EXPECT_EQ(prueba->a, honesto.entradas[2]);
  EXPECT_EQ(prueba->b, doble.entradas[2]);
  // A newer fork replaces the proof.
  const LogFirmado otra = testing::bifurcado("ana", 0, 1);
  EXPECT_EQ(ida(s, *Peticion::publicar(otra)), Respuesta{respuesta::VeredictoLog{vw::Fork{}}});
  EXPECT_EQ(importar_prueba(*std::get<respuesta::Prueba>(ida(s, {pedir}).valor).prueba)->seq, 0u);
  // The witness still holds the first log.
  EXPECT_EQ(
      ida(s, {peticion::PedirCheckpoint{honesto.autor}}),
      (Respuesta{respuesta::CheckpointActual{Checkpoint{honesto.autor, 4, honesto.cabeza()}}}));
}

TEST(Servidor, LogAnswers) {
  Servidor s;
  // A log of zero entries is used only to get a valid key that the server has not seen.
  const PublicKey nadie = testing::log("nadie", 0).autor;
  const Respuesta sin = s.atender({peticion::PedirCheckpoint{nadie}});
  EXPECT_EQ(*sin.a_bytes(), (Bytes{0x01, 0x00}));
  const LogFirmado vacio{.autor = nadie};
  // An empty log counts as new and is stored. From then on the author has a checkpoint of length 0
  // with an all-zero digest, unlike an unknown author, who has none.
  EXPECT_EQ(s.atender(*Peticion::publicar(vacio)), Respuesta{respuesta::VeredictoLog{vw::Nuevo{}}});
  EXPECT_EQ(s.atender({peticion::PedirCheckpoint{nadie}}),
            (Respuesta{respuesta::CheckpointActual{Checkpoint{nadie, 0, kCeros}}}));
  const LogFirmado l = testing::log("ana", 5);
  LogFirmado corto = l;
  // The first two entries of a valid log form a valid log themselves, so `corto` is an honest
  // earlier state of `l`.
  corto.entradas.resize(2);
  EXPECT_EQ(s.atender(*Peticion::publicar(corto)), Respuesta{respuesta::VeredictoLog{vw::Nuevo{}}});
  // The stored log grows from 2 to 5 entries, so the verdict reports 3. Publishing the shorter log
  // again afterwards is no news and must not shrink what is stored.
  EXPECT_EQ(s.atender(*Peticion::publicar(l)),
            Respuesta{respuesta::VeredictoLog{vw::Extendido{3}}});
  EXPECT_EQ(s.atender(*Peticion::publicar(corto)),
            Respuesta{respuesta::VeredictoLog{vw::SinNovedad{}}});
  LogFirmado roto = testing::log("beto", 2);
  // Only the second entry is damaged, yet the whole log is refused: the checkpoint request below
  // finds nothing for beto, not even the valid first entry.
  roto.entradas[1].firma.bytes[0] ^= 1;
  EXPECT_EQ(s.atender(*Peticion::publicar(roto)),
            Respuesta{respuesta::VeredictoLog{vw::Invalido{}}});
  EXPECT_EQ(s.atender({peticion::PedirCheckpoint{roto.autor}}),
            Respuesta{respuesta::CheckpointActual{}});

  // Bytes that are not a log mirror, and a mirror with a 63-byte signature.
  const Respuesta basura = s.atender({peticion::PublicarLog{{1, 2, 3}}});
  // Three bytes cannot fill the 32-byte key, so the decoder reaches the end of input. The handler
  // answers with an error that puts its own prefix before the codec's text.
  const auto* e = std::get_if<respuesta::Error>(&basura.valor);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->texto.starts_with("log ilegible: "));
  EXPECT_TRUE(termina_en(e->texto, kFin));
  LogMirror m = LogMirror::de(l);
  m.entradas[3].firma.pop_back();
  const Respuesta r63 = s.atender({peticion::PublicarLog{format::codificar(m)}});
  const auto& t = std::get<respuesta::Error>(r63.valor).texto;
  EXPECT_TRUE(t.starts_with("log ilegible: "));
  EXPECT_TRUE(termina_en(t, "firma no es de 64 bytes"));
  // The shorter log and the unreadable ones left the five stored entries in place.
  EXPECT_EQ(s.testigo.checkpoint(l.autor)->largo, 5u);
}

TEST(Servidor, SealAnswers) {
  Servidor s;
  CuentaSoberana c = CuentaSoberana::nueva(semilla("ana"), 0);
  const SelloEpoca s1 = c.sellar();
  // The seal holds its account as raw bytes, which are wrapped as a key for the request.
  const PublicKey cuenta{s1.cuenta};
  EXPECT_EQ(*s.atender({peticion::PedirSello{cuenta}}).a_bytes(), (Bytes{0x04, 0x00}));
  EXPECT_EQ(ida(s, {peticion::PublicarSello{s1}}),
            Respuesta{respuesta::VeredictoDeSello{vs::Primero{}}});
  c.gastar(9);
  SelloEpoca mal = c.sellar();
  // Changed after sealing, so the signature fails. The next request shows that the refused seal
  // did not replace `s1`.
  mal.firma[10] ^= 4;
  EXPECT_EQ(ida(s, {peticion::PublicarSello{mal}}),
            Respuesta{respuesta::VeredictoDeSello{vs::Invalido{}}});
  EXPECT_EQ(ida(s, {peticion::PedirSello{cuenta}}), Respuesta{respuesta::UltimoSello{s1}});
  // The witness holds 0 spent and is offered 9, so it advances by 9. Offering `s1` again then goes
  // back from 9 to 0, and the held seal stays.
  EXPECT_EQ(ida(s, {peticion::PublicarSello{c.sellar()}}),
            Respuesta{respuesta::VeredictoDeSello{vs::Avanza{9}}});
  EXPECT_EQ(ida(s, {peticion::PublicarSello{s1}}),
            (Respuesta{respuesta::VeredictoDeSello{vs::Retrocede{9, 0}}}));
  // Compares with a newly made seal, so sealing the same state twice must give equal seals.
  EXPECT_EQ(ida(s, {peticion::PedirSello{cuenta}}), Respuesta{respuesta::UltimoSello{c.sellar()}});
}

TEST(Servidor, WitnessSurvivesExportAndImport) {
  Servidor s;
  const LogFirmado ana = testing::log("ana", 3);
  const LogFirmado beto = testing::log("beto", 2);
  CuentaSoberana c = CuentaSoberana::nueva(semilla("cora"), 2);
  c.gastar(5);
  s.atender(*Peticion::publicar(ana));
  s.atender(*Peticion::publicar(beto));
  s.atender({peticion::PublicarSello{c.sellar()}});
  const Bytes exportado = *exportar_testigo(s.testigo);

  Servidor otro{.testigo = *importar_testigo(exportado)};
  EXPECT_EQ(otro.testigo.logs(), s.testigo.logs());
  EXPECT_EQ(otro.testigo.sellos(), s.testigo.sellos());
  // Exporting the rebuilt witness must reproduce the same bytes, so nothing was lost or reordered
  // on the way.
  EXPECT_EQ(*exportar_testigo(otro.testigo), exportado);
  // The rebuilt witness must still judge new requests by what was imported: a conflicting log is a
  // fork with a valid proof, and ana's stored log is unchanged by it.
  EXPECT_EQ(otro.atender(*Peticion::publicar(testing::bifurcado("ana", 1, 5))),
            Respuesta{respuesta::VeredictoLog{vw::Fork{}}});
  EXPECT_TRUE(importar_prueba(*std::get<respuesta::Prueba>(
                                   otro.atender({peticion::PedirPrueba{ana.autor}}).valor)
                                   .prueba)
                  ->verificar());
  EXPECT_EQ(*otro.testigo.log(ana.autor), ana);
  EXPECT_EQ(otro.atender(*Peticion::publicar(beto)),
            Respuesta{respuesta::VeredictoLog{vw::SinNovedad{}}});
  // The same account without its spending offers 0 against the imported 5, so the imported seal
  // still counts.
  EXPECT_EQ(
      otro.atender({peticion::PublicarSello{CuentaSoberana::nueva(semilla("cora"), 2).sellar()}}),
      (Respuesta{respuesta::VeredictoDeSello{vs::Retrocede{5, 0}}}));
}

}  // namespace
}  // namespace fork_proof
