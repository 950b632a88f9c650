// Funds and proposals in a temporary store: round trips, the listing's name rule and the
// texts of each failure.
#include "vorsk-store/fondos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/hex.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using testing::id_de;
using testing::leer;
using testing::plantar;
using testing::texto_error;

mutual::Propuesta propuesta(std::initializer_list<std::string_view> firmantes) {
  mutual::Propuesta p{{guion::cadena("nace ana").nacimiento.id(), 40, "bici nueva", 9}, {}};
  for (auto quien : firmantes) {
    const auto k = guion::clave(quien);
    p.firmar({k.public_key(), k.sign(p.reposicion.canonico())});
  }
  return p;
}

class Fondos : public testing::AlmacenTemporal {};

TEST_F(Fondos, GuardarYCargar) {
  const Bytes32 id = id_de(0xAB);
  std::string nombre;
  for (int i = 0; i < 32; ++i) nombre += "ab";
  EXPECT_EQ(fondo_path(a, id), raiz() / "fondos" / (nombre + ".pc"));

  auto nada = cargar_fondo(a, id);
  ASSERT_TRUE(nada) << nada.error().cadena();
  EXPECT_FALSE(*nada);

  mutual::Fondo f = mutual::Fondo::nuevo(500, 2);
  ASSERT_TRUE(guardar_fondo(a, id, f));
  EXPECT_EQ(leer(fondo_path(a, id)), testing::como_texto(mutual::codificar(f)));
  auto leido = cargar_fondo(a, id);
  ASSERT_TRUE(leido && *leido);
  EXPECT_EQ(**leido, f);

  // A later save replaces the file whole.
  f.escrow.spend(0, 120);
  ASSERT_TRUE(guardar_fondo(a, id, f));
  EXPECT_EQ(cargar_fondo(a, id)->value().disponible(), 380);
}

TEST_F(Fondos, ErroresDeCargaYGuardado) {
  const Bytes32 id = id_de(1);
  const auto bien = mutual::codificar(mutual::Fondo::nuevo(10, 1));
  struct Caso {
    const char* nombre;
    std::string contenido;
    const char* texto;
  };
  const Caso casos[] = {
      {"vacío", "", "deserializando fondo"},
      {"truncado", std::string(testing::como_texto(bien).substr(0, bien.size() - 1)),
       "deserializando fondo"},
      {"sin réplicas", std::string("\x00\x00\x00\x01", 4), "deserializando fondo"},
      // Two initial amounts but one row of transfers: indexing it would run off the end.
      {"forma no cuadrada", std::string("\x02\x0a\x0a\x01\x02\x00\x00\x02\x00\x00\x01", 11),
       "deserializando fondo"},
  };
  for (const auto& c : casos) {
    plantar(fondo_path(a, id), c.contenido);
    EXPECT_EQ(texto_error(cargar_fondo(a, id)), c.texto) << c.nombre;
  }
  // Bytes after the record are ignored.
  plantar(fondo_path(a, id), std::string(testing::como_texto(bien)) + "basura");
  EXPECT_TRUE(cargar_fondo(a, id));

  // A folder (or anything that is not a regular file) is a read failure, not an absence.
  fs::remove(fondo_path(a, id));
  fs::create_directory(fondo_path(a, id));
  auto r = cargar_fondo(a, id);
  EXPECT_EQ(texto_error(r), "leyendo fondo");
  EXPECT_EQ(r.error().errno_raiz(), EISDIR);
  ASSERT_EQ(::mkfifo(fondo_path(a, id_de(2)).c_str(), 0600), 0);
  EXPECT_EQ(texto_error(cargar_fondo(a, id_de(2))), "leyendo fondo");  // does not hang

  // A fund that would not load again is not written.
  EXPECT_EQ(texto_error(guardar_fondo(a, id_de(3), mutual::Fondo{})), "serializando fondo");
  EXPECT_FALSE(fs::exists(fondo_path(a, id_de(3))));
  // A write failure is the plain system error.
  auto w = guardar_fondo(a, id, mutual::Fondo::nuevo(1, 1));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().capas().size(), 1u);
  EXPECT_NE(w.error().errno_raiz(), 0);
}

