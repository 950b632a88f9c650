/*
 * Exercises the content-addressed store and its folder backend against real files: blobs go in
 * through put and come back through get, and the tests also look in the folder itself to see what
 * is on disk. Fs gives a test its own temporary folder with a store over it, while small helpers
 * read and write files behind the store's back. Write failures come from an injected hook that
 * works on globals: a test sets its global, installs the hook, makes the write and removes the
 * hook before it inspects the store.
 */
#include "vorsk-cas/cas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/archivo.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using vorsk::cas::Bytes32;
using vorsk::cas::Cas;
using vorsk::cas::CasError;
using vorsk::cas::FsBackend;
using vorsk::cas::MemBackend;
namespace fs = std::filesystem;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Writes past the backend, replacing any content already there. The stream is a temporary, so the
// file is flushed and closed before the function returns.
void plantar(const fs::path& p, std::string_view contenido) {
  std::ofstream(p, std::ios::binary) << contenido;
}

// `dir` must stay declared before `cas`: the store's initialiser uses it, and destruction in
// reverse order lets the store go before its folder.
struct Fs {
  base::testing::TempDir dir;
  Cas<FsBackend> cas{FsBackend::abrir(dir / "blobs").value()};
  fs::path ruta(const Bytes32& h) const { return dir.ruta() / "blobs" / vorsk::cas::hex(h); }
};

