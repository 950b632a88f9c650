// The audit of a registry log: every rule of the registry, replayed entry by entry.
#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

#include "pelmor-core/gestion.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/verify.hpp"

namespace pelmor {
namespace {

using Tipo = ErrorRegistro::Tipo;

// Delegations and revocations are looked up by (key, registry) for every act: indexed,
// so that a log of many of each costs no product of the two.
using Clave = std::pair<PublicKey, std::string>;

// The delegation windows [desde, hasta] of one key in one registry, kept as a staircase:
// by increasing `desde` with strictly increasing `hasta`, a window inside another one
// dropped. The last window starting at or before a date then reaches furthest.
class Ventanas {
 public:
  void agregar(uint64_t desde, uint64_t hasta) {
    if (hasta < desde) return;  // covers no date
    auto it = orden_.upper_bound(desde);
    if (it != orden_.begin() && std::prev(it)->second >= hasta) return;
    it = orden_.insert_or_assign(desde, hasta).first;
    for (++it; it != orden_.end() && it->second <= hasta;) it = orden_.erase(it);
  }
  [[nodiscard]] bool cubre(uint64_t fecha) const {
    auto it = orden_.upper_bound(fecha);
    return it != orden_.begin() && std::prev(it)->second >= fecha;
  }

 private:
  std::map<uint64_t, uint64_t> orden_;  // desde -> hasta
};

// The heads of the audited registry by count, with the largest anchor among those that
// do not cover a given position.
class Anclas {
 public:
  Anclas(std::span<const Cabeza> cabezas, std::string_view nombre) {
    for (const Cabeza& c : cabezas)
      if (c.nombre == nombre) orden_.emplace_back(c.cuenta, c.ancla);
    std::sort(orden_.begin(), orden_.end());
  }
  // Positions are asked in increasing order.
  std::optional<uint64_t> antes_de(uint64_t posicion) {
    while (siguiente_ < orden_.size() && orden_[siguiente_].first <= posicion) {
      mayor_ = std::max(mayor_.value_or(0), orden_[siguiente_].second);
      ++siguiente_;
    }
    return mayor_;
  }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> orden_;  // (cuenta, ancla)
  size_t siguiente_ = 0;
  std::optional<uint64_t> mayor_;
};

struct Auditoria {
  PublicKey llave;                   // must sign the next entry
  std::vector<PublicKey> retiradas;  // in order of retirement
  std::optional<Gestion> vigente;
  // The guardians in force, sorted once per hand-over: every delegation is checked
  // against them, each with as many signatures as it likes.
  std::optional<gestion::Permitidos> junta;
  std::map<Clave, Ventanas> delegaciones;
  std::map<Clave, uint64_t> revocaciones;                        // the earliest start of each
  std::unordered_map<std::string, size_t> posicion_de_registro;  // in informe.actos_por_registro
  InformeRegistro informe;

  std::optional<ErrorRegistro> delegacion(Delegacion d) {
    if (vigente && !gestion::umbral_alcanzado(d.canonico(), d.firmas, &*junta, vigente->umbral))
      return ErrorRegistro{Tipo::DelegacionSinUmbral};
    delegaciones[{d.llave, std::move(d.registro)}].agregar(d.desde, d.hasta);
    ++informe.num_delegaciones;
    return std::nullopt;
  }

  std::optional<ErrorRegistro> acto(const ActoAsentado& a, std::optional<uint64_t> ancla_previa) {
    const Acto& acto = a.acto;
    if (!verificar_hash(a.llave.bytes, acto.canonico(), a.firma.bytes))
      return ErrorRegistro{Tipo::FirmaDeActoIncorrecta};
    const Clave clave{a.llave, acto.registro};
    const auto d = delegaciones.find(clave);
    if (d == delegaciones.end()) return ErrorRegistro{Tipo::SinDelegacion};
    if (!d->second.cubre(acto.fecha)) return ErrorRegistro{Tipo::FueraDeVentana};
    // The smallest start among the revocations in force by then: the earliest, if it is.
    if (const auto r = revocaciones.find(clave); r != revocaciones.end() && r->second <= acto.fecha)
      return ErrorRegistro{.tipo = Tipo::LlaveRevocada, .desde = r->second};
    if (!acto.fecha_declarada && ancla_previa && acto.fecha < *ancla_previa)
      return ErrorRegistro{.tipo = Tipo::Antedatado, .fecha = acto.fecha, .ancla = *ancla_previa};

    auto& cuentas = informe.actos_por_registro;
    const auto [pos, nuevo] = posicion_de_registro.try_emplace(acto.registro, cuentas.size());
    if (nuevo) {
      cuentas.emplace_back(acto.registro, 1);
    } else {
      ++cuentas[pos->second].second;
    }
    ++informe.num_actos;
    return std::nullopt;
  }

