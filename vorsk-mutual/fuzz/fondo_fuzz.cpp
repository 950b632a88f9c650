// Decodes arbitrary bytes as a fund (first byte even) or a proposal (odd). Whatever decodes
// must encode back to a value that decodes the same; a fund is then asked for its amounts
// and made to pay, which must never pay more than it truly holds nor change it on refusal.
#include <cstdlib>
#include <cstring>

#include "vorsk-core/testing/guion.hpp"
#include "vorsk-mutual/fondo.hpp"

namespace {

using namespace vorsk::mutual;

void comprobar(bool c) {
  if (!c) std::abort();
}

void fondo(std::span<const uint8_t> b) {
  const auto f = decodificar_fondo(b);
  if (!f) return;
  comprobar(decodificar_fondo(codificar(*f)).value() == *f);
  comprobar(f->escrow.cuadrado() && f->escrow.replicas() > 0);
  for (size_t i = 0; i <= f->escrow.replicas(); ++i) (void)f->escrow.avail(i);
  (void)f->escrow.sum_avail();
  comprobar(f->escrow.join(f->escrow) == f->escrow);

  static const CadenaCustodia cadena = vorsk::core::testing::cadena("nace ana; falta beto");
  // The amount and the account come from the input's last bytes.
  int64_t monto = 0;
  std::memcpy(&monto, b.data() + b.size() - std::min<size_t>(b.size(), 8),
              std::min<size_t>(b.size(), 8));
  const size_t cuenta = b.back() % (f->escrow.replicas() + 1);
  Fondo g = *f;
  const Reposicion r{cadena.nacimiento.id(), monto, "", 0};
  const Resultado res = ejecutar_reposicion(r, cadena, {}, 0, {}, g.escrow, cuenta);
  if (const auto* p = std::get_if<Pago>(&res)) {
    comprobar(monto >= 0 && f->escrow.avail_exacto(cuenta) >= monto);
    comprobar(g.escrow.spent[cuenta] == f->escrow.spent[cuenta] + monto);
    comprobar(p->disponible == g.escrow.total_avail());
  } else {
    comprobar(g == *f);
  }
}

void propuesta(std::span<const uint8_t> b) {
  const auto p = decodificar_propuesta(b);
  if (!p) return;
  comprobar(decodificar_propuesta(codificar(*p)).value() == *p);
  (void)p->reposicion.id();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> resto(data + 1, size - 1);
  if (data[0] % 2 == 0) fondo(resto);
  else propuesta(resto);
  return 0;
}
