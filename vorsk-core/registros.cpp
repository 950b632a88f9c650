// Encoding, ids and signatures of births, movements and places.
#include "vorsk-core/registros.hpp"

#include "base/panic.hpp"
#include "vorsk-core/codigo.hpp"

namespace vorsk::core {
namespace detalle {
namespace {

#define VORSK_PROBAR(var, expr)                                  \
  auto var = (expr);                                             \
  if (!var) return std::unexpected(var.error())

void escribir_clave(Escritor& e, const PublicKey& k) { e.crudo(bytes_de(k)); }
void escribir_32(Escritor& e, const Bytes32& b) { e.crudo(b); }
void escribir_opcion_32(Escritor& e, const std::optional<Bytes32>& b) {
  e.booleano(b.has_value());
  if (b) e.crudo(*b);
}

ResultadoCodec<Bytes32> leer_32(Lector& l) {
  VORSK_PROBAR(s, l.crudo(32));
  Bytes32 b;
  std::memcpy(b.data(), s->data(), 32);
  return b;
}
ResultadoCodec<PublicKey> leer_clave(Lector& l) {
  VORSK_PROBAR(s, l.crudo(32));
  return clave_de(*s);
}
ResultadoCodec<Signature> leer_firma(Lector& l) {
  VORSK_PROBAR(s, l.crudo(64));
  return firma_de(*s);
}
ResultadoCodec<std::optional<Bytes32>> leer_opcion_32(Lector& l) {
  VORSK_PROBAR(hay, l.etiqueta_opcion());
  if (!*hay) return std::optional<Bytes32>{};
  VORSK_PROBAR(b, leer_32(l));
  return std::optional<Bytes32>(*b);
}

}  // namespace

void escribir(Escritor& e, const NacimientoCore& c) {
  escribir_clave(e, c.autor);
  e.leb(c.titulo.index());
  if (auto* p = std::get_if<PrestamoPermanente>(&c.titulo)) escribir_clave(e, p->prestamista);
  e.leb(static_cast<uint32_t>(c.regimen));
  e.texto(c.nombre);
  e.leb(c.hashes.size());
  for (const auto& h : c.hashes) escribir_32(e, h);
  e.texto(c.texto_1);
  escribir_32(e, c.punto.bytes);
  e.texto(c.texto_2);
  e.leb(c.numero_1);
  e.booleano(c.bandera);
  e.leb(c.numero_2);
}

void escribir(Escritor& e, const MovimientoCore& c) {
  escribir_32(e, c.objeto.bytes);
  escribir_32(e, c.previo);
  e.leb(c.accion.index());
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Tomo>) {
          e.booleano(a.vence.has_value());
          if (a.vence) e.leb(*a.vence);
        } else if constexpr (std::is_same_v<A, FaltaObservada>) {
          e.texto(a.nota);
        }
      },
      c.accion);
  e.leb(c.actor.index());
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Testimonio>) {
          escribir_clave(e, a.testigo);
          e.texto(a.nota);
        } else {
          escribir_clave(e, a.clave);
        }
      },
      c.actor);
  escribir_32(e, c.punto.bytes);
  escribir_opcion_32(e, c.hash_1);
  e.leb(c.t);
  escribir_clave(e, c.firmante);
}

void escribir(Escritor& e, const PuntoCore& c) {
  escribir_32(e, c.id.bytes);
  e.texto(c.nombre);
  escribir_clave(e, c.firmante);
  e.leb(c.roster.size());
  for (const auto& k : c.roster) escribir_clave(e, k);
  e.texto(c.texto_1);
  e.leb(c.numero_1);
  escribir_opcion_32(e, c.hash_1);
}

// A sequence reserves no more than its remaining input could hold, and never over 1 MiB.
template <class T>
void reservar(std::vector<T>& v, uint64_t cuenta, size_t restantes) {
  if (cuenta > restantes) return;
  const uint64_t tope = (1u << 20) / sizeof(T);
  v.reserve(static_cast<size_t>(cuenta < tope ? cuenta : tope));
}

