// Private: the table-driven codec behind every settings group.
//
// Each group has a table of fields {key, reader, writer}; one generic reader walks an
// object's members in the tree's own order (document order in a node read from text,
// ascending key order in a value tree, which it reads as it is), which gives the first
// failure in the right order for both.
//
// Text is read without a node of what it holds: `decodificar` takes each value into its
// place as the reader steps over it, in document order, and gives the same value or the
// same first failure as the node reader. Scalars go through the node reader, as one small
// node each, so both share every check and error text.
//
// What a read makes (list blocks, map nodes, string heaps) is counted against a memory
// bound (cupo.hpp): the decoder's in the reader's Cupo, a tree read's in the Ctx's when it
// has one. Past it the read fails with "memory limit exceeded".
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>

#include "zarn-config/detail/lector.hpp"
#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"

namespace zarn::detail {

using json = nlohmann::json;
using Res = std::expected<void, ErrorLectura>;

// The read path: text (positions, repeated field keys) or tree; and the bound of what it
// builds, if any.
struct Ctx {
  bool texto = false;
  Cupo* cupo = nullptr;
};

// The two trees a value is read from, under one face: a node parsed from text and a value
// tree (which has no positions; its keys are unique, in ascending order).
inline Nodo::Tipo tipo_de(const Nodo& n) { return n.tipo; }
inline Nodo::Tipo tipo_de(const json& j) {
  using V = json::value_t;
  using T = Nodo::Tipo;
  switch (j.type()) {
    case V::boolean:
      return T::booleano;
    case V::number_unsigned:
      return T::sin_signo;
    case V::number_integer:
      return T::con_signo;
    case V::number_float:
      return T::flotante;
    case V::string:
      return T::texto;
    case V::array:
    case V::binary:
      return T::arreglo;
    case V::object:
      return T::objeto;
    case V::null:
    case V::discarded:
      break;
  }
  return T::nulo;
}
inline bool booleano_de(const Nodo& n) { return n.b; }
inline bool booleano_de(const json& j) { return j.get<bool>(); }
inline uint64_t sin_signo_de(const Nodo& n) { return n.u; }
inline uint64_t sin_signo_de(const json& j) { return j.get<uint64_t>(); }
inline int64_t con_signo_de(const Nodo& n) { return n.i; }
inline int64_t con_signo_de(const json& j) { return j.get<int64_t>(); }
inline const std::string& texto_de(const Nodo& n) { return n.s; }
inline const std::string& texto_de(const json& j) { return j.get_ref<const std::string&>(); }
inline uint32_t linea_de(const Nodo& n) { return n.linea; }
inline uint32_t linea_de(const json&) { return 0; }
inline uint32_t columna_de(const Nodo& n) { return n.columna; }
inline uint32_t columna_de(const json&) { return 0; }
// An array's elements.
inline size_t largo(const Nodo& n) { return n.elementos.size(); }
inline size_t largo(const json& j) { return j.is_array() ? j.size() : 0; }
inline const Nodo& elemento_de(const Nodo& n, size_t k) { return n.elementos[k]; }
inline const json& elemento_de(const json& j, size_t k) { return j[k]; }
// Calls `f(clave, linea, columna, valor)` on each member of an object, in its order, up
// to the first failure.
template <class F>
Res por_miembro(const Nodo& n, F&& f) {
  for (const Miembro& m : n.miembros)
    if (Res r = f(std::string_view(m.clave), m.linea, m.columna, m.valor); !r) return r;
  return {};
}
template <class F>
Res por_miembro(const json& j, F&& f) {
  for (auto it = j.begin(); it != j.end(); ++it)
    if (Res r = f(std::string_view(it.key()), uint32_t{0}, uint32_t{0}, *it); !r) return r;
  return {};
}

template <class N>
std::string_view clase(const N& n) {
  switch (tipo_de(n)) {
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
template <class N>
std::unexpected<ErrorLectura> fallo(const Ctx& c, const N& n, std::string msg) {
  return fallo(c, linea_de(n), columna_de(n), std::move(msg));
}
template <class N>
std::unexpected<ErrorLectura> tipo_invalido(const Ctx& c, const N& n, std::string_view esperado) {
  return fallo(c, n, fmt::format("invalid type: {}, expected {}", clase(n), esperado));
}
// A tree read whose values outgrow its Ctx's bound (which then says so).
template <class N>
std::unexpected<ErrorLectura> sin_cupo(const Ctx& c, const N& n) {
  return fallo(c, n, "memory limit exceeded");
}

template <class T>
struct Codec;

// One decoding pass over a text: its first failure. After one, the rest of the text is only
// checked (a syntax error further on still wins, as it does for the node reader).
struct Paso {
  std::optional<ErrorLectura> fallo;
  [[nodiscard]] bool fallido() const { return fallo.has_value(); }
  void fallar(ErrorLectura e) {
    if (!fallo) fallo = std::move(e);
  }
  void fallar(std::unexpected<ErrorLectura>&& e) { fallar(std::move(e.error())); }
};

// Takes the value at the reader into `v`; false only when the text is broken (the reader
// keeps that error). With `encima`, a group or a map in object form takes its members over
// what `v` holds, as a settings layer merges over the ones beneath it, instead of starting
// from its missing-key value; a positional group then fails, as layers cannot merge it.
template <class T>
bool decodificar(Lector& l, T& v, Paso& p, int profundidad, bool encima = false);

// A value read as a scalar, through the node reader.
template <class T>
bool decodificar_hoja(Lector& l, T& v, Paso& p, int profundidad) {
  if (p.fallido()) return l.saltar(profundidad);
  Nodo n;
  if (!l.escalar(n, profundidad)) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (n.tipo == Nodo::Tipo::texto) {
      v = std::move(n.s);
      return true;
    }
  }
  if (auto r = Codec<T>::leer(n, v, Ctx{true}); !r) p.fallar(std::move(r.error()));
  return true;
}

// The first byte of the value at hand, or 0 after a failure (the value is then only
// skipped). A decoder takes its own container and reads anything else as a scalar, whose
// read reports the wrong kind.
inline bool abre(Lector& l, const Paso& p, char& c) {
  uint32_t linea = 0, columna = 0;
  if (!l.mirar(c, linea, columna)) return false;
  if (p.fallido()) c = 0;
  return true;
}

template <class T>
concept ConDecodificador = requires(Lector& l, T& v, Paso& p) {
  Codec<T>::decodificar(l, v, p, 0, false);
};

template <class T>
bool decodificar(Lector& l, T& v, Paso& p, int profundidad, bool encima) {
  if constexpr (ConDecodificador<T>) return Codec<T>::decodificar(l, v, p, profundidad, encima);
  else return decodificar_hoja(l, v, p, profundidad);
}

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
  template <class N>
  static Res leer(const N& n, std::string& v, const Ctx& c) {
    if (tipo_de(n) != Nodo::Tipo::texto) return tipo_invalido(c, n, "a string");
    const uint64_t antes = heap_de(v);
    v = texto_de(n);
    if (c.cupo != nullptr && !c.cupo->tomar_texto(v, antes)) return sin_cupo(c, n);
    return {};
  }
  static json escribir(const std::string& v) { return v; }
  static const Poda& poda() { return poda_escalar(); }
};

template <>
struct Codec<bool> {
  template <class N>
  static Res leer(const N& n, bool& v, const Ctx& c) {
    if (tipo_de(n) != Nodo::Tipo::booleano) return tipo_invalido(c, n, "a boolean");
    v = booleano_de(n);
    return {};
  }
  static json escribir(bool v) { return v; }
  static const Poda& poda() { return poda_escalar(); }
};

template <>
struct Codec<std::optional<bool>> {
  template <class N>
  static Res leer(const N& n, std::optional<bool>& v, const Ctx& c) {
    if (tipo_de(n) == Nodo::Tipo::nulo) {
      v.reset();
      return {};
    }
    if (tipo_de(n) != Nodo::Tipo::booleano) return tipo_invalido(c, n, "a boolean or null");
    v = booleano_de(n);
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
  template <class N>
  static Res leer(const N& n, U& v, const Ctx& c) {
    uint64_t x = 0;
    if (tipo_de(n) == Nodo::Tipo::sin_signo) {
      x = sin_signo_de(n);
    } else if (tipo_de(n) == Nodo::Tipo::con_signo) {
      // "-0", or a tree built with a signed C++ integer: only the sign kind is signed.
      const int64_t i = con_signo_de(n);
      if (i < 0) return fallo(c, n, fmt::format("invalid value: integer, expected {}", nombre()));
      x = static_cast<uint64_t>(i);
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
  template <class N>
  static Res leer(const N& n, std::vector<E>& v, const Ctx& c) {
    if (tipo_de(n) != Nodo::Tipo::arreglo) return tipo_invalido(c, n, "a sequence");
    std::vector<E> out;
    const size_t total = largo(n);
    if (c.cupo == nullptr) out.reserve(total);
    for (size_t k = 0; k < total; ++k) {
      const N& e = elemento_de(n, k);
      if (c.cupo != nullptr && !c.cupo->sitio_para_uno(out, total)) return sin_cupo(c, e);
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
  // Lists are never merged: a layer's list replaces the one beneath it.
  static bool decodificar(Lector& l, std::vector<E>& v, Paso& p, int profundidad, bool) {
    char c = 0;
    if (!abre(l, p, c)) return false;
    if (c != '[') return decodificar_hoja(l, v, p, profundidad);
    const uint32_t cuenta = l.cuenta();
    if (!l.abrir(profundidad + 1)) return false;
    v = std::vector<E>();  // its block too, so that the first one is sized by the count
    bool primero = true, hay = false;
    while (l.elemento(primero, hay)) {
      if (!hay) return true;
      if (p.fallido()) {
        if (!l.saltar(profundidad + 1)) return false;
        continue;
      }
      if (!l.sitio_para_uno(v, cuenta) ||
          !detail::decodificar(l, v.emplace_back(), p, profundidad + 1))
        return false;
    }
    return false;
  }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static constexpr uint64_t kNodo = nodo_de_arbol<typename std::map<std::string, V>::value_type>();
  // Free keys: a repeated key keeps the later value.
  template <class N>
  static Res leer(const N& n, std::map<std::string, V>& v, const Ctx& c) {
    if (tipo_de(n) != Nodo::Tipo::objeto) return tipo_invalido(c, n, "a map");
    std::map<std::string, V> out;
    auto uno = [&](std::string_view clave, uint32_t linea, uint32_t columna, const N& m) -> Res {
      V x{};
      if (auto r = Codec<V>::leer(m, x, c); !r) return r;
      auto [donde, nuevo] = out.insert_or_assign(std::string(clave), std::move(x));
      if (c.cupo != nullptr && nuevo && !c.cupo->tomar(kNodo + heap_de(donde->first)))
        return fallo(c, linea, columna, "memory limit exceeded");
      return {};
    };
    if (auto r = por_miembro(n, uno); !r) return r;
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
  static bool decodificar(Lector& l, std::map<std::string, V>& v, Paso& p, int profundidad,
                          bool encima) {
    char c = 0;
    if (!abre(l, p, c)) return false;
    if (c != '{') return decodificar_hoja(l, v, p, profundidad);
    if (!l.abrir(profundidad + 1)) return false;
    if (!encima) v.clear();
    bool primero = true, hay = false;
    std::string clave;
    uint32_t linea = 0, columna = 0;
    auto sitio = v.end();
    while (l.miembro(primero, hay, p.fallido() ? nullptr : &clave, linea, columna)) {
      if (!hay) return true;
      V x{};
      if (!detail::decodificar(l, x, p, profundidad + 1)) return false;
      if (p.fallido()) continue;
      // A key that follows the previous one in order goes in without a search. Its text was
      // counted as it was read; a new node takes its own bytes.
      const size_t antes = v.size();
      sitio = std::next(v.insert_or_assign(sitio, std::move(clave), std::move(x)));
      if (v.size() > antes && !l.tomar(kNodo)) return false;
    }
    return false;
  }
};

// One field of a group's table.
template <class G>
struct Campo {
  std::string_view clave;
  Res (*leer)(const Nodo&, G&, const Ctx&);
  Res (*leer_arbol)(const json&, G&, const Ctx&);
  void (*escribir)(const G&, std::string_view clave, json& objeto);
  const Poda& (*poda)();
  bool (*decodificar)(Lector&, G&, Paso&, int profundidad, bool encima);
};
template <class G>
Res leer_campo(const Campo<G>& f, const Nodo& n, G& g, const Ctx& c) {
  return f.leer(n, g, c);
}
template <class G>
Res leer_campo(const Campo<G>& f, const json& j, G& g, const Ctx& c) {
  return f.leer_arbol(j, g, c);
}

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
                  [](const json& j, G& g, const Ctx& c) { return Codec<T>::leer(j, g.*M, c); },
                  [](const G& g, std::string_view k, json& o) {
                    if constexpr (O == Omision::si_vacio) {
                      if ((g.*M).empty()) return;
                    } else if constexpr (O == Omision::si_ausente) {
                      if (!(g.*M).has_value()) return;
                    }
                    o[std::string(k)] = Codec<T>::escribir(g.*M);
                  },
                  &Codec<T>::poda,
                  [](Lector& l, G& g, Paso& p, int profundidad, bool encima) {
                    return detail::decodificar(l, g.*M, p, profundidad, encima);
                  }};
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
  template <class N>
  static Res leer(const N& n, G& out, const Ctx& c) {
    std::span<const Campo<G>> campos = Esquema<G>::campos();
    G g = Esquema<G>::faltante();
    if (tipo_de(n) == Nodo::Tipo::objeto) {
      uint64_t vistos = 0;
      auto uno = [&](std::string_view clave, uint32_t linea, uint32_t columna, const N& m) -> Res {
        size_t k = 0;
        while (k < campos.size() && campos[k].clave != clave) ++k;
        if (k == campos.size()) return {};
        if (c.texto && (vistos >> k & 1))
          return fallo(c, linea, columna, fmt::format("duplicate field `{}`", clave));
        vistos |= uint64_t{1} << k;
        return leer_campo(campos[k], m, g, c);
      };
      if (auto r = por_miembro(n, uno); !r) return r;
    } else if (tipo_de(n) == Nodo::Tipo::arreglo) {
      // The fields come first; an extra element is only noticed after the last one, so a
      // bad element before it is the first failure.
      const size_t total = largo(n);
      const size_t leidos = std::min(total, campos.size());
      for (size_t k = 0; k < leidos; ++k)
        if (auto r = leer_campo(campos[k], elemento_de(n, k), g, c); !r) return r;
      if (total > campos.size()) {
        if (c.texto) return fallo(c, elemento_de(n, campos.size()), "trailing characters");
        return fallo(c, n,
                     fmt::format("invalid length {}, expected fewer elements in array", total));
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
  static bool decodificar(Lector& l, G& out, Paso& p, int profundidad, bool encima) {
    char c = 0;
    if (!abre(l, p, c)) return false;
    const bool objeto = c == '{';
    if (!objeto && c != '[') return decodificar_hoja(l, out, p, profundidad);
    if (!objeto && encima) {
      p.fallar(ErrorLectura{"a positional group does not merge"});
      return l.saltar(profundidad);
    }
    if (!l.abrir(profundidad + 1)) return false;
    if (!encima) out = Esquema<G>::faltante();
    std::span<const Campo<G>> campos = Esquema<G>::campos();
    bool primero = true, hay = false;
    uint32_t linea = 0, columna = 0;
    if (objeto) {
      uint64_t vistos = 0;
      std::string clave;
      while (l.miembro(primero, hay, p.fallido() ? nullptr : &clave, linea, columna)) {
        if (!hay) return true;
        size_t k = 0;
        while (!p.fallido() && k < campos.size() && campos[k].clave != clave) ++k;
        if (p.fallido() || k == campos.size()) {
          if (!l.saltar(profundidad + 1)) return false;
          continue;
        }
        // Layers could keep the later of two; merging over the layers beneath cannot.
        if (vistos >> k & 1) {
          p.fallar(fallo(Ctx{true}, linea, columna, fmt::format("duplicate field `{}`", clave)));
          if (!l.saltar(profundidad + 1)) return false;
          continue;
        }
        vistos |= uint64_t{1} << k;
        if (!campos[k].decodificar(l, out, p, profundidad + 1, encima)) return false;
      }
      return false;
    }
    // By position: an extra element is a failure where it stands, after the fields.
    for (size_t k = 0; l.elemento(primero, hay); ++k) {
      if (!hay) return true;
      if (!p.fallido() && k == campos.size()) {
        if (!l.mirar(c, linea, columna)) return false;
        p.fallar(fallo(Ctx{true}, linea, columna, "trailing characters"));
      }
      if (p.fallido()) {
        if (!l.saltar(profundidad + 1)) return false;
        continue;
      }
      if (!campos[k].decodificar(l, out, p, profundidad + 1, false)) return false;
    }
    return false;
  }
};

}  // namespace zarn::detail
