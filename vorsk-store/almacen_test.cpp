// The store in temporary roots: layout, identities, chains, places, texts and crash safety.
#include "vorsk-store/almacen.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "base/archivo.hpp"
#include "base/testing/lecturas.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using base::testing::TempDir;

// The folder names that opening a store must create, held relative so that a test can join them to
// whichever root it expects, even the current folder when the root is empty.
const char* kCarpetas[] = {"identidad", "objetos", "blobs",        "puntos",
                           "avales",    "fondos",  "reposiciones", "actas"};

void escribir(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), bytes.size());
}
// Overload for encoded records. A text does not convert to a span of uint8_t and a byte vector
// does not convert to a string_view, so the argument's type alone picks the right one.
void escribir(const fs::path& p, std::span<const uint8_t> bytes) {
  escribir(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Reads in binary so that NUL bytes and line ends come back as stored. A file that cannot be
// opened yields an empty string, so a caller that must tell missing from empty needs fs::exists as
// well.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// Keeps the permission, setuid, setgid and sticky bits and masks the file type away. The struct
// starts zeroed, so a failed stat reads as mode 0, which matches none of the modes expected here.
mode_t modo(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
// Reduces results of different value types to one type, so that a single table of cases can hold
// failures of chains, places and identities side by side.
template <class T>
std::optional<Error> error_de(const Resultado<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}
// Gives just the outermost layer of an error. A success becomes the marker "(sin error)", so a
// comparison with an expected text fails in the ordinary way instead of asking a successful result
// for its error.
template <class T>
std::string texto_error(const Resultado<T>& r) {
  return r ? std::string("(sin error)") : r.error().texto();
}

// The store opens in a subfolder of the temporary directory, which leaves room beside the root for
// things that must lie outside it, such as a moved store or a link's target. `tmp` has to be
// declared before `a`: members are initialized in declaration order and `a` takes its path from
// `tmp`.
class Almacenes : public ::testing::Test {
 protected:
  TempDir tmp;
  Almacen a = *Almacen::abrir_en(tmp.ruta() / "raiz");
  fs::path raiz() const { return a.raiz(); }
};

// Walks the choice of root in order: HOME alone, then VORSK_HOME over a HOME that is still set,
// then neither. The environment belongs to the whole process, so the test sets or clears each
// variable itself before the call that depends on it.
TEST(Abrir, RaizDesdeElEntorno) {
  TempDir tmp;
  ::unsetenv("VORSK_HOME");
  ::setenv("HOME", tmp.ruta().c_str(), 1);
  auto a = Almacen::abrir();
  ASSERT_TRUE(a) << a.error().cadena();
  EXPECT_EQ(a->raiz(), tmp.ruta() / ".local/share/vorsk");
  for (auto c : kCarpetas) EXPECT_TRUE(fs::is_directory(a->raiz() / c)) << c;
  EXPECT_EQ(modo(a->raiz() / "identidad"), 0700u);
  EXPECT_EQ(modo(a->raiz() / "actas"), 0700u);
  EXPECT_TRUE(Almacen::abrir());  // again: nothing changes, no error

  ::setenv("VORSK_HOME", (tmp.ruta() / "otra").c_str(), 1);
  auto b = Almacen::abrir();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->raiz(), tmp.ruta() / "otra");

  ::unsetenv("VORSK_HOME");
  ::unsetenv("HOME");
  auto c = Almacen::abrir();
  EXPECT_EQ(texto_error(c), "sin $HOME");
  // A single layer means the text is the error's own message, with no system cause beneath it.
  EXPECT_EQ(c.error().capas().size(), 1u);
}

// Empty variables are taken as they are: relative roots under the current folder.
TEST(Abrir, VariablesVaciasTalCual) {
  TempDir tmp;
  const fs::path antes = fs::current_path();
  // The roots under test are relative, so the process moves into the temporary directory first;
  // otherwise the folders would be made wherever the test was started.
  fs::current_path(tmp.ruta());
  ::setenv("VORSK_HOME", "", 1);
  auto a = Almacen::abrir();
  ::unsetenv("VORSK_HOME");
  ::setenv("HOME", "", 1);
  auto b = Almacen::abrir();
  // The old folder is restored before the first ASSERT, since a failing ASSERT returns from the
  // test at once and would leave later tests running inside a deleted directory.
  fs::current_path(antes);
  ASSERT_TRUE(a) << a.error().cadena();
  // With an empty root the folder paths are the bare names, so they are looked for directly under
  // the temporary directory.
  EXPECT_EQ(a->raiz(), fs::path());
  for (auto c : kCarpetas) EXPECT_TRUE(fs::is_directory(tmp / c)) << c;
  ASSERT_TRUE(b) << b.error().cadena();
  EXPECT_EQ(b->raiz(), fs::path(".local/share/vorsk"));
  EXPECT_TRUE(fs::is_directory(tmp / ".local/share/vorsk/objetos"));
}

TEST(Abrir, CarpetaQueNoSePuedeCrear) {
  TempDir tmp;
  // A plain file stands where the root should be. The error names "raiz/identidad" and not "raiz",
  // because the text carries the store folder being created, not the path component that got in
  // the way.
  escribir(tmp / "raiz", "no soy carpeta");
  auto a = Almacen::abrir_en(tmp / "raiz");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().texto(), "creando " + (tmp / "raiz" / "identidad").string());
  EXPECT_NE(a.error().errno_raiz(), 0);  // a context: the I/O cause stays beneath it
}

// The store at the environment's root as it is: found, or an error naming the folder that is
// gone; nothing is made either way.
TEST(Abrir, ExistenteNoCreaNada) {
  TempDir tmp;
  const fs::path raiz = tmp / "vorsk";
  ::setenv("VORSK_HOME", raiz.c_str(), 1);
  auto ido = Almacen::abrir_existente();
  EXPECT_EQ(texto_error(ido),
            "la carpeta del almacén " + raiz.string() + " ya no está (¿se movió o se borró?)");
  EXPECT_FALSE(fs::exists(raiz));
  // The same path now exists but is a plain file. That must not be reported as a store that was
  // moved or removed, so it takes the other text and keeps ENOTDIR as its cause.
  escribir(raiz, "no soy carpeta");
  auto archivo = Almacen::abrir_existente();
  EXPECT_EQ(texto_error(archivo), "abriendo el almacén " + raiz.string());
  EXPECT_EQ(error_de(archivo)->errno_raiz(), ENOTDIR);
  // The file has to go before abrir() can make real folders there; after that the same lookup
  // succeeds with the same path.
  fs::remove(raiz);
  ASSERT_TRUE(Almacen::abrir());
  auto hallado = Almacen::abrir_existente();
  ASSERT_TRUE(hallado);
  EXPECT_EQ(hallado->raiz(), raiz);
  ::unsetenv("VORSK_HOME");
}

// A chain's update that finds its store moved away once it holds the object's lock writes
// nothing, and makes no folder where the store was.
TEST_F(Almacenes, ActualizarSobreUnAlmacenQueSeVaNoLoRehace) {
  const auto c = guion::cadena("nace ana; toma beto");
  const auto id = c.nacimiento.id();
  ASSERT_TRUE(a.guardar_cadena(id, c));
  const fs::path aparte = tmp / "aparte";
  // The change runs after the chain was loaded and before it is saved, so renaming the root here
  // puts the loss of the store exactly between the two. The appended movement makes sure there is
  // something to write.
  auto r = a.actualizar_cadena(id, [&](core::CadenaCustodia& x) -> Resultado<void> {
    fs::rename(raiz(), aparte);
    x.movimientos.push_back(guion::siguiente(x, "devuelve beto"));
    return {};
  });
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(raiz()));
  // The moved store is opened through the plain constructor, which creates nothing. Its chain
  // still has the single take, so the return added in memory reached neither place.
  EXPECT_EQ(Almacen(aparte).cargar_cadena(id)->movimientos.size(), 1u);
}

