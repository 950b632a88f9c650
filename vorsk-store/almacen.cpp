// Store paths, identities, chains and places.
#include "vorsk-store/almacen.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fmt/core.h>

#include "base/archivo.hpp"
#include "base/descriptor.hpp"
#include "base/hex.hpp"
#include "base/stderr.hpp"
#include "base/utf8.hpp"
#include "vorsk-store/detail/carpeta.hpp"
#include "vorsk-store/detail/registro.hpp"
#include "vorsk-store/detail/semilla.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;
namespace {

// The store's folders in creation order; the two that hold seeds are private.
struct Carpeta {
  const char* nombre;
  mode_t modo;
};
constexpr Carpeta kCarpetas[] = {
    {"identidad", 0700}, {"objetos", 0755}, {"blobs", 0755},        {"puntos", 0755},
    {"avales", 0755},    {"fondos", 0755},  {"reposiciones", 0755}, {"actas", 0700},
};

constexpr mode_t kModoRegistro = 0644;

using detail::fallo;
std::unexpected<Error> fallo_io(int errnum) { return std::unexpected(Error::io(errnum)); }
std::unexpected<Error> fallo_msg(std::string texto) {
  return std::unexpected(Error::mensaje(std::move(texto)));
}

// Create-all semantics; an existing folder keeps its mode (the store does not chmod what it
// did not create).
Resultado<void> crear_carpeta(const fs::path& dir, mode_t modo) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return fallo_io(ec.value());
  if (::mkdir(dir.c_str(), modo) == 0) return {};
  int e = errno;
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fallo_io(ENOTDIR);
  }
  return fallo_io(e);
}

Resultado<void> crear_carpetas(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fallo(Error::io(ec.value()).contexto(fmt::format("creando {}", dir.string())));
  return {};
}

Resultado<base::CerrojoDir> tomar_cerrojo(const fs::path& dir) {
  return base::con_contexto(base::CerrojoDir::tomar(dir),
                            fmt::format("bloqueando {}", dir.string()));
}

bool existe_algo(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The name as it may be quoted in an error: NUL and other controls made visible.
std::string visible(std::string_view nombre) {
  std::string out;
  for (char ch : base::utf8_lossy(nombre)) {
    if (static_cast<unsigned char>(ch) < 0x20)
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(static_cast<unsigned char>(ch)));
    else out += ch;
  }
  return out;
}

// Names become file-name stems inside "identidad", so nothing may lead out of it or make
// two names meet in one file.
Resultado<void> validar_nombre(std::string_view nombre) {
  const char* motivo = nullptr;
  if (!base::utf8_valido(nombre)) motivo = "no es UTF-8 válido";
  else if (nombre.find('/') != std::string_view::npos) motivo = "contiene «/»";
  else if (nombre.find('\0') != std::string_view::npos) motivo = "contiene un carácter NUL";
  else if (base::recortar_espacios(nombre) != nombre) motivo = "empieza o acaba en espacio";
  if (motivo == nullptr) return {};
  return fallo_msg(fmt::format("nombre de identidad no válido «{}»: {}", visible(nombre), motivo));
}

std::string ruta_texto(const fs::path& p) { return p.string(); }

