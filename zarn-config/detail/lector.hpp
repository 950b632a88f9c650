// Private: the strict JSON reader behind json_texto.hpp, and the steps it offers to readers
// that decode while they parse.
//
// One recursive-descent reader serves two kinds of caller. The builders (a node, a value
// tree, nothing) get every value pushed into them by `documento`. A decoder instead pulls:
// it looks at where the next value starts (`mirar`), opens a container (`abrir`) and steps
// through its members or elements (`miembro`, `elemento`), taking scalars as small nodes
// (`escalar`) and skipping what it does not keep (`saltar`). Both go through the same steps,
// so every error text and position is the same whoever reads.
//
// The bytes are a text in memory, or an open file taken a tramo at a time (so a file is
// never held whole) and counted against its limit; a read error or a file over the limit
// ends the text there and is kept in `error_io`. A file is read in two passes (see
// tramos.hpp): the first notes each tramo in a Huella, the second takes a tramo only if it
// is the one noted, and ends the text before one that is not (`cambiado`). Depth is
// bounded, so recursion is too.
//
// What a read builds takes its memory from the reader's Cupo (see cupo.hpp), sized by the
// text: the builders count each element, member and block they make, and the text's
// strings are counted as they end. Past the bound the text fails there ("memory limit
// exceeded"), and `memoria_excedida` says so.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/archivo.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "zarn-config/detail/cupo.hpp"
#include "zarn-config/detail/tramos.hpp"
#include "zarn-config/json_texto.hpp"

namespace zarn::detail {

// Builders: what the grammar makes of each value.
struct HaciaNodo {
  using Valor = Nodo;
  using T = Nodo::Tipo;
  static constexpr bool kConserva = true;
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
  static std::string* texto(Cupo&, Nodo& n) { return &de(n, T::texto).s; }
  static void objeto(Cupo&, Nodo& n) { de(n, T::objeto); }
  static void arreglo(Cupo&, Nodo& n) { de(n, T::arreglo); }
  static void miembro(Cupo& c, Nodo& o, std::string&& clave, uint32_t linea, uint32_t columna,
                      Nodo&& v) {
    if (c.crecer(o.miembros))
      o.miembros.push_back(Miembro{std::move(clave), linea, columna, std::move(v)});
  }
  static void elemento(Cupo& c, Nodo& a, Nodo&& v) {
    if (c.crecer(a.elementos)) a.elementos.push_back(std::move(v));
  }
};

// Keeps nothing; with a Poda it still walks the places the Poda selects (see `Conteo`).
struct NadaQueGuardar {
  struct Valor {};
  static void en(Valor&, uint32_t, uint32_t) {}
  static void nulo(Valor&) {}
  static void booleano(Valor&, bool) {}
  static void sin_signo(Valor&, uint64_t) {}
  static void con_signo(Valor&, int64_t) {}
  static void flotante(Valor&, double) {}
  static std::string* texto(Cupo&, Valor&) { return nullptr; }
  static void objeto(Cupo&, Valor&) {}
  static void arreglo(Cupo&, Valor&) {}
  static void miembro(Cupo&, Valor&, std::string&&, uint32_t, uint32_t, Valor&&) {}
  static void elemento(Cupo&, Valor&, Valor&&) {}
};
// Text that only has to be checked.
struct Descarte : NadaQueGuardar {
  static constexpr bool kConserva = false;
};
// The checking pass before a decoding one: it walks the places the Poda selects and counts
// the elements of each list there, so that the decoder can size each list once.
struct Conteo : NadaQueGuardar {
  static constexpr bool kConserva = false;
};

class Lector {
 public:
  explicit Lector(std::string_view t) : d_(t.data()), fin_(t.size()), cupo_(t.size()) {}
  // Reads the open file `fd` from its start (where it must stand), at most `limite` bytes
  // in all. Pass 1 notes its tramos in `huella`; pass 2 checks its own against them. What
  // the read builds may take memory by `entrada` bytes (pass 1's `leidos`).
  Lector(int fd, size_t limite, const std::filesystem::path& ruta, Huella& huella, int pasada,
         uint64_t entrada = 0)
      : cupo_(entrada),
        fd_(fd),
        limite_(limite),
        ruta_(&ruta),
        huella_(&huella),
        pasada_(pasada),
        buf_(2 * kTramo) {
    d_ = buf_.data();
  }
  Lector(const Lector&) = delete;
  Lector& operator=(const Lector&) = delete;