TEST_F(Almacenes, PrimeraIdentidadActiva) {
  auto ana = a.crear_identidad("ana");
  ASSERT_TRUE(ana) << ana.error().cadena();
  const fs::path seed = raiz() / "identidad" / "ana.seed";
  EXPECT_EQ(fs::file_size(seed), 32u);
  EXPECT_EQ(modo(seed), 0600u);
  EXPECT_EQ(leer(raiz() / "identidad" / "activa"), "ana");
  // The seed's bytes are kept to show below that the refused second creation of «ana» did not draw
  // a new seed over the old one, which would lose the key for good.
  const std::string original = leer(seed);

  ASSERT_TRUE(a.crear_identidad("beto"));
  EXPECT_EQ(*a.identidad_activa(), "ana");
  EXPECT_EQ(texto_error(a.crear_identidad("ana")), "la identidad «ana» ya existe");
  EXPECT_EQ(leer(seed), original);

  auto activo = a.keypair_activo();
  ASSERT_TRUE(activo);
  EXPECT_EQ(activo->first, "ana");
  // One key came from creation and the other from the file on disk, so equal public keys show that
  // the stored seed is the one the caller was given.
  EXPECT_EQ(activo->second.public_key(), ana->public_key());

  ASSERT_TRUE(a.usar_identidad("beto"));
  // The marker is compared as raw bytes: the bare name, with no line end added on a rewrite.
  EXPECT_EQ(leer(raiz() / "identidad" / "activa"), "beto");
  EXPECT_EQ(texto_error(a.usar_identidad("zoe")), "no existe la identidad «zoe»");
}

TEST_F(Almacenes, MarcadorYSemillas) {
  const fs::path id = raiz() / "identidad";
  EXPECT_EQ(texto_error(a.keypair_activo()),
            "no hay identidad activa; corre «vorsk identity new <nombre>»");
  escribir(id / "ana.seed", std::string(32, 'a'));
  // The marker is padded as a hand edit might leave it. It must be trimmed before the seed path is
  // built, or the name would look for a file with spaces and a line end in it.
  escribir(id / "activa", "  ana \n");
  auto k = a.keypair_activo();
  ASSERT_TRUE(k) << k.error().cadena();
  EXPECT_EQ(k->first, "ana");
  std::array<uint8_t, 32> semilla;
  semilla.fill('a');
  EXPECT_EQ(k->second.public_key(), core::Keypair::from_seed(semilla).public_key());

  // One byte short, one byte long and empty. The length must be exactly 32: a longer file is not
  // cut down to its first 32 bytes, and a shorter one is not padded.
  for (size_t n : {31, 33, 0}) {
    escribir(id / "ana.seed", std::string(n, 'a'));
    EXPECT_EQ(texto_error(a.keypair_activo()), "seed de «ana» corrupta (no son 32 bytes)") << n;
  }
  // A missing seed is a failed read, not a corrupt seed: the text changes to the reading context,
  // and ENOENT stays reachable beneath it.
  fs::remove(id / "ana.seed");
  auto sin_seed = a.keypair_activo();
  ASSERT_FALSE(sin_seed);
  EXPECT_EQ(sin_seed.error().texto(), "leyendo seed de «ana»");
  EXPECT_EQ(sin_seed.error().errno_raiz(), ENOENT);

  // An empty marker names the empty identity, whose seed file is ".seed".
  escribir(id / "activa", "");
  EXPECT_EQ(*a.identidad_activa(), "");
  escribir(id / ".seed", std::string(32, 'z'));
  auto vacia = a.keypair_activo();
  ASSERT_TRUE(vacia);
  EXPECT_EQ(vacia->first, "");

  // These bytes are not UTF-8. A marker that is not text gives the same message as no marker,
  // while the empty marker above was accepted as a name.
  escribir(id / "activa", "\xff\xfe");
  EXPECT_EQ(texto_error(a.identidad_activa()),
            "no hay identidad activa; corre «vorsk identity new <nombre>»");
}

TEST_F(Almacenes, NombresRechazados) {
  // The third name is built with an explicit length of 7, since a plain literal would end at the
  // NUL and become the harmless "activa". The last row holds a stray byte, a two-byte sequence cut
  // after its first byte, and the three-byte encoding of the surrogate U+D800, which UTF-8
  // forbids.
  const std::string nombres[] = {"a/b",  "../fuera", std::string("activa\0", 7),
                                 " ana", "ana ",     "ana\n",
                                 "\xff", "ana\xc3",  "\xed\xa0\x80"};
  for (const auto& n : nombres) {
    auto r = a.crear_identidad(n);
    ASSERT_FALSE(r) << n;
    EXPECT_TRUE(r.error().texto().starts_with("nombre de identidad no válido «"))
        << r.error().texto();
    EXPECT_FALSE(a.usar_identidad(n));
  }
  // An empty folder shows that the refusal came before any file was made, the active marker
  // included: a first identity that had got through would have written one.
  EXPECT_TRUE(fs::is_empty(raiz() / "identidad"));
  // This is where "../fuera" would have landed if the name had been joined to the identity folder
  // unchecked.
  EXPECT_FALSE(fs::exists(raiz() / "fuera.seed"));
  // A marker that would lead out of the folder is refused too.
  escribir(raiz() / "identidad" / "activa", "../../x");
  EXPECT_TRUE(texto_error(a.keypair_activo()).starts_with("nombre de identidad no válido"));
  // Dots are ordinary names inside the folder.
  EXPECT_TRUE(a.crear_identidad(".."));
  // The name ".." followed by ".seed" gives "...seed", an ordinary file name that leads nowhere.
  EXPECT_TRUE(fs::exists(raiz() / "identidad" / "...seed"));
}

TEST_F(Almacenes, SeedPathNoSaleDeIdentidad) {
  const fs::path id = raiz() / "identidad";
  const struct {
    std::string nombre;
    std::string esperado;
  } casos[] = {
      {"ana", (id / "ana.seed").string()},
      {"", (id / ".seed").string()},
      {"..", (id / "...seed").string()},
      // Refused by every operation, but even the bare path keeps the root.
      {"/etc/x", id.string() + "//etc/x.seed"},
  };
  // Compared as strings because path equality treats repeated separators as one. The doubled slash
  // in the last case shows that the name is appended as text: joining an absolute path with the
  // path operator would discard the root and give "/etc/x.seed".
  for (const auto& c : casos) EXPECT_EQ(a.seed_path(c.nombre).string(), c.esperado) << c.nombre;
}

