// The public parses over the reader of detail/lector.hpp.
#include "zarn-config/json_texto.hpp"

#include <new>

#include "base/panic.hpp"
#include "zarn-config/detail/lector.hpp"
#include "zarn-config/detail/lectura.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;

// A value tree built straight from text (the node builder and the reader are in
// detail/lector.hpp). A string, an object and an array each hold one block of their own;
// and each value inside another takes the room it needs when the tree is let go: nlohmann's
// destructor moves every value onto a stack of its own, grown by doubling, which holds up
// to three slots a value while it moves.
struct HaciaArbol {
  static constexpr uint64_t kPila = 3 * sizeof(json);
  using Valor = json;
  static constexpr bool kConserva = true;
  static void en(json&, uint32_t, uint32_t) {}
  static void nulo(json& v) { v = nullptr; }
  static void booleano(json& v, bool b) { v = b; }
  static void sin_signo(json& v, uint64_t u) { v = u; }
  static void con_signo(json& v, int64_t i) { v = i; }
  static void flotante(json& v, double f) { v = f; }
  static std::string* texto(detail::Cupo& c, json& v) {
    c.tomar(detail::bloque(sizeof(json::string_t)));
    v = json::string_t();
    return v.get_ptr<json::string_t*>();
  }
  static void objeto(detail::Cupo& c, json& v) {
    c.tomar(detail::bloque(sizeof(json::object_t)));
    v = json::object();
  }
  static void arreglo(detail::Cupo& c, json& v) {
    c.tomar(detail::bloque(sizeof(json::array_t)));
    v = json::array();
  }
  static void miembro(detail::Cupo& c, json& o, std::string&& clave, uint32_t, uint32_t, json&& v) {
    auto [donde, nuevo] =
        o.get_ref<json::object_t&>().insert_or_assign(std::move(clave), std::move(v));
    if (nuevo) c.tomar(detail::nodo_de_arbol<json::object_t::value_type>() + kPila);
  }
  static void elemento(detail::Cupo& c, json& a, json&& v) {
    auto& elementos = a.get_ref<json::array_t&>();
    if (c.crecer(elementos) && c.tomar(kPila)) elementos.push_back(std::move(v));
  }
};

// One parse into B's value, kept within the text's memory bound; the allocator running out
// is a failure too.
template <class B>
std::expected<typename B::Valor, detail::Falla> parsear_con(std::string_view texto,
                                                            const Poda* poda) {
  using T = detail::Falla::Tipo;
  try {
    detail::Lector l(texto);
    auto r = l.documento<B>(poda);
    if (r) return std::move(*r);
    return std::unexpected(
        detail::Falla{l.memoria_excedida() ? T::tope : T::sintaxis, std::move(r.error().texto)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(detail::falla_sin_memoria());
  }
}

template <class B>
std::expected<typename B::Valor, ErrorSintaxis> parsear_sintaxis(std::string_view texto,
                                                                 const Poda* poda) {
  auto r = parsear_con<B>(texto, poda);
  if (!r) return std::unexpected(ErrorSintaxis{std::move(r.error().texto)});
  return std::move(*r);
}

}  // namespace

std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto) {
  return parsear_sintaxis<detail::HaciaNodo>(texto, nullptr);
}

std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto, const Poda& poda) {
  return parsear_sintaxis<detail::HaciaNodo>(texto, &poda);
}

std::expected<json, ErrorSintaxis> parsear_arbol(std::string_view texto, const Poda* poda) {
  return parsear_sintaxis<HaciaArbol>(texto, poda);
}

std::expected<json, detail::Falla> detail::arbol_de_texto(std::string_view texto,
                                                          const Poda* poda) {
  return parsear_con<HaciaArbol>(texto, poda);
}

nlohmann::json a_arbol(const Nodo& n) { return a_arbol(Nodo(n)); }

nlohmann::json a_arbol(Nodo&& n) {
  using T = Nodo::Tipo;
  switch (n.tipo) {
    case T::nulo:
      return nullptr;
    case T::booleano:
      return n.b;
    case T::sin_signo:
      return n.u;
    case T::con_signo:
      return n.i;
    case T::flotante:
      return n.f;
    case T::texto:
      return std::move(n.s);
    case T::arreglo: {
      nlohmann::json a = nlohmann::json::array();
      a.get_ref<nlohmann::json::array_t&>().reserve(n.elementos.size());
      for (Nodo& e : n.elementos) a.push_back(a_arbol(std::move(e)));
      return a;
    }
    case T::objeto: {
      nlohmann::json o = nlohmann::json::object();
      for (Miembro& m : n.miembros) o[std::move(m.clave)] = a_arbol(std::move(m.valor));
      return o;
    }
  }
  base::panic("json: a node of no known kind");
}

bool igual_estricto(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  using V = nlohmann::json::value_t;
  switch (a.type()) {
    case V::array: {
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (!igual_estricto(a[k], b[k])) return false;
      return true;
    }
    case V::object: {
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !igual_estricto(*ia, *ib)) return false;
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace zarn
