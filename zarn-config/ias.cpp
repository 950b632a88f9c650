// Provider lookup and list edits; every refusal leaves the group untouched.
#include "zarn-config/ias.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace zarn {
namespace {

// Exact, untrimmed match over the listed providers only; the principal is not seen here. The
// pointer goes stale once ias grows or shrinks.
NamedLlm* listado(AiConfig& ai, std::string_view nombre) {
  for (NamedLlm& e : ai.ias)
    if (e.nombre == nombre) return &e;
  return nullptr;
}
// Casting const away is sound because the other overload only reads, and the result is const
// again.
const NamedLlm* listado(const AiConfig& ai, std::string_view nombre) {
  return listado(const_cast<AiConfig&>(ai), nombre);
}

// A name is taken if either the principal's label or a listed entry has it.
bool libre(const AiConfig& ai, std::string_view n) {
  return n != principal_label(ai) && listado(ai, n) == nullptr;
}

// The principal is tested first, so it hides a listed entry that carries the same name.
LlmSettings* destino(AiConfig& ai, std::string_view nombre) {
  if (nombre == principal_label(ai)) return &ai.llm;
  NamedLlm* e = listado(ai, nombre);
  return e ? &e->llm : nullptr;
}

template <class F>
void por_cada_eleccion(AiConfig& ai, F&& f) {
  for (auto* m : {&ai.por_rol, &ai.por_app}) f(*m);
}

}  // namespace

// A blank stored name still yields a usable label, and the other functions compare against this
// label, not the raw field.
std::string principal_label(const AiConfig& ai) {
  std::string_view t = base::recortar_espacios(ai.principal_nombre);
  return t.empty() ? "principal" : std::string(t);
}

std::vector<std::string> nombres(const AiConfig& ai) {
  std::vector<std::string> out{principal_label(ai)};
  for (const NamedLlm& e : ai.ias) out.push_back(e.nombre);
  return out;
}

// With "IA" and "IA 2" taken the result is "IA 3": numbering starts at 2, and the list is finite,
// so a free number is found.
std::string nombre_ia_unico(const AiConfig& ai, std::string_view base) {
  std::string b(base::recortar_espacios(base));
  if (b.empty()) b = "IA";
  if (libre(ai, b)) return b;
  for (uint64_t k = 2;; ++k) {
    std::string n = b + " " + std::to_string(k);
    if (libre(ai, n)) return n;
  }
}

// The reference points into ai, so it must not be used after an edit to the list.
std::optional<std::reference_wrapper<const LlmSettings>> por_nombre(const AiConfig& ai,
                                                                    std::string_view nombre) {
  if (const LlmSettings* s = destino(const_cast<AiConfig&>(ai), nombre)) return std::cref(*s);
  return std::nullopt;
}

// An entry for the app wins over one for the role. Once an app entry exists the role is not
// consulted, even if that entry is blank or names no known provider; both cases give the
// principal.
const LlmSettings& resolve(const AiConfig& ai, std::optional<std::string_view> rol,
                           std::optional<std::string_view> app) {
  const std::string* valor = nullptr;
  if (app)
    if (auto it = ai.por_app.find(std::string(*app)); it != ai.por_app.end()) valor = &it->second;
  if (!valor && rol)
    if (auto it = ai.por_rol.find(std::string(*rol)); it != ai.por_rol.end()) valor = &it->second;
  if (!valor || base::recortar_espacios(*valor).empty() || *valor == principal_label(ai))
    return ai.llm;
  const NamedLlm* e = listado(ai, *valor);
  return e ? e->llm : ai.llm;
}

std::string agregar_ia(AiConfig& ai) {
  std::string n = nombre_ia_unico(ai, "IA");
  ai.ias.push_back(NamedLlm{n, LlmSettings{}});
  return n;
}

std::optional<std::string> duplicar_ia(AiConfig& ai, std::string_view nombre) {
  auto s = por_nombre(ai, nombre);
  if (!s) return std::nullopt;
  // Copied out before push_back, which may reallocate ias and leave the reference dangling.
  LlmSettings copia = s->get();
  std::string n = nombre_ia_unico(ai, std::string(nombre) + " copia");
  ai.ias.push_back(NamedLlm{n, std::move(copia)});
  return n;
}

bool renombrar_ia(AiConfig& ai, std::string_view viejo_dado, std::string_view nuevo) {
  // The names may point into the group itself, which the edit below overwrites.
  const std::string viejo(viejo_dado);
  std::string n(base::recortar_espacios(nuevo));
  if (n.empty()) return false;
  // Renaming to the same name passes and counts as success; only a name held by another provider
  // is refused.
  if (n != viejo && (n == principal_label(ai) || listado(ai, n) != nullptr)) return false;
  if (viejo == principal_label(ai)) {
    ai.principal_nombre = n;
  } else if (NamedLlm* e = listado(ai, viejo)) {
    e->nombre = n;
  } else {
    return false;
  }
  // Choices refer to providers by name, so those holding the old one must follow or resolve would
  // fall back to the principal.
  por_cada_eleccion(ai, [&](std::map<std::string, std::string>& m) {
    for (auto& [k, v] : m)
      if (v == viejo) v = n;
  });
  return true;
}

bool eliminar_ia(AiConfig& ai, std::string_view nombre_dado) {
  const std::string nombre(nombre_dado);  // may point into the entry being removed
  if (nombre == principal_label(ai)) return false;
  auto it = std::find_if(ai.ias.begin(), ai.ias.end(),
                         [&](const NamedLlm& e) { return e.nombre == nombre; });
  if (it == ai.ias.end()) return false;
  ai.ias.erase(it);
  // Choices of the removed name are erased, not blanked, so an app that had one can fall through
  // to its role's choice in resolve.
  por_cada_eleccion(ai, [&](std::map<std::string, std::string>& m) {
    std::erase_if(m, [&](const auto& par) { return par.second == nombre; });
  });
  return true;
}

bool set_ia_campo(AiConfig& ai, std::string_view nombre, std::string_view campo,
                  std::string_view valor) {
  LlmSettings* s = destino(ai, nombre);
  if (s == nullptr) return false;
  // Any other field name, "alcance" included, is refused. The value is stored untrimmed.
  std::string* f = campo == "backend"    ? &s->backend
                   : campo == "model"    ? &s->model
                   : campo == "api_key"  ? &s->api_key
                   : campo == "endpoint" ? &s->endpoint
                                         : nullptr;
  if (f == nullptr) return false;
  *f = valor;
  return true;
}

bool hacer_principal(AiConfig& ai, std::string_view nombre) {
  if (nombre == principal_label(ai)) return false;
  auto it = std::find_if(ai.ias.begin(), ai.ias.end(),
                         [&](const NamedLlm& e) { return e.nombre == nombre; });
  if (it == ai.ias.end()) return false;
  // The label is taken before principal_nombre is overwritten. A blank principal name thus enters
  // the list as "principal", in the slot the promoted provider leaves. The choices need no edit,
  // since each name moves together with its settings.
  NamedLlm viejo{principal_label(ai), std::move(ai.llm)};
  ai.llm = std::move(it->llm);
  ai.principal_nombre = std::move(it->nombre);
  *it = std::move(viejo);
  return true;
}

}  // namespace zarn
