// Recursive-descent reader; depth is bounded, so recursion is too.
#include "zarn-config/json_texto.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/panic.hpp"
#include "base/utf8.hpp"

namespace zarn {
namespace {

class Lector {
 public:
  explicit Lector(std::string_view t) : t_(t) {}

  std::expected<Nodo, ErrorSintaxis> documento() {
    espacios();
    Nodo n;
    if (!valor(n, 0)) return std::unexpected(std::move(error_));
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

  bool valor(Nodo& n, int profundidad) {
    n.linea = linea_;
    n.columna = columna();
    if (p_ >= t_.size()) return fallar("EOF while parsing a value");
    switch (t_[p_]) {
      case '{':
        return objeto(n, profundidad + 1);
      case '[':
        return arreglo(n, profundidad + 1);
      case '"':
        n.tipo = Nodo::Tipo::texto;
        return cadena(n.s);
      case 't':
        n.tipo = Nodo::Tipo::booleano;
        n.b = true;
        return literal("true");
      case 'f':
        n.tipo = Nodo::Tipo::booleano;
        return literal("false");
      case 'n':
        n.tipo = Nodo::Tipo::nulo;
        return literal("null");
      default:
        if (t_[p_] == '-' || (t_[p_] >= '0' && t_[p_] <= '9')) return numero(n);
        return fallar("expected value");
    }
  }

  bool objeto(Nodo& n, int profundidad) {
    if (profundidad > kProfundidadMaxima) return fallar("recursion limit exceeded");
    n.tipo = Nodo::Tipo::objeto;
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
      Miembro m;
      m.linea = linea_;
      m.columna = columna();
      if (!cadena(m.clave)) return false;
      espacios();
      if (p_ >= t_.size()) return fallar("EOF while parsing an object");
      if (t_[p_] != ':') return fallar("expected `:`");
      ++p_;
      espacios();
      if (!valor(m.valor, profundidad)) return false;
      n.miembros.push_back(std::move(m));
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

  bool arreglo(Nodo& n, int profundidad) {
    if (profundidad > kProfundidadMaxima) return fallar("recursion limit exceeded");
    n.tipo = Nodo::Tipo::arreglo;
    ++p_;
    espacios();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    while (true) {
      espacios();
      Nodo e;
      if (!valor(e, profundidad)) return false;
      n.elementos.push_back(std::move(e));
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

  bool cadena(std::string& out) {
    ++p_;  // opening quote
    size_t tramo = p_;
    while (true) {
      if (p_ >= t_.size()) return fallar("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        out.append(t_.substr(tramo, p_ - tramo));
        ++p_;
        return true;
      }
      if (c < 0x20) return fallar("control character while parsing a string");
      if (c == '\\') {
        out.append(t_.substr(tramo, p_ - tramo));
        ++p_;
        if (p_ >= t_.size()) return fallar("EOF while parsing a string");
        char e = t_[p_++];
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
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
            base::utf8_agregar(out, static_cast<char32_t>(v));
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

  bool numero(Nodo& n) {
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
          n.tipo = Nodo::Tipo::sin_signo;
          n.u = u;
          return true;
        }
      } else {
        int64_t i;
        auto r = std::from_chars(txt.data(), txt.data() + txt.size(), i);
        if (r.ec == std::errc{}) {
          n.tipo = Nodo::Tipo::con_signo;
          n.i = i;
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
    n.tipo = Nodo::Tipo::flotante;
    n.f = d;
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
  return Lector(texto).documento();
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
