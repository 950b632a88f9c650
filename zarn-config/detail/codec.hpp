// Private: the table-driven codec behind every settings group.
//
// Each group has a table of fields {key, reader, writer}; one generic reader walks an
// object's members in the node's own order (document order on the text path, ascending
// key order on the tree path), which gives the first failure in the right order for both.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>

#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"

namespace zarn::detail {

using json = nlohmann::json;
using Res = std::expected<void, ErrorLectura>;

// The read path: text (positions, repeated field keys) or tree.
struct Ctx {
  bool texto = false;
};

inline std::string_view clase(const Nodo& n) {
  switch (n.tipo) {
    case Nodo::Tipo::nulo:
      return "null";
    case Nodo::Tipo::booleano:
      return "boolean";
    case Nodo::Tipo::sin_signo:
    case Nodo::Tipo::con_signo:
      return "integer";
    case Nodo::Tipo::flotante:
      return "float";
    case Nodo::Tipo::texto:
      return "string";
    case Nodo::Tipo::arreglo:
      return "array";
    case Nodo::Tipo::objeto:
      return "object";
  }
  return "value";
}

inline std::unexpected<ErrorLectura> fallo(const Ctx& c, uint32_t linea, uint32_t columna,
                                           std::string msg) {
  if (c.texto) msg += fmt::format(" at line {} column {}", linea, columna);
  return std::unexpected(ErrorLectura{std::move(msg)});
}
inline std::unexpected<ErrorLectura> fallo(const Ctx& c, const Nodo& n, std::string msg) {
  return fallo(c, n.linea, n.columna, std::move(msg));
}
inline std::unexpected<ErrorLectura> tipo_invalido(const Ctx& c, const Nodo& n,
                                                   std::string_view esperado) {
  return fallo(c, n, fmt::format("invalid type: {}, expected {}", clase(n), esperado));
}

template <class T>
struct Codec;

// Each codec's Poda (what its read looks at) is built once and leaked on purpose: the
// watcher's detached thread may still be reading settings while the process exits.
//
// A scalar's read looks at the value itself, or only at a container's kind.
inline const Poda& poda_escalar() {
  static const Poda& p = *new Poda{};
  return p;
}

template <>
struct Codec<std::string> {
  static Res leer(const Nodo& n, std::string& v, const Ctx& c) {
    if (n.tipo != Nodo::Tipo::texto) return tipo_invalido(c, n, "a string");
    v = n.s;
    return {};
  }
  static json escribir(const std::string& v) { return v; }
  static const Poda& poda() { return poda_escalar(); }
};

template <>
struct Codec<bool> {
  static Res leer(const Nodo& n, bool& v, const Ctx& c) {
    if (n.tipo != Nodo::Tipo::booleano) return tipo_invalido(c, n, "a boolean");
    v = n.b;
    return {};
  }
  static json escribir(bool v) { return v; }
  static const Poda& poda() { return poda_escalar(); }
};

template <>
struct Codec<std::optional<bool>> {
  static Res leer(const Nodo& n, std::optional<bool>& v, const Ctx& c) {
    if (n.tipo == Nodo::Tipo::nulo) {
      v.reset();
      return {};
    }
    if (n.tipo != Nodo::Tipo::booleano) return tipo_invalido(c, n, "a boolean or null");
    v = n.b;
    return {};
  }
  static json escribir(const std::optional<bool>& v) { return v ? json(*v) : json(nullptr); }
  static const Poda& poda() { return poda_escalar(); }
};

template <class U>
requires std::is_unsigned_v<U> &&(!std::is_same_v<U, bool>)struct Codec<U> {
  static constexpr std::string_view nombre() {
    if constexpr (sizeof(U) == 1) return "u8";
    else if constexpr (sizeof(U) == 4) return "u32";
    else return "u64";
  }
  static Res leer(const Nodo& n, U& v, const Ctx& c) {
    uint64_t x = 0;
    if (n.tipo == Nodo::Tipo::sin_signo) {
      x = n.u;
    } else if (n.tipo == Nodo::Tipo::con_signo) {
      // "-0", or a tree built with a signed C++ integer: only the sign kind is signed.
      if (n.i < 0) return fallo(c, n, fmt::format("invalid value: integer, expected {}", nombre()));
      x = static_cast<uint64_t>(n.i);
    } else {
      return tipo_invalido(c, n, nombre());
    }
    if (x > std::numeric_limits<U>::max())
      return fallo(c, n, fmt::format("invalid value: integer, expected {}", nombre()));
    v = static_cast<U>(x);
    return {};
  }
  // Always the unsigned kind, so a written 24 equals a parsed 24 under strict equality.
  static json escribir(U v) { return static_cast<uint64_t>(v); }
  static const Poda& poda() { return poda_escalar(); }
};

template <class E>
struct Codec<std::vector<E>> {
  static Res leer(const Nodo& n, std::vector<E>& v, const Ctx& c) {
    if (n.tipo != Nodo::Tipo::arreglo) return tipo_invalido(c, n, "a sequence");
    std::vector<E> out;
    out.reserve(n.elementos.size());
    for (const Nodo& e : n.elementos) {
      E x{};
      if (auto r = Codec<E>::leer(e, x, c); !r) return r;
      out.push_back(std::move(x));
    }
    v = std::move(out);
    return {};
  }
  static json escribir(const std::vector<E>& v) {
    json a = json::array();
    for (const E& e : v) a.push_back(Codec<E>::escribir(e));
    return a;
  }
  static const Poda& poda() {
    static const Poda& p = *new Poda{Poda::Forma::lista, true, {}, &Codec<E>::poda()};
    return p;
  }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  // Free keys: a repeated key keeps the later value.
  static Res leer(const Nodo& n, std::map<std::string, V>& v, const Ctx& c) {
    if (n.tipo != Nodo::Tipo::objeto) return tipo_invalido(c, n, "a map");
    std::map<std::string, V> out;
    for (const Miembro& m : n.miembros) {
      V x{};
      if (auto r = Codec<V>::leer(m.valor, x, c); !r) return r;
      out.insert_or_assign(m.clave, std::move(x));
    }
    v = std::move(out);
    return {};
  }
  static json escribir(const std::map<std::string, V>& v) {
    json o = json::object();
    for (const auto& [k, x] : v) o[k] = Codec<V>::escribir(x);
    return o;
  }
  static const Poda& poda() {
    static const Poda& p = *new Poda{Poda::Forma::mapa, true, {}, &Codec<V>::poda()};
    return p;
  }
};

// One field of a group's table.
template <class G>
struct Campo {
  std::string_view clave;
  Res (*leer)(const Nodo&, G&, const Ctx&);
  void (*escribir)(const G&, std::string_view clave, json& objeto);
  const Poda& (*poda)();
};

enum class Omision : uint8_t { nunca, si_vacio, si_ausente };

template <class M>
struct MiembroDe;
template <class G, class T>
struct MiembroDe<T G::*> {
  using Grupo = G;
  using Tipo = T;
};

template <auto M, Omision O = Omision::nunca>
constexpr auto campo(std::string_view clave) {
  using G = typename MiembroDe<decltype(M)>::Grupo;
  using T = typename MiembroDe<decltype(M)>::Tipo;
  return Campo<G>{clave,
                  [](const Nodo& n, G& g, const Ctx& c) { return Codec<T>::leer(n, g.*M, c); },
                  [](const G& g, std::string_view k, json& o) {
                    if constexpr (O == Omision::si_vacio) {
                      if ((g.*M).empty()) return;
                    } else if constexpr (O == Omision::si_ausente) {
                      if (!(g.*M).has_value()) return;
                    }
                    o[std::string(k)] = Codec<T>::escribir(g.*M);
                  },
                  &Codec<T>::poda};
}

// A group's schema: its expected-type text, its field table and its missing-key value.
template <class G>
struct Esquema;

template <class G>
concept ConEsquema = requires {
  Esquema<G>::campos();
};

template <ConEsquema G>
struct Codec<G> {
  static Res leer(const Nodo& n, G& out, const Ctx& c) {
    std::span<const Campo<G>> campos = Esquema<G>::campos();
    G g = Esquema<G>::faltante();
    if (n.tipo == Nodo::Tipo::objeto) {
      uint64_t vistos = 0;
      for (const Miembro& m : n.miembros) {
        size_t k = 0;
        while (k < campos.size() && campos[k].clave != m.clave) ++k;
        if (k == campos.size()) continue;
        if (c.texto && (vistos >> k & 1))
          return fallo(c, m.linea, m.columna, fmt::format("duplicate field `{}`", m.clave));
        vistos |= uint64_t{1} << k;
        if (auto r = campos[k].leer(m.valor, g, c); !r) return r;
      }
    } else if (n.tipo == Nodo::Tipo::arreglo) {
      // The fields come first; an extra element is only noticed after the last one, so a
      // bad element before it is the first failure.
      size_t leidos = std::min(n.elementos.size(), campos.size());
      for (size_t k = 0; k < leidos; ++k)
        if (auto r = campos[k].leer(n.elementos[k], g, c); !r) return r;
      if (n.elementos.size() > campos.size()) {
        if (c.texto) return fallo(c, n.elementos[campos.size()], "trailing characters");
        return fallo(
            c, n,
            fmt::format("invalid length {}, expected fewer elements in array", n.elementos.size()));
      }
    } else {
      return tipo_invalido(c, n, Esquema<G>::nombre);
    }
    out = std::move(g);
    return {};
  }
  static json escribir(const G& g) {
    json o = json::object();
    for (const Campo<G>& f : Esquema<G>::campos()) f.escribir(g, f.clave, o);
    return o;
  }
  static const Poda& poda() {
    static const Poda& p = *[] {
      auto* q = new Poda{Poda::Forma::grupo, true, {}, nullptr};
      for (const Campo<G>& f : Esquema<G>::campos()) q->campos.push_back({f.clave, &f.poda()});
      return q;
    }();
    return p;
  }
};

}  // namespace zarn::detail
