// Receipt verdicts and the head witness.
#include <algorithm>
#include <string>

#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/merkle.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

// The authority's key is part of a registry's identity: two authorities that both use the name
// "barrio" have two registries, and their heads neither conflict with nor corroborate each other.
bool mismo_registro(const Cabeza& a, const Cabeza& b) {
  return a.nombre == b.nombre && a.autoridad == b.autoridad;
}

// Checks the head against the key it carries itself, so success says nothing about whose key that
// is; verificar_constancia compares the key with the expected one separately.
bool firmada_por_su_autoridad(const Cabeza& c) {
  return verificar_hash(c.autoridad.bytes, c.canonico(), c.firma.bytes);
}

}  // namespace

Bytes32 Atestacion::canonico(const Cabeza& cabeza, uint64_t momento) {
  return format::hash(
      std::move(format::Canonico(40).crudo(cabeza.canonico()).u64(momento)).tomar());
}

Atestacion Atestacion::crear(const doxel::Keypair& testigo, Cabeza cabeza, uint64_t momento) {
  const Signature firma = firmar_hash(testigo, canonico(cabeza, momento));
  return Atestacion{std::move(cabeza), momento, testigo.public_key(), firma};
}

bool Atestacion::verificar() const {
  return verificar_hash(llave_testigo.bytes, canonico(cabeza, momento), firma.bytes);
}

std::optional<BifurcacionCabeza> Testigo::observar(Cabeza cabeza) {
  // An unsigned head must not be able to take a genuine one's place.
  if (!firmada_por_su_autoridad(cabeza)) return std::nullopt;
  // A conflict needs the same count, so heads of 10 and 12 entries are not compared by root here.
  // The return comes before the store below, which keeps one root per registry and count.
  for (const Cabeza& h : cabezas_) {
    if (mismo_registro(h, cabeza) && h.cuenta == cabeza.cuenta && h.raiz != cabeza.raiz)
      return BifurcacionCabeza{cabeza.nombre, cabeza.cuenta, h.raiz, cabeza.raiz};
  }
  if (std::find(cabezas_.begin(), cabezas_.end(), cabeza) == cabezas_.end())
    cabezas_.push_back(std::move(cabeza));
  return std::nullopt;
}

ResultadoAtestiguada Testigo::observar_atestiguada(Atestacion a) {
  // observar answers nullopt both for a stored head and for one it ignored, so the head's
  // signature is tested here first; otherwise an attestation of an unsigned head would be kept and
  // reported as accepted.
  if (!a.verificar() || !firmada_por_su_autoridad(a.cabeza)) return atestiguada::Rechazada{};
  if (auto fork = observar(a.cabeza)) return std::move(*fork);
  if (std::find(atestaciones_.begin(), atestaciones_.end(), a) == atestaciones_.end())
    atestaciones_.push_back(std::move(a));
  return atestiguada::Aceptada{};
}

bool Testigo::atestada(const Cabeza& cabeza) const {
  return std::any_of(atestaciones_.begin(), atestaciones_.end(),
                     [&](const Atestacion& a) { return a.cabeza == cabeza; });
}

std::vector<PublicKey> Testigo::avales(const Cabeza& cabeza, const PublicKey& excluida) const {
  std::vector<PublicKey> llaves;
  for (const Atestacion& a : atestaciones_) {
    if (a.cabeza == cabeza && a.llave_testigo != excluida && a.llave_testigo != cabeza.autoridad)
      llaves.push_back(a.llave_testigo);
  }
  // unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(llaves.begin(), llaves.end());
  llaves.erase(std::unique(llaves.begin(), llaves.end()), llaves.end());
  return llaves;
}

// Walks the held heads of this registry once and returns early on one with the same count and
// root. Failing that, the notes taken on the way decide: a conflicting root first, then no head of
// the registry, then the greatest count seen.
ResultadoConsulta Testigo::consulta(const Cabeza& cabeza, const PublicKey& emisor) const {
  using T = ResultadoConsulta::Tipo;
  if (cabezas_.empty()) return {T::SinTestigo};
  bool del_registro = false;
  bool conflicto = false;
  uint64_t mayor = 0;
  for (const Cabeza& h : cabezas_) {
    if (!mismo_registro(h, cabeza)) continue;
    del_registro = true;
    mayor = std::max(mayor, h.cuenta);
    if (h.cuenta != cabeza.cuenta) continue;
    if (h.raiz != cabeza.raiz) {
      conflicto = true;
      continue;
    }
    // With no attestation held, having observed the head is enough. Once there are some, at least
    // one must come from a key other than `emisor` and the authority, even if the head was also
    // observed directly.
    if (!atestada(cabeza)) return {T::Vista};
    return {avales(cabeza, emisor).empty() ? T::SoloElEmisor : T::Vista};
  }
  if (conflicto) return {T::OtraRaiz};
  if (!del_registro) return {T::SinTestigo};
  // Here `mayor` cannot equal the requested count, since such a head would have matched or set
  // `conflicto`. For count 12, a greatest count of 10 gives Atrasado with 10, and heads of 10 and
  // 20 give PasoDeLargo.
  if (mayor < cabeza.cuenta) return {T::Atrasado, mayor};
  return {T::PasoDeLargo};
}

