// Layer reading, merge, sparse diff, secret split, and the guarded sparse save.
#include "zarn-config/capas.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/archivo.hpp"
#include "base/panic.hpp"
#include "zarn-config/aviso.hpp"
#include "zarn-config/detail/cupo.hpp"
#include "zarn-config/detail/lectura.hpp"
#include "zarn-config/detail/tramos.hpp"
#include "zarn-config/dirs.hpp"
#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct LecturaCapa {
  enum class Estado : uint8_t { ausente, error_io, error_json, ok };
  Estado estado = Estado::ausente;
  std::vector<uint8_t> bytes;
  json arbol;
  std::string error;  // reason and position only
  int errnum = 0;
  bool a_medias = false;     // a decoding that failed after it took part of the text
  bool sin_memoria = false;  // a read error for memory: more than its size allows, or there is
  uint64_t tamano = 0;       // the bytes read, for a tree

  std::string_view texto() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// A file that could not be read: absent, or a read error.
LecturaCapa sin_leer(const base::Error& e) {
  LecturaCapa r;
  r.errnum = e.errno_raiz();
  if (r.errnum == ENOENT) return r;
  r.estado = LecturaCapa::Estado::error_io;
  r.error = e.texto();
  return r;
}

// A file whose read would take more memory than its size allows, or more than there is: a
// read error (neither error is ENOENT, so never an absent file).
LecturaCapa lectura_sin_memoria(const fs::path& ruta, const detail::Falla& f) {
  LecturaCapa r =
      sin_leer(f.tipo == detail::Falla::Tipo::tope ? detail::memoria_excedida(ruta, f.texto)
                                                   : detail::sin_memoria(ruta));
  r.a_medias = f.a_medias;
  r.sin_memoria = true;
  return r;
}

bool de_memoria(const detail::Falla& f) {
  return f.tipo == detail::Falla::Tipo::tope || f.tipo == detail::Falla::Tipo::sin_memoria;
}

// The bytes of one version of the file, or why there are none.
LecturaCapa leer_bytes(const fs::path& ruta) {
  auto bytes = detail::leer_version(ruta, base::kLimiteAjustes);
  if (!bytes) return sin_leer(bytes.error());
  LecturaCapa r;
  r.estado = LecturaCapa::Estado::ok;
  r.bytes = std::move(*bytes);
  return r;
}

// The file's tree, whole or pruned to what `poda` says a reader looks at; the bytes are
// let go once parsed.
LecturaCapa leer_arbol_de(const fs::path& ruta, const Poda* poda) {
  LecturaCapa r = leer_bytes(ruta);
  if (r.estado != LecturaCapa::Estado::ok) return r;
  auto a = detail::arbol_de_texto(r.texto(), poda);
  r.tamano = r.bytes.size();
  r.bytes = {};
  if (!a && de_memoria(a.error())) return lectura_sin_memoria(ruta, a.error());
  if (!a) {
    r.estado = LecturaCapa::Estado::error_json;
    r.error = std::move(a.error().texto);
    return r;
  }
  r.arbol = std::move(*a);
  return r;
}

// The layer's file decoded as it is read, never held whole: as its own record, or with
// `encima` over the record of the layers beneath it. A file that changed while it was read
// is read again from its start, unless the decoding over `z` had begun (the caller must
// then read the merged tree); one that keeps changing is a read failure.
LecturaCapa decodificar_archivo(const fs::path& ruta, ZarnConfig& z, bool encima) {
  using T = detail::Falla::Tipo;
  for (int intento = 1;; ++intento) {
    struct stat st {};
    auto fd = base::abrir_acotado(ruta, base::kLimiteAjustes, st);
    if (!fd) return sin_leer(fd.error());
    auto d = detail::decodificar_texto(detail::Origen{{}, fd->get(), base::kLimiteAjustes, &ruta},
                                       z, encima);
    LecturaCapa r;
    if (d) {
      r.estado = LecturaCapa::Estado::ok;
      return r;
    }
    if (de_memoria(d.error())) return lectura_sin_memoria(ruta, d.error());
    r.a_medias = d.error().a_medias;
    if (d.error().tipo == T::cambio) {
      if (intento < detail::kIntentos && !(encima && r.a_medias)) continue;
      r.estado = LecturaCapa::Estado::error_io;
      const base::Error e = detail::cambio_al_leer(ruta);
      r.error = e.texto();
      r.errnum = e.errno_raiz();
      return r;
    }
    r.estado =
        d.error().tipo == T::io ? LecturaCapa::Estado::error_io : LecturaCapa::Estado::error_json;
    r.error = std::move(d.error().texto);
    r.errnum = d.error().errnum;
    return r;
  }
}

