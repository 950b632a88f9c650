// Encoding, ids and signatures of births, movements and places.
#include "vorsk-core/registros.hpp"

#include <atomic>

#include "format/codec.hpp"

namespace vorsk::core {

IdPunto IdPunto::desde_nombre(std::string_view nombre) {
  return IdPunto{
      hash_contenido(std::span(reinterpret_cast<const uint8_t*>(nombre.data()), nombre.size()))};
}

IdObjeto id_tarjeta_nfc(std::span<const uint8_t> identificador) {
  return IdObjeto{hash_contenido(identificador)};
}

// These bytes are what gets hashed and signed, laid out in the order of `campos`: reordering its
// fields would change ids and invalidate existing signatures.
std::vector<uint8_t> codificar(const NacimientoCore& core) { return format::codificar(core); }
std::vector<uint8_t> codificar(const MovimientoCore& core) { return format::codificar(core); }
std::vector<uint8_t> codificar(const PuntoCore& core) { return format::codificar(core); }

Nacimiento Nacimiento::firmar(NacimientoCore core, const Keypair& clave) {
  // The key goes in before encoding because it is one of the signed fields; set later, the
  // signature would not match the record.
  core.autor = clave.public_key();
  // Encoded before the return, whose braces are evaluated left to right: by the time the signature
  // is made, `core` has been moved from.
  auto bytes = codificar(core);
  return Nacimiento{std::move(core), clave.sign(bytes)};
}

IdObjeto Nacimiento::id() const { return IdObjeto{hash_contenido(codificar(core))}; }

bool Nacimiento::verificar_firma() const {
  return firma_valida(core.autor, codificar(core), firma);
}

Movimiento Movimiento::firmar(MovimientoCore core, const Keypair& clave) {
  core.firmante = clave.public_key();
  auto bytes = codificar(core);
  return Movimiento{std::move(core), clave.sign(bytes)};
}

// Encodes and hashes again on each call. The next movement carries this value as `previo`, so
// altering any field of the core breaks that link.
Bytes32 Movimiento::hash() const { return hash_contenido(codificar(core)); }

namespace {
// Relaxed: a count, not a fence; it costs nothing beside the check.
std::atomic<uint64_t> comprobadas{0};
}  // namespace

uint64_t firmas_de_movimiento_comprobadas() { return comprobadas.load(std::memory_order_relaxed); }

bool Movimiento::verificar_firma() const {
  // Counted before the check, so failed signatures count as well; births and places do not.
  comprobadas.fetch_add(1, std::memory_order_relaxed);
  return firma_valida(core.firmante, codificar(core), firma);
}

bool Punto::verificar_firma() const { return firma_valida(core.firmante, codificar(core), firma); }

ConjuntoClaves Punto::roster() const {
  return ConjuntoClaves(core.roster.begin(), core.roster.end());
}

// Core and signature together, for storage; the signature itself covers only the bytes of the
// PuntoCore overload.
std::vector<uint8_t> codificar(const Punto& punto) { return format::codificar(punto); }

ResultadoCodec<Punto> decodificar_punto(std::span<const uint8_t> bytes,
                                        format::FaltaMemoria* falta) {
  return format::decodificar<Punto>(bytes, falta);
}

}  // namespace vorsk::core
