// Field tables of every settings group, and the two read paths over them.
#include "zarn-config/grupos_json.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "zarn-config/detail/codec.hpp"
#include "zarn-config/zarn_config.hpp"

namespace zarn {

bool EntradaConfig::raton_natural() const {
  return base::recortar_espacios(rueda_raton) == "natural";
}
bool EntradaConfig::touchpad_natural() const {
  return base::recortar_espacios(rueda_touchpad) == "natural";
}
bool LlmSettings::is_set() const { return !base::recortar_espacios(backend).empty(); }
std::string_view VozSettings::effective_llamado() const {
  std::string_view t = base::recortar_espacios(llamado);
  return t.empty() ? std::string_view("veyla") : t;
}

namespace detail {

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
// two phases (the name during the walk, then the pending members by the provider reader).
template <>
struct Codec<NamedLlm> {
  static Res leer(const Nodo& n, NamedLlm& out, const Ctx& c) {
    if (n.tipo != Nodo::Tipo::objeto) return tipo_invalido(c, n, "struct NamedLlm");
    NamedLlm e;
    bool con_nombre = false;
    std::vector<const Miembro*> pendientes;
    for (const Miembro& m : n.miembros) {
      if (m.clave != "nombre") {
        pendientes.push_back(&m);
        continue;
      }
      if (con_nombre) return fallo(c, m.linea, m.columna, "duplicate field `nombre`");
      con_nombre = true;
      if (auto r = Codec<std::string>::leer(m.valor, e.nombre, c); !r) return r;
    }
    std::span<const Campo<LlmSettings>> campos = Esquema<LlmSettings>::campos();
    uint64_t vistos = 0;
    for (const Miembro* m : pendientes) {
      size_t k = 0;
      while (k < campos.size() && campos[k].clave != m->clave) ++k;
      if (k == campos.size()) continue;
      if (vistos >> k & 1)
        return fallo(c, m->linea, m->columna, fmt::format("duplicate field `{}`", m->clave));
      vistos |= uint64_t{1} << k;
      if (auto r = campos[k].leer(m->valor, e.llm, c); !r) return r;
    }
    out = std::move(e);
    return {};
  }
  static json escribir(const NamedLlm& e) {
    json o = Codec<LlmSettings>::escribir(e.llm);
    o["nombre"] = e.nombre;
    return o;
  }
  // No positional form: an array is only a wrong type here.
  static const Poda& poda() {
    static const Poda& p = *[] {
      auto* q = new Poda{Poda::Forma::grupo, false, {{"nombre", &poda_escalar()}}, nullptr};
      for (const Campo<LlmSettings>& f : Esquema<LlmSettings>::campos())
        q->campos.push_back({f.clave, &f.poda()});
      return q;
    }();
    return p;
  }
};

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

namespace {
// The node of a group's object without the members no field selects (they may be big).
template <class G>
Nodo nodo_de_grupo(const nlohmann::json& j) {
  if constexpr (detail::ConEsquema<G>) {
    if (j.is_object()) {
      Nodo n;
      n.tipo = Nodo::Tipo::objeto;
      for (const auto& f : detail::Esquema<G>::campos())
        if (auto it = j.find(f.clave); it != j.end())
          n.miembros.push_back(Miembro{it.key(), 0, 0, desde_arbol(*it)});
      // Ascending key order, as the tree path visits them.
      std::sort(n.miembros.begin(), n.miembros.end(),
                [](const Miembro& a, const Miembro& b) { return a.clave < b.clave; });
      return n;
    }
  }
  return desde_arbol(j);
}
}  // namespace

template <class G>
std::expected<G, ErrorLectura> leer_arbol(const nlohmann::json& j) {
  G g;
  if (auto r = detail::Codec<G>::leer(nodo_de_grupo<G>(j), g, detail::Ctx{false}); !r)
    return std::unexpected(std::move(r.error()));
  return g;
}

template <class G>
const Poda& poda_de() {
  return detail::Codec<G>::poda();
}

template <class G>
std::expected<G, ErrorLectura> leer_nodo(const Nodo& n) {
  G g;
  if (auto r = detail::Codec<G>::leer(n, g, detail::Ctx{true}); !r)
    return std::unexpected(std::move(r.error()));
  return g;
}

template <class G>
std::expected<G, ErrorLectura> leer_texto(std::string_view texto) {
  // The node keeps only what the read looks at: a big unlisted member costs no memory.
  auto n = parsear(texto, poda_de<G>());
  if (!n) return std::unexpected(ErrorLectura{std::move(n.error().texto)});
  return leer_nodo<G>(*n);
}

#define ZARN_INSTANCIAR(G)                                                      \
  template nlohmann::json escribir<G>(const G&);                                \
  template std::expected<G, ErrorLectura> leer_arbol<G>(const nlohmann::json&); \
  template std::expected<G, ErrorLectura> leer_texto<G>(std::string_view);      \
  template std::expected<G, ErrorLectura> leer_nodo<G>(const Nodo&);            \
  template const Poda& poda_de<G>();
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
