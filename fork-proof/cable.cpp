/*
 * Moves logs, proofs and witness state between domain values and bytes, and answers requests
 * against a witness. On the way out a value is copied into its mirror and encoded; on the way in
 * the mirror is decoded first and then converted, which is where signature length is enforced. The
 * request handler reuses those conversions: a published log arrives as nested bytes, is imported,
 * then observed by the witness. Fork proofs found that way stay in the server's own map, outside
 * the exported witness state.
 */
#include "fork-proof/cable.hpp"

#include <cstring>

namespace fork_proof {
namespace {

constexpr std::string_view kFirmaMal = "firma no es de 64 bytes";

template <class T>
ResultadoCable<std::vector<uint8_t>> a_bytes_de(const T& v) {
  auto r = format::intentar_codificar(v);
  if (!r) return std::unexpected(ErrorCable::de_codec(r.error()));
  return std::move(*r);
}

// T appears only in the result, so callers must name it. Codec errors become ErrorCable here,
// which lets the functions below forward an error unchanged.
template <class T>
ResultadoCable<T> desde_bytes_de(std::span<const uint8_t> bytes) {
  auto r = format::decodificar<T>(bytes);
  if (!r) return std::unexpected(ErrorCable::de_codec(r.error()));
  return std::move(*r);
}

}  // namespace

ErrorCable ErrorCable::de_codec(format::ErrorCodec e) { return {std::string(format::texto(e))}; }

// The prefix is added only for display; texto stays bare, so equality compares the underlying
// message.
std::string ErrorCable::mostrar() const { return "error de codificación compacta: " + texto; }

// The fixed signature array becomes a vector, so it is encoded as a byte string carrying its
// length.
EntradaMirror EntradaMirror::de_entrada(const EntradaFirmada& e) {
  return {.seq = e.seq,
          .prev = e.prev,
          .carga = e.carga,
          .firma = std::vector<uint8_t>(e.firma.bytes.begin(), e.firma.bytes.end())};
}

ResultadoCable<EntradaFirmada> EntradaMirror::a_entrada() const {
  // Must precede the memcpy: 63 bytes would be read past the end, and 65 would silently lose the
  // last one.
  if (firma.size() != 64) return std::unexpected(ErrorCable{std::string(kFirmaMal)});
  EntradaFirmada e{.carga = carga, .seq = seq, .prev = prev};
  std::memcpy(e.firma.bytes.data(), firma.data(), 64);
  return e;
}

LogMirror LogMirror::de(const LogFirmado& log) {
  LogMirror m{.autor = log.autor};
  m.entradas.reserve(log.entradas.size());
  for (const auto& e : log.entradas) m.entradas.push_back(EntradaMirror::de_entrada(e));
  return m;
}

// Stops at the first bad entry; the entries already converted are discarded with the local log.
ResultadoCable<LogFirmado> LogMirror::a_log() const {
  LogFirmado log{.autor = autor};
  log.entradas.reserve(entradas.size());
  for (const auto& m : entradas) {
    auto e = m.a_entrada();
    if (!e) return std::unexpected(std::move(e.error()));
    log.entradas.push_back(std::move(*e));
  }
  return log;
}

ResultadoCable<std::vector<uint8_t>> exportar_log(const LogFirmado& log) {
  return a_bytes_de(LogMirror::de(log));
}

ResultadoCable<LogFirmado> importar_log(std::span<const uint8_t> bytes) {
  auto m = desde_bytes_de<LogMirror>(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  return m->a_log();
}

ResultadoCable<std::vector<uint8_t>> exportar_prueba(const ForkProof& p) {
  return a_bytes_de(PruebaMirror{.autor = p.autor,
                                 .seq = p.seq,
                                 .prev = p.prev,
                                 .a = EntradaMirror::de_entrada(p.a),
                                 .b = EntradaMirror::de_entrada(p.b)});
}

// The outer autor, seq and prev are taken from the proof's own fields, not derived from a or b.
ResultadoCable<ForkProof> importar_prueba(std::span<const uint8_t> bytes) {
  auto m = desde_bytes_de<PruebaMirror>(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  auto a = m->a.a_entrada();
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = m->b.a_entrada();
  if (!b) return std::unexpected(std::move(b.error()));
  return ForkProof{
      .a = std::move(*a), .b = std::move(*b), .autor = m->autor, .seq = m->seq, .prev = m->prev};
}

// Map keys are dropped because each log mirror already carries its autor. Proofs held by a
// Servidor are not part of this export.
ResultadoCable<std::vector<uint8_t>> exportar_testigo(const Testigo& t) {
  TestigoMirror m;
  m.logs.reserve(t.logs().size());
  for (const auto& [autor, log] : t.logs()) m.logs.push_back(LogMirror::de(log));
  m.sellos.reserve(t.sellos().size());
  for (const auto& [cuenta, sello] : t.sellos()) m.sellos.push_back(sello);
  return a_bytes_de(m);
}

ResultadoCable<Testigo> importar_testigo(std::span<const uint8_t> bytes) {
  TestigoMirror m;
  // The full form must be tried first. Decoders ignore trailing bytes, so two logs followed by one
  // seal would also decode as a bare sequence of two logs, losing the seal.
  if (auto completo = format::decodificar<TestigoMirror>(bytes)) {
    m = std::move(*completo);
  } else if (auto solo_logs = format::decodificar<std::vector<LogMirror>>(bytes)) {
    m.logs = std::move(*solo_logs);
  } else {
    // completo is still in scope in this last branch, which is how the first attempt's error can
    // be reported.
    return std::unexpected(ErrorCable::de_codec(completo.error()));
  }
  Testigo t;
  for (const auto& lm : m.logs) {
    auto log = lm.a_log();
    // This can fail after earlier logs were replayed; t is local, so the half-built witness never
    // reaches the caller.
    if (!log) return std::unexpected(std::move(log.error()));
    (void)t.observar_log(*log);
  }
  for (const auto& s : m.sellos) (void)t.observar_sello(s);
  return t;
}

ResultadoCable<Peticion> Peticion::desde_bytes(std::span<const uint8_t> bytes) {
  // Decodes the variant itself, so the wrapper struct adds no bytes of its own.
  auto v = desde_bytes_de<decltype(Peticion::valor)>(bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  return Peticion{std::move(*v)};
}

ResultadoCable<std::vector<uint8_t>> Peticion::a_bytes() const { return a_bytes_de(valor); }

ResultadoCable<Peticion> Peticion::publicar(const LogFirmado& log) {
  // The log is encoded on its own and then carried as a byte string. A malformed log therefore
  // still lets the request decode, and atender can answer it with an Error.
  auto b = exportar_log(log);
  if (!b) return std::unexpected(std::move(b.error()));
  return Peticion{peticion::PublicarLog{std::move(*b)}};
}

ResultadoCable<Respuesta> Respuesta::desde_bytes(std::span<const uint8_t> bytes) {
  auto v = desde_bytes_de<decltype(Respuesta::valor)>(bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  return Respuesta{std::move(*v)};
}

ResultadoCable<std::vector<uint8_t>> Respuesta::a_bytes() const { return a_bytes_de(valor); }

ResultadoCable<std::vector<uint8_t>> checkpoint_a_bytes(const Checkpoint& c) {
  return a_bytes_de(c);
}

ResultadoCable<Checkpoint> checkpoint_desde_bytes(std::span<const uint8_t> bytes) {
  return desde_bytes_de<Checkpoint>(bytes);
}

namespace {

// Extendido keeps its count, so an n of 3 travels as 3. The final branch catches every remaining
// alternative: one added to Veredicto would compile and be sent as Invalido unless it gets a
// branch here.
VeredictoWire a_wire(const Veredicto& v) {
  return std::visit(
      [](const auto& x) -> VeredictoWire {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, veredicto::Nuevo>) return veredicto_wire::Nuevo{};
        else if constexpr (std::is_same_v<V, veredicto::SinNovedad>)
          return veredicto_wire::SinNovedad{};
        else if constexpr (std::is_same_v<V, veredicto::Extendido>)
          return veredicto_wire::Extendido{x.n};
        else if constexpr (std::is_same_v<V, veredicto::Fork>) return veredicto_wire::Fork{};
        else return veredicto_wire::Invalido{};
      },
      v);
}

}  // namespace

Respuesta Servidor::atender(const Peticion& p) {
  return std::visit(
      [&](const auto& q) -> Respuesta {
        using Q = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<Q, peticion::PublicarLog>) {
          auto log = importar_log(q.log);
          // Returns before the witness is touched. A 63-byte signature yields "log ilegible: error
          // de codificación compacta: firma no es de 64 bytes".
          if (!log) return {respuesta::Error{"log ilegible: " + log.error().mostrar()}};
          // Kept in a named local because f points into it and a_wire reads it afterwards. The
          // proof is stored before the reply is built, so a client told of a fork can request it
          // next.
          Veredicto v = testigo.observar_log(*log);
          if (auto* f = std::get_if<veredicto::Fork>(&v))
            pruebas.insert_or_assign(log->autor, f->prueba);
          return {respuesta::VeredictoLog{a_wire(v)}};
        } else if constexpr (std::is_same_v<Q, peticion::PedirCheckpoint>) {
          return {respuesta::CheckpointActual{testigo.checkpoint(q.autor)}};
        } else if constexpr (std::is_same_v<Q, peticion::PedirPrueba>) {
          // Starts empty and stays so both when the author has no stored proof and when the stored
          // one fails to encode.
          respuesta::Prueba r;
          if (const auto it = pruebas.find(q.autor); it != pruebas.end()) {
            if (auto b = exportar_prueba(it->second)) r.prueba = std::move(*b);
          }
          return {std::move(r)};
        } else if constexpr (std::is_same_v<Q, peticion::PublicarSello>) {
          // Unlike a log verdict, the seal verdict is sent whole, without a reduced wire form.
          return {respuesta::VeredictoDeSello{testigo.observar_sello(q.sello)}};
        } else {
          // Handles PedirSello, the one alternative left. A null pointer leaves the optional
          // empty; otherwise the seal is copied, so the response does not refer into the witness.
          respuesta::UltimoSello r;
          if (const SelloEpoca* s = testigo.sello(q.cuenta)) r.sello = *s;
          return {std::move(r)};
        }
      },
      p.valor);
}

}  // namespace fork_proof