  // Reads what is left of the file, so that a read error or the limit further on shows.
  void agotar() {
    p_ = fin_;
    while (rellenar()) p_ = fin_;
  }
  // A read error or a file over its limit, where the text ended early.
  [[nodiscard]] const std::optional<base::Error>& error_io() const { return error_io_; }
  // In pass 2, a tramo that was not pass 1's: the text ended before it.
  [[nodiscard]] bool cambiado() const { return cambiado_; }
  // The tramos taken so far (in pass 2, those found unchanged).
  [[nodiscard]] size_t tramos() const { return tramos_; }
  // The bytes taken from the file so far.
  [[nodiscard]] size_t leidos() const { return leidos_; }
  // Whether the text failed because what it built would outgrow the memory bound.
  [[nodiscard]] bool memoria_excedida() const { return cupo_.excedido(); }
  // Counts `n` bytes for a value a decoder makes; past the bound the text fails here.
  bool tomar(uint64_t n) { return cupo_.tomar(n) || sin_cupo(); }
  // Room in `v` for the next element of a list of `total`, counted likewise.
  template <class E>
  bool sitio_para_uno(std::vector<E>& v, uint64_t total) {
    return cupo_.sitio_para_uno(v, total) || sin_cupo();
  }
  [[nodiscard]] ErrorSintaxis tomar_error() { return std::move(error_); }

  // Counts the lists' elements into `cuentas` (a `Conteo` pass), or takes them from it in
  // the same order (a decoding pass over the same bytes).
  void contar_en(std::vector<uint32_t>* cuentas) { cuentas_ = cuentas; }
  void tomar_cuentas(const std::vector<uint32_t>* cuentas) { dadas_ = cuentas; }

  // One value where `poda` is due (null: kept whole), surrounded only by blanks.
  template <class B>
  std::expected<typename B::Valor, ErrorSintaxis> documento(const Poda* poda) {
    typename B::Valor n;
    if (!empezar() || !valor<B>(n, poda, 0) || !terminar()) return std::unexpected(tomar_error());
    return n;
  }

  // --- the steps of a decoder (each false once the text is broken; the error is kept) ---

  // Blanks before the document's value.
  bool empezar() {
    espacios();
    return true;
  }
  // After the document's value: only blanks up to the end.
  bool terminar() {
    espacios();
    if (hay()) return fallar("trailing characters");
    return true;
  }
  // Where the next value starts and its first byte.
  bool mirar(char& c, uint32_t& linea, uint32_t& columna_) {
    linea = linea_;
    columna_ = columna();
    if (!hay()) return fallar("EOF while parsing a value");
    c = d_[p_];
    return true;
  }
  // Skips a value inside a container at depth `profundidad`.
  bool saltar(int profundidad) {
    Descarte::Valor v;
    return valor<Descarte>(v, nullptr, profundidad);
  }
  // A value read as a scalar: a container is kept empty, its kind all that it shows.
  bool escalar(Nodo& n, int profundidad) {
    static const Poda kEscalar{};
    return valor<HaciaNodo>(n, &kEscalar, profundidad);
  }
  // Opens the object or array at hand, itself at depth `profundidad`.
  bool abrir(int profundidad) {
    if (profundidad > kProfundidadMaxima) return fallar("recursion limit exceeded");
    ++p_;
    espacios();
    return true;
  }
  // The next member of an open object: `hay_miembro` false at its end; else the key (into
  // `clave` unless null) and its position are read, and the member's value is due.
  bool miembro(bool& primero, bool& hay_miembro, std::string* clave, uint32_t& linea,
               uint32_t& columna_) {
    if (!seguir(primero, hay_miembro, '}', "EOF while parsing an object", "expected `,` or `}`"))
      return false;
    if (!hay_miembro) return true;
    if (!hay()) return fallar("EOF while parsing an object");
    if (d_[p_] != '"') return fallar("key must be a string");
    linea = linea_;
    columna_ = columna();
    if (clave != nullptr) clave->clear();
    if (!cadena(clave)) return false;
    espacios();
    if (!hay()) return fallar("EOF while parsing an object");
    if (d_[p_] != ':') return fallar("expected `:`");
    ++p_;
    espacios();
    return true;
  }
  // The next element of an open array: `hay_elemento` false at its end; else the element
  // is due.
  bool elemento(bool& primero, bool& hay_elemento) {
    return seguir(primero, hay_elemento, ']', "EOF while parsing a list", "expected `,` or `]`");
  }
  // The length the counting pass found for the list being opened now; 0 if none.
  uint32_t cuenta() {
    if (dadas_ == nullptr || siguiente_cuenta_ >= dadas_->size()) return 0;
    return (*dadas_)[siguiente_cuenta_++];
  }