TEST(Cas, IdaYVueltaEnAmbosBackends) {
  Fs f;
  Cas<MemBackend> mem{MemBackend{}};
  for (const std::string& s : {std::string(), std::string("foto"), std::string(3000, '\xab')}) {
    const auto h = f.cas.put(bytes(s));
    ASSERT_TRUE(h) << h.error().texto();
    EXPECT_EQ(*h, format::hash(bytes(s)));
    EXPECT_EQ(f.cas.get(*h).value(), bytes(s));
    EXPECT_EQ(leer(f.ruta(*h)), s);
    EXPECT_EQ(mem.put(bytes(s)).value(), *h);
    EXPECT_EQ(mem.get(*h).value(), bytes(s));
  }
  // The empty blob is an empty file named by the hash of no bytes.
  EXPECT_TRUE(
      fs::exists(f.dir / "blobs/af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
  // A key that was never stored is not an error: get succeeds with an empty optional.
  EXPECT_EQ(f.cas.get(Bytes32{}).value(), std::nullopt);
  EXPECT_EQ(mem.get(Bytes32{}).value(), std::nullopt);
  // A folder is listed in no particular order, so the disk keys are sorted before the comparison.
  auto claves = f.cas.backend.claves().value();
  std::sort(claves.begin(), claves.end());
  EXPECT_EQ(claves, mem.backend.claves().value());  // no temporary left; memory keys are sorted
}

int g_pasos = 0;
// Returning 0 lets the step go ahead; an errno value, as in `fallar`, makes it fail.
int contar(base::PasoEscritura) {
  ++g_pasos;
  return 0;
}

TEST(Cas, SegundoPutNoEscribe) {
  Fs f;
  const auto h = f.cas.put(bytes("una vez")).value();
  // The word `struct` is needed, because the function `stat` hides the type of the same name.
  struct stat antes {};
  ASSERT_EQ(::stat(f.ruta(h).c_str(), &antes), 0);
  g_pasos = 0;
  base::inyectar_fallos_escritura(contar);
  EXPECT_EQ(f.cas.put(bytes("una vez")).value(), h);
  base::inyectar_fallos_escritura(nullptr);
  EXPECT_EQ(g_pasos, 0);
  struct stat despues {};
  ASSERT_EQ(::stat(f.ruta(h).c_str(), &despues), 0);
  // The same inode means no new file was renamed over the old one; the unchanged time below means
  // it was not rewritten in place either.
  EXPECT_EQ(despues.st_ino, antes.st_ino);
  EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
  // Stored content is never compared: a file already there, whatever it holds, stays.
  plantar(f.ruta(h), "otra cosa");
  EXPECT_EQ(f.cas.put(bytes("una vez")).value(), h);
  EXPECT_EQ(leer(f.ruta(h)), "otra cosa");
}

TEST(Cas, BlobAlteradoEsCorrupto) {
  Fs f;
  const auto h = f.cas.put(bytes("original")).value();
  // Both texts are 8 bytes long, so the size gives nothing away and only the hash can tell them
  // apart.
  plantar(f.ruta(h), "alterado");
  const auto r = f.cas.get(h);
  ASSERT_FALSE(r);
  const Bytes32 real = format::hash(bytes("alterado"));
  EXPECT_EQ(r.error(), (CasError{CasError::Corrupto{h, real}}));
  EXPECT_EQ(r.error().texto(), "blob corrupto: pedí " + vorsk::cas::hex(h) +
                                   " y el contenido hashea a " + vorsk::cas::hex(real));
}

TEST(FsBackend, ReglaDeClaves) {
  base::testing::TempDir dir;
  const auto b = FsBackend::abrir(dir / "blobs").value();
  // Sits beside the blobs folder, exactly where the key "../x" would lead if it were joined to the
  // path unchecked.
  plantar(dir / "x", "fuera");
  // The explicit length 3 keeps the zero byte inside the key; built from the bare literal, the
  // string would end at "a". "/abs" matters because joining an absolute path discards the folder
  // before it.
  const std::string rechazadas[] = {"../x", "/abs", "", ".", "..", std::string("a\0b", 3), "sub/x"};
  const std::string texto = "backend de CAS: clave de blob no válida (no es un nombre de archivo)";
  for (const std::string& k : rechazadas) {
    EXPECT_EQ(b.leer(k).error().texto(), texto) << k;
    EXPECT_EQ(b.escribir(k, bytes("z")).error().texto(), texto) << k;
    EXPECT_EQ(b.existe(k).error().texto(), texto) << k;
    EXPECT_EQ(b.borrar(k).error().texto(), texto) << k;
  }
  EXPECT_EQ(leer(dir / "x"), "fuera");
  EXPECT_FALSE(fs::exists("/abs"));
  EXPECT_TRUE(fs::is_empty(dir / "blobs"));

  // Every other key is opaque: upper case, spaces, a leading dot.
  for (const std::string k : {"AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262",
                              "con espacio", ".oculto"}) {
    ASSERT_TRUE(b.escribir(k, bytes("v"))) << k;
    EXPECT_EQ(b.existe(k).value(), true) << k;
    EXPECT_EQ(b.leer(k).value(), bytes("v")) << k;
    ASSERT_TRUE(b.borrar(k)) << k;
    EXPECT_EQ(b.existe(k).value(), false) << k;
    EXPECT_EQ(b.leer(k).value(), std::nullopt) << k;
  }
  // Removing an absent key succeeds, so a removal can be repeated.
  EXPECT_TRUE(b.borrar("nunca-estuvo"));
}

TEST(FsBackend, ClavesListaTodoSinFiltrar) {
  Fs f;
  const auto h = f.cas.put(bytes("foto")).value();
  const std::string k = vorsk::cas::hex(h);
  const auto blobs = f.dir / "blobs";
  plantar(blobs / (k + ".tmp"), "resto");
  fs::create_directory(blobs / "carpeta");
  // The bytes 0xff and 0xfe never occur in UTF-8. The list expected below lacks this name, so
  // claves passes over it, though it does list the folder.
  plantar(blobs / "\xff\xfe", "nombre no UTF-8");
  auto claves = f.cas.backend.claves().value();
  std::sort(claves.begin(), claves.end());
  // "carpeta" comes last only because the hash of "foto" sorts before it; another blob text could
  // change the expected order.
  EXPECT_EQ(claves, (std::vector<std::string>{k, k + ".tmp", "carpeta"}));
  // What is listed can be read and removed.
  EXPECT_EQ(f.cas.backend.leer(k + ".tmp").value(), bytes("resto"));
  EXPECT_TRUE(f.cas.backend.borrar(k + ".tmp"));
  // A folder exists, cannot be read as a blob and is not removed as one.
  EXPECT_EQ(f.cas.backend.existe("carpeta").value(), true);
  EXPECT_EQ(f.cas.backend.leer("carpeta").error().texto(), "backend de CAS: Is a directory");
  EXPECT_FALSE(f.cas.backend.borrar("carpeta"));

  // Opening creates the folder and remove then deletes it while empty; listing a folder that has
  // gone gives no keys rather than an error.
  const auto ausente = FsBackend::abrir(f.dir / "otra").value();
  fs::remove(f.dir / "otra");
  EXPECT_EQ(ausente.claves().value(), std::vector<std::string>{});
}

TEST(FsBackend, AbrirCreaLosPadres) {
  base::testing::TempDir dir;
  EXPECT_TRUE(FsBackend::abrir(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(FsBackend::abrir(dir / "a/b/c"));
  plantar(dir / "archivo", "");
  const auto r = FsBackend::abrir(dir / "archivo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<CasError::Backend>(r.error().tipo));
  // Here a plain file stands where a parent folder is needed, so the path cannot be created.
  EXPECT_FALSE(FsBackend::abrir(dir / "archivo/dentro"));
}

base::PasoEscritura g_fallo;
int fallar(base::PasoEscritura p) { return p == g_fallo ? EIO : 0; }

// A put that fails at any step of the write leaves no blob or the whole one, never a torn
// one; the next put completes it.
TEST(FsBackend, FalloEnCadaPasoNoDejaBlobRoto) {
  using P = base::PasoEscritura;
  const std::vector<uint8_t> blob(200000, 0x5a);
  for (P paso : {P::abrir, P::escribir, P::fsync, P::renombrar, P::fsync_dir}) {
    // A new store for each step, so that what one failure leaves behind cannot affect the next
    // count.
    Fs f;
    g_fallo = paso;
    base::inyectar_fallos_escritura(fallar);
    const auto r = f.cas.put(blob);
    // From here on, reads and the second put run without injected failures.
    base::inyectar_fallos_escritura(nullptr);
    const Bytes32 h = format::hash(blob);
    // Once the rename has happened the put has succeeded; the folder's fsync only adds durability.
    if (paso == P::fsync_dir) {
      ASSERT_TRUE(r) << r.error().texto();
      EXPECT_EQ(f.cas.get(h).value(), blob);
      continue;
    }
    ASSERT_FALSE(r) << static_cast<int>(paso);
    EXPECT_EQ(r.error().texto(), "backend de CAS: Input/output error");
    const auto g = f.cas.get(h);
    // A torn blob would not match its hash and get would return an error, so it would be caught
    // here; the next check accepts only absence or the whole content.
    ASSERT_TRUE(g) << g.error().texto();
    EXPECT_TRUE(!*g || **g == blob) << static_cast<int>(paso);
    // Only a temporary that was written whole stays behind (after a failed rename).
    const auto claves = f.cas.backend.claves().value();
    EXPECT_EQ(claves.size(), paso == P::renombrar ? 1u : 0u) << static_cast<int>(paso);
    for (const auto& k : claves) EXPECT_EQ(f.cas.backend.leer(k).value(), blob);
    ASSERT_TRUE(f.cas.put(blob));
    EXPECT_EQ(f.cas.get(h).value(), blob);
  }
}

TEST(FsBackend, FalloAlReemplazarConservaElViejo) {
  using P = base::PasoEscritura;
  // The folder's fsync is left out because it comes after the rename, when the new content is
  // already in place.
  for (P paso : {P::abrir, P::escribir, P::fsync, P::renombrar}) {
    base::testing::TempDir dir;
    const auto b = FsBackend::abrir(dir.ruta()).value();
    ASSERT_TRUE(b.escribir("k", bytes("viejo")));
    g_fallo = paso;
    base::inyectar_fallos_escritura(fallar);
    // Calls escribir directly because it replaces an existing key, whereas put leaves a stored
    // blob alone.
    EXPECT_FALSE(b.escribir("k", bytes("nuevo")));
    base::inyectar_fallos_escritura(nullptr);
    EXPECT_EQ(b.leer("k").value(), bytes("viejo")) << static_cast<int>(paso);
  }
}

TEST(Hex, DeshexRecortaYExige64Digitos) {
  const std::string h = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
  const Bytes32 esperado = format::hash(std::string_view(""));
  std::string mayus = h;
  std::transform(mayus.begin(), mayus.end(), mayus.begin(), ::toupper);
  EXPECT_EQ(vorsk::cas::deshex(h), esperado);
  EXPECT_EQ(vorsk::cas::deshex(" \t" + mayus + "\n"), esperado);
  EXPECT_EQ(vorsk::cas::hex(esperado), h);
  // In turn: 63 digits, 65 digits, 64 characters with one that is not hexadecimal, nothing at all,
  // and 64 digits split by a space. Blanks are trimmed at the ends only, so the last one fails.
  for (const std::string& malo : {h.substr(1), h + "0", "g" + h.substr(1), std::string(),
                                  h.substr(0, 32) + " " + h.substr(32)})
    EXPECT_FALSE(vorsk::cas::deshex(malo)) << malo;
}

}  // namespace
