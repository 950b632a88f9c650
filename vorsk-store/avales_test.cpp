// Vouches in a temporary store and the trust graph loaded from them.
#include "vorsk-store/avales.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/hex.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using testing::leer;
using testing::plantar;
using testing::texto_error;

doxel::Attestation aval(std::string_view quien, std::string_view sobre, uint64_t t = 1) {
  const auto sujeto = doxel::IdentityId::from_public_key(guion::publica(sobre));
  return doxel::Attestation::create(guion::clave(quien), {sujeto, "vecino", "de confianza", t});
}

class Avales : public testing::AlmacenTemporal {
 protected:
  fs::path ruta_aval(const doxel::Attestation& x) const {
    return raiz() / "avales" / (base::hex(x.stable_hash()) + ".pc");
  }
};

TEST_F(Avales, GuardarBajoSuHashEstable) {
  const auto x = aval("ana", "beto");
  ASSERT_TRUE(guardar_aval(a, x));
  EXPECT_EQ(leer(ruta_aval(x)), testing::como_texto(doxel::codificar(x).value()));
  ASSERT_TRUE(guardar_aval(a, x));  // again: the same file
  EXPECT_EQ(std::distance(fs::directory_iterator(raiz() / "avales"), fs::directory_iterator()), 1);

  // Not verified on saving: a forged vouch is stored, and left out when loading.
  auto falsa = aval("ana", "carla");
  falsa.signature.bytes[0] ^= 1;
  ASSERT_TRUE(guardar_aval(a, falsa));
  EXPECT_TRUE(fs::exists(ruta_aval(falsa)));

  auto mala = aval("ana", "beto");
  mala.claim.value = "\xc3";
  EXPECT_EQ(texto_error(guardar_aval(a, mala)), "serializando aval");
  EXPECT_FALSE(fs::exists(ruta_aval(mala)));
}

TEST_F(Avales, CargarGrafoSaltaLoQueNoDecodificaNiVerifica) {
  // No folder: an empty graph.
  fs::remove_all(raiz() / "avales");
  auto vacio = cargar_grafo(a);
  ASSERT_TRUE(vacio) << vacio.error().cadena();
  EXPECT_TRUE(vacio->attestations().empty());
  fs::create_directory(raiz() / "avales");

  const auto valida = aval("ana", "beto");
  ASSERT_TRUE(guardar_aval(a, valida));
  std::string azar(300, '\0');
  for (size_t i = 0; i < azar.size(); ++i) azar[i] = static_cast<char>((i * 2654435761u) >> 13);
  plantar(raiz() / "avales" / (std::string(64, 'e') + ".pc"), azar);
  auto rota = aval("carla", "beto");
  rota.signature.bytes[10] ^= 0x40;
  ASSERT_TRUE(guardar_aval(a, rota));
  plantar(raiz() / "avales" / "vacio.pc", "");

  auto g = cargar_grafo(a);
  ASSERT_TRUE(g) << g.error().cadena();
  ASSERT_EQ(g->attestations().size(), 1u);
  EXPECT_EQ(g->attestations()[0], valida);

  // Any file name is read, and a copy of a stored vouch is admitted once.
  plantar(raiz() / "avales" / "copia", doxel::codificar(valida).value());
  plantar(raiz() / "avales" / "otra.txt", doxel::codificar(aval("beto", "ana")).value());
  EXPECT_EQ(cargar_grafo(a)->attestations().size(), 2u);
}

TEST_F(Avales, UnaEntradaIlegibleFallaLaCarga) {
  ASSERT_TRUE(guardar_aval(a, aval("ana", "beto")));
  fs::create_directory(raiz() / "avales" / "sub");
  auto r = cargar_grafo(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().errno_raiz(), EISDIR);
  EXPECT_EQ(r.error().capas().size(), 1u);  // the plain system error
  fs::remove(raiz() / "avales" / "sub");

  ASSERT_EQ(::mkfifo((raiz() / "avales" / "tubo").c_str(), 0600), 0);
  EXPECT_FALSE(cargar_grafo(a));  // refused, not waited on
}

}  // namespace
}  // namespace vorsk::store