 private:
  static constexpr size_t kSinAncla = SIZE_MAX;

  bool fallar(std::string_view razon) {
    if (!error_.texto.empty()) return false;
    error_.texto = fmt::format("{} at line {} column {}", razon, linea_, columna());
    return false;
  }
  uint32_t columna() const { return static_cast<uint32_t>(soltados_ + p_ - inicio_linea_ + 1); }
  bool sin_cupo() { return fallar("memory limit exceeded"); }
  // After a builder's step: whether what it made still fits.
  bool cabe() { return !cupo_.excedido() || sin_cupo(); }

  // True while a byte is at hand.
  bool hay() { return p_ < fin_ || rellenar(); }
  // At least `n` bytes at hand, unless the text ends first.
  void asegurar(size_t n) {
    while (fin_ - p_ < n && rellenar()) {}
  }
  // Takes the file's next tramo, keeping the bytes not yet read and those from `ancla_` on
  // (a number being read); false when it brings no byte.
  bool rellenar() {
    if (fd_ < 0 || agotado_) return false;
    const size_t desde = std::min(p_, ancla_);
    if (desde > 0) {
      std::memmove(buf_.data(), buf_.data() + desde, fin_ - desde);
      fin_ -= desde;
      p_ -= desde;
      if (ancla_ != kSinAncla) ancla_ -= desde;
      soltados_ += desde;
    }
    // Room for a whole tramo after what is kept: the buffer outgrows two tramos only while a
    // number is longer than one.
    if (buf_.size() - fin_ < kTramo) buf_.resize(std::max(buf_.size() * 2, fin_ + kTramo));
    d_ = buf_.data();
    const ssize_t n = leer_tramo(fd_, buf_.data() + fin_, pasada_, tramos_);
    if (n < 0) {
      agotado_ = true;
      error_io_ = base::Error::io(errno);
      return false;
    }
    const std::string_view tramo(buf_.data() + fin_, static_cast<size_t>(n));
    if (pasada_ == 1) {
      huella_->anotar(tramo);
    } else if (!huella_->coincide(tramos_, tramo)) {
      agotado_ = cambiado_ = true;
      return false;
    }
    ++tramos_;
    if (tramo.size() < kTramo) agotado_ = true;  // the end of the file
    leidos_ += tramo.size();
    if (leidos_ > limite_) {
      agotado_ = true;
      error_io_ = base::demasiado_grande(*ruta_, limite_);
      return false;
    }
    fin_ += tramo.size();
    return !tramo.empty();
  }