TEST_F(Almacenes, ListarIdentidades) {
  const fs::path id = raiz() / "identidad";
  escribir(id / "beto.seed", std::string(32, 'b'));
  escribir(id / "ana.seed", std::string(32, 'a'));
  escribir(id / "activa", "ana");
  escribir(id / "notas.txt", "hola");
  // The suffix is matched with its case, so this file adds no second «ana» to the listing.
  escribir(id / "ana.SEED", "x");
  EXPECT_EQ(*a.listar_identidades(), (std::vector<std::string>{"ana", "beto"}));
  // The listing goes by name alone: an empty file is listed although it could not serve as a seed,
  // and the empty name sorts before the others.
  escribir(id / ".seed", "");
  EXPECT_EQ(*a.listar_identidades(), (std::vector<std::string>{"", "ana", "beto"}));
}

TEST_F(Almacenes, ListarObjetos) {
  // Takes the folder away while it is still empty; its absence must read as a store with no
  // objects, not as a failure.
  fs::remove(raiz() / "objetos");
  EXPECT_TRUE(a.listar_objetos()->empty());
  fs::create_directory(raiz() / "objetos");
  const std::string d64(64, 'a');
  fs::create_directory(raiz() / "objetos" / std::string(64, 'A'));
  fs::create_directory(raiz() / "objetos" / (" " + d64 + " "));
  fs::create_directory(raiz() / "objetos" / std::string(63, 'a'));
  fs::create_directory(raiz() / "objetos" / (std::string(63, 'a') + "g"));
  // A plain file with a valid name is listed too, because only the name is looked at.
  escribir(raiz() / "objetos" / d64, "un archivo con nombre de objeto");
  auto ids = *a.listar_objetos();
  core::Bytes32 aa;
  // Of the five entries the upper-case, the padded and the plain-file names pass, while the one
  // with 63 digits and the one ending in "g" do not. The three that pass decode to the same id, so
  // the listing does not remove duplicates.
  aa.fill(0xaa);
  // Upper-case and space-padded names list, though loading builds the lower-case path.
  EXPECT_EQ(ids.size(), 3u);
  for (const auto& i : ids) EXPECT_EQ(i.bytes, aa);
}

// A folder that cannot be listed is an error naming it, not an empty listing; only a
// missing folder lists nothing.
TEST_F(Almacenes, CarpetaQueNoSeListaEsUnError) {
  fs::remove_all(raiz() / "objetos");
  escribir(raiz() / "objetos", "x");
  fs::remove_all(raiz() / "puntos");
  escribir(raiz() / "puntos", "x");
  // Looking below a plain file fails with ENOTDIR rather than ENOENT, so this root must not be
  // mistaken for one whose folders are merely missing.
  const Almacen bajo_un_archivo(raiz() / "objetos");  // its folders lie below a plain file
  // The errors are collected while the table is built, with both folders already replaced by
  // files; the loop below just compares them.
  const struct {
    const char* nombre;
    std::optional<Error> error;
    fs::path carpeta;
  } casos[] = {
      {"objetos es un archivo", error_de(a.listar_objetos()), raiz() / "objetos"},
      {"puntos es un archivo", error_de(a.listar_puntos()), raiz() / "puntos"},
      {"rosters", error_de(a.rosters()), raiz() / "puntos"},
      {"la raíz es un archivo", error_de(bajo_un_archivo.listar_objetos()),
       raiz() / "objetos" / "objetos"},
  };
  for (const auto& c : casos) {
    ASSERT_TRUE(c.error) << c.nombre;
    EXPECT_EQ(c.error->cadena(), "listando " + c.carpeta.string() + ": Not a directory")
        << c.nombre;
    EXPECT_EQ(c.error->errno_raiz(), ENOTDIR) << c.nombre;
  }
  // The constructor touches nothing, so this root does not exist at all, and both listings are
  // empty successes.
  const Almacen sin_carpetas(tmp.ruta() / "nada");
  EXPECT_EQ(sin_carpetas.listar_objetos()->size(), 0u);
  EXPECT_EQ(sin_carpetas.listar_puntos()->size(), 0u);
}

TEST_F(Almacenes, GuardarCargarExportar) {
  const auto c = guion::cadena("nace ana; toma beto vence=1000; devuelve beto en=taller");
  const auto id = c.nacimiento.id();
  // Asked before anything is saved: an object that was never stored gets the message with its id,
  // not a bare file error.
  EXPECT_EQ(texto_error(a.cargar_cadena(id)), "no conozco el objeto " + hex(id.bytes));
  ASSERT_TRUE(a.guardar_cadena(id, c));
  EXPECT_EQ(*a.cargar_cadena(id), c);
  EXPECT_EQ(*a.listar_objetos(), std::vector<IdObjeto>{id});

  const fs::path archivo = raiz() / "objetos" / hex(id.bytes) / "cadena.pc";
  std::string bytes = leer(archivo);
  // Bytes after a complete chain are ignored on loading. The export encodes the loaded chain again
  // instead of copying the file, so it gives back the original bytes without the tail.
  escribir(archivo, bytes + "basura al final");
  EXPECT_EQ(*a.cargar_cadena(id), c);
  auto exportado = *a.exportar_cadena(id);
  EXPECT_EQ(std::string(exportado.begin(), exportado.end()), bytes);

  // Every truncation of the file is refused with the context, never taken for a chain.
  for (size_t n = 0; n < bytes.size(); n += 7) {
    // Lengths 0, 7, 14 and so on cut the encoding at many different fields. Length 0 is the empty
    // file, which must also fail to decode rather than pass for an empty chain.
    escribir(archivo, bytes.substr(0, n));
    auto truncada = a.cargar_cadena(id);
    ASSERT_FALSE(truncada) << n;
    EXPECT_EQ(truncada.error().texto(), "deserializando cadena") << n;
  }
  // The last truncated file is still in place, so this shows that an export goes through the same
  // decoding and cannot hand out a torn chain.
  EXPECT_EQ(texto_error(a.exportar_cadena(id)), "deserializando cadena");
  // A foreign file (a place record) is no chain either.
  escribir(archivo, core::codificar(guion::punto_firmado("taller", "ana", {})));
  EXPECT_EQ(texto_error(a.cargar_cadena(id)), "deserializando cadena");
}

