// Hostile bytes: every decoder of the registry, the receipt verdict and the audit take
// mutated and cut encodings without crashing, and answer with values or the fixed texts.
// The run is seeded; PELMOR_MUTACIONES sets its length (long runs under the sanitizers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "doxel-core/testing/pares.hpp"
#include "format/hash.hpp"
#include "pelmor-core/registro.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;

size_t mutaciones() {
  const char* v = std::getenv("PELMOR_MUTACIONES");
  return v ? std::strtoull(v, nullptr, 10) : 3000;
}

std::vector<uint8_t> mutar(std::vector<uint8_t> b, std::mt19937_64& rng) {
  const int pasos = 1 + static_cast<int>(rng() % 3);
  for (int p = 0; p < pasos; ++p) {
    const size_t i = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 7) {
      case 0:
        if (!b.empty()) b[i] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        b.insert(b.begin() + static_cast<long>(i), static_cast<uint8_t>(rng()));
        break;
      case 2:
        if (!b.empty()) b.erase(b.begin() + static_cast<long>(i));
        break;
      case 3:
        b.resize(i);
        break;
      case 4:
        if (!b.empty()) b[i] = (rng() & 1) ? 0xFF : 0x80;
        break;
      case 5:
        if (!b.empty()) b[i] = static_cast<uint8_t>(rng() % 5);  // tags, flags and small counts
        break;
      default:
        b.insert(b.end(), b.begin() + static_cast<long>(i), b.end());
        break;
    }
  }
  return b;
}

TEST(Mutaciones, DecodersVerdictsAndAuditSurviveHostileBytes) {
  const auto g1 = par("g1"), g2 = par("g2"), delegado = par("delegado");
  Registro r = Registro::nuevo("barrio", format::hash("semilla"));
  r.gestion_genesis({g1.public_key(), g2.public_key()}, 2, 3, std::vector{g1, g2});
  r.delegar_autorizada(Delegacion::firmar(
      {.llave = delegado.public_key(), .registro = "barrio", .hasta = 100}, std::vector{g1, g2}));
  r.asentar(delegado, Acto{.registro = "barrio",
                           .descripcion = "préstamo",
                           .documento = format::hash("d"),
                           .fecha = 5,
                           .adjuntos = {format::hash("a")},
                           .anterior = format::hash("p"),
                           .fecha_declarada = 4});
  r.anexar(Revocacion{
      .llave = delegado.public_key(), .registro = "barrio", .desde = 90, .motivo = "fin"});
  const Cabeza h = r.anclar(7);
  Testigo testigo;
  testigo.observar(h);
  const std::vector<Cabeza> cabezas{h};

  std::vector<std::vector<uint8_t>> semillas = r.cargas();
  for (uint64_t n = 0; n < h.cuenta; ++n) semillas.push_back(*r.constancia(n, h)->serializar());
  semillas.push_back(encode_sequence(cabezas));

  std::mt19937_64 rng(20261215);
  const size_t total = mutaciones();
  size_t cargas_ok = 0, constancias_ok = 0;
  for (size_t k = 0; k < total; ++k) {
    const auto bytes = mutar(semillas[rng() % semillas.size()], rng);

    if (auto c = Carga::deserializar(bytes)) {
      ++cargas_ok;
      const auto otra = Carga::deserializar(*c->serializar());
      ASSERT_TRUE(otra);
      EXPECT_EQ(*otra, *c);
    } else {
      EXPECT_EQ(c.error().mensaje(), "pelmor::carga :: deserializacion fallida");
    }

    if (auto c = Constancia::deserializar(bytes)) {
      ++constancias_ok;
      EXPECT_EQ(Constancia::deserializar(*c->serializar()), *c);
      // A mutated receipt is never green unless it is the genuine one in all it proves.
      const auto v = verificar_constancia(*c, r.llave(), testigo);
      if (std::holds_alternative<veredicto_constancia::Verde>(v)) {
        EXPECT_EQ(c->cabeza, h);
        EXPECT_EQ(c->hoja, r.log().entradas.at(c->numero).hash());
      }
      Testigo t = testigo;
      (void)t.observar(c->cabeza);
    } else {
      EXPECT_EQ(c.error().mensaje(), "pelmor::constancia :: deserializacion fallida");
    }

    format::Lector l(bytes);
    (void)decode_sequence(l);

    // The mutated bytes as the payload of one more entry, duly signed.
    Registro con = r;
    const uint64_t pos = con.anexar_bytes(bytes);
    const auto informe = verificar_registro(con.log(), "barrio", cabezas);
    if (!informe) {
      EXPECT_EQ(informe.error().entrada, pos);
    }
  }
  // The run reaches the decoders' successful paths, not only their refusals.
  EXPECT_GT(cargas_ok, total / 20);
  EXPECT_GT(constancias_ok, total / 50);
}

}  // namespace
}  // namespace pelmor
