/*
 * Records spends as signed log entries and judges the seals and logs that result. The factories
 * all end in reanudar_tras, which starts the log at raiz_cuenta; gastar_por then appends a payload
 * and raises the total, and sellar signs a snapshot of both. Checking needs no account object:
 * cotejar_sello compares two seals, while reconstruir_gasto recomputes the root, verifies the log
 * from it and adds up the payloads.
 */
#include "fork-proof/monotonico.hpp"

#include <cstring>
#include <limits>

#include "format/canonico.hpp"
#include "format/hash.hpp"

namespace fork_proof {
namespace {

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  // The cast comes before the shift because a promoted uint8_t is an int, too narrow for shifts of
  // up to 56. Bytes 02 01 followed by zeros give 0x0102.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void poner_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, 48> Avance::a_carga() const {
  std::array<uint8_t, 48> c{};
  poner_le64(c.data(), epoca);
  poner_le64(c.data() + 8, monto);
  std::memcpy(c.data() + 16, referencia.data(), 32);
  return c;
}

std::optional<Avance> Avance::de_carga(std::span<const uint8_t> carga) {
  // The exact length keeps the fixed offsets 0, 8 and 16 in range. Any 48 bytes decode, so judging
  // the epoch is left to the caller.
  if (carga.size() != 48) return std::nullopt;
  Avance a{.epoca = le64(carga.data()), .monto = le64(carga.data() + 8)};
  std::memcpy(a.referencia.data(), carga.data() + 16, 32);
  return a;
}

Digest raiz_cuenta(uint64_t epoca, uint64_t gastado, const Bytes32& eslabon) {
  // 85 is the sum of the parts: 35 for the tag, 2 for the version, 8 and 8 for the integers, 32
  // for the link.
  return format::hash(std::move(format::Canonico(85)
                                    .etiqueta("fork-proof::cuenta-soberana:genesis")
                                    .u16(1)
                                    .u64(epoca)
                                    .u64(gastado)
                                    .crudo(eslabon))
                          .tomar());
}

CuentaSoberana::CuentaSoberana(Escritor escritor, uint64_t epoca, uint64_t gastado,
                               const Bytes32& eslabon)
    : escritor_(std::move(escritor)),
      gastado_(gastado),
      epoca_(epoca),
      gastado_base_(gastado),
      eslabon_(eslabon) {}

CuentaSoberana CuentaSoberana::nueva(std::span<const uint8_t, 32> semilla, uint64_t epoca) {
  return reanudar_tras(semilla, epoca, 0, Bytes32{});
}

CuentaSoberana CuentaSoberana::reanudar(std::span<const uint8_t, 32> semilla, uint64_t epoca,
                                        uint64_t gastado) {
  return reanudar_tras(semilla, epoca, gastado, Bytes32{});
}

CuentaSoberana CuentaSoberana::reanudar_tras(std::span<const uint8_t, 32> semilla, uint64_t epoca,
                                             uint64_t gastado, const Bytes32& eslabon) {
  // The same three values feed the root and the fields; if they differed, the seal would report an
  // opening its log does not start from.
  return CuentaSoberana(
      Escritor::desde_semilla_con_raiz(semilla, raiz_cuenta(epoca, gastado, eslabon)), epoca,
      gastado, eslabon);
}

void CuentaSoberana::gastar(uint64_t monto) { gastar_por(Bytes32{}, monto); }

void CuentaSoberana::gastar_por(const Bytes32& referencia, uint64_t monto) {
  const auto c = Avance{.epoca = epoca_, .monto = monto, .referencia = referencia}.a_carga();
  escritor_.anexar({c.begin(), c.end()});
  // Compared before adding so the sum cannot wrap. The entry keeps the full monto, so once this
  // clamps, reconstruir_gasto returns none for the log.
  gastado_ = monto > std::numeric_limits<uint64_t>::max() - gastado_
                 ? std::numeric_limits<uint64_t>::max()
                 : gastado_ + monto;
}

SelloEpoca CuentaSoberana::sellar() const {
  SelloEpoca s{.epoca = epoca_,
               .gastado = gastado_,
               .cabeza = escritor_.cabeza(),
               .largo = escritor_.log().entradas.size(),
               .eslabon = eslabon_,
               .cuenta = escritor_.log().autor.bytes};
  // Signed last, since the message is built from the fields set above.
  s.firma = escritor_.firmar_mensaje(s.mensaje()).bytes;
  return s;
}

bool verificar_sello(const SelloEpoca& s) {
  // The key is the seal's own, so success says nothing about whose account it is; callers compare
  // cuenta themselves.
  return doxel::verify_signature(PublicKey{s.cuenta}, s.mensaje(), Signature{s.firma}).has_value();
}

bool sello_concuerda(const SelloEpoca& s, uint64_t epoca, uint64_t gastado,
                     const PublicKey& cuenta) {
  return s.cuenta == cuenta.bytes && s.epoca == epoca && s.gastado == gastado && verificar_sello(s);
}

CotejoSello cotejar_sello(const SelloEpoca& anterior, const SelloEpoca& nuevo,
                          const PublicKey& cuenta) {
  using namespace cotejo_sello;
  if (anterior.cuenta != cuenta.bytes || nuevo.cuenta != cuenta.bytes) return OtraCuenta{};
  if (!verificar_sello(anterior) || !verificar_sello(nuevo)) return FirmaIncorrecta{};
  // Totals carry across epochs, so this check precedes the epoch: 10 in epoch 5, then 9 in epoch
  // 9, is Regresion{10, 9}.
  if (nuevo.gastado < anterior.gastado) return Regresion{anterior.gastado, nuevo.gastado};
  if (nuevo.epoca != anterior.epoca) {
    if (nuevo.epoca < anterior.epoca) return Regresion{anterior.epoca, nuevo.epoca};
    // Cannot wrap, as a smaller epoch has already returned.
    if (nuevo.epoca - anterior.epoca == 1) {
      if (nuevo.eslabon == anterior.hash()) return Consistente{};
      return SiguienteSinEslabon{};
    }
    return Consistente{};
  }
  // Lengths are compared only within one epoch because each epoch's log starts empty.
  if (nuevo.largo < anterior.largo) return Regresion{anterior.largo, nuevo.largo};
  if (nuevo.eslabon != anterior.eslabon) return Conflicto{};
  if (nuevo.largo > anterior.largo) return Consistente{};
  if (nuevo.cabeza == anterior.cabeza) return Consistente{};
  return Conflicto{};
}

std::optional<uint64_t> reconstruir_gasto(const LogFirmado& log, uint64_t epoca, uint64_t gastado,
                                          const Bytes32& eslabon) {
  if (!verificar_desde(log, raiz_cuenta(epoca, gastado, eslabon))) return std::nullopt;
  uint64_t total = gastado;
  for (const EntradaFirmada& e : log.entradas) {
    const auto a = Avance::de_carga(e.carga);
    if (!a || a->epoca != epoca) return std::nullopt;
    // Refuses where gastar_por would saturate, so a returned total is always the exact sum.
    if (a->monto > std::numeric_limits<uint64_t>::max() - total) return std::nullopt;
    total += a->monto;
  }
  return total;
}

}  // namespace fork_proof