TEST_F(Almacenes, Importar) {
  auto c = guion::cadena("nace ana; toma beto t=100");
  const auto id = c.nacimiento.id();
  const auto bytes = core::codificar(c);
  auto r = a.importar_cadena(bytes);
  ASSERT_TRUE(r) << r.error().cadena();
  EXPECT_EQ(r->id, id);
  EXPECT_TRUE(r->nueva);
  EXPECT_EQ(*a.cargar_cadena(id), c);
  // The same bytes again: the object is already held, so `nueva` turns false and the chain must
  // come out unchanged, without a doubled movement.
  r = a.importar_cadena(bytes);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->nueva);
  EXPECT_EQ(*a.cargar_cadena(id), c);

  // A copy that diverged: both movements end up stored, in canonical order.
  auto otra = c;
  // Both copies branch off the same take at t=100: the incoming one adds a return at t=300, the
  // stored one an absence at t=200.
  otra.movimientos.push_back(guion::siguiente(otra, "devuelve beto t=300"));
  auto local = c;
  local.movimientos.push_back(guion::siguiente(local, "falta beto t=200 nota=rayado"));
  ASSERT_TRUE(a.guardar_cadena(id, local));
  ASSERT_TRUE(a.importar_cadena(core::codificar(otra)));
  auto fusion = *a.cargar_cadena(id);
  ASSERT_EQ(fusion.movimientos.size(), 3u);
  // Slot 0 is the shared take. The absence at t=200 comes before the return at t=300 although it
  // was the stored copy's and not the incoming one's, and neither branch replaces the other.
  EXPECT_EQ(fusion.movimientos[1], local.movimientos[1]);
  EXPECT_EQ(fusion.movimientos[2], otra.movimientos[1]);

  // Ten bytes cannot hold the chain. The text says "importada", so a caller can tell a bad
  // incoming copy from a bad stored one.
  auto mal = a.importar_cadena(std::span(bytes).first(10));
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error().texto(), "deserializando cadena importada");
}

TEST_F(Almacenes, ImportarSobreUnaCadenaIlegibleLaAparta) {
  const auto c = guion::cadena("nace ana; toma beto");
  const auto id = c.nacimiento.id();
  const fs::path dir = raiz() / "objetos" / hex(id.bytes);
  fs::create_directories(dir);
  escribir(dir / "cadena.pc", "estropeada");
  // The first round meets "estropeada" and the second meets the text written at the end of the
  // first, so two damaged files are set aside, possibly within the same second; their names must
  // differ all the same.
  for (int vez = 0; vez < 2; ++vez) {
    auto r = a.importar_cadena(core::codificar(c));
    ASSERT_TRUE(r) << r.error().cadena();
    // An unreadable copy does not count as holding the chain, so the import reports the object as
    // new.
    EXPECT_TRUE(r->nueva);
    EXPECT_EQ(*a.cargar_cadena(id), c);
    escribir(dir / "cadena.pc", "estropeada otra vez");
  }
  // Both unreadable copies are kept beside the chain, nothing was overwritten.
  int apartadas = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("cadena.pc.ilegible-")) {
      ++apartadas;
      EXPECT_TRUE(leer(e.path()).starts_with("estropeada"));
    }
  }
  // The second round leaves damaged text in cadena.pc itself. It is not counted, because no import
  // came after it to rename it.
  EXPECT_EQ(apartadas, 2);
}

TEST_F(Almacenes, ActualizarYFusionarBajoCerrojo) {
  const auto c = guion::cadena("nace ana; toma beto");
  const auto id = c.nacimiento.id();
  EXPECT_EQ(texto_error(a.actualizar_cadena(id, [](auto&) { return Resultado<void>{}; })),
            "no conozco el objeto " + hex(id.bytes));
  // The lock lives in the object's folder, yet an update of an unknown object must not leave that
  // folder behind: it would then be listed as an object that cannot be loaded.
  EXPECT_FALSE(fs::exists(raiz() / "objetos" / hex(id.bytes)));
  ASSERT_TRUE(a.guardar_cadena(id, c));
  auto r = a.actualizar_cadena(id, [](core::CadenaCustodia& x) -> Resultado<void> {
    x.movimientos.push_back(guion::siguiente(x, "devuelve beto"));
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 2u);
  // A failing change writes nothing.
  auto fallo = a.actualizar_cadena(id, [](core::CadenaCustodia& x) -> Resultado<void> {
    // The change empties the chain in memory before it fails, so the two movements read back below
    // prove that a half-made change never reaches the file.
    x.movimientos.clear();
    return std::unexpected(Error::mensaje("cancelado"));
  });
  EXPECT_EQ(texto_error(fallo), "cancelado");
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 2u);
  // Starts from the original chain with its single take, so this copy knows nothing of the stored
  // return. The merge keeps the take once and adds both successors, which makes three movements.
  auto otra = c;
  otra.movimientos.push_back(guion::siguiente(otra, "falta beto nota=x t=1"));
  auto f = a.fusionar_cadena(id, otra);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->movimientos.size(), 3u);
  // The returned chain is the merged one as it was written, so a caller need not load it again.
  EXPECT_EQ(*a.cargar_cadena(id), *f);
}

TEST_F(Almacenes, Puntos) {
  const auto taller = guion::punto_firmado("taller", "ana", {"hugo"});
  // The dereferenced result is an optional, so this checks two things: the lookup succeeded, and
  // it found no place.
  EXPECT_FALSE(*a.cargar_punto(taller.core.id));
  ASSERT_TRUE(a.guardar_punto(taller));
  EXPECT_EQ(a.punto_path(taller.core.id), raiz() / "puntos" / (hex(taller.core.id.bytes) + ".pc"));
  EXPECT_EQ(**a.cargar_punto(taller.core.id), taller);

  escribir(a.punto_path(taller.core.id), "no es un punto");
  EXPECT_EQ(texto_error(a.cargar_punto(taller.core.id)), "deserializando punto");
  fs::remove(a.punto_path(taller.core.id));
  // A folder under the place's name exists but cannot be read as a file. It has to be an error,
  // since answering "absent" would hide a place that may be there.
  fs::create_directory(a.punto_path(taller.core.id));
  auto carpeta = a.cargar_punto(taller.core.id);
  ASSERT_FALSE(carpeta);
  EXPECT_EQ(carpeta.error().texto(), "leyendo punto");
}

TEST_F(Almacenes, Rosters) {
  const fs::path puntos = raiz() / "puntos";
  fs::remove_all(puntos);
  EXPECT_TRUE(a.rosters()->empty());
  fs::create_directory(puntos);
  auto uno = guion::punto_firmado("taller", "ana", {"hugo"});
  // The same place with a different roster, so the two files compete for one id. They are stored
  // as a.pc and b.pc, which shows that the listing does not depend on files being named after
  // their id.
  auto dos = guion::punto_firmado("taller", "ana", {"iris", "iris"});
  auto roto = guion::punto_firmado("plaza", "ana", {"hugo"});
  roto.core.nombre = "otra";  // signature no longer matches
  escribir(puntos / "a.pc", core::codificar(uno));
  escribir(puntos / "b.pc", core::codificar(dos));
  escribir(puntos / "roto.pc", core::codificar(roto));
  escribir(puntos / "basura.pc", "xx");
  // Three of the four files decode. The altered place is among them, because listing does not
  // check signatures; it drops out later, when the rosters are built.
  auto lista = *a.listar_puntos();
  ASSERT_EQ(lista.size(), 3u);
  // Of two valid places with one id, the later in listing order wins.
  const auto& ultimo =
      std::find(lista.begin(), lista.end(), uno) > std::find(lista.begin(), lista.end(), dos) ? uno
                                                                                              : dos;
  auto r = *a.rosters();
  // One entry remains: the two valid places share an id, and the altered one fails its signature.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.at(guion::punto("taller")), ultimo.roster());

  // Contents that do not decode are skipped, but an entry that cannot be read fails the whole
  // listing and the rosters with it, so a roster is not silently left out.
  fs::create_directory(puntos / "sub");
  EXPECT_FALSE(a.listar_puntos());
  EXPECT_FALSE(a.rosters());
  fs::remove(puntos / "sub");
  // A FIFO fails at once instead of blocking the listing; a symlinked place is read.
  ASSERT_EQ(::mkfifo((puntos / "tubo").c_str(), 0600), 0);
  auto tubo = a.listar_puntos();
  ASSERT_FALSE(tubo);
  fs::remove(puntos / "tubo");
  // The directly stored places go, so the one result expected below can come only through the
  // link. The undecodable file stays and is still skipped.
  fs::remove(puntos / "a.pc");
  fs::remove(puntos / "b.pc");
  fs::remove(puntos / "roto.pc");
  escribir(tmp / "fuera.pc", core::codificar(uno));
  fs::create_symlink(tmp / "fuera.pc", puntos / "enlace.pc");
  EXPECT_EQ(*a.listar_puntos(), std::vector<core::Punto>{uno});
}