  void espacios() {
    while (hay()) {
      char c = d_[p_];
      if (c == '\n') {
        ++linea_;
        inicio_linea_ = soltados_ + p_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++p_;
    }
  }

  // Past the `,` before the next member or element, or at the `cierre` of its container.
  bool seguir(bool& primero, bool& hay_mas, char cierre, std::string_view eof,
              std::string_view otro) {
    hay_mas = false;
    if (primero) {
      primero = false;
      if (hay() && d_[p_] == cierre) {
        ++p_;
        return true;
      }
    } else {
      espacios();
      if (!hay()) return fallar(eof);
      if (d_[p_] == cierre) {
        ++p_;
        return true;
      }
      if (d_[p_] != ',') return fallar(otro);
      ++p_;
    }
    espacios();
    hay_mas = true;
    return true;
  }

  bool literal(std::string_view w) {
    asegurar(w.size());
    if (std::string_view(d_ + p_, std::min(w.size(), fin_ - p_)) != w)
      return fallar("expected value");
    p_ += w.size();
    return true;
  }

  // A value where `poda` is due (null: kept whole).
  template <class B>
  bool valor(typename B::Valor& n, const Poda* poda, int profundidad) {
    B::en(n, linea_, columna());
    if (!hay()) return fallar("EOF while parsing a value");
    switch (d_[p_]) {
      case '{':
        return objeto<B>(n, poda, profundidad + 1);
      case '[':
        return arreglo<B>(n, poda, profundidad + 1);
      case '"':
        return cadena(B::texto(cupo_, n));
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
        if (d_[p_] == '-' || (d_[p_] >= '0' && d_[p_] <= '9')) return numero<B>(n);
        return fallar("expected value");
    }
  }

  template <class B>
  bool objeto(typename B::Valor& n, const Poda* poda, int profundidad) {
    if (!abrir(profundidad)) return false;
    B::objeto(cupo_, n);
    if (!cabe()) return false;
    using F = Poda::Forma;
    // Members are kept whole, by field, by the map's element, or not at all.
    const bool guardar = !std::is_same_v<B, Descarte> &&
                         (poda == nullptr || poda->forma == F::grupo || poda->forma == F::mapa);
    // A map's keys matter only to a builder that keeps them.
    const bool con_clave = guardar && (B::kConserva || poda == nullptr || poda->forma == F::grupo);
    bool primero = true, hay_miembro = false;
    std::string clave;
    uint32_t linea = 0, col = 0;
    while (miembro(primero, hay_miembro, con_clave ? &clave : nullptr, linea, col)) {
      if (!hay_miembro) return true;
      const Poda* hijo = nullptr;
      bool queda = guardar;
      if (guardar && poda != nullptr) {
        hijo = poda->forma == F::mapa ? poda->elemento : poda->campo(clave);
        queda = hijo != nullptr;
      }
      if (queda) {
        typename B::Valor v;
        if (!valor<B>(v, hijo, profundidad)) return false;
        B::miembro(cupo_, n, std::move(clave), linea, col, std::move(v));
        if (!cabe()) return false;
      } else if (!saltar(profundidad)) {
        return false;
      }
    }
    return false;
  }

  template <class B>
  bool arreglo(typename B::Valor& n, const Poda* poda, int profundidad) {
    if (!abrir(profundidad)) return false;
    B::arreglo(cupo_, n);
    if (!cabe()) return false;
    using F = Poda::Forma;
    // Elements kept: all of them (whole or by the list's element), one per field of a
    // positional group plus a null marking that there are more, or none.
    size_t guardados = 0;
    if constexpr (!std::is_same_v<B, Descarte>) {
      if (poda == nullptr || poda->forma == F::lista) guardados = SIZE_MAX;
      else if (poda->forma == F::grupo && poda->posicional) guardados = poda->campos.size() + 1;
    }
    size_t cuenta = SIZE_MAX;
    if constexpr (std::is_same_v<B, Conteo>) {
      if (cuentas_ != nullptr && poda != nullptr && poda->forma == F::lista) {
        cuenta = cuentas_->size();
        cuentas_->push_back(0);
      }
    }
    bool primero = true, hay_elemento = false;
    for (size_t k = 0; elemento(primero, hay_elemento); ++k) {
      if (!hay_elemento) return true;
      if (cuenta != SIZE_MAX) ++(*cuentas_)[cuenta];
      if (k < guardados && (guardados == SIZE_MAX || k + 1 < guardados)) {
        typename B::Valor e;
        const Poda* hijo = poda == nullptr           ? nullptr
                           : poda->forma == F::lista ? poda->elemento
                                                     : poda->campos[k].poda;
        if (!valor<B>(e, hijo, profundidad)) return false;
        B::elemento(cupo_, n, std::move(e));
        if (!cabe()) return false;
      } else {
        const uint32_t linea = linea_, col = columna();
        if (!saltar(profundidad)) return false;
        if (k + 1 == guardados) {
          typename B::Valor marca;
          B::en(marca, linea, col);
          B::nulo(marca);
          B::elemento(cupo_, n, std::move(marca));
          if (!cabe()) return false;
        }
      }
    }
    return false;
  }

  bool hex4(uint32_t& v) {
    asegurar(4);
    if (fin_ - p_ < 4) return fallar("EOF while parsing a string");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = d_[p_];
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

  // A string; its text goes to `out` unless that is null (only checked), and what its heap
  // grew is counted once it ends. The plain run since the last escape is appended whole, and
  // before any new tramo is taken.
  bool cadena(std::string* out) {
    const uint64_t antes = out != nullptr ? heap_de(*out) : 0;
    ++p_;  // opening quote
    size_t tramo = p_;
    auto tomar_tramo = [&] {
      if (out != nullptr) out->append(d_ + tramo, p_ - tramo);
    };
    auto poner = [&](char c) {
      if (out != nullptr) out->push_back(c);
    };
    while (true) {
      if (p_ >= fin_) {
        tomar_tramo();
        const bool mas = rellenar();
        tramo = p_;
        if (!mas) return fallar("EOF while parsing a string");
      }
      unsigned char c = static_cast<unsigned char>(d_[p_]);
      if (c == '"') {
        tomar_tramo();
        ++p_;
        return out == nullptr || cupo_.tomar_texto(*out, antes) || sin_cupo();
      }
      if (c < 0x20) return fallar("control character while parsing a string");
      if (c == '\\') {
        tomar_tramo();
        ++p_;
        if (!hay()) return fallar("EOF while parsing a string");
        char e = d_[p_++];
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
              asegurar(2);
              if (std::string_view(d_ + p_, std::min<size_t>(2, fin_ - p_)) != "\\u")
                return fallar("lone leading surrogate in hex escape");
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
      if (fin_ - p_ < len) {
        tomar_tramo();
        asegurar(len);
        tramo = p_;
      }
      if (c < 0xC2 || c > 0xF4 || fin_ - p_ < len ||
          !base::utf8_valido(std::string_view(d_ + p_, len)))
        return fallar("invalid unicode code point");
      p_ += len;
    }
  }

  bool digito() { return hay() && d_[p_] >= '0' && d_[p_] <= '9'; }

  template <class B>
  bool numero(typename B::Valor& n) {
    ancla_ = p_;  // the number's bytes stay at hand while it is read
    const bool ok = numero_anclado<B>(n);
    ancla_ = kSinAncla;
    return ok;
  }

  template <class B>
  bool numero_anclado(typename B::Valor& n) {
    bool negativo = d_[p_] == '-';
    if (negativo) ++p_;
    if (!digito()) return fallar("invalid number");
    if (d_[p_] == '0') {
      ++p_;
    } else {
      while (digito()) ++p_;
    }
    bool entero = true;
    if (hay() && d_[p_] == '.') {
      entero = false;
      ++p_;
      if (!digito()) return fallar("invalid number");
      while (digito()) ++p_;
    }
    if (hay() && (d_[p_] == 'e' || d_[p_] == 'E')) {
      entero = false;
      ++p_;
      if (hay() && (d_[p_] == '+' || d_[p_] == '-')) ++p_;
      if (!digito()) return fallar("invalid number");
      while (digito()) ++p_;
    }
    std::string_view txt(d_ + ancla_, p_ - ancla_);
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
      p_ = ancla_;
      return fallar("number out of range");
    }
    B::flotante(n, d);
    return true;
  }

  const char* d_ = nullptr;
  size_t p_ = 0;
  size_t fin_ = 0;
  uint32_t linea_ = 1;
  size_t inicio_linea_ = 0;  // counted from the start of the text
  ErrorSintaxis error_;
  Cupo cupo_;

  // Reading a file: bytes dropped from the buffer's front so far, and the first byte of a
  // number being read (kept at hand until it ends).
  int fd_ = -1;
  size_t limite_ = 0;
  const std::filesystem::path* ruta_ = nullptr;
  Huella* huella_ = nullptr;
  int pasada_ = 1;
  size_t tramos_ = 0;
  bool cambiado_ = false;
  std::vector<char> buf_;
  size_t soltados_ = 0;
  size_t leidos_ = 0;
  size_t ancla_ = kSinAncla;
  bool agotado_ = false;
  std::optional<base::Error> error_io_;

  std::vector<uint32_t>* cuentas_ = nullptr;
  const std::vector<uint32_t>* dadas_ = nullptr;
  size_t siguiente_cuenta_ = 0;
};

}  // namespace zarn::detail
