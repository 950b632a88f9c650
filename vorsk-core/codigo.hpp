// Private: the compact-encoding steps the custody records are made of, over the shared codec.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "vorsk-core/registros.hpp"

namespace vorsk::core::detalle {

class Escritor {
 public:
  explicit Escritor(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t b) { out_.push_back(b); }
  void leb(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
  }
  void crudo(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void texto(const std::string& s) {
    leb(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void booleano(bool b) { u8(b ? 1 : 0); }

 private:
  std::vector<uint8_t>& out_;
};

class Lector {
 public:
  explicit Lector(std::span<const uint8_t> b) : b_(b) {}
  ResultadoCodec<uint8_t> u8() {
    if (pos_ >= b_.size()) return std::unexpected(ErrorCodec::fin_inesperado);
    return b_[pos_++];
  }
  // LEB128 of `ancho` bits (16, 32 or 64).
  ResultadoCodec<uint64_t> leb(int ancho) {
    const int max = ancho == 16 ? 3 : ancho == 32 ? 5 : 10;
    const uint8_t tope = ancho == 16 ? 3 : ancho == 32 ? 15 : 1;
    uint64_t v = 0;
    for (int i = 0; i < max; ++i) {
      if (pos_ >= b_.size()) return std::unexpected(ErrorCodec::fin_inesperado);
      uint8_t c = b_[pos_++];
      v |= static_cast<uint64_t>(c & 0x7F) << (7 * i);
      if ((c & 0x80) == 0) {
        if (i == max - 1 && c > tope) return std::unexpected(ErrorCodec::entero_malo);
        return v;
      }
    }
    return std::unexpected(ErrorCodec::entero_malo);
  }
  ResultadoCodec<std::span<const uint8_t>> crudo(size_t n) {
    if (b_.size() - pos_ < n) return std::unexpected(ErrorCodec::fin_inesperado);
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  ResultadoCodec<std::string> texto() {
    auto n = leb(64);
    if (!n) return std::unexpected(n.error());
    if (b_.size() - pos_ < *n) return std::unexpected(ErrorCodec::fin_inesperado);
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), *n);
    if (!base::utf8_valido(s)) return std::unexpected(ErrorCodec::utf8_malo);
    pos_ += *n;
    return s;
  }
  ResultadoCodec<bool> booleano() {
    auto b = u8();
    if (!b) return std::unexpected(b.error());
    if (*b > 1) return std::unexpected(ErrorCodec::bool_malo);
    return *b == 1;
  }
  ResultadoCodec<bool> etiqueta_opcion() {
    auto b = u8();
    if (!b) return std::unexpected(b.error());
    if (*b > 1) return std::unexpected(ErrorCodec::opcion_mala);
    return *b == 1;
  }
  ResultadoCodec<uint32_t> variante(uint32_t cuantas) {
    auto v = leb(32);
    if (!v) return std::unexpected(v.error());
    if (*v >= cuantas) return std::unexpected(ErrorCodec::decodificacion);
    return static_cast<uint32_t>(*v);
  }
  ResultadoCodec<uint64_t> cuenta() { return leb(64); }
  size_t restantes() const { return b_.size() - pos_; }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

void escribir(Escritor& e, const NacimientoCore& c);
void escribir(Escritor& e, const MovimientoCore& c);
void escribir(Escritor& e, const PuntoCore& c);
ResultadoCodec<Nacimiento> leer_nacimiento(Lector& l);
ResultadoCodec<Movimiento> leer_movimiento(Lector& l);
ResultadoCodec<Punto> leer_punto(Lector& l);

}  // namespace vorsk::core::detalle
