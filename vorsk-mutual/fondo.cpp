/*
 * Turns a replacement request into signable bytes, gathers board signatures over them and decides
 * whether an escrow account pays. ejecutar_propuesta unpacks a proposal and a fund into
 * ejecutar_reposicion, which rebuilds the canonical bytes from the request, so a signature counts
 * only for exactly the fields being paid. The refusals that need no spend return before the escrow
 * state is touched. The codec wrappers at the end use a separate encoding from the signed bytes.
 */
#include "vorsk-mutual/fondo.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "format/hash.hpp"

namespace vorsk::mutual {

namespace {

// Shifts instead of copying memory, so the bytes do not depend on the host's order. Needs eight
// writable bytes at p; 0x0102 gives 02 01 and six zeros.
void poner_le(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clamps before narrowing: -2^64 + 1 becomes the int64_t minimum, where a bare cast would keep the
// low 64 bits and give +1.
int64_t saturar(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<int64_t>::min(),
                     hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp(v, lo, hi));
}

}  // namespace

std::vector<uint8_t> Reposicion::canonico() const {
  static constexpr char kEtiqueta[] = "vorsk-reposicion";
  const size_t n = motivo.size();
  // The fixed parts take 16+1+32+8+8+8 = 73 bytes. With a five-byte motivo the total is 78 and t
  // starts at offset 70.
  std::vector<uint8_t> out(73 + n);
  // Copies the 16 letters without the array's terminating zero; offset 16 belongs to the version.
  std::memcpy(out.data(), kEtiqueta, 16);
  out[16] = 0x01;
  std::memcpy(out.data() + 17, objeto.bytes.data(), 32);
  poner_le(out.data() + 49, static_cast<uint64_t>(monto));
  // The length goes before the text, so bytes of motivo cannot be read as part of t.
  poner_le(out.data() + 57, n);
  if (n) std::memcpy(out.data() + 65, motivo.data(), n);
  poner_le(out.data() + 65 + n, t);
  return out;
}

Bytes32 Reposicion::id() const { return format::hash(canonico()); }

void Propuesta::firmar(const FirmaDirectiva& f) {
  const bool ya = std::any_of(firmas.begin(), firmas.end(),
                              [&](const FirmaDirectiva& g) { return g.clave == f.clave; });
  if (!ya) firmas.push_back(f);
}

Fondo Fondo::nuevo(int64_t saldo, uint64_t umbral) {
  return Fondo{crdt::EscrowState({std::max<int64_t>(saldo, 0)}), umbral};
}

int64_t Fondo::disponible() const { return escrow.total_avail(); }

bool hay_siniestro(const CadenaCustodia& cadena, const IdObjeto& objeto) {
  if (cadena.nacimiento.id() != objeto) return false;
  return std::any_of(cadena.movimientos.begin(), cadena.movimientos.end(),
                     [&](const core::Movimiento& m) {
                       // The signature is checked last, only for faults that name this object.
                       return std::holds_alternative<core::FaltaObservada>(m.core.accion) &&
                              m.core.objeto == objeto && m.verificar_firma();
                     });
}

Resultado ejecutar_reposicion(const Reposicion& r, const CadenaCustodia& cadena,
                              std::span<const PublicKey> directiva, uint64_t requeridos,
                              std::span<const FirmaDirectiva> firmas, crdt::EscrowState& estado,
                              size_t cuenta) {
  if (!hay_siniestro(cadena, r.objeto)) return SinSiniestro{};
  const std::vector<uint8_t> canon = r.canonico();
  // A set of keys, so three signatures by one member count as one.
  std::set<PublicKey> firmantes;
  for (const FirmaDirectiva& f : firmas) {
    if (std::find(directiva.begin(), directiva.end(), f.clave) == directiva.end()) continue;
    if (doxel::verify_signature(f.clave, canon, f.firma)) firmantes.insert(f.clave);
  }
  const uint64_t n = firmantes.size();
  if (n < requeridos) return QuorumInsuficiente{n, requeridos};
  // Must come before the balance test, which a negative amount would pass on any account that is
  // not in deficit.
  if (r.monto < 0) return MontoInvalido{r.monto};
  // Compared exactly: a hostile state cannot wrap a deficit into a balance.
  const __int128 a = cuenta < estado.replicas() ? estado.avail_exacto(cuenta) : 0;
  if (a < r.monto) return FondosInsuficientes{r.monto, saturar(a)};
  // A spent total that cannot hold the amount (only in a crafted state) pays nothing.
  if (!estado.spend(cuenta, r.monto)) return FondosInsuficientes{r.monto, saturar(a)};
  // The total is read after the spend and covers all accounts of the state, not just cuenta.
  return Pago{n, estado.total_avail()};
}

Resultado ejecutar_propuesta(const Propuesta& p, const CadenaCustodia& cadena,
                             std::span<const PublicKey> directiva, Fondo& fondo) {
  return ejecutar_reposicion(p.reposicion, cadena, directiva, fondo.umbral, p.firmas, fondo.escrow,
                             0);
}

std::vector<uint8_t> codificar(const Fondo& f) { return format::codificar(f); }
std::vector<uint8_t> codificar(const Propuesta& p) { return format::codificar(p); }
format::ResultadoCodec<Fondo> decodificar_fondo(std::span<const uint8_t> bytes,
                                                format::FaltaMemoria* falta) {
  return format::decodificar<Fondo>(bytes, falta);
}
format::ResultadoCodec<Propuesta> decodificar_propuesta(std::span<const uint8_t> bytes,
                                                        format::FaltaMemoria* falta) {
  return format::decodificar<Propuesta>(bytes, falta);
}

}  // namespace vorsk::mutual
