// Recursive-descent reader; depth is bounded, so recursion is too.
#include "zarn-config/json_texto.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "base/panic.hpp"
#include "base/utf8.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;

// What the grammar makes of each value: a node with positions, a tree value, or nothing
// (text that only has to be checked).
struct HaciaNodo {
  using Valor = Nodo;
  using T = Nodo::Tipo;
  static Nodo& de(Nodo& n, T tipo) {
    n.tipo = tipo;
    return n;
  }
  static void en(Nodo& n, uint32_t linea, uint32_t columna) {
    n.linea = linea;
    n.columna = columna;
  }
  static void nulo(Nodo& n) { de(n, T::nulo); }
  static void booleano(Nodo& n, bool b) { de(n, T::booleano).b = b; }
  static void sin_signo(Nodo& n, uint64_t u) { de(n, T::sin_signo).u = u; }
  static void con_signo(Nodo& n, int64_t i) { de(n, T::con_signo).i = i; }
  static void flotante(Nodo& n, double f) { de(n, T::flotante).f = f; }
  static std::string* texto(Nodo& n) { return &de(n, T::texto).s; }
  static void objeto(Nodo& n) { de(n, T::objeto); }
  static void arreglo(Nodo& n) { de(n, T::arreglo); }
  static void miembro(Nodo& o, std::string&& clave, uint32_t linea, uint32_t columna, Nodo&& v) {
    o.miembros.push_back(Miembro{std::move(clave), linea, columna, std::move(v)});
  }
  static void elemento(Nodo& a, Nodo&& v) { a.elementos.push_back(std::move(v)); }
};

struct HaciaArbol {
  using Valor = json;
  static void en(json&, uint32_t, uint32_t) {}
  static void nulo(json& v) { v = nullptr; }
  static void booleano(json& v, bool b) { v = b; }
  static void sin_signo(json& v, uint64_t u) { v = u; }
  static void con_signo(json& v, int64_t i) { v = i; }
  static void flotante(json& v, double f) { v = f; }
  static std::string* texto(json& v) {
    v = json::string_t();
    return v.get_ptr<json::string_t*>();
  }
  static void objeto(json& v) { v = json::object(); }
  static void arreglo(json& v) { v = json::array(); }
  static void miembro(json& o, std::string&& clave, uint32_t, uint32_t, json&& v) {
    o.get_ref<json::object_t&>().insert_or_assign(std::move(clave), std::move(v));
  }
  static void elemento(json& a, json&& v) { a.get_ref<json::array_t&>().push_back(std::move(v)); }
};

struct Descarte {
  struct Valor {};
  static void en(Valor&, uint32_t, uint32_t) {}
  static void nulo(Valor&) {}
  static void booleano(Valor&, bool) {}
  static void sin_signo(Valor&, uint64_t) {}
  static void con_signo(Valor&, int64_t) {}
  static void flotante(Valor&, double) {}
  static std::string* texto(Valor&) { return nullptr; }
  static void objeto(Valor&) {}
  static void arreglo(Valor&) {}
  static void miembro(Valor&, std::string&&, uint32_t, uint32_t, Valor&&) {}
  static void elemento(Valor&, Valor&&) {}
};

class Lector {
 public:
  explicit Lector(std::string_view t) : t_(t) {}

  template <class B>
  std::expected<typename B::Valor, ErrorSintaxis> documento(const Poda* poda) {
    espacios();
    typename B::Valor n;
    if (!valor<B>(n, poda, 0)) return std::unexpected(std::move(error_));
    espacios();
    if (p_ != t_.size()) {
      fallar("trailing characters");
      return std::unexpected(std::move(error_));
    }
    return n;
  }

 private:
  bool fallar(std::string_view razon) {
    if (!error_.texto.empty()) return false;
    error_.texto = fmt::format("{} at line {} column {}", razon, linea_, columna());
    return false;
  }
  uint32_t columna() const { return static_cast<uint32_t>(p_ - inicio_linea_ + 1); }

  void espacios() {
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (c == '\n') {
        ++linea_;
        inicio_linea_ = p_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++p_;
    }
  }

  bool literal(std::string_view w) {
    if (t_.substr(p_, w.size()) != w) return fallar("expected value");
    p_ += w.size();
    return true;
  }

  // A value where `poda` is due (null: kept whole).
  template <class B>
  bool valor(typename B::Valor& n, const Poda* poda, int profundidad) {
    B::en(n, linea_, columna());
    if (p_ >= t_.size()) return fallar("EOF while parsing a value");
    switch (t_[p_]) {
      case '{':
        return objeto<B>(n, poda, profundidad + 1);
      case '[':
        return arreglo<B>(n, poda, profundidad + 1);
      case '"':
        return cadena(B::texto(n));
      case 't':
        B::booleano(n, true);
        return literal("true");
      case 'f':
        B::booleano(n, false);
        return literal("false");
      case 'n':
        B::nulo(n);
        return literal("null");
      default:
        if (t_[p_] == '-' || (t_[p_] >= '0' && t_[p_] <= '9')) return numero<B>(n);
        return fallar("expected value");
    }
  }