TEST_F(Fondos, ListarSoloNombresDeId) {
  const std::string h(64, 'c');
  std::string mayus = base::hex(id_de(0xEF));
  std::ranges::transform(mayus, mayus.begin(), ::toupper);
  for (const std::string& n :
       {base::hex(id_de(0x12)) + ".pc", mayus + ".pc", " " + base::hex(id_de(0x34)) + "\t.pc",
        h.substr(1) + ".pc", h, h + ".pc.bak", h + ".seed",
        "." + h + ".pc.tmp-1-2-0123456789abcdef", std::string("zz") + h.substr(2) + ".pc"})
    plantar(raiz() / "fondos" / n, "x");
  auto ids = listar_fondos(a);
  ASSERT_TRUE(ids) << ids.error().cadena();
  std::ranges::sort(*ids);
  EXPECT_EQ(*ids, (std::vector<Bytes32>{id_de(0x12), id_de(0x34), id_de(0xEF)}));

  // The upper-case name is listed but does not open: cargar_fondo looks for the lowercase one.
  EXPECT_FALSE(cargar_fondo(a, id_de(0xEF)).value());

  // Only regular files are funds (a link to one counts): a folder, a FIFO or a dangling
  // link with a fund's name is not.
  for (const auto& n : {id_de(0x12), id_de(0x34), id_de(0xEF)})
    fs::remove(raiz() / "fondos" / (base::hex(n) + ".pc"));
  fs::remove(raiz() / "fondos" / (mayus + ".pc"));
  fs::remove(raiz() / "fondos" / (" " + base::hex(id_de(0x34)) + "\t.pc"));
  fs::create_directory(raiz() / "fondos" / (base::hex(id_de(0x01)) + ".pc"));
  ASSERT_EQ(::mkfifo((raiz() / "fondos" / (base::hex(id_de(0x02)) + ".pc")).c_str(), 0600), 0);
  fs::create_symlink("no-existe", raiz() / "fondos" / (base::hex(id_de(0x03)) + ".pc"));
  plantar(raiz() / "destino", "x");
  fs::create_symlink(raiz() / "destino", raiz() / "fondos" / (base::hex(id_de(0x04)) + ".pc"));
  EXPECT_EQ(listar_fondos(a).value(), std::vector<Bytes32>{id_de(0x04)});

  fs::remove_all(raiz() / "fondos");
  EXPECT_EQ(listar_fondos(a).value(), std::vector<Bytes32>{});
}

TEST_F(Fondos, PropuestasPorSolicitud) {
  const auto p = propuesta({"j1"});
  const Bytes32 id = p.reposicion.id();
  EXPECT_EQ(propuesta_path(a, id), raiz() / "reposiciones" / (base::hex(id) + ".pc"));

  EXPECT_EQ(texto_error(cargar_propuesta(a, id)), "no conozco la propuesta " + base::hex(id));
  ASSERT_TRUE(guardar_propuesta(a, p));
  EXPECT_EQ(cargar_propuesta(a, id).value(), p);

  // The id covers the request only: a copy signed by others replaces the stored one.
  const auto otra = propuesta({"j2", "j3"});
  ASSERT_EQ(otra.reposicion.id(), id);
  ASSERT_TRUE(guardar_propuesta(a, otra));
  EXPECT_EQ(cargar_propuesta(a, id).value(), otra);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(raiz() / "reposiciones"), fs::directory_iterator()), 1);
}

TEST_F(Fondos, ErroresDePropuesta) {
  const auto p = propuesta({"j1", "j2"});
  const Bytes32 id = p.reposicion.id();
  const auto bien = mutual::codificar(p);
  plantar(propuesta_path(a, id), testing::como_texto(bien).substr(0, bien.size() - 5));
  EXPECT_EQ(texto_error(cargar_propuesta(a, id)), "deserializando propuesta");
  plantar(propuesta_path(a, id), "");
  EXPECT_EQ(texto_error(cargar_propuesta(a, id)), "deserializando propuesta");

  // Any read failure replaces the system error, with nothing below it.
  fs::remove(propuesta_path(a, id));
  fs::create_directory(propuesta_path(a, id));
  auto r = cargar_propuesta(a, id);
  EXPECT_EQ(texto_error(r), "no conozco la propuesta " + base::hex(id));
  EXPECT_EQ(r.error().capas().size(), 1u);

  // A reason that is not UTF-8 could never be read back.
  auto mala = propuesta({});
  mala.reposicion.motivo = "\xff";
  EXPECT_EQ(texto_error(guardar_propuesta(a, mala)), "serializando propuesta");
  EXPECT_FALSE(fs::exists(propuesta_path(a, mala.reposicion.id())));
}

}  // namespace
}  // namespace vorsk::store