void avisar_lectura(const fs::path& ruta, const LecturaCapa& r) {
  std::string p = ruta.string();
  if (r.estado == LecturaCapa::Estado::error_io)
    avisar("zarn-config: read failed", {{"path", p}, {"error", r.error}});
  else if (r.estado == LecturaCapa::Estado::error_json)
    avisar("zarn-config: parse failed", {{"path", p}, {"error", r.error}});
}

// The effective tree, and what a read of its record may take memory by: the bytes of the
// files merged into it. A record read that outgrows them names the largest of those files.
struct Efectiva {
  json arbol;
  uint64_t bytes = 0;
  std::optional<fs::path> mayor;
  uint64_t bytes_mayor = 0;
};

// Files left out of a read (their decoding ran out of memory).
using Fuera = std::vector<fs::path>;

bool fuera_de(const Fuera& fuera, const fs::path& ruta) {
  return std::find(fuera.begin(), fuera.end(), ruta) != fuera.end();
}

void fusionar_archivo(Efectiva& t, const std::optional<fs::path>& ruta, const Poda* poda,
                      const Fuera& fuera) {
  if (!ruta || fuera_de(fuera, *ruta)) return;
  LecturaCapa r = leer_arbol_de(*ruta, poda);
  avisar_lectura(*ruta, r);
  if (r.estado != LecturaCapa::Estado::ok) return;
  merge_json(t.arbol, std::move(r.arbol));
  t.bytes += r.tamano;
  if (!t.mayor || r.tamano > t.bytes_mayor) {
    t.mayor = *ruta;
    t.bytes_mayor = r.tamano;
  }
}

// The record of an effective tree, within the memory its files allow.
std::expected<ZarnConfig, LecturaCapa> registro_de(const Efectiva& t) {
  ZarnConfig z;
  auto r = detail::decodificar_arbol(t.arbol, z, t.bytes);
  if (r) return z;
  if (de_memoria(r.error()) && t.mayor)
    return std::unexpected(lectura_sin_memoria(*t.mayor, r.error()));
  LecturaCapa e;
  e.estado = LecturaCapa::Estado::error_json;
  e.error = std::move(r.error().texto);
  return std::unexpected(std::move(e));
}

// The effective tree, whole or pruned. Pruning each layer by the record's reader keeps
// what a read of the merged tree looks at: which value stands at a place depends only on
// the layers' values at that place, a member no field selects is never read, and a
// container where a scalar is due reads as its kind whatever it holds. So the record read
// from the pruned tree is the one read from the whole tree; of a failed read only the
// length in "invalid length" may differ, as an over-long positional array keeps one extra
// element. A load that layers cannot decode one over another takes the pruned tree (its
// errors are not shown); saves, whose diff compares whole values, take the whole one.
Efectiva efectiva(std::optional<Layer> hasta, const Poda* poda, const Fuera& fuera = {}) {
  Efectiva t{zarn::escribir(ZarnConfig{})};
  base::invariante(t.arbol.is_object(), "ZarnConfig::default siempre serializa");
  if (hasta == Layer::System || hasta == Layer::User) return t;
  fusionar_archivo(t, user_config_path(), poda, fuera);
  fusionar_archivo(t, credentials_path(), poda, fuera);
  if (hasta == Layer::Context) return t;
  fusionar_archivo(t, context_config_path(), poda, fuera);
  return t;
}

// One read of the layers without the files in `fuera` (see ZarnConfig::load); none when a
// file's decoding ran out of memory: it joins `fuera`, to be read again without it.
std::optional<ZarnConfig> cargar_capas(Fuera& fuera) {
  ZarnConfig z;  // the record of the written default, the tree under every layer
  std::vector<std::pair<fs::path, LecturaCapa>> avisos;
  for (const auto& ruta : {user_config_path(), credentials_path(), context_config_path()}) {
    if (!ruta || fuera_de(fuera, *ruta)) continue;
    LecturaCapa r = decodificar_archivo(*ruta, z, true);
    if (r.sin_memoria) {
      avisar_lectura(*ruta, r);
      fuera.push_back(*ruta);
      return std::nullopt;
    }
    if (r.a_medias) {
      z = ZarnConfig{};  // what the decoding took goes before the trees come
      const Efectiva t = efectiva(std::nullopt, &poda_de<ZarnConfig>(), fuera);
      auto leido = registro_de(t);
      if (!leido && leido.error().sin_memoria) avisar_lectura(*t.mayor, leido.error());
      return leido ? std::move(*leido) : ZarnConfig{};
    }
    if (r.estado != LecturaCapa::Estado::ok) avisos.emplace_back(*ruta, std::move(r));
  }
  for (const auto& [ruta, r] : avisos) avisar_lectura(ruta, r);
  return z;
}