// A chain file whose birth is another object's does not load under this object, so nothing
// exports it or appends to it.
TEST_F(Almacenes, CadenaDeOtroObjetoNoSeCarga) {
  const auto otra = core::codificar(guion::cadena("nace beto nombre=otra; toma ana"));
  const IdObjeto id = guion::cadena("nace ana nombre=carpeta").nacimiento.id();
  const fs::path dir = raiz() / "objetos" / hex(id.bytes);
  // Two files that decode without error but belong elsewhere: 4096 zero bytes and a valid chain of
  // another object. Decoding alone therefore cannot tell that a file is the right one; the birth's
  // id has to be compared.
  for (const std::string& bytes :
       {std::string(4096, '\0'), std::string(otra.begin(), otra.end())}) {
    // The expected text must name the birth the bytes really hold, so they are decoded here
    // directly, past the store.
    const auto nacido = core::decodificar_cadena(
                            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                            ->nacimiento.id();
    fs::create_directories(dir);
    escribir(dir / "cadena.pc", bytes);
    const std::string texto = "la cadena guardada como " + hex(id.bytes) +
                              " es la de otro objeto (" + hex(nacido.bytes) + ")";
    EXPECT_EQ(texto_error(a.cargar_cadena(id)), texto);
    EXPECT_EQ(texto_error(a.exportar_cadena(id)), texto);
    // The flag shows that the change is not even called: a movement signed on top of a foreign
    // chain would be useless and could still be handed on by the caller.
    bool cambiada = false;
    EXPECT_EQ(texto_error(a.actualizar_cadena(id,
                                              [&](auto&) {
                                                cambiada = true;
                                                return Resultado<void>{};
                                              })),
              texto);
    EXPECT_FALSE(cambiada);
    EXPECT_EQ(leer(dir / "cadena.pc"), bytes);
  }
}

// Records whose text is not UTF-8 would never load again: the save is refused, and the
// file as it was stays.
TEST_F(Almacenes, TextoQueNoEsUtf8NoSeGuarda) {
  // The script gives the first movement both an absence with a note and a witness, because the
  // cases below reach into those two alternatives with std::get, which throws if a variant holds
  // another one.
  const auto buena = guion::cadena("nace ana; falta beto testigo nota=ok");
  const auto id = buena.nacimiento.id();
  ASSERT_TRUE(a.guardar_cadena(id, buena));
  const fs::path archivo = raiz() / "objetos" / hex(id.bytes) / "cadena.pc";
  const std::string antes = leer(archivo);
  // The byte 0xff appears in no valid UTF-8 sequence, so this text is bad wherever it is placed.
  const std::string malo = "a\xff";
  using Cambio = void (*)(core::CadenaCustodia&, const std::string&);
  const struct {
    const char* campo;
    Cambio cambio;
  } casos[] = {
      {"nombre", [](auto& c, const auto& t) { c.nacimiento.core.nombre = t; }},
      {"texto_1", [](auto& c, const auto& t) { c.nacimiento.core.texto_1 = t; }},
      {"texto_2", [](auto& c, const auto& t) { c.nacimiento.core.texto_2 = t; }},
      {"nota de falta",
       [](auto& c, const auto& t) {
         std::get<core::FaltaObservada>(c.movimientos[0].core.accion).nota = t;
       }},
      {"nota de testimonio",
       [](auto& c, const auto& t) {
         std::get<core::Testimonio>(c.movimientos[0].core.actor).nota = t;
       }},
  };
  for (const auto& caso : casos) {
    // A fresh copy for each case leaves exactly one bad field, so a field the check overlooked
    // cannot hide behind another.
    auto c = buena;
    caso.cambio(c, malo);
    auto r = a.guardar_cadena(id, c);
    ASSERT_FALSE(r) << caso.campo;
    EXPECT_EQ(r.error().cadena(), "serializando cadena: " + archivo.string() +
                                      ": no se podría volver a leer: Tried to parse invalid utf-8")
        << caso.campo;
    EXPECT_EQ(leer(archivo), antes) << caso.campo;
  }
  // Pointers to members let the same body spoil one text field of the place at a time. No place
  // was saved before, so the file's absence afterwards shows that nothing was written.
  for (std::string core::PuntoCore::*campo :
       {&core::PuntoCore::nombre, &core::PuntoCore::texto_1}) {
    auto p = guion::punto_firmado("taller", "ana", {});
    p.core.*campo = malo;
    auto r = a.guardar_punto(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "serializando punto");
    EXPECT_FALSE(fs::exists(a.punto_path(p.core.id)));
  }
}

// Each failure text is either the error's own message (cause dropped) or a context that
// wraps its cause.
TEST_F(Almacenes, MensajesYContextos) {
  const fs::path id = raiz() / "identidad";
  const auto c = guion::cadena("nace ana");
  const auto oid = c.nacimiento.id();
  const auto taller = guion::punto_firmado("taller", "ana", {});
  enum Clase { mensaje, contexto };
  // The rows run in order on one store and build on each other: the missing marker must be tested
  // before «ana» is created and becomes active, and the short seed is written before it is
  // removed. A new row has to leave the state that the following rows expect.
  const struct {
    const char* texto;
    Clase clase;
    std::function<std::optional<Error>()> provocar;
  } casos[] = {
      {"no hay identidad activa; corre «vorsk identity new <nombre>»", mensaje,
       [&] { return error_de(a.keypair_activo()); }},
      {"la identidad «ana» ya existe", mensaje,
       [&] {
         (void)a.crear_identidad("ana");
         // The first call may create the identity; its result is dropped, and the second call
         // gives the failure under test.
         return error_de(a.crear_identidad("ana"));
       }},
      {"no existe la identidad «zoe»", mensaje, [&] { return error_de(a.usar_identidad("zoe")); }},
      {"seed de «ana» corrupta (no son 32 bytes)", mensaje,
       [&] {
         escribir(id / "ana.seed", "corta");
         return error_de(a.keypair_activo());
       }},
      {"leyendo seed de «ana»", contexto,
       [&] {
         fs::remove(id / "ana.seed");
         return error_de(a.keypair_activo());
       }},
      {"no conozco el objeto ", mensaje, [&] { return error_de(a.cargar_cadena(oid)); }},
      {"deserializando cadena", contexto,
       [&] {
         fs::create_directories(raiz() / "objetos" / hex(oid.bytes));
         escribir(raiz() / "objetos" / hex(oid.bytes) / "cadena.pc", "x");
         return error_de(a.cargar_cadena(oid));
       }},
      {"deserializando cadena importada", contexto,
       [&] {
         return error_de(a.importar_cadena(std::vector<uint8_t>{1, 2}));
       }},
      {"deserializando punto", contexto,
       [&] {
         escribir(a.punto_path(taller.core.id), "x");
         return error_de(a.cargar_punto(taller.core.id));
       }},
      {"leyendo punto", contexto,
       [&] {
         fs::remove(a.punto_path(taller.core.id));
         fs::create_directory(a.punto_path(taller.core.id));
         return error_de(a.cargar_punto(taller.core.id));
       }},
  };
  for (const auto& caso : casos) {
    auto e = caso.provocar();
    ASSERT_TRUE(e) << caso.texto;
    EXPECT_TRUE(e->texto().starts_with(caso.texto)) << e->texto();
    // An error's own message has exactly one layer, so a caller that prints the whole chain adds
    // nothing to it. A context has at least two, its own text and the cause.
    if (caso.clase == mensaje) EXPECT_EQ(e->capas().size(), 1u) << caso.texto;
    else EXPECT_GE(e->capas().size(), 2u) << caso.texto;
  }
}

// Failures of the file system name the path they met, with the system's reason beneath.
int fallar_al_abrir(base::PasoEscritura p) { return p == base::PasoEscritura::abrir ? EIO : 0; }

TEST_F(Almacenes, ErroresNombranRutaYMotivo) {
  const fs::path id = raiz() / "identidad";
  const auto c = guion::cadena("nace ana");
  const fs::path objeto = raiz() / "objetos" / hex(c.nacimiento.id().bytes);
  const struct {
    const char* nombre;
    std::function<std::optional<Error>()> provocar;
    std::string esperado;
  } casos[] = {
      {"la marca activa es una carpeta",
       [&] {
         // A folder cannot be read as the marker. It is removed again before the lambda returns,
         // because the next row writes a real marker at the same path.
         fs::create_directory(id / "activa");
         auto e = error_de(a.keypair_activo());
         fs::remove(id / "activa");
         return e;
       },
       "leyendo " + (id / "activa").string() + ": Is a directory"},
      {"falta la semilla",
       [&] {
         escribir(id / "activa", "ana");
         return error_de(a.keypair_activo());
       },
       "leyendo seed de «ana»: " + (id / "ana.seed").string() + ": No such file or directory"},
      {"escritura que falla",
       [&] {
         // The injected fault is global, so it is taken out before the lambda returns; otherwise
         // the rows after this one would fail for the wrong reason.
         base::inyectar_fallos_escritura(fallar_al_abrir);
         auto e = error_de(a.guardar_cadena(c.nacimiento.id(), c));
         base::inyectar_fallos_escritura(nullptr);
         return e;
       },
       "escribiendo " + (objeto / "cadena.pc").string() + ": Input/output error"},
      {"guardar sobre un archivo con nombre de objeto",
       [&] {
         // The failed save above may have left the object's folder, so it is cleared before a
         // plain file takes its name. That file stays for the last row, where the import meets the
         // same obstacle.
         fs::remove_all(objeto);
         escribir(objeto, "x");
         return error_de(a.guardar_cadena(c.nacimiento.id(), c));
       },
       "creando " + objeto.string() + ": Not a directory"},
      {"importar sobre un archivo con nombre de objeto",
       [&] { return error_de(a.importar_cadena(core::codificar(c))); },
       "creando " + objeto.string() + ": Not a directory"},
  };
  for (const auto& caso : casos) {
    auto e = caso.provocar();
    ASSERT_TRUE(e) << caso.nombre;
    EXPECT_EQ(e->cadena(), caso.esperado) << caso.nombre;
  }
}

TEST(Hex, IdaYVuelta) {
  const core::Bytes32 cero{};
  EXPECT_EQ(hex(cero), std::string(64, '0'));
  // The text is trimmed before its length is checked, so 64 digits and a line end still count as
  // 64.
  EXPECT_EQ(deshex(std::string(64, '0') + "\n"), cero);
  // Lengths of 62 and 66 would be 31 and 33 whole bytes, so an even number of digits is not
  // enough. The third text has the right length but holds a letter that is no hex digit.
  EXPECT_FALSE(deshex(std::string(62, '0')));
  EXPECT_FALSE(deshex(std::string(66, '0')));
  EXPECT_FALSE(deshex(std::string(63, '0') + "x"));
  auto s = semilla_azarosa();
  ASSERT_TRUE(s);
  // A random draw of 32 zero bytes has a chance of 1 in 2^256, so zeros here would mean that the
  // buffer was never filled.
  EXPECT_NE(*s, (std::array<uint8_t, 32>{}));
}

// Crash safety: a save that fails at any step leaves the old chain or the new one.
int g_fallar_en = -1;
// Counts the write steps since it was last reset. Both counters are globals because the injector
// is a plain function pointer and cannot capture anything.
int g_paso = 0;
// Fails the one step whose index equals g_fallar_en and lets the others pass. The counter advances
// on failed steps too, so the count tells afterwards whether that step was reached.
int inyector(base::PasoEscritura) { return g_paso++ == g_fallar_en ? EIO : 0; }

TEST_F(Almacenes, GuardarConFallosInyectados) {
  const auto vieja = guion::cadena("nace ana; toma beto");
  auto nueva = vieja;
  nueva.movimientos.push_back(guion::siguiente(nueva, "devuelve beto"));
  const auto id = vieja.nacimiento.id();
  bool completo = false;
  // Each round fails the next step of the save, until a round finishes without meeting its step.
  for (g_fallar_en = 0; !completo; ++g_fallar_en) {
    // Puts the old chain back with no fault active, so that each round starts from the same file
    // whatever the round before left.
    ASSERT_TRUE(a.guardar_cadena(id, vieja));
    g_paso = 0;
    base::inyectar_fallos_escritura(inyector);
    auto r = a.guardar_cadena(id, nueva);
    base::inyectar_fallos_escritura(nullptr);
    // If a save takes five steps, numbered 0 to 4, then with g_fallar_en at 5 the count stops at 5
    // and nothing was failed. With g_fallar_en at 4 the count reaches at least 5, which is more
    // than 4, and the loop goes on.
    completo = g_paso <= g_fallar_en;  // no step was failed
    auto leida = a.cargar_cadena(id);
    ASSERT_TRUE(leida) << "paso " << g_fallar_en;
    EXPECT_TRUE(*leida == vieja || *leida == nueva) << "paso " << g_fallar_en;
    // A failed step does not always fail the save: once the rename is done, a failed sync of the
    // folder still counts as success. So the error is checked only when there is one.
    if (!r) {
      EXPECT_EQ(r.error().errno_raiz(), EIO);
    }
    // No temporary is left where a listing could meet it.
    for (const auto& e : fs::directory_iterator(raiz() / "objetos" / hex(id.bytes)))
      EXPECT_EQ(e.path().filename(), "cadena.pc") << "paso " << g_fallar_en;
  }
  EXPECT_GE(g_fallar_en, 4);  // open, write, fsync, rename and the folder sync were all hit
}

// Faults met with hostile files, injected I/O errors and killed saves.

int fallar_fsync_dir(base::PasoEscritura p) {
  // Lets the write and the rename through and fails just the sync of the folder that follows them.
  return p == base::PasoEscritura::fsync_dir ? EIO : 0;
}

// Once the new chain is renamed into place the take has happened: reporting the folder
// sync's failure would make a caller retry and sign a second movement.
TEST_F(Almacenes, TomaConFsyncDeCarpetaFallidoEsUnExito) {
  const auto c = guion::cadena("nace ana");
  const auto id = c.nacimiento.id();
  ASSERT_TRUE(a.guardar_cadena(id, c));
  base::inyectar_fallos_escritura(fallar_fsync_dir);
  auto r = a.actualizar_cadena(id, [](core::CadenaCustodia& x) -> Resultado<void> {
    x.movimientos.push_back(guion::siguiente(x, "toma beto"));
    return {};
  });
  base::inyectar_fallos_escritura(nullptr);
  ASSERT_TRUE(r) << r.error().cadena();
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 1u);
}

