// The signature checks of one chain, batch by batch on the threads given.
#include "vorsk-core/firmas.hpp"

#include "format/codec.hpp"

namespace vorsk::core {
namespace {

// Batches small enough that the last one does not keep the others waiting long.
constexpr size_t kLote = 16;

}  // namespace

Firmas comprobar_firmas(const CadenaCustodia& cadena, Hilos& hilos) {
  const auto& movs = cadena.movimientos;
  const IdObjeto objeto = cadena.nacimiento.id();
  Firmas f;
  f.validas.resize(movs.size());
  f.hashes.resize(movs.size());
  f.nacimiento = cadena.nacimiento.verificar_firma();
  repartir(movs.size(), hilos, kLote, kFirmasPorHilo, [&](size_t i) {
    const MovimientoCore& c = movs[i].core;
    // One encoding serves both the signature check and the hash.
    const auto bytes = format::codificar(c);
    f.hashes[i] = hash_contenido(bytes);
    // Another object's movement is reported as such whatever its signature.
    f.validas[i] = c.objeto == objeto && firma_valida(c.firmante, bytes, movs[i].firma);
  });
  return f;
}

Firmas comprobar_firmas(const CadenaCustodia& cadena) {
  Hilos uno(1);
  return comprobar_firmas(cadena, uno);
}

}  // namespace vorsk::core