  template <class B>
  bool objeto(typename B::Valor& n, const Poda* poda, int profundidad) {
    if (profundidad > kProfundidadMaxima) return fallar("recursion limit exceeded");
    B::objeto(n);
    using F = Poda::Forma;
    // Members are kept whole, by field, by the map's element, or not at all.
    const bool guardar = !std::is_same_v<B, Descarte> &&
                         (poda == nullptr || poda->forma == F::grupo || poda->forma == F::mapa);
    ++p_;
    espacios();
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      return true;
    }
    while (true) {
      espacios();
      if (p_ >= t_.size()) return fallar("EOF while parsing an object");
      if (t_[p_] != '"') return fallar("key must be a string");
      const uint32_t linea = linea_, col = columna();
      std::string clave;
      if (!cadena(guardar ? &clave : nullptr)) return false;
      espacios();
      if (p_ >= t_.size()) return fallar("EOF while parsing an object");
      if (t_[p_] != ':') return fallar("expected `:`");
      ++p_;
      espacios();
      const Poda* hijo = nullptr;
      bool queda = guardar;
      if (guardar && poda != nullptr) {
        hijo = poda->forma == F::mapa ? poda->elemento : poda->campo(clave);
        queda = hijo != nullptr;
      }
      if (queda) {
        typename B::Valor v;
        if (!valor<B>(v, hijo, profundidad)) return false;
        B::miembro(n, std::move(clave), linea, col, std::move(v));
      } else {
        Descarte::Valor v;
        if (!valor<Descarte>(v, nullptr, profundidad)) return false;
      }
      espacios();
      if (p_ >= t_.size()) return fallar("EOF while parsing an object");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        return true;
      }
      return fallar("expected `,` or `}`");
    }
  }

  template <class B>
  bool arreglo(typename B::Valor& n, const Poda* poda, int profundidad) {
    if (profundidad > kProfundidadMaxima) return fallar("recursion limit exceeded");
    B::arreglo(n);
    using F = Poda::Forma;
    // Elements kept: all of them (whole or by the list's element), one per field of a
    // positional group plus a null marking that there are more, or none.
    size_t guardados = 0;
    if constexpr (!std::is_same_v<B, Descarte>) {
      if (poda == nullptr || poda->forma == F::lista) guardados = SIZE_MAX;
      else if (poda->forma == F::grupo && poda->posicional) guardados = poda->campos.size() + 1;
    }
    ++p_;
    espacios();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    for (size_t k = 0;; ++k) {
      espacios();
      if (k < guardados && (guardados == SIZE_MAX || k + 1 < guardados)) {
        typename B::Valor e;
        const Poda* hijo = poda == nullptr           ? nullptr
                           : poda->forma == F::lista ? poda->elemento
                                                     : poda->campos[k].poda;
        if (!valor<B>(e, hijo, profundidad)) return false;
        B::elemento(n, std::move(e));
      } else {
        const uint32_t linea = linea_, col = columna();
        Descarte::Valor e;
        if (!valor<Descarte>(e, nullptr, profundidad)) return false;
        if (k + 1 == guardados) {
          typename B::Valor marca;
          B::en(marca, linea, col);
          B::nulo(marca);
          B::elemento(n, std::move(marca));
        }
      }
      espacios();
      if (p_ >= t_.size()) return fallar("EOF while parsing a list");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        return true;
      }
      return fallar("expected `,` or `]`");
    }
  }

  bool hex4(uint32_t& v) {
    if (t_.size() - p_ < 4) return fallar("EOF while parsing a string");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[p_];
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return fallar("invalid escape");
      v = v * 16 + d;
      ++p_;
    }
    return true;
  }

  // A string; its text goes to `out` unless that is null (only checked).
  bool cadena(std::string* out) {
    ++p_;  // opening quote
    size_t tramo = p_;
    auto tomar_tramo = [&] {
      if (out != nullptr) out->append(t_.substr(tramo, p_ - tramo));
    };
    auto poner = [&](char c) {
      if (out != nullptr) out->push_back(c);
    };
    while (true) {
      if (p_ >= t_.size()) return fallar("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        tomar_tramo();
        ++p_;
        return true;
      }
      if (c < 0x20) return fallar("control character while parsing a string");
      if (c == '\\') {
        tomar_tramo();
        ++p_;
        if (p_ >= t_.size()) return fallar("EOF while parsing a string");
        char e = t_[p_++];
        switch (e) {
          case '"':
            poner('"');
            break;
          case '\\':
            poner('\\');
            break;
          case '/':
            poner('/');
            break;
          case 'b':
            poner('\b');
            break;
          case 'f':
            poner('\f');
            break;
          case 'n':
            poner('\n');
            break;
          case 'r':
            poner('\r');
            break;
          case 't':
            poner('\t');
            break;
          case 'u': {
            uint32_t v = 0;
            if (!hex4(v)) return false;
            if (v >= 0xDC00 && v <= 0xDFFF) return fallar("lone trailing surrogate in hex escape");
            if (v >= 0xD800 && v <= 0xDBFF) {
              if (t_.substr(p_, 2) != "\\u") return fallar("lone leading surrogate in hex escape");
              p_ += 2;
              uint32_t w = 0;
              if (!hex4(w)) return false;
              if (w < 0xDC00 || w > 0xDFFF) return fallar("lone leading surrogate in hex escape");
              v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
            }
            if (out != nullptr) base::utf8_agregar(*out, static_cast<char32_t>(v));
            break;
          }
          default:
            --p_;
            return fallar("invalid escape");
        }
        tramo = p_;
        continue;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      // One multi-byte character, checked strictly.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (c < 0xC2 || c > 0xF4 || !base::utf8_valido(t_.substr(p_, len)) || t_.size() - p_ < len)
        return fallar("invalid unicode code point");
      p_ += len;
    }
  }

  template <class B>
  bool numero(typename B::Valor& n) {
    size_t ini = p_;
    bool negativo = t_[p_] == '-';
    if (negativo) ++p_;
    if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return fallar("invalid number");
    if (t_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    bool entero = true;
    if (p_ < t_.size() && t_[p_] == '.') {
      entero = false;
      ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return fallar("invalid number");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      entero = false;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return fallar("invalid number");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    std::string_view txt = t_.substr(ini, p_ - ini);
    if (entero) {
      if (!negativo) {
        uint64_t u;
        auto r = std::from_chars(txt.data(), txt.data() + txt.size(), u);
        if (r.ec == std::errc{}) {
          B::sin_signo(n, u);
          return true;
        }
      } else {
        int64_t i;
        auto r = std::from_chars(txt.data(), txt.data() + txt.size(), i);
        if (r.ec == std::errc{}) {
          B::con_signo(n, i);
          return true;
        }
      }
    }
    // strtod needs a terminated copy; numbers are short.
    std::string copia(txt);
    errno = 0;
    double d = std::strtod(copia.c_str(), nullptr);
    if (!std::isfinite(d)) {
      p_ = ini;
      return fallar("number out of range");
    }
    B::flotante(n, d);
    return true;
  }

  std::string_view t_;
  size_t p_ = 0;
  uint32_t linea_ = 1;
  size_t inicio_linea_ = 0;
  ErrorSintaxis error_;
};

}  // namespace

std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto) {
  return Lector(texto).documento<HaciaNodo>(nullptr);
}

