/*
 * Lays out each signing message field by field in a fixed order, so equal arguments give equal
 * bytes. Three use the Canonico writer, whose bytes are taken from it as an rvalue at the end; the
 * capability fills a fixed array by hand.
 */
#include "format/mensajes_firma.hpp"

#include <algorithm>

#include "format/canonico.hpp"

namespace format {

std::vector<uint8_t> mensaje_rotacion_clave(const Bytes32& previa, const Bytes32& nueva,
                                            uint64_t instante) {
  // 18 tag bytes + 1 + 32 + 32 + 8 = 91.
  return std::move(Canonico(91)
                       .etiqueta("doxel-key-rotation")
                       .u8(0x01)
                       .crudo(previa)
                       .crudo(nueva)
                       .u64(instante))
      .tomar();
}

std::vector<uint8_t> mensaje_revocacion_clave(const Bytes32& objetivo, uint8_t motivo,
                                              uint64_t instante, std::optional<uint64_t> hasta) {
  // 67 is the longer form: 16 + 1 + 32 + 1 + 8, then 1 + 8 for the end.
  Canonico m(67);
  m.etiqueta("doxel-revocation").u8(0x01).crudo(objetivo).u8(motivo).u64(instante);
  if (hasta) m.u8(0x01).u64(*hasta);
  else m.u8(0x00);
  return std::move(m).tomar();
}

std::array<uint8_t, 36> mensaje_capacidad(const Bytes32& sujeto, uint32_t permisos) {
  std::array<uint8_t, 36> m{};
  std::copy(sujeto.begin(), sujeto.end(), m.begin());
  // Shifting puts the low byte first on every host: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) m[32 + i] = static_cast<uint8_t>(permisos >> (8 * i));
  return m;
}

std::vector<uint8_t> mensaje_a_firmar(std::span<const uint8_t> prefijo, uint64_t numero,
                                      const Bytes32& valor) {
  return std::move(Canonico(prefijo.size() + 40).crudo(prefijo).u64(numero).crudo(valor)).tomar();
}

}  // namespace format