std::string MotivoAmbar::texto() const {
  switch (tipo) {
    case Tipo::SinTestigo:
      return "no hay ningún testigo independiente mirando este registro: esto NO dice que el "
             "recibo sea falso, "
             "dice que todavía no hay con qué comprobarlo";
    case Tipo::SoloElEmisor:
      return "el único que dio fe de esta cabeza es quien emitió el recibo: un registro que se "
             "atestigua a sí "
             "mismo no agrega nada. Conseguí la palabra de alguien más";
    case Tipo::Atrasado:
      return "el testigo mira este registro pero llegó hasta el acto Nº " +
             std::to_string(visto_hasta) +
             ": todavía no vio tan lejos. Volvé a probar cuando se ponga al día";
  }
  return "";
}

std::string_view texto(MotivoRojo m) {
  switch (m) {
    case MotivoRojo::FirmaAjena:
      return "la cabeza no está firmada por la autoridad esperada — recibo de otro emisor o "
             "falsificado";
    case MotivoRojo::FueraDelArbol:
      return "la prueba de inclusión no reconstruye la raíz: el acto no está en esta cabeza";
    case MotivoRojo::FueraDeRango:
      return "el número de acto cae fuera de lo que la cabeza cubre";
    case MotivoRojo::PasoDeLargo:
      return "el testigo vigilaba este registro y pasó de largo esta cabeza: nunca existió para él";
    case MotivoRojo::OtraRaiz:
      return "un testigo tiene OTRA raíz a esa altura: BIFURCACIÓN imputable a la autoridad";
  }
  return "";
}

VeredictoConstancia verificar_constancia(const Constancia& c, const PublicKey& autoridad,
                                         const Testigo& testigo) {
  using namespace veredicto_constancia;
  const Cabeza& h = c.cabeza;
  // The count and root used below mean something only under the expected authority's signature, so
  // this check precedes them.
  if (h.autoridad != autoridad || !verificar_hash(autoridad.bytes, h.canonico(), h.firma.bytes))
    return Rojo{MotivoRojo::FirmaAjena};
  // Numbers start at 0, so a head of 12 entries covers 0 to 11 and number 12 is refused.
  if (c.numero >= h.cuenta) return Rojo{MotivoRojo::FueraDeRango};
  // The number must be the position the path proves, not merely a position the head covers.
  if (merkle::indice_probado(c.prueba) != c.numero ||
      merkle::recomputar_raiz(c.hoja, c.prueba) != h.raiz)
    return Rojo{MotivoRojo::FueraDelArbol};
  // The authority is also passed as the issuer, so attestations by that key alone leave the
  // verdict amber.
  const ResultadoConsulta r = testigo.consulta(h, autoridad);
  using T = ResultadoConsulta::Tipo;
  auto ambar = [&](MotivoAmbar m) { return Ambar{m, c.numero, h.ancla, h.cuenta}; };
  switch (r.tipo) {
    case T::Vista:
      return Verde{c.numero, h.ancla, h.cuenta};
    case T::SinTestigo:
      return ambar({MotivoAmbar::Tipo::SinTestigo});
    case T::SoloElEmisor:
      return ambar({MotivoAmbar::Tipo::SoloElEmisor});
    case T::Atrasado:
      return ambar({MotivoAmbar::Tipo::Atrasado, r.visto_hasta});
    case T::PasoDeLargo:
      return Rojo{MotivoRojo::PasoDeLargo};
    case T::OtraRaiz:
      return Rojo{MotivoRojo::OtraRaiz};
  }
  // Reached only when `tipo` holds none of the enumerators; the answer is then red rather than
  // green.
  return Rojo{MotivoRojo::FirmaAjena};
}

}  // namespace pelmor
