// Field tables of every settings group, and the two read paths over them.
#include "zarn-config/grupos_json.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>

#include "base/utf8.hpp"
#include "zarn-config/detail/codec.hpp"
#include "zarn-config/detail/lectura.hpp"
#include "zarn-config/zarn_config.hpp"

namespace zarn {

// Turns settings records into JSON and back through tables that pair each JSON key with a record
// member. The Codec templates walk those tables for writing, for reading a tree or a Nodo, and for
// decoding text as it is parsed. Text goes through two passes, one that checks and counts and one
// that fills the record; for a file, the passes are also compared so that a change between them is
// noticed. The templates are defined here and instantiated at the end, so a new group needs its
// table and a line in that list.
bool EntradaConfig::raton_natural() const {
  return base::recortar_espacios(rueda_raton) == "natural";
}
// The match is exact after trimming: " natural " counts, while "Natural" and an empty value do
// not.
bool EntradaConfig::touchpad_natural() const {
  return base::recortar_espacios(rueda_touchpad) == "natural";
}
// A backend made of blanks counts as not set.
bool LlmSettings::is_set() const { return !base::recortar_espacios(backend).empty(); }
// Blank text falls back to "veyla". The result is a view rather than a copy, so it must not be
// kept past a change to the record.
std::string_view VozSettings::effective_llamado() const {
  std::string_view t = base::recortar_espacios(llamado);
  return t.empty() ? std::string_view("veyla") : t;
}

namespace detail {

// Only declares faltante, so each use must be followed by its definition. The table is a
// function-local constant, which keeps the returned span valid for the whole run. #G gives the
// type name used in error texts, as in "struct LlmSettings". The comma in an entry such as
// campo<&A::turno, kAus> splits the macro's arguments, but __VA_ARGS__ puts them back together.
#define ZARN_ESQUEMA(G, ...)                                 \
  template <>                                                \
  struct Esquema<G> {                                        \
    static constexpr std::string_view nombre = "struct " #G; \
    static std::span<const Campo<G>> campos() {              \
      static constexpr auto tabla = std::array{__VA_ARGS__}; \
      return tabla;                                          \
    }                                                        \
    static G faltante();                                     \
  };

ZARN_ESQUEMA(EntradaConfig, campo<&EntradaConfig::rueda_raton>("rueda_raton"),
             campo<&EntradaConfig::rueda_touchpad>("rueda_touchpad"))
EntradaConfig Esquema<EntradaConfig>::faltante() { return {}; }

ZARN_ESQUEMA(TrelvixSettings, campo<&TrelvixSettings::reactiva>("reactiva"),
             campo<&TrelvixSettings::titila_idle>("titila_idle"))
TrelvixSettings Esquema<TrelvixSettings>::faltante() { return {}; }

ZARN_ESQUEMA(CuotaSettings, campo<&CuotaSettings::certificador_bin>("certificador_bin"),
             campo<&CuotaSettings::historias>("historias"))
CuotaSettings Esquema<CuotaSettings>::faltante() { return {}; }

ZARN_ESQUEMA(LlmSettings, campo<&LlmSettings::backend>("backend"),
             campo<&LlmSettings::model>("model"), campo<&LlmSettings::api_key>("api_key"),
             campo<&LlmSettings::endpoint>("endpoint"), campo<&LlmSettings::alcance>("alcance"))
LlmSettings Esquema<LlmSettings>::faltante() { return {}; }

ZARN_ESQUEMA(SemanticSettings, campo<&SemanticSettings::enabled>("enabled"),
             campo<&SemanticSettings::socket>("socket"), campo<&SemanticSettings::dim>("dim"))
SemanticSettings Esquema<SemanticSettings>::faltante() { return {}; }

ZARN_ESQUEMA(VozSettings, campo<&VozSettings::stt>("stt"), campo<&VozSettings::tts>("tts"),
             campo<&VozSettings::llamado>("llamado"), campo<&VozSettings::wake>("wake"),
             campo<&VozSettings::manos_libres>("manos_libres"))
VozSettings Esquema<VozSettings>::faltante() { return {}; }

// A named provider: "nombre" plus the provider's five keys in the same object, read in
// two walks over its members (the name, then the provider's keys).
template <>
struct Codec<NamedLlm> {
  // N is a nlohmann tree or a Nodo. Everything is read into a local record that is moved to `out`
  // at the end, so a failed read leaves `out` as it was. Walking the name first means its failure
  // is the one reported, even when a bad provider key stands before it.
  template <class N>
  static Res leer(const N& n, NamedLlm& out, const Ctx& c) {
    if (tipo_de(n) != Nodo::Tipo::objeto) return tipo_invalido(c, n, "struct NamedLlm");
    NamedLlm e;
    bool con_nombre = false;
    auto nombre = [&](std::string_view clave, uint32_t linea, uint32_t columna, const N& m) -> Res {
      if (clave != "nombre") return {};
      // Matters for a Nodo, whose member list can repeat a key; a nlohmann object holds each key
      // once.
      if (con_nombre) return fallo(c, linea, columna, "duplicate field `nombre`");
      con_nombre = true;
      return Codec<std::string>::leer(m, e.nombre, c);
    };
    if (auto r = por_miembro(n, nombre); !r) return r;
    std::span<const Campo<LlmSettings>> campos = Esquema<LlmSettings>::campos();
    // One bit per table position, so the table may have at most 64 fields. "api_key" is at
    // position 2: its first sighting sets the value 4, and a second one finds that bit set and
    // fails.
    uint64_t vistos = 0;
    auto resto = [&](std::string_view clave, uint32_t linea, uint32_t columna, const N& m) -> Res {
      if (clave == "nombre") return {};
      size_t k = 0;
      while (k < campos.size() && campos[k].clave != clave) ++k;
      // An unknown key is ignored, not refused, so a file with extra keys still reads.
      if (k == campos.size()) return {};
      if (vistos >> k & 1)
        return fallo(c, linea, columna, fmt::format("duplicate field `{}`", clave));
      vistos |= uint64_t{1} << k;
      return leer_campo(campos[k], m, e.llm, c);
    };
    if (auto r = por_miembro(n, resto); !r) return r;
    out = std::move(e);
    return {};
  }
  // The provider's keys and "nombre" end up side by side in one object, the flat shape that both
  // reads expect.
  static json escribir(const NamedLlm& e) {
    json o = Codec<LlmSettings>::escribir(e.llm);
    o["nombre"] = e.nombre;
    return o;
  }
  // The same read as the text passes: failures of "nombre" come first, then those of the
  // other members, each in document order.
  static bool decodificar(Lector& l, NamedLlm& out, Paso& p, int profundidad, bool) {
    // The two kinds of failure travel apart. Returning false means the reader itself could not go
    // on; a value that is merely wrong is noted in a Paso and the function still returns true, so
    // the rest of the text gets parsed.
    char c = 0;
    if (!abre(l, p, c)) return false;
    if (c != '{') return decodificar_hoja(l, out, p, profundidad);
    if (!l.abrir(profundidad + 1)) return false;
    NamedLlm e;
    // The text passes once, so the two walks of leer become two separate records of failure. With
    // {"model":"a","model":"b","nombre":"x","nombre":"y"} the repeated model is met first and kept
    // in del_resto, yet the repeated nombre is what gets reported, as leer does. The fuzz test
    // aborts if the two error texts differ.
    Paso de_nombre, del_resto;
    bool con_nombre = false;
    uint64_t vistos = 0;
    std::span<const Campo<LlmSettings>> campos = Esquema<LlmSettings>::campos();
    bool primero = true, hay = false;
    std::string clave;
    uint32_t linea = 0, columna = 0;
    while (l.miembro(primero, hay, &clave, linea, columna)) {
      // The object has closed. `out` is assigned only if neither record holds a failure.
      if (!hay) {
        if (de_nombre.fallido()) p.fallar(std::move(*de_nombre.fallo));
        else if (del_resto.fallido()) p.fallar(std::move(*del_resto.fallo));
        else out = std::move(e);
        return true;
      }
      if (clave == "nombre") {
        // The first failure of the name stands; a later duplicate must not replace it.
        if (con_nombre && !de_nombre.fallido())
          de_nombre.fallar(fallo(Ctx{true}, linea, columna, "duplicate field `nombre`"));
        con_nombre = true;
        // Runs even after a duplicate, because the value has to be consumed before the next member
        // can be read.
        if (!detail::decodificar(l, e.nombre, de_nombre, profundidad + 1)) return false;
        continue;
      }
      size_t k = 0;
      while (k < campos.size() && campos[k].clave != clave) ++k;
      if (k < campos.size() && (vistos >> k & 1) && !del_resto.fallido())
        del_resto.fallar(
            fallo(Ctx{true}, linea, columna, fmt::format("duplicate field `{}`", clave)));
      // Unknown keys, and all provider keys after the first failure among them, are still parsed
      // past, so that a syntax error further on is found.
      if (k == campos.size() || del_resto.fallido()) {
        if (!l.saltar(profundidad + 1)) return false;
        continue;
      }
      vistos |= uint64_t{1} << k;
      if (!campos[k].decodificar(l, e.llm, del_resto, profundidad + 1, false)) return false;
    }
    // The loop ended because the reader failed, not because the object closed.
    return false;
  }
  // No positional form: an array is only a wrong type here.
  static const Poda& poda() {
    // Built once, on first use, and deliberately not freed, so references to it stay valid during
    // program exit. The provider's keys come from its table, so a field added there is picked up
    // here too.
    static const Poda& p = *[] {
      auto* q = new Poda{Poda::Forma::grupo, false, {{"nombre", &poda_escalar()}}, nullptr};
      for (const Campo<LlmSettings>& f : Esquema<LlmSettings>::campos())
        q->campos.push_back({f.clave, &f.poda()});
      return q;
    }();
    return p;
  }
};

// Codec<NamedLlm> has to stay above this table, since `ias` uses it and C++ wants an explicit
// specialization declared before the first use that would instantiate it.
ZARN_ESQUEMA(AiConfig, campo<&AiConfig::llm>("llm"),
             campo<&AiConfig::principal_nombre>("principal_nombre"),
             campo<&AiConfig::ias, Omision::si_vacio>("ias"),
             campo<&AiConfig::por_rol, Omision::si_vacio>("por_rol"),
             campo<&AiConfig::por_app, Omision::si_vacio>("por_app"),
             campo<&AiConfig::semantic>("semantic"), campo<&AiConfig::voz>("voz"))
AiConfig Esquema<AiConfig>::faltante() { return {}; }

using A = AgenteSettings;
constexpr Omision kAus = Omision::si_ausente;
constexpr Omision kVac = Omision::si_vacio;
// The omission rule is chosen entry by entry; a field added without one gets the default of campo.
ZARN_ESQUEMA(AgenteSettings, campo<&A::perfil>("perfil"), campo<&A::turno, kAus>("turno"),
             campo<&A::observe, kAus>("observe"), campo<&A::compositor, kAus>("compositor"),
             campo<&A::control_plane, kAus>("control_plane"), campo<&A::deploy, kAus>("deploy"),
             campo<&A::unit_restart, kAus>("unit_restart"),
             campo<&A::identity_bus, kAus>("identity_bus"), campo<&A::network, kAus>("network"),
             campo<&A::document_write, kAus>("document_write"), campo<&A::root, kAus>("root"),
             campo<&A::vencimiento>("vencimiento"), campo<&A::sesion>("sesion"),
             campo<&A::concedido_en>("concedido_en"), campo<&A::revocado>("revocado"),
             campo<&A::exigir_firma>("exigir_firma"), campo<&A::autoridades>("autoridades"),
             campo<&A::concesion_path>("concesion_path"),
             campo<&A::escritorios, kVac>("escritorios"), campo<&A::unidades, kVac>("unidades"),
             campo<&A::deploy_origenes, kVac>("deploy_origenes"),
             campo<&A::deploy_destinos, kVac>("deploy_destinos"),
             campo<&A::equipos, kVac>("equipos"), campo<&A::documentos, kVac>("documentos"))
AgenteSettings Esquema<AgenteSettings>::faltante() { return {}; }

using Z = ZarnConfig;
// The groups nested at the end (ai, cuota, entrada, trelvix, agente) have their own tables, which
// must be specialized above this one.
ZARN_ESQUEMA(ZarnConfig, campo<&Z::theme_variant>("theme_variant"),
             campo<&Z::theme_drift>("theme_drift"),
             campo<&Z::theme_drift_hours>("theme_drift_hours"),
             campo<&Z::accent_gradient_span>("accent_gradient_span"),
             campo<&Z::accent_gradient_intensity>("accent_gradient_intensity"),
             campo<&Z::accent_gradient_speed>("accent_gradient_speed"),
             campo<&Z::recording_fake_time>("recording_fake_time"),
             campo<&Z::recording_gradient_span>("recording_gradient_span"),
             campo<&Z::recording_gradient_speed>("recording_gradient_speed"),
             campo<&Z::accent>("accent"), campo<&Z::palette>("palette"),
             campo<&Z::icon_palette>("icon_palette"), campo<&Z::accents>("accents"),
             campo<&Z::lang>("lang"), campo<&Z::timefmt_24h>("timefmt_24h"),
             campo<&Z::confirmar_destructivas>("confirmar_destructivas"),
             campo<&Z::modules>("modules"), campo<&Z::dientes_outside>("dientes_outside"),
             campo<&Z::sidebar_docked>("sidebar_docked"),
             campo<&Z::veyla_opacidad>("veyla_opacidad"),
             campo<&Z::wallpaper_provider>("wallpaper_provider"),
             campo<&Z::wallpaper_interval_hours>("wallpaper_interval_hours"),
             campo<&Z::wallpaper_kind>("wallpaper_kind"),
             campo<&Z::wallpaper_anim_path>("wallpaper_anim_path"),
             campo<&Z::wallpaper_procedural>("wallpaper_procedural"), campo<&Z::ai>("ai"),
             campo<&Z::cuota>("cuota"), campo<&Z::entrada>("entrada"),
             campo<&Z::trelvix>("trelvix"), campo<&Z::agente>("agente"))
ZarnConfig Esquema<ZarnConfig>::faltante() {
  // What absent keys read as when a file is read on its own. It starts from a fresh ZarnConfig,
  // but the two wallpaper fields become empty and `ai` a plain AiConfig.
  ZarnConfig z;
  z.wallpaper_kind.clear();
  z.wallpaper_procedural.clear();
  z.ai = AiConfig{};
  return z;
}

#undef ZARN_ESQUEMA

}  // namespace detail

template <class G>
nlohmann::json escribir(const G& g) {
  return detail::Codec<G>::escribir(g);
}

// Ctx{false} because a nlohmann tree keeps no line or column for errors to cite. No memory bound
// applies here, unlike decodificar_arbol.
template <class G>
std::expected<G, ErrorLectura> leer_arbol(const nlohmann::json& j) {
  G g;
  if (auto r = detail::Codec<G>::leer(j, g, detail::Ctx{false}); !r)
    return std::unexpected(std::move(r.error()));
  return g;
}

template <class G>
const Poda& poda_de() {
  return detail::Codec<G>::poda();
}

// Ctx{true} lets errors cite the line and column that the Nodo carries.
template <class G>
std::expected<G, ErrorLectura> leer_nodo(const Nodo& n) {
  G g;
  if (auto r = detail::Codec<G>::leer(n, g, detail::Ctx{true}); !r)
    return std::unexpected(std::move(r.error()));
  return g;
}

// Keeps just the text of a failure and drops its kind. A partly filled `g` is discarded with the
// failure.
template <class G>
std::expected<G, ErrorLectura> leer_texto(std::string_view texto) {
  G g;
  if (auto r = detail::decodificar_texto(detail::Origen{texto}, g, false); !r)
    return std::unexpected(ErrorLectura{std::move(r.error().texto)});
  return g;
}

namespace detail {

// `entrada` is the input size that sets the memory bound, 16 bytes a byte plus 1 MiB: an input of
// 1 MiB allows 17 MiB.
template <class G>
std::expected<void, Falla> decodificar_arbol(const nlohmann::json& j, G& g, uint64_t entrada) {
  try {
    Cupo cupo(entrada);
    auto r = Codec<G>::leer(j, g, Ctx{false, &cupo});
    if (r) return {};
    // The codec reports an exceeded bound as an ordinary failure, so the Cupo is asked which of
    // the two it was.
    return std::unexpected(
        Falla{cupo.excedido() ? Falla::Tipo::tope : Falla::Tipo::lectura, r.error().texto});
  } catch (const std::bad_alloc&) {
    return std::unexpected(falla_sin_memoria());
  }
}

namespace {

// decodificar_texto but for the allocator running out.
template <class G>
std::expected<void, Falla> decodificar_pasadas(const Origen& o, G& g, bool encima) {
  auto error_io = [](const base::Error& e) {
    return std::unexpected(Falla{Falla::Tipo::io, e.texto(), e.errno_raiz()});
  };
  // `a_medias` tells the caller whether `g` may already hold part of the input.
  auto cambio = [](bool a_medias) {
    return std::unexpected(Falla{Falla::Tipo::cambio, {}, 0, a_medias});
  };
  // Checked and counted first, so that a broken text is refused before anything is taken;
  // a read error anywhere in the file wins over a syntax error before it.
  std::vector<uint32_t> cuentas;
  auto comprobar = [&](Lector& l) -> std::expected<void, Falla> {
    l.contar_en(&cuentas);
    auto d = l.documento<Conteo>(&Codec<G>::poda());
    // After a syntax error the rest is still read, as a read error further along has to win over
    // it.
    if (!d) l.agotar();
    if (l.error_io()) return error_io(*l.error_io());
    if (!d) return std::unexpected(Falla{Falla::Tipo::sintaxis, std::move(d.error().texto)});
    return {};
  };
  auto decodificar_todo = [&](Lector& l) -> std::expected<void, Falla> {
    l.tomar_cuentas(&cuentas);
    Paso p;
    // A wrong value does not stop this chain, so `entero` can be true while `p` has failed; hence
    // `p` is checked last.
    const bool entero = l.empezar() && decodificar(l, g, p, 0, encima) && l.terminar();
    if (l.error_io()) return error_io(*l.error_io());
    if (l.memoria_excedida())
      return std::unexpected(Falla{Falla::Tipo::tope, l.tomar_error().texto});
    if (!entero) return std::unexpected(Falla{Falla::Tipo::lectura, l.tomar_error().texto});
    if (p.fallido()) return std::unexpected(Falla{Falla::Tipo::lectura, std::move(p.fallo->texto)});
    return {};
  };
  // A negative descriptor means the text is in memory, where no change between passes needs
  // checking. The second pass takes a fresh reader to start from the beginning.
  if (o.fd < 0) {
    Lector l(o.texto);
    if (auto r = comprobar(l); !r) return r;
    Lector l2(o.texto);
    auto r = decodificar_todo(l2);
    // The first pass does not touch `g`, so its failures leave this flag unset; from the second
    // pass on, `g` may be partly written.
    if (!r) r.error().a_medias = true;
    return r;
  }

  // A file: the second pass decodes only tramos the first one saw, and the stamp taken
  // before the first shows a file that changed back in step with the reads.
  auto antes = sellar(o.fd);
  if (!antes) return error_io(antes.error());
  Huella huella;
  auto una = [&] {
    return una_version(o.fd, *antes,
                       [&huella](size_t k, std::string_view t) { return huella.coincide(k, t); });
  };
  // The byte count of the first pass sets the memory bound of the second.
  size_t leidos = 0;  // what the decoding may take memory by
  {
    Lector l(o.fd, o.limite, *o.ruta, huella, 1);
    // A syntax error may come from a mix of two versions of the file, so it is believed only if
    // the file stayed the same.
    if (auto r = comprobar(l); !r) return una() ? r : cambio(false);
    leidos = l.leidos();
  }
  // The second pass reads from byte 0 again, so the descriptor must be seekable; on a pipe this
  // fails and is reported as an io failure.
  if (::lseek(o.fd, 0, SEEK_SET) != 0) return error_io(base::Error::io(errno));
  Lector l(o.fd, o.limite, *o.ruta, huella, 2, leidos);
  auto r = decodificar_todo(l);
  // Nothing is taken before the first tramo is found unchanged.
  if (l.cambiado()) return cambio(l.tramos() > 0);
  // Comes before `r` is looked at, since even a successful decode is worthless if the file changed
  // under it.
  if (!una()) return cambio(true);
  if (!r) r.error().a_medias = true;
  return r;
}

}  // namespace

template <class G>
std::expected<void, Falla> decodificar_texto(const Origen& o, G& g, bool encima) {
  try {
    return decodificar_pasadas(o, g, encima);
  } catch (const std::bad_alloc&) {
    // Whatever the decoding had taken into `g` may be there, in part.
    return std::unexpected(falla_sin_memoria(true));
  }
}

}  // namespace detail

// Other source files see only declarations of these templates, so a type left out of the list
// below fails at link time.
#define ZARN_INSTANCIAR(G)                                                                        \
  template nlohmann::json escribir<G>(const G&);                                                  \
  template std::expected<G, ErrorLectura> leer_arbol<G>(const nlohmann::json&);                   \
  template std::expected<G, ErrorLectura> leer_texto<G>(std::string_view);                        \
  template std::expected<G, ErrorLectura> leer_nodo<G>(const Nodo&);                              \
  template const Poda& poda_de<G>();                                                              \
  template std::expected<void, detail::Falla> detail::decodificar_texto<G>(const detail::Origen&, \
                                                                           G&, bool);             \
  template std::expected<void, detail::Falla> detail::decodificar_arbol<G>(const nlohmann::json&, \
                                                                           G&, uint64_t);
ZARN_INSTANCIAR(EntradaConfig)
ZARN_INSTANCIAR(TrelvixSettings)
ZARN_INSTANCIAR(CuotaSettings)
ZARN_INSTANCIAR(LlmSettings)
ZARN_INSTANCIAR(SemanticSettings)
ZARN_INSTANCIAR(VozSettings)
ZARN_INSTANCIAR(NamedLlm)
ZARN_INSTANCIAR(AiConfig)
ZARN_INSTANCIAR(std::vector<NamedLlm>)
ZARN_INSTANCIAR(AgenteSettings)
ZARN_INSTANCIAR(ZarnConfig)
#undef ZARN_INSTANCIAR

}  // namespace zarn