// Sparse files far beyond memory: errors, never an escaping allocation failure.
TEST_F(Almacenes, ArchivosEnormesDanErrores) {
  // Writes one byte and stretches the file to 2^40 bytes, one TiB, as a hole that takes almost no
  // disk. The shift starts from off_t because it would overflow an int.
  const auto enorme = [](const fs::path& p) {
    escribir(p, "x");
    ASSERT_EQ(::truncate(p.c_str(), off_t{1} << 40), 0);
  };
  const auto c = guion::cadena("nace ana");
  const auto id = c.nacimiento.id();
  const fs::path dir = raiz() / "objetos" / hex(id.bytes);
  fs::create_directories(dir);
  enorme(dir / "cadena.pc");
  auto grande = a.cargar_cadena(id);
  ASSERT_FALSE(grande);
  // The limit in the text is 256 MiB: 256 × 1024 × 1024 = 268435456 bytes.
  EXPECT_EQ(grande.error().texto(),
            "la cadena de " + hex(id.bytes) + " es demasiado grande (más de 268435456 bytes)");
  EXPECT_NE(grande.error().cadena().find((dir / "cadena.pc").string()), std::string::npos)
      << grande.error().cadena();
  EXPECT_EQ(grande.error().errno_raiz(), EFBIG);
  // An import sets the unreadable copy aside and stores the incoming chain.
  auto imp = a.importar_cadena(core::codificar(c));
  ASSERT_TRUE(imp) << imp.error().cadena();
  EXPECT_TRUE(imp->nueva);
  EXPECT_EQ(*a.cargar_cadena(id), c);

  const auto taller = guion::punto_firmado("taller", "ana", {});
  enorme(a.punto_path(taller.core.id));
  auto p = a.cargar_punto(taller.core.id);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().texto(), "leyendo punto");
  EXPECT_NE(p.error().cadena().find(a.punto_path(taller.core.id).string()), std::string::npos)
      << p.error().cadena();
  auto lista = a.listar_puntos();
  // An oversized place fails the listing instead of being skipped, because its contents were never
  // seen and it might be a valid place.
  ASSERT_FALSE(lista);
  EXPECT_NE(lista.error().cadena().find(a.punto_path(taller.core.id).string()), std::string::npos);
  EXPECT_FALSE(a.rosters());
}

