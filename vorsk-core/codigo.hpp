// Private: the hand-laid compact encoding of the custody records, over the shared codec.
#pragma once

#include "format/codec.hpp"
#include "vorsk-core/registros.hpp"

namespace vorsk::core::detalle {

void escribir(format::Escritor& e, const NacimientoCore& c);
void escribir(format::Escritor& e, const MovimientoCore& c);
void escribir(format::Escritor& e, const PuntoCore& c);
// Each reads a core and its signature; on failure the reader holds the first error.
void leer(format::Lector& l, Nacimiento& n);
void leer(format::Lector& l, Movimiento& m);
void leer(format::Lector& l, Punto& p);

}  // namespace vorsk::core::detalle
