/*
 * Gives a claim its two byte forms: the canonical string that gets signed and the compact
 * encoding, read back in the order it was written.
 */
#include "doxel-core/claim.hpp"

#include "base/utf8.hpp"
#include "format/canonico.hpp"

namespace doxel {

std::vector<uint8_t> Claim::canonical_bytes() const {
  // The capacity is the exact final size. The length before each text keeps pairs apart: without
  // it, "ab" with "c" and "a" with "bc" would produce the same bytes to sign.
  return std::move(format::Canonico(72 + predicate.size() + value.size())
                       .etiqueta("doxel_app-claim")
                       .u8(0x01)
                       .crudo(subject.bytes)
                       .u64(time)
                       .con_largo64(predicate)
                       .con_largo64(value))
      .tomar();
}

format::ResultadoCodec<std::vector<uint8_t>> codificar(const Claim& c) {
  return format::intentar_codificar(c);
}

format::ResultadoCodec<Claim> decodificar_claim(std::span<const uint8_t> bytes) {
  return format::decodificar<Claim>(bytes);
}

}  // namespace doxel

void format::Codec<doxel::Claim>::escribir(Escritor& e, const doxel::Claim& c) {
  if (!base::utf8_valido(c.predicate) || !base::utf8_valido(c.value))
    e.fallar(ErrorCodec::CodificacionPropia);
  e.put(c.subject);
  e.texto(c.predicate);
  e.texto(c.value);
  e.u64(c.time);
}

void format::Codec<doxel::Claim>::leer(Lector& l, doxel::Claim& c) {
  l.get(c.subject);
  c.predicate = l.texto();
  c.value = l.texto();
  c.time = l.u64();
}