// What a save killed between its write and its rename leaves in "puntos": never listed,
// so it cannot hand out an older roster; removed by a later save once it is old.
TEST_F(Almacenes, TemporalesDeGuardadosMatadosNoSonPuntos) {
  // Both places share one id, so listing the leftover would let the old roster with hugo compete
  // with the current one with iris.
  const auto viejo = guion::punto_firmado("taller", "ana", {"hugo"});
  const auto actual = guion::punto_firmado("taller", "ana", {"iris"});
  // The temporary's name carries its writer's process id. A child that exits at once and is waited
  // for gives an id that belonged to a real process which has since ended.
  pid_t muerto = ::fork();
  ASSERT_GE(muerto, 0);
  if (muerto == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(muerto, nullptr, 0), muerto);
  const std::string nombre = "." + a.punto_path(viejo.core.id).filename().string() + ".tmp-" +
                             std::to_string(muerto) + "-0-00000000000000ab";
  const fs::path tmp = raiz() / "puntos" / nombre;
  escribir(tmp, core::codificar(viejo));
  ASSERT_TRUE(a.guardar_punto(actual));
  EXPECT_EQ(*a.listar_puntos(), std::vector<core::Punto>{actual});
  EXPECT_EQ(a.rosters()->at(actual.core.id), actual.roster());

  // Sets access and modification times two minutes back, so that the leftover looks old without
  // the test having to wait.
  const timespec hace[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.c_str(), hace, 0), 0);
  // Saves a different place, which shows that the clean-up covers leftovers of other files in the
  // folder and not just those of the file being written.
  ASSERT_TRUE(a.guardar_punto(guion::punto_firmado("plaza", "ana", {})));
  EXPECT_FALSE(fs::exists(tmp));
}

// A stored chain that decodes as another object's (a file of zeros does) is as unusable
// as a torn one: the import keeps it aside and stores the incoming chain.
TEST_F(Almacenes, ImportarSobreLaCadenaDeOtroObjeto) {
  const auto c = guion::cadena("nace ana; toma beto");
  const auto id = c.nacimiento.id();
  const auto ajena = guion::cadena("nace hugo nombre=sierra");
  const fs::path dir = raiz() / "objetos" / hex(id.bytes);
  const struct {
    const char* nombre;
    std::vector<uint8_t> guardado;
  } casos[] = {
      {"otro objeto", core::codificar(ajena)},
      {"ceros", std::vector<uint8_t>(4096, 0)},
  };
  for (const auto& caso : casos) {
    // Each case starts from an empty folder, so the count of exactly one file set aside cannot
    // include one from the case before.
    fs::remove_all(dir);
    fs::create_directories(dir);
    escribir(dir / "cadena.pc", caso.guardado);
    auto r = a.importar_cadena(core::codificar(c));
    ASSERT_TRUE(r) << caso.nombre << ": " << r.error().cadena();
    EXPECT_TRUE(r->nueva) << caso.nombre;
    auto leida = a.cargar_cadena(id);
    ASSERT_TRUE(leida) << caso.nombre;
    EXPECT_EQ(*leida, c) << caso.nombre;
    int apartadas = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("cadena.pc.ilegible-")) {
        ++apartadas;
        // The copy set aside keeps its bytes exactly, so whatever could still be recovered from it
        // is not lost.
        EXPECT_EQ(leer(e.path()), std::string(caso.guardado.begin(), caso.guardado.end()));
      }
    EXPECT_EQ(apartadas, 1) << caso.nombre;
  }
}