ResultadoCodec<Nacimiento> leer_nacimiento(Lector& l) {
  NacimientoCore c;
  VORSK_PROBAR(autor, leer_clave(l));
  c.autor = *autor;
  VORSK_PROBAR(titulo, l.variante(2));
  if (*titulo == 1) {
    VORSK_PROBAR(p, leer_clave(l));
    c.titulo = PrestamoPermanente{*p};
  }
  VORSK_PROBAR(regimen, l.variante(2));
  c.regimen = static_cast<Regimen>(*regimen);
  VORSK_PROBAR(nombre, l.texto());
  c.nombre = std::move(*nombre);
  VORSK_PROBAR(n, l.cuenta());
  reservar(c.hashes, *n, l.restantes());
  for (uint64_t i = 0; i < *n; ++i) {
    VORSK_PROBAR(h, leer_32(l));
    c.hashes.push_back(*h);
  }
  VORSK_PROBAR(t1, l.texto());
  c.texto_1 = std::move(*t1);
  VORSK_PROBAR(punto, leer_32(l));
  c.punto.bytes = *punto;
  VORSK_PROBAR(t2, l.texto());
  c.texto_2 = std::move(*t2);
  VORSK_PROBAR(n1, l.leb(32));
  c.numero_1 = static_cast<uint32_t>(*n1);
  VORSK_PROBAR(bandera, l.booleano());
  c.bandera = *bandera;
  VORSK_PROBAR(n2, l.leb(64));
  c.numero_2 = *n2;
  VORSK_PROBAR(firma, leer_firma(l));
  return Nacimiento{std::move(c), *firma};
}

ResultadoCodec<Movimiento> leer_movimiento(Lector& l) {
  MovimientoCore c;
  VORSK_PROBAR(objeto, leer_32(l));
  c.objeto.bytes = *objeto;
  VORSK_PROBAR(previo, leer_32(l));
  c.previo = *previo;
  VORSK_PROBAR(accion, l.variante(4));
  switch (*accion) {
    case 0: {
      VORSK_PROBAR(hay, l.etiqueta_opcion());
      Tomo t;
      if (*hay) {
        VORSK_PROBAR(v, l.leb(64));
        t.vence = *v;
      }
      c.accion = t;
      break;
    }
    case 1: c.accion = Devolvio{}; break;
    case 2: {
      VORSK_PROBAR(nota, l.texto());
      c.accion = FaltaObservada{std::move(*nota)};
      break;
    }
    default: c.accion = Retiro{}; break;
  }
  VORSK_PROBAR(actor, l.variante(3));
  VORSK_PROBAR(clave, leer_clave(l));
  switch (*actor) {
    case 0: c.actor = Persona{*clave}; break;
    case 1: c.actor = Encargo{*clave}; break;
    default: {
      VORSK_PROBAR(nota, l.texto());
      c.actor = Testimonio{*clave, std::move(*nota)};
      break;
    }
  }
  VORSK_PROBAR(punto, leer_32(l));
  c.punto.bytes = *punto;
  VORSK_PROBAR(h1, leer_opcion_32(l));
  c.hash_1 = *h1;
  VORSK_PROBAR(t, l.leb(64));
  c.t = *t;
  VORSK_PROBAR(firmante, leer_clave(l));
  c.firmante = *firmante;
  VORSK_PROBAR(firma, leer_firma(l));
  return Movimiento{std::move(c), *firma};
}

ResultadoCodec<Punto> leer_punto(Lector& l) {
  PuntoCore c;
  VORSK_PROBAR(id, leer_32(l));
  c.id.bytes = *id;
  VORSK_PROBAR(nombre, l.texto());
  c.nombre = std::move(*nombre);
  VORSK_PROBAR(firmante, leer_clave(l));
  c.firmante = *firmante;
  VORSK_PROBAR(n, l.cuenta());
  reservar(c.roster, *n, l.restantes());
  for (uint64_t i = 0; i < *n; ++i) {
    VORSK_PROBAR(k, leer_clave(l));
    c.roster.push_back(*k);
  }
  VORSK_PROBAR(t1, l.texto());
  c.texto_1 = std::move(*t1);
  VORSK_PROBAR(n1, l.leb(64));
  c.numero_1 = *n1;
  VORSK_PROBAR(h1, leer_opcion_32(l));
  c.hash_1 = *h1;
  VORSK_PROBAR(firma, leer_firma(l));
  return Punto{std::move(c), *firma};
}

}  // namespace detalle

namespace {

template <class Core>
std::vector<uint8_t> codificar_core(const Core& c) {
  std::vector<uint8_t> out;
  detalle::Escritor e(out);
  detalle::escribir(e, c);
  return out;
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

Punto Punto::firmar(PuntoCore core, const Keypair& clave) {
  core.firmante = clave_publica(clave);
  auto bytes = codificar(core);
  return Punto{std::move(core), firmar_bytes(clave, bytes)};
}

bool Punto::verificar_firma() const { return firma_valida(core.firmante, codificar(core), firma); }

ConjuntoClaves Punto::roster() const { return ConjuntoClaves(core.roster.begin(), core.roster.end()); }

std::vector<uint8_t> codificar(const Punto& punto) {
  auto out = codificar(punto.core);
  detalle::Escritor(out).crudo(bytes_de(punto.firma));
  return out;
}

ResultadoCodec<Punto> decodificar_punto(std::span<const uint8_t> bytes) {
  detalle::Lector l(bytes);
  return detalle::leer_punto(l);
}

}  // namespace vorsk::core
