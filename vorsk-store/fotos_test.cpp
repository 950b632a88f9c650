// Photos and byte content through the blob store under `blobs/`.
#include "vorsk-store/fotos.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "base/archivo.hpp"
#include "base/hex.hpp"
#include "format/hash.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
using testing::leer;
using testing::plantar;
using testing::texto_error;

std::span<const uint8_t> bytes_de(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

size_t entradas(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class Fotos : public testing::AlmacenTemporal {};

TEST_F(Fotos, GuardarYLeer) {
  std::string foto(100000, '\0');
  for (size_t i = 0; i < foto.size(); ++i) foto[i] = static_cast<char>(i * 7 + i / 251);
  plantar(tmp.ruta() / "foto.jpg", foto);

  auto h = guardar_blob(a, tmp.ruta() / "foto.jpg");
  ASSERT_TRUE(h) << h.error().cadena();
  EXPECT_EQ(*h, format::hash(foto));
  EXPECT_EQ(leer(raiz() / "blobs" / base::hex(*h)), foto);
  // The same photo again, as a file or as bytes, is stored once.
  EXPECT_EQ(guardar_blob(a, tmp.ruta() / "foto.jpg").value(), *h);
  EXPECT_EQ(guardar_bytes(a, bytes_de(foto)).value(), *h);
  EXPECT_EQ(entradas(raiz() / "blobs"), 1u);

  auto leida = leer_blob(a, *h);
  ASSERT_TRUE(leida && *leida);
  EXPECT_EQ(testing::como_texto(**leida), foto);

  // The empty blob is a blob like any other.
  const auto vacio = guardar_bytes(a, {});
  ASSERT_TRUE(vacio);
  EXPECT_EQ(base::hex(*vacio), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(leer_blob(a, *vacio).value(), std::vector<uint8_t>{});

  EXPECT_EQ(leer_blob(a, format::hash(std::string_view("nunca guardado"))).value(), std::nullopt);
}

TEST_F(Fotos, Errores) {
  // A photo that cannot be read: the context quotes the path as it was given.
  auto r = guardar_blob(a, "no/existe.jpg");
  EXPECT_EQ(texto_error(r), "leyendo foto no/existe.jpg");
  EXPECT_EQ(r.error().errno_raiz(), ENOENT);
  EXPECT_EQ(texto_error(guardar_blob(a, tmp.ruta())), "leyendo foto " + tmp.ruta().string());

  // A blob whose bytes changed on disk is refused, naming both hashes.
  const auto h = guardar_bytes(a, bytes_de("original")).value();
  plantar(raiz() / "blobs" / base::hex(h), "cambiado");
  EXPECT_EQ(texto_error(leer_blob(a, h)),
            "leyendo foto del CAS: blob corrupto: pedí " + base::hex(h) +
                " y el contenido hashea a " +
                base::hex(format::hash(std::string_view("cambiado"))));

  // A failed write of the blob store.
  base::inyectar_fallos_escritura([](base::PasoEscritura) { return EIO; });
  const auto fallo_bytes = guardar_bytes(a, bytes_de("nuevo"));
  plantar(tmp.ruta() / "otra.jpg", "otra");
  const auto fallo_foto = guardar_blob(a, tmp.ruta() / "otra.jpg");
  base::inyectar_fallos_escritura(nullptr);
  const std::string eio = std::strerror(EIO);
  EXPECT_EQ(texto_error(fallo_bytes), "guardando contenido en el CAS: backend de CAS: " + eio);
  EXPECT_EQ(texto_error(fallo_foto), "guardando foto en el CAS: backend de CAS: " + eio);
  EXPECT_EQ(fallo_foto.error().capas().size(), 1u);  // an error of its own, nothing below

  // "blobs" is no folder: the blob store cannot be opened, whatever the operation.
  fs::remove_all(raiz() / "blobs");
  plantar(raiz() / "blobs", "");
  const std::string abriendo = "abriendo CAS de fotos: backend de CAS: ";
  EXPECT_TRUE(texto_error(guardar_bytes(a, bytes_de("x"))).starts_with(abriendo));
  EXPECT_TRUE(texto_error(guardar_blob(a, tmp.ruta() / "otra.jpg")).starts_with(abriendo));
  EXPECT_TRUE(texto_error(leer_blob(a, h)).starts_with(abriendo));
}

}  // namespace
}  // namespace vorsk::store
