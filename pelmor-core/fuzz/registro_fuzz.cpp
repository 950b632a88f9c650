// The signed registry's decoders and its audit under arbitrary bytes; the first byte picks
// what is read.
//
// Decoded payloads, receipts and head lists must encode back to what decodes the same.
// The guardian tally of a decoded delegation or hand-over must agree with the plain
// counting rule (every signature looked up in the allow-list). For the audit, the bytes
// are a series of log entries, each signed as the record asks; payloads may first be
// re-keyed onto four known pairs and signed by them, so that thresholds, windows,
// revocations and hand-overs are reached and not only refused. An audit must end where
// it says: every prefix before the failing entry passes, the failing entry fails alike,
// and a passing summary adds up.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <set>

#include "doxel-core/testing/pares.hpp"
#include "format/codec.hpp"
#include "format/testing/ida_y_vuelta.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/testing/conteo_simple.hpp"
#include "pelmor-core/verify.hpp"

namespace {

using namespace pelmor;

void exigir(bool ok) {
  if (!ok) std::abort();
}

// Equal outcomes (the fuzz build's stand-in for <expected> has no ==).
template <class T, class E>
bool igual(const std::expected<T, E>& a, const std::expected<T, E>& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error() == b.error();
}

const std::array<doxel::Keypair, 4>& pares() {
  static const std::array<doxel::Keypair, 4> p{doxel::testing::par("p0"), doxel::testing::par("p1"),
                                               doxel::testing::par("p2"),
                                               doxel::testing::par("p3")};
  return p;
}
const doxel::Keypair& autoridad() {
  static const doxel::Keypair k = doxel::testing::par("autoridad");
  return k;
}

// Against no list, the signers' own keys, every other one of them, and the pairs' keys.
void comparar_tallies(const Bytes32& digest, std::span<const FirmaGuardian> firmas) {
  exigir(gestion::verdicto_umbral(digest, firmas, std::nullopt) ==
         testing::conteo_simple(digest, firmas, std::nullopt));
  std::vector<PublicKey> todas, alternas, conocidas;
  for (size_t i = 0; i < firmas.size(); ++i) {
    todas.push_back(firmas[i].llave);
    if (i % 2 == 0) alternas.push_back(firmas[i].llave);
  }
  for (const auto& p : pares()) conocidas.push_back(p.public_key());
  for (const auto* l : {&todas, &alternas, &conocidas}) {
    const std::span<const PublicKey> lista(*l);
    exigir(gestion::verdicto_umbral(digest, firmas, lista) ==
           testing::conteo_simple(digest, firmas, lista));
  }
}

void carga(std::span<const uint8_t> b) {
  format::testing::familia<Carga>(b);
  const auto c = Carga::deserializar(b);
  if (!c) return;
  if (const auto* d = std::get_if<Delegacion>(&*c)) comparar_tallies(d->canonico(), d->firmas);
  if (const auto* t = std::get_if<Traspaso>(&*c))
    comparar_tallies(t->gestion.canonico(), t->firmas);
}

void constancia(std::span<const uint8_t> b) {
  format::testing::familia<Constancia>(b);
  const auto c = Constancia::deserializar(b);
  if (!c) return;
  // No witness has seen anything: never green, and the verdict does not depend on the call.
  const Testigo nadie;
  const auto v = verificar_constancia(*c, c->cabeza.autoridad, nadie);
  exigir(!std::holds_alternative<veredicto_constancia::Verde>(v));
  exigir(v == verificar_constancia(*c, c->cabeza.autoridad, nadie));
}

void cabezas(std::span<const uint8_t> b) {
  format::Lector l(b);
  const auto hs = decode_sequence(l);
  if (!hs) return;
  const auto bytes = encode_sequence(*hs);
  format::Lector otra(bytes);
  exigir(igual(decode_sequence(otra), hs) && bytes.size() <= b.size());
}

// ---- the audit ----

PublicKey llave_conocida(const PublicKey& k) { return pares()[k.bytes[0] % 4].public_key(); }
const doxel::Keypair& par_de(const PublicKey& k) {
  for (const auto& p : pares())
    if (p.public_key() == k) return p;
  std::abort();
}
// Signatures whose first byte is odd become genuine; the others stay as they came.
Signature firma_de(const PublicKey& k, const Bytes32& digest, const Signature& dada) {
  return dada.bytes[0] & 1 ? firmar_hash(par_de(k), digest) : dada;
}
void rekey(std::vector<FirmaGuardian>& firmas, const Bytes32& digest) {
  for (FirmaGuardian& f : firmas) {
    f.llave = llave_conocida(f.llave);
    f.firma = firma_de(f.llave, digest, f.firma);
  }
}

// Every key of the payload onto one of the four pairs, and its signatures made by them.
std::vector<uint8_t> conocida(std::span<const uint8_t> b) {
  auto c = Carga::deserializar(b);
  if (!c) return {b.begin(), b.end()};
  if (auto* d = std::get_if<Delegacion>(&*c)) {
    d->llave = llave_conocida(d->llave);
    rekey(d->firmas, d->canonico());
  } else if (auto* r = std::get_if<Revocacion>(&*c)) {
    r->llave = llave_conocida(r->llave);
  } else if (auto* a = std::get_if<ActoAsentado>(&*c)) {
    a->llave = llave_conocida(a->llave);
    a->firma = firma_de(a->llave, a->acto.canonico(), a->firma);
  } else if (auto* t = std::get_if<Traspaso>(&*c)) {
    Gestion& g = t->gestion;
    for (PublicKey& k : g.guardianes) k = llave_conocida(k);
    if (g.llave_entrante) g.llave_entrante = llave_conocida(*g.llave_entrante);
    rekey(t->firmas, g.canonico());
  }
  auto bytes = c->serializar();
  return bytes ? std::move(*bytes) : std::vector<uint8_t>(b.begin(), b.end());
}

// Records: [signer byte][u16 LE length][payload]. Signer 0xFF makes a head named
// "barrio" (count and anchor from the payload's first 16 bytes) instead of an entry.
// Otherwise its low five bits modulo 5 pick a pair or (4) the log's author, bit 7 asks
// for re-keying, bit 6 breaks the entry's link to the one before and bit 5 its number.
void auditar(std::span<const uint8_t> b) {
  fork_proof::LogFirmado log;
  log.autor = autoridad().public_key();
  std::vector<Cabeza> hs;
  while (b.size() >= 3 && log.entradas.size() < 64) {
    const uint8_t firmante = b[0];
    const size_t n = std::min<size_t>(size_t{b[1]} | size_t{b[2]} << 8, b.size() - 3);
    const auto crudo = b.subspan(3, n);
    b = b.subspan(3 + n);
    if (firmante == 0xFF) {
      uint8_t x[16]{};
      std::copy_n(crudo.begin(), std::min<size_t>(16, crudo.size()), x);
      uint64_t cuenta = 0, ancla = 0;
      for (int i = 7; i >= 0; --i) cuenta = cuenta << 8 | x[i], ancla = ancla << 8 | x[8 + i];
      hs.push_back(Cabeza{.nombre = "barrio", .cuenta = cuenta % 80, .ancla = ancla});
      continue;
    }
    std::vector<uint8_t> p =
        firmante & 0x80 ? conocida(crudo) : std::vector<uint8_t>(crudo.begin(), crudo.end());
    const uint64_t seq = log.entradas.size() + (firmante >> 5 & 1);
    Digest prev = log.cabeza();
    if (firmante & 0x40) prev[0] ^= 1;
    const uint8_t quien = (firmante & 0x1F) % 5;
    const doxel::Keypair& k = quien == 4 ? autoridad() : pares()[quien];
    const Signature f = firmar_hash(k, fork_proof::resumen(seq, prev, p));
    log.entradas.push_back({std::move(p), seq, prev, f});
  }

  const auto r = verificar_registro(log, "barrio", hs);
  exigir(igual(r, verificar_registro(log, "barrio", hs)));
  if (!r) {
    const uint64_t k = r.error().entrada;
    exigir(k < log.entradas.size());
    fork_proof::LogFirmado corto = log;
    corto.entradas.resize(k + 1);
    exigir(igual(verificar_registro(corto, "barrio", hs), r));
    corto.entradas.resize(k);
    exigir(verificar_registro(corto, "barrio", hs).has_value());
    return;
  }
  exigir(r->nombre == "barrio" && r->autor == log.autor && r->num_entradas == log.entradas.size());
  exigir(r->num_actos + r->num_delegaciones + r->num_revocaciones <= r->num_entradas);
  uint64_t suma = 0;
  std::set<std::string> nombres;
  for (const auto& [nombre, n] : r->actos_por_registro) {
    exigir(n > 0 && nombres.insert(nombre).second);
    suma += n;
  }
  exigir(suma == r->num_actos);
  exigir(r->generacion.has_value() == (r->num_guardianes > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> b(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      carga(b);
      break;
    case 1:
      constancia(b);
      break;
    case 2:
      cabezas(b);
      break;
    case 3:
      auditar(b);
      break;
  }
  return 0;
}