std::span<const uint8_t> como_bytes(std::string_view s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

using detail::error_codec;
using detail::error_decodificar;

// A seed that others can read is no longer secret to them, but it is still the user's
// key: it is used, made private again, and the user is told once on standard error.
void hacer_privada(int fd, const fs::path& ruta, mode_t modo) {
  if ((modo & 077) == 0) return;
  const bool hecho = ::fchmod(fd, 0600) == 0;
  const std::string linea = fmt::format(
      "vorsk: la semilla {} era legible por otros (modo {:04o}); {}\n", ruta_texto(ruta),
      static_cast<unsigned>(modo & 07777), hecho ? "ahora es 0600" : "no se pudo poner en 0600");
  std::lock_guard l(base::cerrojo_stderr());
  (void)base::escribir_todo_stderr(linea);
}

// A stored chain as the import sees it: absent, unreadable or undecodable, or read.
enum class Estado { ausente, ilegible, leida };
struct Lectura {
  Estado estado;
  std::optional<CadenaCustodia> cadena;
  bool quitadas = false;  // read without copies the file holds
};

// A stored chain whose birth is another object's (a file of zeros decodes as one) is as
// unreadable as a torn one: merging into it would store the incoming chain nowhere. The
// allocator running out while it is decoded says nothing of the file: it fails, with the
// error that names it.
Resultado<Lectura> leer_cadena(const fs::path& ruta, const IdObjeto& id) {
  auto bytes = base::leer_todo(ruta, base::kLimiteRegistro);
  if (!bytes) {
    return Lectura{bytes.error().errno_raiz() == ENOENT ? Estado::ausente : Estado::ilegible, {}};
  }
  bool quitadas = false;
  format::FaltaMemoria falta;
  auto c = core::decodificar_cadena(*bytes, &quitadas, &falta);
  if (!c && falta == format::FaltaMemoria::sistema)
    return fallo(error_decodificar(ruta, c.error(), falta));
  if (!c || c->nacimiento.id() != id) return Lectura{Estado::ilegible, {}};
  return Lectura{Estado::leida, std::move(*c), quitadas};
}

// Each movement as its hash (which fixes its core) and signature, sorted: what a chain
// holds, its order aside. Signatures alone would miss copies that swapped theirs.
std::vector<std::pair<core::Bytes32, core::Signature>> contenido(const CadenaCustodia& c) {
  std::vector<std::pair<core::Bytes32, core::Signature>> h;
  h.reserve(c.movimientos.size());
  for (const auto& m : c.movimientos) h.emplace_back(m.hash(), m.firma);
  std::ranges::sort(h);
  return h;
}

// Merges `otra` into `c`; false, with `c` left as it was, when it brings no movement that
// `c` lacks and no copy that verifies in place of a spoilt one (the merge would only
// reorder what is stored).
bool absorbe(CadenaCustodia& c, const CadenaCustodia& otra) {
  CadenaCustodia f = c;
  f.fusionar(otra);
  if (f.movimientos.size() == c.movimientos.size() && contenido(f) == contenido(c)) return false;
  c = std::move(f);
  return true;
}

// Moves an unreadable chain out of the way under a name that replaces nothing.
Resultado<void> apartar(const fs::path& ruta) {
  const long long ahora = static_cast<long long>(::time(nullptr));
  for (unsigned n = 0; n < 10000; ++n) {
    fs::path destino = ruta;
    destino += fmt::format(".ilegible-{}-{}", ahora, n);
    if (::renameat2(AT_FDCWD, ruta.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0)
      return {};
    if (errno != EEXIST) return fallo_io(errno);
  }
  return fallo_io(EEXIST);
}

}  // namespace

namespace detail {

// Reads at most 33 bytes of a seed file into `out`, so that no copy is left in buffers we
// cannot wipe; any count other than 32 means the seed is corrupt.
Resultado<size_t> leer_semilla(const fs::path& ruta, std::array<uint8_t, 33>& out) {
  const auto fallo_en = [&](int e) { return fallo(Error::io(e).contexto(ruta_texto(ruta))); };
  struct stat st {};
  auto fd = base::abrir_archivo_normal(ruta, st);
  if (!fd) return fallo(std::move(fd.error()).contexto(ruta_texto(ruta)));
  size_t n = 0;
  while (n < out.size()) {
    ssize_t r = ::read(fd->get(), out.data() + n, out.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fallo_en(errno);
    if (r == 0) break;
    n += static_cast<size_t>(r);
  }
  // A link to a /proc file could hand out 32 bytes that are no secret of the user's.
  if (st.st_size == 0 && n > 0) {
    if (auto c = base::comprobar_vacio_que_da(fd->get(), ruta); !c) {
      sodium_memzero(out.data(), out.size());
      return fallo(std::move(c.error()));
    }
  }
  hacer_privada(fd->get(), ruta, st.st_mode);
  return n;
}

}  // namespace detail

std::string hex(std::span<const uint8_t> bytes) { return base::hex(bytes); }

std::optional<core::Bytes32> deshex(std::string_view texto) { return base::deshex32(texto); }

Resultado<std::array<uint8_t, 32>> semilla_azarosa() {
  base::Descriptor fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd) return fallo(Error::io(errno).contexto("abriendo /dev/urandom"));
  std::array<uint8_t, 32> s{};
  size_t n = 0;
  while (n < s.size()) {
    ssize_t r = ::read(fd.get(), s.data() + n, s.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      int e = r == 0 ? EIO : errno;
      sodium_memzero(s.data(), s.size());
      return fallo(Error::io(e).contexto("leyendo semilla"));
    }
    n += static_cast<size_t>(r);
  }
  return s;
}

namespace {

// VORSK_HOME as given, else HOME joined with ".local/share/vorsk".
Resultado<fs::path> raiz_del_entorno() {
  if (const char* v = std::getenv("VORSK_HOME")) return fs::path(v);
  if (const char* h = std::getenv("HOME")) return fs::path(h) / ".local/share/vorsk";
  return fallo_msg("sin $HOME");
}

}  // namespace

Resultado<Almacen> Almacen::abrir() {
  auto raiz = raiz_del_entorno();
  if (!raiz) return fallo(std::move(raiz.error()));
  return abrir_en(std::move(*raiz));
}

Resultado<Almacen> Almacen::abrir_existente() {
  auto raiz = raiz_del_entorno();
  if (!raiz) return fallo(std::move(raiz.error()));
  struct stat st {};
  const int e = ::stat(raiz->c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (e == ENOENT)
    return fallo_msg(fmt::format("la carpeta del almacén {} ya no está (¿se movió o se borró?)",
                                 ruta_texto(*raiz)));
  if (e != 0)
    return fallo(Error::io(e).contexto(fmt::format("abriendo el almacén {}", ruta_texto(*raiz))));
  return Almacen(std::move(*raiz));
}

Resultado<Almacen> Almacen::abrir_en(fs::path raiz) {
  for (const auto& c : kCarpetas) {
    const fs::path dir = raiz / c.nombre;
    if (auto r = crear_carpeta(dir, c.modo); !r)
      return fallo(std::move(r.error()).contexto(fmt::format("creando {}", ruta_texto(dir))));
  }
  return Almacen(std::move(raiz));
}

fs::path Almacen::seed_path(std::string_view nombre) const {
  // Appended as text: joining "/x" as a path would drop the root and leave the store.
  fs::path p = raiz_ / "identidad" / "";
  p += std::string(nombre) + ".seed";
  return p;
}

Resultado<Keypair> Almacen::crear_identidad(std::string_view nombre) const {
  if (auto v = validar_nombre(nombre); !v) return fallo(std::move(v.error()));
  const fs::path ruta = seed_path(nombre);
  const std::string ya_existe = fmt::format("la identidad «{}» ya existe", nombre);
  if (existe_algo(ruta)) return fallo_msg(ya_existe);
  auto semilla = semilla_azarosa();
  if (!semilla) return fallo(std::move(semilla.error()));
  // The link onto the final name is the real guard: a racing creator gets EEXIST.
  auto escrito = base::crear_exclusivo(ruta, *semilla, 0600);
  if (!escrito) {
    sodium_memzero(semilla->data(), semilla->size());
    if (escrito.error().errno_raiz() == EEXIST) return fallo_msg(ya_existe);
    return fallo(
        std::move(escrito.error()).contexto(fmt::format("escribiendo {}", ruta_texto(ruta))));
  }
  Keypair par = Keypair::from_seed(*semilla);
  sodium_memzero(semilla->data(), semilla->size());
  // Only the first identity of a store activates itself; created exclusively so that two
  // first identities racing cannot both take the marker.
  const fs::path activa = raiz_ / "identidad" / "activa";
  if (!existe_algo(activa)) {
    auto marca = base::crear_exclusivo(activa, como_bytes(nombre), 0600);
    if (!marca && marca.error().errno_raiz() != EEXIST)
      return fallo(
          std::move(marca.error()).contexto(fmt::format("escribiendo {}", ruta_texto(activa))));
  }
  return par;
}

Resultado<void> Almacen::usar_identidad(std::string_view nombre) const {
  if (auto v = validar_nombre(nombre); !v) return v;
  if (!existe_algo(seed_path(nombre)))
    return fallo_msg(fmt::format("no existe la identidad «{}»", nombre));
  return base::escribir_atomico(raiz_ / "identidad" / "activa", nombre);
}

Resultado<std::string> Almacen::identidad_activa() const {
  const fs::path marca = raiz_ / "identidad" / "activa";
  auto bytes = base::leer_todo(marca, 1 << 16);
  // A marker that is there but cannot be read is not a store without identities.
  const int e = bytes ? 0 : bytes.error().errno_raiz();
  if (e != 0 && e != ENOENT && e != EFBIG)
    return fallo(std::move(bytes.error()).contexto(fmt::format("leyendo {}", ruta_texto(marca))));
  std::string_view texto;
  if (bytes) texto = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!bytes || !base::utf8_valido(texto))
    return fallo_msg("no hay identidad activa; corre «vorsk identity new <nombre>»");
  return std::string(base::recortar_espacios(texto));
}

std::optional<std::string> Almacen::motivo_sin_identidad(const Error& error) const {
  const fs::path marca = raiz_ / "identidad" / "activa";
  struct stat st {};
  if (::lstat(marca.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  const auto nombre = identidad_activa();
  if (!nombre) {
    // The text for a marker that is not a name sends the user to make an identity; so does
    // the one for a marker that is a link to nothing, which says nothing of the link.
    if (nombre.error().capas().size() == 1) {
      if (::stat(marca.c_str(), &st) != 0)
        return fmt::format("no puedo usar la identidad activa: leyendo {}: {}", ruta_texto(marca),
                           Error::io(errno).texto());
      return fmt::format("no puedo usar la identidad activa: {} no contiene un nombre",
                         ruta_texto(marca));
    }
    return fmt::format("no puedo usar la identidad activa: {}", nombre.error().cadena());
  }
  if (error.errno_raiz() == ENOENT)
    return fmt::format(
        "no puedo usar la identidad activa «{}»: no existe ninguna identidad con ese nombre",
        *nombre);
  return fmt::format("no puedo usar la identidad activa: {}", error.cadena());
}

Resultado<std::pair<std::string, Keypair>> Almacen::keypair_activo() const {
  auto nombre = identidad_activa();
  if (!nombre) return fallo(std::move(nombre.error()));
  if (auto v = validar_nombre(*nombre); !v) return fallo(std::move(v.error()));
  std::array<uint8_t, 33> buf{};
  auto n = detail::leer_semilla(seed_path(*nombre), buf);
  if (!n) {
    return fallo(std::move(n.error()).contexto(fmt::format("leyendo seed de «{}»", *nombre)));
  }
  if (*n != 32) {
    sodium_memzero(buf.data(), buf.size());
    return fallo_msg(fmt::format("seed de «{}» corrupta (no son 32 bytes)", *nombre));
  }
  std::array<uint8_t, 32> semilla;
  std::copy_n(buf.begin(), 32, semilla.begin());
  sodium_memzero(buf.data(), buf.size());
  Keypair par = Keypair::from_seed(semilla);
  sodium_memzero(semilla.data(), semilla.size());
  return std::pair<std::string, Keypair>(std::move(*nombre), std::move(par));
}

Resultado<std::vector<std::string>> Almacen::listar_identidades() const {
  std::error_code ec;
  fs::directory_iterator it(raiz_ / "identidad", ec);
  if (ec) return fallo_io(ec.value());
  std::vector<std::string> nombres;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string archivo = it->path().filename().string();
    if (base::es_temporal(archivo)) continue;
    std::string n = base::utf8_lossy(archivo);
    if (n.size() >= 5 && n.ends_with(".seed")) nombres.push_back(n.substr(0, n.size() - 5));
  }
  if (ec) return fallo_io(ec.value());
  std::ranges::sort(nombres);
  return nombres;
}

fs::path Almacen::dir_objeto(const IdObjeto& id) const { return raiz_ / "objetos" / hex(id.bytes); }

fs::path Almacen::cadena_path(const IdObjeto& id) const { return dir_objeto(id) / "cadena.pc"; }

Resultado<CadenaCustodia> Almacen::cargar_cadena(const IdObjeto& id, bool* quitadas) const {
  auto bytes = leer_archivo_cadena(id);
  if (!bytes) return fallo(std::move(bytes.error()));
  return cadena_de_bytes(id, *bytes, quitadas);
}

Resultado<std::vector<uint8_t>> Almacen::leer_archivo_cadena(const IdObjeto& id,
                                                             struct stat* visto) const {
  const fs::path ruta = cadena_path(id);
  auto bytes = base::leer_todo(ruta, base::kLimiteRegistro, visto);
  if (!bytes && bytes.error().errno_raiz() == EFBIG)
    return fallo(std::move(bytes.error())
                     .contexto(fmt::format("la cadena de {} es demasiado grande (más de {} bytes)",
                                           hex(id.bytes), base::kLimiteRegistro)));
  const std::string no_conozco = fmt::format("no conozco el objeto {}", hex(id.bytes));
  // A refusal that names the file (a special file) stays beneath, for whoever shows the
  // whole chain of texts; so does a read the system failed, which must not pass for a file
  // that is not there.
  if (!bytes && bytes.error().texto().starts_with(ruta.string()))
    return fallo(std::move(bytes.error()).contexto(no_conozco));
  if (!bytes && lectura_fallida(bytes.error()))
    return fallo(std::move(bytes.error()).contexto(ruta.string()).contexto(no_conozco));
  if (!bytes) return fallo_msg(no_conozco);
  return std::move(*bytes);
}

namespace {

const CadenaCustodia& cadena_de(const CadenaCustodia& c) { return c; }
const CadenaCustodia& cadena_de(const core::CadenaComprobada& c) { return c.cadena; }

// A decode of `id`'s chain file at `ruta` as the store gives it, whichever decoder read it.
template <class T>
Resultado<T> como_cadena_de(const IdObjeto& id, const fs::path& ruta, format::ResultadoCodec<T> c,
                            format::FaltaMemoria falta) {
  if (!c) return fallo(error_decodificar(ruta, c.error(), falta).contexto("deserializando cadena"));
  // Another object's chain (a file of zeros decodes as one) is not this object's: a movement
  // appended to it would be signed for the wrong birth.
  if (const IdObjeto nacido = cadena_de(*c).nacimiento.id(); nacido != id)
    return fallo_msg(fmt::format("la cadena guardada como {} es la de otro objeto ({})",
                                 hex(id.bytes), hex(nacido.bytes)));
  return std::move(*c);
}

}  // namespace

Resultado<CadenaCustodia> Almacen::cadena_de_bytes(const IdObjeto& id,
                                                   std::span<const uint8_t> bytes,
                                                   bool* quitadas) const {
  format::FaltaMemoria falta;
  auto c = core::decodificar_cadena(bytes, quitadas, &falta);
  return como_cadena_de(id, cadena_path(id), std::move(c), falta);
}

Resultado<core::CadenaComprobada> Almacen::cadena_comprobada(const IdObjeto& id,
                                                             std::span<const uint8_t> bytes,
                                                             core::Hilos& hilos,
                                                             bool* quitadas) const {
  format::FaltaMemoria falta;
  auto c = core::decodificar_y_comprobar(bytes, hilos, quitadas, &falta);
  return como_cadena_de(id, cadena_path(id), std::move(c), falta);
}

bool lectura_fallida(const Error& error) {
  switch (error.errno_raiz()) {
    case 0:  // a text of ours: the file's decode, or its birth
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case EINVAL:  // a special file
    case EFBIG:
      return false;
    default:
      return true;
  }
}

namespace {

// The chain into the object's folder `dir`, which must exist: a folder that is gone (the
// store moved away under a lock of it) is an error, never made again.
Resultado<void> escribir_cadena(const fs::path& dir, const CadenaCustodia& c) {
  // A chain that could not be loaded again is not saved.
  const fs::path ruta = dir / "cadena.pc";
  auto bytes = detail::codificar_para_guardar(ruta, c, "cadena");
  if (!bytes) return fallo(std::move(bytes.error()));
  return base::con_contexto(base::escribir_atomico(ruta, *bytes, {.modo = kModoRegistro}),
                            fmt::format("escribiendo {}", ruta_texto(ruta)));
}

}  // namespace

Resultado<void> Almacen::guardar_cadena(const IdObjeto& id, const CadenaCustodia& c) const {
  const fs::path dir = dir_objeto(id);
  if (auto d = crear_carpetas(dir); !d) return d;
  return escribir_cadena(dir, c);
}

Resultado<std::vector<IdObjeto>> Almacen::listar_objetos() const {
  std::vector<IdObjeto> ids;
  auto r =
      detail::recorrer_nombres(raiz_ / "objetos", [&](std::string_view nombre) -> Resultado<void> {
        if (auto b = deshex(nombre)) ids.push_back(IdObjeto{*b});
        return {};
      });
  if (!r) return fallo(std::move(r.error()));
  return ids;
}

Resultado<std::vector<uint8_t>> Almacen::exportar_cadena(const IdObjeto& id) const {
  auto c = cargar_cadena(id);
  if (!c) return fallo(std::move(c.error()));
  return core::codificar(*c);
}

Resultado<Importacion> Almacen::importar_cadena(std::span<const uint8_t> bytes) const {
  auto entrante = core::decodificar_cadena(bytes);
  if (!entrante)
    return fallo(error_codec(entrante.error()).contexto("deserializando cadena importada"));
  const IdObjeto id = entrante->nacimiento.id();
  const fs::path dir = dir_objeto(id);
  std::error_code ec;
  const bool creada = fs::create_directories(dir, ec);
  if (ec) return fallo(Error::io(ec.value()).contexto(fmt::format("creando {}", ruta_texto(dir))));
  // A new object that fails to import leaves no folder behind: listing it would offer an
  // object that does not load. Only an empty folder goes (a racing import may have
  // written into it).
  auto deshacer = [&](Error e) {
    if (creada) (void)::rmdir(dir.c_str());
    return fallo(std::move(e));
  };
  auto cerrojo = tomar_cerrojo(dir);
  if (!cerrojo) return deshacer(std::move(cerrojo.error()));

  const fs::path ruta = dir / "cadena.pc";
  auto leida = leer_cadena(ruta, id);
  if (!leida) return deshacer(std::move(leida.error()).contexto("leyendo la cadena guardada"));
  Lectura& guardada = *leida;
  Importacion r{id, guardada.estado != Estado::leida};
  if (guardada.estado == Estado::ilegible) {
    if (auto a = apartar(ruta); !a)
      return deshacer(std::move(a.error()).contexto(fmt::format("apartando {}", ruta_texto(ruta))));
  }
  CadenaCustodia resultado = std::move(*entrante);
  if (guardada.cadena) {
    // Nothing new: the stored file keeps its bytes (rewriting it would only reorder it),
    // unless it was read without spoilt twins, which every read would check again.
    if (!absorbe(*guardada.cadena, resultado) && !guardada.quitadas) return r;
    resultado = std::move(*guardada.cadena);
  } else {
    // Stored as received, a chain in an order of its own would read otherwise once its next
    // merge sorts it. Its spoilt twins were left out when it was decoded, so the next import
    // does not meet them again.
    resultado.ordenar_canonico();
  }
  if (auto g = guardar_cadena(id, resultado); !g) return deshacer(std::move(g.error()));
  return r;
}

Resultado<CadenaCustodia> Almacen::actualizar_cadena(const IdObjeto& id,
                                                     const Cambio& cambio) const {
  return actualizar(id, [&](CadenaCustodia& c) -> Resultado<bool> {
    if (auto r = cambio(c); !r) return fallo(std::move(r.error()));
    return true;
  });
}

Resultado<CadenaCustodia> Almacen::fusionar_cadena(const IdObjeto& id,
                                                   const CadenaCustodia& otra) const {
  return actualizar(id, [&](CadenaCustodia& c) -> Resultado<bool> { return absorbe(c, otra); });
}

Resultado<CadenaCustodia> Almacen::actualizar(const IdObjeto& id, const CambioSi& cambio) const {
  const fs::path dir = dir_objeto(id);
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return fallo_msg(fmt::format("no conozco el objeto {}", hex(id.bytes)));
  auto cerrojo = tomar_cerrojo(dir);
  if (!cerrojo) return fallo(std::move(cerrojo.error()));
  bool quitadas = false;
  auto c = cargar_cadena(id, &quitadas);
  if (!c) return fallo(std::move(c.error()));
  auto cambiada = cambio(*c);
  if (!cambiada) return fallo(std::move(cambiada.error()));
  // A chain read without spoilt twins is written without them even when unchanged: every
  // read of the file would check them again.
  if (!*cambiada && !quitadas) return std::move(*c);
  if (auto g = escribir_cadena(dir, *c); !g) return fallo(std::move(g.error()));
  return std::move(*c);
}

fs::path Almacen::punto_path(const IdPunto& id) const {
  return raiz_ / "puntos" / (hex(id.bytes) + ".pc");
}

Resultado<std::optional<Punto>> Almacen::cargar_punto(const IdPunto& id) const {
  auto bytes = base::leer_todo(punto_path(id), base::kLimiteRegistro);
  if (!bytes) {
    if (bytes.error().errno_raiz() == ENOENT) return std::optional<Punto>{};
    return fallo(std::move(bytes.error()).contexto("leyendo punto"));
  }
  format::FaltaMemoria falta;
  auto p = core::decodificar_punto(*bytes, &falta);
  if (!p)
    return fallo(
        error_decodificar(punto_path(id), p.error(), falta).contexto("deserializando punto"));
  return std::optional<Punto>(std::move(*p));
}

Resultado<void> Almacen::guardar_punto(const Punto& p) const {
  const fs::path ruta = punto_path(p.core.id);
  auto bytes = detail::codificar_para_guardar(ruta, p, "punto");
  if (!bytes) return fallo(std::move(bytes.error()));
  return base::escribir_atomico(ruta, *bytes, {.modo = kModoRegistro});
}

Resultado<std::vector<Punto>> Almacen::listar_puntos() const {
  std::vector<Punto> puntos;
  auto r = detail::recorrer_carpeta(raiz_ / "puntos", [&](const fs::path& ruta) -> Resultado<void> {
    auto bytes = base::leer_todo(ruta, base::kLimiteRegistro);
    if (!bytes) {
      // The size and special-file refusals name the file already.
      if (bytes.error().texto().starts_with(ruta_texto(ruta)))
        return fallo(std::move(bytes.error()));
      return fallo(std::move(bytes.error()).contexto("leyendo " + ruta_texto(ruta)));
    }
    // One that does not decode is left out, but not for want of memory: the listing would
    // read as if the place were not there.
    format::FaltaMemoria falta;
    auto p = core::decodificar_punto(*bytes, &falta);
    if (p) puntos.push_back(std::move(*p));
    if (falta == format::FaltaMemoria::sistema)
      return fallo(error_decodificar(ruta, p.error(), falta));
    return {};
  });
  if (!r) return fallo(std::move(r.error()));
  return puntos;
}

Resultado<Rosters> Almacen::rosters() const {
  return rosters([](const Punto& p) { return p.verificar_firma(); });
}

Resultado<Rosters> Almacen::rosters(const FirmaDePunto& firma_valida) const {
  auto puntos = listar_puntos();
  if (!puntos) return fallo(std::move(puntos.error()));
  Rosters r;
  for (const auto& p : *puntos)
    if (firma_valida(p)) r[p.core.id] = p.roster();
  return r;
}

}  // namespace vorsk::store
