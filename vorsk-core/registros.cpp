// Encoding, ids and signatures of births, movements and places.
#include "vorsk-core/registros.hpp"

#include "vorsk-core/codigo.hpp"

namespace vorsk::core {
namespace detalle {
namespace {

void escribir_clave(format::Escritor& e, const PublicKey& k) { e.crudo(bytes_de(k)); }
void escribir_opcion_32(format::Escritor& e, const std::optional<Bytes32>& b) {
  e.u8(b ? 1 : 0);
  if (b) e.crudo(*b);
}

PublicKey leer_clave(format::Lector& l) {
  Bytes32 b{};
  l.crudo(b);
  return clave_de(b);
}
Signature leer_firma(format::Lector& l) {
  std::array<uint8_t, 64> b{};
  l.crudo(b);
  return firma_de(b);
}
std::optional<Bytes32> leer_opcion_32(format::Lector& l) {
  if (!l.etiqueta_opcional()) return std::nullopt;
  Bytes32 b{};
  l.crudo(b);
  return b;
}
std::vector<Bytes32> leer_hashes(format::Lector& l) {
  std::vector<Bytes32> v;
  const uint64_t n = l.longitud();
  v.reserve(format::reserva_acotada(n, l.restantes(), sizeof(Bytes32)));
  for (uint64_t i = 0; i < n && l.ok(); ++i) l.crudo(v.emplace_back());
  return v;
}

}  // namespace

void escribir(format::Escritor& e, const NacimientoCore& c) {
  escribir_clave(e, c.autor);
  e.variante(static_cast<uint32_t>(c.titulo.index()));
  if (auto* p = std::get_if<PrestamoPermanente>(&c.titulo)) escribir_clave(e, p->prestamista);
  e.variante(static_cast<uint32_t>(c.regimen));
  e.texto(c.nombre);
  e.longitud(c.hashes.size());
  for (const auto& h : c.hashes) e.crudo(h);
  e.texto(c.texto_1);
  e.crudo(c.punto.bytes);
  e.texto(c.texto_2);
  e.u32(c.numero_1);
  e.boolean(c.bandera);
  e.u64(c.numero_2);
}

void escribir(format::Escritor& e, const MovimientoCore& c) {
  e.crudo(c.objeto.bytes);
  e.crudo(c.previo);
  e.variante(static_cast<uint32_t>(c.accion.index()));
  if (const auto* t = std::get_if<Tomo>(&c.accion)) {
    e.u8(t->vence ? 1 : 0);
    if (t->vence) e.u64(*t->vence);
  } else if (const auto* f = std::get_if<FaltaObservada>(&c.accion)) {
    e.texto(f->nota);
  }
  e.variante(static_cast<uint32_t>(c.actor.index()));
  if (const auto* t = std::get_if<Testimonio>(&c.actor)) {
    escribir_clave(e, t->testigo);
    e.texto(t->nota);
  } else if (const auto* p = std::get_if<Persona>(&c.actor)) {
    escribir_clave(e, p->clave);
  } else {
    escribir_clave(e, std::get<Encargo>(c.actor).clave);
  }
  e.crudo(c.punto.bytes);
  escribir_opcion_32(e, c.hash_1);
  e.u64(c.t);
  escribir_clave(e, c.firmante);
}

void escribir(format::Escritor& e, const PuntoCore& c) {
  e.crudo(c.id.bytes);
  e.texto(c.nombre);
  escribir_clave(e, c.firmante);
  e.longitud(c.roster.size());
  for (const auto& k : c.roster) escribir_clave(e, k);
  e.texto(c.texto_1);
  e.u64(c.numero_1);
  escribir_opcion_32(e, c.hash_1);
}

void leer(format::Lector& l, Nacimiento& n) {
  NacimientoCore& c = n.core;
  c.autor = leer_clave(l);
  if (l.variante(2) == 1) c.titulo = PrestamoPermanente{leer_clave(l)};
  c.regimen = static_cast<Regimen>(l.variante(2));
  c.nombre = l.texto();
  c.hashes = leer_hashes(l);
  c.texto_1 = l.texto();
  l.crudo(c.punto.bytes);
  c.texto_2 = l.texto();
  c.numero_1 = l.u32();
  c.bandera = l.boolean();
  c.numero_2 = l.u64();
  n.firma = leer_firma(l);
}

void leer(format::Lector& l, Movimiento& m) {
  MovimientoCore& c = m.core;
  l.crudo(c.objeto.bytes);
  l.crudo(c.previo);
  switch (l.variante(4)) {
    case 0: {
      Tomo t;
      if (l.etiqueta_opcional()) t.vence = l.u64();
      c.accion = t;
      break;
    }
    case 1: c.accion = Devolvio{}; break;
    case 2: c.accion = FaltaObservada{l.texto()}; break;
    default: c.accion = Retiro{}; break;
  }
  const uint32_t actor = l.variante(3);
  const PublicKey clave = leer_clave(l);
  switch (actor) {
    case 0: c.actor = Persona{clave}; break;
    case 1: c.actor = Encargo{clave}; break;
    default: c.actor = Testimonio{clave, l.texto()}; break;
  }
  l.crudo(c.punto.bytes);
  c.hash_1 = leer_opcion_32(l);
  c.t = l.u64();
  c.firmante = leer_clave(l);
  m.firma = leer_firma(l);
}

void leer(format::Lector& l, Punto& p) {
  PuntoCore& c = p.core;
  l.crudo(c.id.bytes);
  c.nombre = l.texto();
  c.firmante = leer_clave(l);
  const uint64_t n = l.longitud();
  c.roster.reserve(format::reserva_acotada(n, l.restantes(), sizeof(PublicKey)));
  for (uint64_t i = 0; i < n && l.ok(); ++i) c.roster.push_back(leer_clave(l));
  c.texto_1 = l.texto();
  c.numero_1 = l.u64();
  c.hash_1 = leer_opcion_32(l);
  p.firma = leer_firma(l);
}

}  // namespace detalle

namespace {

template <class Core>
std::vector<uint8_t> codificar_core(const Core& c) {
  format::Escritor e(256);
  detalle::escribir(e, c);
  return std::move(e).tomar();
}

}  // namespace

IdPunto IdPunto::desde_nombre(std::string_view nombre) {
  return IdPunto{hash_contenido(
      std::span(reinterpret_cast<const uint8_t*>(nombre.data()), nombre.size()))};
}

IdObjeto id_tarjeta_nfc(std::span<const uint8_t> identificador) {
  return IdObjeto{hash_contenido(identificador)};
}

std::vector<uint8_t> codificar(const NacimientoCore& core) { return codificar_core(core); }
std::vector<uint8_t> codificar(const MovimientoCore& core) { return codificar_core(core); }
std::vector<uint8_t> codificar(const PuntoCore& core) { return codificar_core(core); }

Nacimiento Nacimiento::firmar(NacimientoCore core, const Keypair& clave) {
  core.autor = clave_publica(clave);
  auto bytes = codificar(core);
  return Nacimiento{std::move(core), firmar_bytes(clave, bytes)};
}

IdObjeto Nacimiento::id() const { return IdObjeto{hash_contenido(codificar(core))}; }

bool Nacimiento::verificar_firma() const {
  return firma_valida(core.autor, codificar(core), firma);
}

Movimiento Movimiento::firmar(MovimientoCore core, const Keypair& clave) {
  core.firmante = clave_publica(clave);
  auto bytes = codificar(core);
  return Movimiento{std::move(core), firmar_bytes(clave, bytes)};
}

Bytes32 Movimiento::hash() const { return hash_contenido(codificar(core)); }

bool Movimiento::verificar_firma() const {
  return firma_valida(core.firmante, codificar(core), firma);
}

bool Punto::verificar_firma() const { return firma_valida(core.firmante, codificar(core), firma); }

ConjuntoClaves Punto::roster() const { return ConjuntoClaves(core.roster.begin(), core.roster.end()); }

std::vector<uint8_t> codificar(const Punto& punto) {
  format::Escritor e(256);
  detalle::escribir(e, punto.core);
  e.crudo(bytes_de(punto.firma));
  return std::move(e).tomar();
}

ResultadoCodec<Punto> decodificar_punto(std::span<const uint8_t> bytes) {
  format::Lector l(bytes);
  Punto p;
  detalle::leer(l, p);
  if (!l.ok()) return std::unexpected(*l.error());
  return p;
}

}  // namespace vorsk::core