constexpr std::array<std::string_view, 5> kSecretos = {"token", "secret", "api_key", "password",
                                                       "passphrase"};

bool es_secreto(std::string_view k) {
  for (std::string_view s : kSecretos)
    if (s == k) return true;
  return false;
}

ConfigError error_io(const base::Error& e) {
  return ConfigError{ConfigError::Tipo::io, e.texto(), e.errno_raiz()};
}
ConfigError error_io(int errnum) {
  return ConfigError{ConfigError::Tipo::io, std::strerror(errnum), errnum};
}

// A settings file that a save would replace or delete must be absent or readable;
// overwriting one that could not be read would lose what it holds. "Readable" is what
// load_layer reads, repeated keys and wrong types included: the two share one reader.
std::optional<ConfigError> comprobar_legible(const fs::path& ruta) {
  ZarnConfig z;
  LecturaCapa r = decodificar_archivo(ruta, z, false);
  if (r.estado == LecturaCapa::Estado::ausente || r.estado == LecturaCapa::Estado::ok)
    return std::nullopt;
  return ConfigError{ConfigError::Tipo::json,
                     "capa ilegible (" + ruta.filename().string() + "): " + r.error, r.errnum};
}

std::expected<std::string, ConfigError> bonito(const json& j) {
  try {
    return j.dump(2);
  } catch (const json::exception&) {
    // The library's text would quote the offending bytes.
    return std::unexpected(ConfigError{ConfigError::Tipo::json, "texto que no es UTF-8 válido", 0});
  }
}

std::expected<void, ConfigError> escribir_archivo(const fs::path& ruta, const std::string& texto) {
  base::OpcionesEscritura op;
  op.modo = 0600;
  op.conservar_temporal = true;
  if (auto r = base::escribir_atomico(ruta, texto, op); !r)
    return std::unexpected(error_io(r.error()));
  return {};
}

}  // namespace

std::optional<fs::path> config_dir() {
  auto d = dir_config_usuario();
  if (!d) return std::nullopt;
  return *d / "zarn";
}
std::optional<fs::path> user_config_path() {
  auto d = config_dir();
  return d ? std::optional(*d / "config.json") : std::nullopt;
}
std::optional<fs::path> context_config_path() {
  auto d = config_dir();
  return d ? std::optional(*d / "context.json") : std::nullopt;
}
std::optional<fs::path> credentials_path() {
  auto d = config_dir();
  return d ? std::optional(*d / "credenciales.json") : std::nullopt;
}

json efectiva_hasta(std::optional<Layer> hasta) { return efectiva(hasta, nullptr).arbol; }

void merge_json(json& base, json&& overlay) {
  if (!base.is_object() || !overlay.is_object()) {
    base = std::move(overlay);
    return;
  }
  // Members move over as whole map nodes: no key or value is copied.
  auto& b = base.get_ref<json::object_t&>();
  auto& o = overlay.get_ref<json::object_t&>();
  while (!o.empty()) {
    auto nodo = o.extract(o.begin());
    auto it = b.find(nodo.key());
    if (it == b.end()) b.insert(std::move(nodo));
    else merge_json(it->second, std::move(nodo.mapped()));
  }
}

json diff_sparse(const json& base, const json& actual) {
  if (base.is_object() && actual.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : actual.items()) {
      auto it = base.find(k);
      if (it == base.end()) {
        out[k] = v;
        continue;
      }
      json d = diff_sparse(*it, v);
      if (!(d.is_object() && d.empty())) out[k] = std::move(d);
    }
    return out;
  }
  if (igual_estricto(base, actual)) return json::object();
  return actual;
}