  std::optional<ErrorRegistro> traspaso(Traspaso t) {
    const Gestion& g = t.gestion;
    if (!g.valida()) return ErrorRegistro{Tipo::GestionInvalida};
    if (!vigente) {
      if (g.generacion != 0) return ErrorRegistro{Tipo::GeneracionIncorrecta};
    } else if (vigente->generacion == std::numeric_limits<uint64_t>::max() ||
               g.generacion != vigente->generacion + 1) {
      return ErrorRegistro{Tipo::GeneracionIncorrecta};
    }
    const auto [guardianes, umbral] = gestion::autorizantes_de(vigente, g);
    if (!t.autorizado_por(guardianes, umbral)) return ErrorRegistro{Tipo::TraspasoSinUmbral};
    if (g.llave_entrante && *g.llave_entrante != llave) {
      retiradas.push_back(llave);
      llave = *g.llave_entrante;
    }
    junta.emplace(t.gestion.guardianes);
    vigente = std::move(t.gestion);
    return std::nullopt;
  }
};

}  // namespace

std::expected<InformeRegistro, ErrorRegistro> verificar_registro(const fork_proof::LogFirmado& log,
                                                                 std::string_view nombre,
                                                                 std::span<const Cabeza> cabezas) {
  Auditoria a;
  a.llave = log.autor;
  Anclas anclas(cabezas, nombre);
  Digest esperado{};
  for (size_t i = 0; i < log.entradas.size(); ++i) {
    const fork_proof::EntradaFirmada& e = log.entradas[i];
    auto falla = [i](ErrorRegistro err) {
      err.entrada = i;
      return std::unexpected(err);
    };
    if (e.seq != i) return falla({Tipo::SeqIncorrecta});
    if (e.prev != esperado) return falla({Tipo::PrevIncorrecto});
    const Digest d = e.hash();
    if (!verificar_hash(a.llave.bytes, d, e.firma.bytes)) {
      const bool retirada = std::any_of(
          a.retiradas.begin(), a.retiradas.end(),
          [&](const PublicKey& k) { return verificar_hash(k.bytes, d, e.firma.bytes); });
      return falla({retirada ? Tipo::LlaveRetirada : Tipo::FirmaIncorrecta});
    }
    auto carga = Carga::deserializar(e.carga);
    if (!carga) return falla({Tipo::CargaIlegible});
    std::optional<ErrorRegistro> err;
    if (auto* del = std::get_if<Delegacion>(&*carga)) {
      err = a.delegacion(std::move(*del));
    } else if (auto* rev = std::get_if<Revocacion>(&*carga)) {
      const auto [r, nueva] =
          a.revocaciones.try_emplace({rev->llave, std::move(rev->registro)}, rev->desde);
      if (!nueva) r->second = std::min(r->second, rev->desde);
      ++a.informe.num_revocaciones;
    } else if (auto* acto = std::get_if<ActoAsentado>(&*carga)) {
      err = a.acto(*acto, anclas.antes_de(i));
    } else {
      err = a.traspaso(std::move(std::get<Traspaso>(*carga)));
    }
    if (err) return falla(*err);
    esperado = d;
  }
  InformeRegistro& r = a.informe;
  if (a.vigente) {
    r.generacion = a.vigente->generacion;
    r.num_guardianes = a.vigente->guardianes.size();
  }
  r.nombre = std::string(nombre);
  r.autor = log.autor;
  r.num_entradas = log.entradas.size();
  r.llave_vigente = a.llave;
  return std::move(r);
}

}  // namespace pelmor
