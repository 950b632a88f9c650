/*
 * Keeps a log of signed, chained entries and derives heads, checkpoints and receipts from it. The
 * append methods all end in `anexar_bytes`, which grows the entries and `digestos_` in step; the
 * readers count on equal lengths. A rotation replaces the signing pair but leaves the log's author
 * as the first key, so the functions at the end recover the later keys from the handovers in the
 * log.
 */
#include "pelmor-core/registro.hpp"

#include "base/panic.hpp"
#include "pelmor-core/merkle.hpp"

namespace pelmor {
namespace {

// An encoding failure panics, since `anexar` has no error to return.
std::vector<uint8_t> codificar_carga(const Carga& c) {
  auto bytes = c.serializar();
  if (!bytes) base::panic("pelmor: carga serializa: " + bytes.error().mensaje());
  return std::move(*bytes);
}

}  // namespace

std::string_view texto(ErrorRotacion e) {
  switch (e) {
    case ErrorRotacion::LlaveEntranteNoDeclarada:
      return "el traspaso no declara la llave de cadena entrante";
  }
  return "";
}

Registro::Registro(std::string nombre, doxel::Keypair par)
    : nombre_(std::move(nombre)), par_(std::move(par)) {
  // Reads the member because the parameter `par` has already been moved from.
  log_.autor = par_.public_key();
}

Registro Registro::nuevo(std::string nombre, std::span<const uint8_t, 32> semilla) {
  return Registro(std::move(nombre), par_desde_semilla(semilla));
}

// The bytes are not decoded here, so a payload may be unreadable; the readers below skip those.
// The first entry gets number 0 and a zero previous digest, the second number 1 and the digest of
// entry 0.
uint64_t Registro::anexar_bytes(std::vector<uint8_t> carga) {
  const uint64_t n = log_.entradas.size();
  const Digest prev = digestos_.empty() ? Digest{} : digestos_.back();
  // Must be computed before `carga` is moved into the entry.
  const Digest d = fork_proof::resumen(n, prev, carga);
  log_.entradas.push_back({std::move(carga), n, prev, firmar_hash(par_, d)});
  digestos_.push_back(d);
  return n;
}

uint64_t Registro::anexar(const Carga& carga) { return anexar_bytes(codificar_carga(carga)); }

std::vector<std::vector<uint8_t>> Registro::cargas() const {
  std::vector<std::vector<uint8_t>> v;
  v.reserve(log_.entradas.size());
  for (const auto& e : log_.entradas) v.push_back(e.carga);
  return v;
}

uint64_t Registro::asentar(const doxel::Keypair& firmante, Acto acto) {
  // Signed before `acto` is moved away. This is the signer's signature over the act; the
  // registry's own covers the entry.
  const Signature firma = firmar_hash(firmante, acto.canonico());
  return anexar(ActoAsentado{std::move(acto), firmante.public_key(), firma});
}

uint64_t Registro::delegar(const PublicKey& llave, uint64_t desde, uint64_t hasta) {
  return anexar(Delegacion{.llave = llave, .registro = nombre_, .desde = desde, .hasta = hasta});
}

uint64_t Registro::delegar_autorizada(Delegacion d) { return anexar(std::move(d)); }

uint64_t Registro::traspasar(Traspaso t) { return anexar(std::move(t)); }

std::expected<uint64_t, ErrorRotacion> Registro::traspasar_rotando_a(Traspaso t,
                                                                     doxel::Keypair entrante) {
  // An empty optional equals no key, so a handover that declares none is refused too, with the log
  // untouched.
  if (t.gestion.llave_entrante != entrante.public_key())
    return std::unexpected(ErrorRotacion::LlaveEntranteNoDeclarada);
  // Appended before the pair changes: the outgoing key signs the handover, and the incoming one
  // signs what follows.
  const uint64_t n = anexar(std::move(t));
  par_ = entrante;  // overwrites the outgoing secret in place; `entrante` wipes itself
  return n;
}

std::expected<uint64_t, ErrorRotacion> Registro::traspasar_rotando(
    Traspaso t, std::span<const uint8_t, 32> semilla) {
  return traspasar_rotando_a(std::move(t), par_desde_semilla(semilla));
}

uint64_t Registro::gestion_genesis(std::vector<PublicKey> guardianes, uint32_t umbral,
                                   uint64_t marca, std::span<const doxel::Keypair> pares) {
  Gestion g{.generacion = 0, .guardianes = std::move(guardianes), .umbral = umbral, .marca = marca};
  return traspasar(Traspaso::firmar(std::move(g), pares));
}

std::optional<Gestion> Registro::gestion_vigente() const {
  // Walks from the newest entry back, so the first handover found is the latest. Its signatures
  // are not checked here.
  for (auto e = log_.entradas.rbegin(); e != log_.entradas.rend(); ++e) {
    auto c = Carga::deserializar(e->carga);
    if (!c) continue;
    if (auto* t = std::get_if<Traspaso>(&*c)) return std::move(t->gestion);
  }
  return std::nullopt;
}

Cabeza Registro::anclar(uint64_t ancla) const {
  Cabeza c{.nombre = nombre_,
           .cuenta = log_.entradas.size(),
           .raiz = merkle::raiz_merkle(digestos_),
           .cabeza_log = digestos_.empty() ? Digest{} : digestos_.back(),
           .ancla = ancla,
           .autoridad = par_.public_key(),
           .firma = {}};
  // Signed last, over the filled-in fields, with the current key; after a rotation that differs
  // from the log's author.
  c.firma = firmar_hash(par_, c.canonico());
  return c;
}

fork_proof::Checkpoint Registro::checkpoint() const {
  return {log_.autor, log_.entradas.size(), digestos_.empty() ? Digest{} : digestos_.back()};
}

std::optional<Constancia> Registro::constancia(uint64_t n, const Cabeza& cabeza) const {
  if (n >= cabeza.cuenta) return std::nullopt;
  // The path covers only the entries the head counts, so an older head still works: with a count
  // of 3 on a log of 5, entry 2 gets a path and entry 3 none. The minimum keeps the span inside
  // the log if the head counts more. The caller must pass a head of this log, or the path will not
  // lead to its root.
  const size_t cubiertas =
      cabeza.cuenta < digestos_.size() ? static_cast<size_t>(cabeza.cuenta) : digestos_.size();
  const std::span<const Digest> valores(digestos_.data(), cubiertas);
  auto prueba = merkle::prueba_inclusion(valores, n);
  if (!prueba) return std::nullopt;
  return Constancia{nombre_, n, valores[n], std::move(*prueba), cabeza};
}

std::vector<PublicKey> linaje_de_llaves(const fork_proof::LogFirmado& log) {
  std::vector<PublicKey> llaves{log.autor};
  for (const auto& e : log.entradas) {
    auto c = Carga::deserializar(e.carga);
    if (!c) continue;
    if (auto* t = std::get_if<Traspaso>(&*c); t && t->gestion.llave_entrante)
      llaves.push_back(*t->gestion.llave_entrante);
  }
  return llaves;
}

PublicKey llave_vigente_del_log(const fork_proof::LogFirmado& log) {
  // `back` is always defined, because the lineage starts with the author even for an empty log.
  return linaje_de_llaves(log).back();
}

}  // namespace pelmor