json extraer_secretos(json& arbol) {
  json out = json::object();
  if (!arbol.is_object()) return out;
  std::vector<std::string> quitar;
  for (auto it = arbol.begin(); it != arbol.end(); ++it) {
    if (es_secreto(it.key())) {
      out[it.key()] = std::move(*it);
      quitar.push_back(it.key());
      continue;
    }
    json s = extraer_secretos(*it);
    if (!(s.is_object() && s.empty())) out[it.key()] = std::move(s);
    if (it->is_object() && it->empty()) quitar.push_back(it.key());
  }
  for (const std::string& k : quitar) arbol.erase(k);
  return out;
}

std::optional<fs::path> ZarnConfig::path() { return user_config_path(); }

std::optional<fs::path> ZarnConfig::path_for(Layer capa) {
  switch (capa) {
    case Layer::System:
      return std::nullopt;
    case Layer::User:
      return user_config_path();
    case Layer::Context:
      return context_config_path();
  }
  return std::nullopt;
}

// Each layer is decoded straight over the record of the layers beneath it, which is the
// record of their merged tree as long as every layer merges as a record does. What does not
// (a failure a later layer might mend, a repeated field key, a positional group, a root that
// is not an object) leaves it to the read of the merged tree, rare and exact. A file whose
// decoding runs out of memory is a read failure: the layers are read again without it, so
// that nothing of it stays in the record.
ZarnConfig ZarnConfig::load() {
  Fuera fuera;
  for (;;)
    if (auto z = cargar_capas(fuera)) return std::move(*z);
}

std::optional<ZarnConfig> ZarnConfig::load_layer(Layer capa) {
  auto ruta = path_for(capa);
  if (!ruta) return std::nullopt;
  ZarnConfig z;
  LecturaCapa r = decodificar_archivo(*ruta, z, false);
  if (r.estado != LecturaCapa::Estado::ok) {
    avisar_lectura(*ruta, r);
    return std::nullopt;
  }
  return z;
}

ZarnConfig ZarnConfig::de_casa(const fs::path& home) {
  ZarnConfig z;
  LecturaCapa r = decodificar_archivo(home / ".config" / "zarn" / "config.json", z, false);
  return r.estado == LecturaCapa::Estado::ok ? z : ZarnConfig{};
}

std::expected<fs::path, ConfigError> ZarnConfig::save_to(Layer capa) const {
  auto ruta = path_for(capa);
  auto creds = credentials_path();
  if (!ruta || !creds)
    return std::unexpected(ConfigError{ConfigError::Tipo::sin_directorio, {}, 0});

  // Refuse to overwrite settings that could not be read.
  if (auto e = comprobar_legible(*ruta)) return std::unexpected(std::move(*e));
  if (capa == Layer::User)
    if (auto e = comprobar_legible(*creds)) return std::unexpected(std::move(*e));
  if (auto z = registro_de(efectiva(std::nullopt, nullptr)); !z)
    return std::unexpected(ConfigError{ConfigError::Tipo::json,
                                       "ajustes guardados ilegibles: " + z.error().error,
                                       z.error().errnum});

  if (!ruta->has_parent_path())
    return std::unexpected(ConfigError{ConfigError::Tipo::io, "config path sin parent", 0});
  if (int e = crear_carpetas_privadas(ruta->parent_path()); e != 0)
    return std::unexpected(error_io(e));

  json actual = zarn::escribir(*this);
  json diff = diff_sparse(efectiva_hasta(capa), actual);

  std::optional<std::string> texto_secretos;
  if (capa == Layer::User) {
    json secretos = extraer_secretos(diff);
    if (!(secretos.is_object() && secretos.empty())) {
      auto t = bonito(secretos);
      if (!t) return std::unexpected(std::move(t.error()));
      texto_secretos = std::move(*t);
    }
  }
  auto texto = bonito(diff);
  if (!texto) return std::unexpected(std::move(texto.error()));

  if (capa == Layer::User) {
    if (texto_secretos) {
      if (int e = crear_carpetas_privadas(creds->parent_path()); e != 0)
        return std::unexpected(error_io(e));
      if (auto r = escribir_archivo(*creds, *texto_secretos); !r)
        return std::unexpected(std::move(r.error()));
    } else if (::unlink(creds->c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(error_io(errno));
    }
  }
  if (auto r = escribir_archivo(*ruta, *texto); !r) return std::unexpected(std::move(r.error()));
  return *ruta;
}

}  // namespace zarn
