// The signature checks of one chain, batch by batch on the threads given.
#include "vorsk-core/firmas.hpp"

#include <atomic>
#include <new>

#include "format/codec.hpp"
#include "vorsk-core/detail/cadena.hpp"

namespace vorsk::core {
namespace {

// Batches small enough that the last one does not keep the others waiting long.
constexpr size_t kLote = 16;

// Movement i's hash and check into `f`, one encoding serving both.
void comprobar(const Movimiento& m, const IdObjeto& objeto, Firmas& f, size_t i) {
  const auto bytes = format::codificar(m.core);
  f.hashes[i] = hash_contenido(bytes);
  // Another object's movement is reported as such whatever its signature.
  f.validas[i] = m.core.objeto == objeto && firma_valida(m.core.firmante, bytes, m.firma);
}

// The results of one chain's checks, sized for its `n` movements, with its birth's.
Firmas preparar(const Nacimiento& nacimiento, size_t n) {
  Firmas f;
  f.validas.resize(n);
  f.hashes.resize(n);
  f.nacimiento = nacimiento.verificar_firma();
  return f;
}

}  // namespace

ResultadoCodec<CadenaComprobada> decodificar_y_comprobar(std::span<const uint8_t> bytes,
                                                         Hilos& hilos, bool* quitadas,
                                                         format::FaltaMemoria* falta) {
  if (quitadas != nullptr) *quitadas = false;
  try {
    auto r = detail::recorrer_cadena(bytes, falta);
    if (!r) return std::unexpected(r.error());
    const size_t n = r->inicios.size();
    CadenaComprobada leida{{std::move(r->nacimiento), std::vector<Movimiento>(n)}, {}};
    auto& movs = leida.cadena.movimientos;
    Firmas& f = leida.firmas;
    f = preparar(leida.cadena.nacimiento, n);
    const IdObjeto objeto = leida.cadena.nacimiento.id();
    // Nothing may leave a helper thread: the allocator running out there is told here.
    std::atomic<bool> agotada{false};
    repartir(n, hilos, kLote, kFirmasPorHilo, [&](size_t i) {
      try {
        detail::leer_movimiento(bytes, r->inicios[i], movs[i]);
        comprobar(movs[i], objeto, f, i);
      } catch (const std::bad_alloc&) {
        agotada.store(true, std::memory_order_relaxed);
      }
    });
    if (agotada.load(std::memory_order_relaxed)) return format::fallo_sin_memoria(falta);
    detail::leer_en_orden(
        movs, f.hashes,
        [&](size_t i) {
          // Only another object's movement was not checked.
          return movs[i].core.objeto == objeto ? f.validas[i] != 0 : movs[i].verificar_firma();
        },
        quitadas, f.validas, f.hashes);
    return leida;
  } catch (const std::bad_alloc&) {
    return format::fallo_sin_memoria(falta);
  }
}

Firmas comprobar_firmas(const CadenaCustodia& cadena, Hilos& hilos) {
  const auto& movs = cadena.movimientos;
  const IdObjeto objeto = cadena.nacimiento.id();
  Firmas f = preparar(cadena.nacimiento, movs.size());
  repartir(movs.size(), hilos, kLote, kFirmasPorHilo,
           [&](size_t i) { comprobar(movs[i], objeto, f, i); });
  return f;
}

Firmas comprobar_firmas(const CadenaCustodia& cadena) {
  Hilos uno(1);
  return comprobar_firmas(cadena, uno);
}

}  // namespace vorsk::core