// Fails just the rename, the step that puts the written file in its place, so the new contents
// exist but never become the stored chain.
int fallar_renombrar(base::PasoEscritura p) {
  return p == base::PasoEscritura::renombrar ? EIO : 0;
}

// A new object whose import fails leaves nothing listed that would not load.
TEST_F(Almacenes, ImportacionFallidaDeUnObjetoNuevoNoDejaCarpeta) {
  const auto c = guion::cadena("nace ana");
  base::inyectar_fallos_escritura(fallar_renombrar);
  auto r = a.importar_cadena(core::codificar(c));
  base::inyectar_fallos_escritura(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().errno_raiz(), EIO);
  EXPECT_TRUE(a.listar_objetos()->empty());
  EXPECT_FALSE(fs::exists(raiz() / "objetos" / hex(c.nacimiento.id().bytes)));
  // The same failure over an object already held keeps its folder and chain.
  ASSERT_TRUE(a.importar_cadena(core::codificar(c)));
  auto mas = c;
  mas.movimientos.push_back(guion::siguiente(mas, "toma beto"));
  base::inyectar_fallos_escritura(fallar_renombrar);
  EXPECT_FALSE(a.importar_cadena(core::codificar(mas)));
  base::inyectar_fallos_escritura(nullptr);
  // The stored chain is still the one without beto's take: the failed import neither wrote the
  // merge nor took the folder away, as it does for a new object.
  EXPECT_EQ(*a.cargar_cadena(c.nacimiento.id()), c);
}

// A seed that others could read is still used, made private again, and said once.
TEST_F(Almacenes, SemillaLegiblePorOtrosVuelveA0600) {
  ASSERT_TRUE(a.crear_identidad("ana"));
  const fs::path seed = a.seed_path("ana");
  ASSERT_EQ(::chmod(seed.c_str(), 0644), 0);
  ::testing::internal::CaptureStderr();
  // The first call meets mode 0644, reports it and sets 0600; the second finds the mode already
  // right and stays silent. Both run inside one capture, so a single line end proves that the
  // notice came once.
  auto k = a.keypair_activo();
  auto otra_vez = a.keypair_activo();
  const std::string dicho = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(k) << k.error().cadena();
  ASSERT_TRUE(otra_vez);
  EXPECT_EQ(modo(seed), 0600u);
  EXPECT_EQ(std::count(dicho.begin(), dicho.end(), '\n'), 1) << dicho;
  EXPECT_NE(dicho.find(seed.string()), std::string::npos) << dicho;
}

// Files that say they are empty but yield bytes (procfs behind a link) are refused after a
// probe of a few bytes, naming the file and why, wherever the store reads: a chain, a
// place, a seed, the active marker. Loading all objects with such a chain among them reads
// no more than with a FIFO in its place, and an import sets it aside as unreadable.
TEST_F(Almacenes, ArchivosQueDicenEstarVaciosYDanBytes) {
  const std::string motivo =
      ": dice estar vacío pero da bytes (un archivo especial, como los de /proc)";
  const auto c = guion::cadena("nace ana; toma beto");
  const auto id = c.nacimiento.id();
  ASSERT_TRUE(a.guardar_cadena(id, c));
  // Two sound objects beside the bad one, so that loading them all shows a special file costs just
  // its own object; this is the 2 that the loop below expects.
  for (const char* nombre : {"sierra", "escalera"}) {
    const auto otra = guion::cadena(std::string("nace ana nombre=") + nombre + "; toma beto");
    ASSERT_TRUE(a.guardar_cadena(otra.nacimiento.id(), otra));
  }
  const fs::path archivo = raiz() / "objetos" / hex(id.bytes) / "cadena.pc";
  // Loads each listed object and returns how many bytes the process read while doing so. The
  // counter only grows, so the difference between two readings is what this pass cost.
  const auto cargar_todo = [&] {
    const uint64_t antes = base::testing::bytes_leidos();
    size_t cargadas = 0;
    const auto ids = a.listar_objetos();
    for (const auto& o : *ids) cargadas += a.cargar_cadena(o).has_value();
    EXPECT_EQ(cargadas, 2u);
    return base::testing::bytes_leidos() - antes;
  };
  fs::remove(archivo);
  ASSERT_EQ(::mkfifo(archivo.c_str(), 0600), 0);
  // The FIFO sets the baseline: it is refused without its contents being read, so this is the cost
  // of the listing and the two sound chains.
  const uint64_t con_fifo = cargar_todo();
  fs::remove(archivo);
  fs::create_symlink("/proc/self/pagemap", archivo);
  const uint64_t con_enlace = cargar_todo();
  // The page map reports size 0 but yields far more than that when read. At most 80 bytes above
  // the baseline are allowed, so reading it to the end, or up to the size limit, would fail here.
  EXPECT_LE(con_enlace, con_fifo + 64 + 16);
  auto cargada = a.cargar_cadena(id);
  ASSERT_FALSE(cargada);
  // The outer text is the same as for an object that was never stored; the file and the reason
  // stand in the layer beneath, which is why the whole chain is searched next.
  EXPECT_EQ(cargada.error().texto(), "no conozco el objeto " + hex(id.bytes));
  EXPECT_NE(cargada.error().cadena().find(archivo.string() + motivo), std::string::npos)
      << cargada.error().cadena();
  auto imp = a.importar_cadena(core::codificar(c));
  ASSERT_TRUE(imp) << imp.error().cadena();
  EXPECT_TRUE(imp->nueva);
  // The link is moved aside by a rename, which acts on the link and not on its target, so the new
  // chain becomes a regular file in its place.
  EXPECT_EQ(*a.cargar_cadena(id), c);

  const auto taller = guion::punto_firmado("taller", "ana", {});
  fs::create_symlink("/proc/self/pagemap", a.punto_path(taller.core.id));
  auto p = a.cargar_punto(taller.core.id);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().cadena(), "leyendo punto: " + a.punto_path(taller.core.id).string() + motivo +
                                    ": Invalid argument");
  auto lista = a.listar_puntos();
  ASSERT_FALSE(lista);
  // The listing puts the text naming the file outermost, without the "leyendo punto" that loading
  // a single place wraps around it.
  EXPECT_EQ(lista.error().texto(), a.punto_path(taller.core.id).string() + motivo);

  ASSERT_TRUE(a.crear_identidad("ana"));
  // The seed is swapped for a link while the marker still names «ana», so the failure comes from
  // reading the seed and not from finding the identity.
  fs::remove(a.seed_path("ana"));
  fs::create_symlink("/proc/self/stat", a.seed_path("ana"));
  auto k = a.keypair_activo();
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().cadena(), "leyendo seed de «ana»: " + a.seed_path("ana").string() + motivo +
                                    ": Invalid argument");
  const fs::path marca = raiz() / "identidad" / "activa";
  fs::remove(marca);
  fs::create_symlink("/proc/self/comm", marca);
  auto activa = a.identidad_activa();
  ASSERT_FALSE(activa);
  // The marker's path appears twice: once in the context of reading it, and once in the reader's
  // own message that explains the refusal.
  EXPECT_EQ(activa.error().cadena(),
            "leyendo " + marca.string() + ": " + marca.string() + motivo + ": Invalid argument");
}

}  // namespace
}  // namespace vorsk::store