std::expected<Nodo, ErrorSintaxis> parsear(std::string_view texto, const Poda& poda) {
  return Lector(texto).documento<HaciaNodo>(&poda);
}

std::expected<json, ErrorSintaxis> parsear_arbol(std::string_view texto, const Poda* poda) {
  return Lector(texto).documento<HaciaArbol>(poda);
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

Nodo desde_arbol(const nlohmann::json& j) {
  using V = nlohmann::json::value_t;
  Nodo n;
  switch (j.type()) {
    case V::null:
    case V::discarded:
      n.tipo = Nodo::Tipo::nulo;
      break;
    case V::boolean:
      n.tipo = Nodo::Tipo::booleano;
      n.b = j.get<bool>();
      break;
    case V::number_unsigned:
      n.tipo = Nodo::Tipo::sin_signo;
      n.u = j.get<uint64_t>();
      break;
    case V::number_integer:
      n.tipo = Nodo::Tipo::con_signo;
      n.i = j.get<int64_t>();
      break;
    case V::number_float:
      n.tipo = Nodo::Tipo::flotante;
      n.f = j.get<double>();
      break;
    case V::string:
      n.tipo = Nodo::Tipo::texto;
      n.s = j.get_ref<const std::string&>();
      break;
    case V::binary:
    case V::array:
      n.tipo = Nodo::Tipo::arreglo;
      for (const auto& e : j) n.elementos.push_back(desde_arbol(e));
      break;
    case V::object:
      n.tipo = Nodo::Tipo::objeto;
      for (const auto& [k, v] : j.items()) n.miembros.push_back(Miembro{k, 0, 0, desde_arbol(v)});
      break;
  }
  return n;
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
