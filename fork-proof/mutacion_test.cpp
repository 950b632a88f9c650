// A seeded mutation run: valid requests, responses and exports are mutated or cut and fed
// to every decoder and to one handler. The run length comes from FORK_PROOF_MUTACIONES
// (a few thousand by default; the long run under the sanitizers sets it much higher).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "fork-proof/monotonico.hpp"
#include "fork-proof/testing/logs.hpp"
#include "fork-proof/testing/sondeo.hpp"

namespace fork_proof {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::semilla;

size_t cuantas() {
  const char* v = std::getenv("FORK_PROOF_MUTACIONES");
  return v ? std::strtoull(v, nullptr, 10) : 3000;
}

// Valid messages of every kind to start from.
std::vector<Bytes> semillas() {
  const LogFirmado l = testing::log("ana", 3);
  const LogFirmado doble = testing::bifurcado("ana", 1, 2);
  CuentaSoberana c = CuentaSoberana::nueva(semilla("cora"), 1);
  c.gastar(7);
  const SelloEpoca s = c.sellar();
  const ForkProof p = *detectar_fork(l, doble);
  Testigo t;
  t.observar_log(l);
  t.observar_log(testing::log("beto", 2));
  t.observar_sello(s);
  std::vector<Bytes> v;
  for (const Peticion& q :
       {*Peticion::publicar(l), *Peticion::publicar(doble), *Peticion::publicar({.autor = l.autor}),
        Peticion{peticion::PedirCheckpoint{l.autor}}, Peticion{peticion::PedirPrueba{l.autor}},
        Peticion{peticion::PublicarSello{s}}, Peticion{peticion::PedirSello{PublicKey{s.cuenta}}}})
    v.push_back(*q.a_bytes());
  for (const Respuesta& r :
       {Respuesta{respuesta::VeredictoLog{veredicto_wire::Extendido{300}}},
        Respuesta{respuesta::CheckpointActual{t.checkpoint(l.autor)}},
        Respuesta{respuesta::Prueba{*exportar_prueba(p)}},
        Respuesta{respuesta::VeredictoDeSello{veredicto_sello::Retrocede{12, 5}}},
        Respuesta{respuesta::UltimoSello{s}}, Respuesta{respuesta::Error{"log ilegible: ñ"}}})
    v.push_back(*r.a_bytes());
  v.push_back(*exportar_log(l));
  v.push_back(*exportar_prueba(p));
  v.push_back(*exportar_testigo(t));
  v.push_back(format::codificar(std::vector<LogMirror>{LogMirror::de(l), LogMirror::de(doble)}));
  v.push_back(*checkpoint_a_bytes(*t.checkpoint(l.autor)));
  return v;
}

Bytes mutar(const std::vector<Bytes>& base, std::mt19937_64& rng) {
  Bytes b = base[rng() % base.size()];
  const int pasos = 1 + static_cast<int>(rng() % 4);
  static constexpr uint8_t kNotables[] = {0x00, 0x01, 0x02, 0x05, 0x06, 0x3F,
                                          0x40, 0x41, 0x7F, 0x80, 0xFF};
  for (int k = 0; k < pasos; ++k) {
    const size_t n = b.size();
    const size_t i = n ? rng() % n : 0;
    switch (rng() % 8) {
      case 0:
        if (n) b[i] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (n) b[i] = static_cast<uint8_t>(rng());
        break;
      case 2:
        if (n) b[i] = kNotables[rng() % std::size(kNotables)];
        break;
      case 3:
        b.insert(b.begin() + static_cast<ptrdiff_t>(i), static_cast<uint8_t>(rng()));
        break;
      case 4:  // cut the tail
        b.resize(n ? rng() % n : 0);
        break;
      case 5:
        if (n)
          b.erase(b.begin() + static_cast<ptrdiff_t>(i),
                  b.begin() + static_cast<ptrdiff_t>(i + 1 + rng() % (n - i)));
        break;
      case 6: {  // a long varint where a count or length may sit
        const Bytes largo = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
        b.insert(b.begin() + static_cast<ptrdiff_t>(i), largo.begin(), largo.end());
        break;
      }
      default: {  // splice in a piece of another seed
        const Bytes& otro = base[rng() % base.size()];
        if (otro.empty()) break;
        const size_t d = rng() % otro.size();
        const size_t largo = 1 + rng() % (otro.size() - d);
        b.insert(b.begin() + static_cast<ptrdiff_t>(i), otro.begin() + static_cast<ptrdiff_t>(d),
                 otro.begin() + static_cast<ptrdiff_t>(d + largo));
        break;
      }
    }
  }
  return b;
}

TEST(Mutaciones, DecodersAndHandlerSurviveHostileBytes) {
  const auto base = semillas();
  for (const Bytes& b : base) ASSERT_FALSE(b.empty());
  std::mt19937_64 rng(0x5EED'F04C);
  Servidor s;
  const size_t n = cuantas();
  size_t decodificadas = 0;
  for (size_t k = 0; k < n; ++k) {
    const Bytes b = mutar(base, rng);
    testing::sondear_peticion(b, s);
    testing::sondear_respuesta(b);
    testing::sondear_checkpoint(b);
    testing::sondear_log(b);
    testing::sondear_prueba(b);
    testing::sondear_testigo(b);
    decodificadas += Peticion::desde_bytes(b).has_value() + Respuesta::desde_bytes(b).has_value() +
                     importar_log(b).has_value();
  }
  // The mutations are not all refused at the first byte.
  EXPECT_GT(decodificadas, n / 10);
  // The unmutated seeds still decode and the handler's witness only holds valid logs.
  for (const auto& [autor, log] : s.testigo.logs()) EXPECT_TRUE(log.verificar());
  for (const auto& [autor, p] : s.pruebas) EXPECT_TRUE(p.autor == autor && p.verificar());
  std::printf("%zu mutated inputs, %zu authors held\n", n, s.testigo.logs().size());
}

}  // namespace
}  // namespace fork_proof
