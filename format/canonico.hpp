// Hand-laid signing bytes.
//
// Signed records are not signed over their compact encoding but over a fixed layout of
// their own: an ASCII domain tag, a version, then fixed-width little-endian integers, raw
// byte arrays and length-prefixed byte strings. A tag keeps a signature made for one kind
// of record from being accepted as another. This builder appends those pieces in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace format {

class Canonico {
 public:
  // `reserva` is the expected final size, so the usual message needs one allocation.
  explicit Canonico(size_t reserva = 0) { buf_.reserve(reserva); }

  // ASCII text, no terminator, no length.
  Canonico& etiqueta(std::string_view s) {
    buf_.insert(buf_.end(), s.begin(), s.end());
    return *this;
  }
  Canonico& u8(uint8_t v) {
    buf_.push_back(v);
    return *this;
  }
  Canonico& u16(uint16_t v) { return le(v, 2); }
  Canonico& u32(uint32_t v) { return le(v, 4); }
  Canonico& u64(uint64_t v) { return le(v, 8); }
  // Raw bytes, no length (keys, hashes).
  Canonico& crudo(std::span<const uint8_t> b) {
    buf_.insert(buf_.end(), b.begin(), b.end());
    return *this;
  }
  // A 64-bit little-endian byte length, then the bytes.
  Canonico& con_largo64(std::string_view s) {
    u64(s.size());
    return etiqueta(s);
  }

  [[nodiscard]] std::vector<uint8_t> tomar() && { return std::move(buf_); }

 private:
  Canonico& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> buf_;
};

}  // namespace format
