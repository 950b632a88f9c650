/*
 * Judges logs and seals against what was stored earlier, and changes its state only on a first
 * sight or an accepted advance. A log is verified entry by entry, which also yields its digests,
 * then searched for a fork, and only then compared by length. Logs and digests sit in two maps
 * that are written together, so checkpoints and comparisons read stored digests instead of hashing
 * again. Seals take a separate path: signature first, then a comparison with the stored seal.
 */
#include "fork-proof/testigo.hpp"

#include "fork-proof/detail/fork.hpp"
#include "fork-proof/monotonico.hpp"

namespace fork_proof {
namespace {

// Verifies the log from the zero root and returns the digest of every entry. An entry
// byte-identical to the stored entry at its position carries the signature that was
// verified under the same author when it was stored, so only its position and link are
// checked and its stored digest is reused.
std::expected<std::vector<Digest>, ErrorLog> verificar_con(const LogFirmado& log,
                                                           const LogFirmado* guardado,
                                                           const std::vector<Digest>* resumenes) {
  std::vector<Digest> d;
  d.reserve(log.entradas.size());
  Digest esperado{};
  // Zero when nothing is stored, so the test on `i` below keeps both null pointers from being
  // dereferenced.
  const size_t conocidas = guardado ? guardado->entradas.size() : 0;
  for (size_t i = 0; i < log.entradas.size(); ++i) {
    const EntradaFirmada& e = log.entradas[i];
    if (e.seq != i) return std::unexpected(ErrorLog::SeqIncorrecta);
    if (e.prev != esperado) return std::unexpected(ErrorLog::PrevIncorrecto);
    if (i < conocidas && e == guardado->entradas[i]) {
      d.push_back((*resumenes)[i]);
    } else {
      const Digest h = e.hash();
      if (!doxel::verify_signature(log.autor, h, e.firma))
        return std::unexpected(ErrorLog::FirmaIncorrecta);
      d.push_back(h);
    }
    esperado = d.back();
  }
  return d;
}

}  // namespace

Veredicto Testigo::observar_log(const LogFirmado& log) {
  const auto it = logs_.find(log.autor);
  const LogFirmado* guardado = it == logs_.end() ? nullptr : &it->second;
  // Points into a map node, so it stays valid until the digests are replaced at the end.
  std::vector<Digest>* resumenes = guardado ? &resumenes_[log.autor] : nullptr;

  auto nuevos = verificar_con(log, guardado, resumenes);
  if (!nuevos) return veredicto::Invalido{nuevos.error()};
  if (!guardado) {
    logs_.emplace(log.autor, log);
    resumenes_[log.autor] = std::move(*nuevos);
    return veredicto::Nuevo{};
  }
  const auto& dn = *nuevos;
  // Must run before the length check: a shorter log can also contradict the stored one, and would
  // otherwise pass as `SinNovedad`.
  if (auto prueba = detail::fork_entre(
          *guardado, log, [&](size_t i) { return (*resumenes)[i]; },
          [&](size_t i) { return dn[i]; }))
    return veredicto::Fork{std::move(*prueba)};
  if (guardado->entradas.size() >= log.entradas.size()) return veredicto::SinNovedad{};
  const uint64_t n = log.entradas.size() - guardado->entradas.size();
  it->second = log;
  *resumenes = std::move(*nuevos);
  return veredicto::Extendido{n};
}

VeredictoSello Testigo::observar_sello(const SelloEpoca& sello) {
  using namespace veredicto_sello;
  if (!verificar_sello(sello)) return Invalido{};
  const PublicKey cuenta{sello.cuenta};
  const auto it = sellos_.find(cuenta);
  if (it == sellos_.end()) {
    sellos_.emplace(cuenta, sello);
    return Primero{};
  }
  SelloEpoca& previo = it->second;
  if (previo == sello) return Igual{};
  // Taken before the visitor overwrites `previo`, which refers into the map. A lower total gives 0
  // instead of wrapping around.
  const uint64_t incremento = sello.gastado > previo.gastado ? sello.gastado - previo.gastado : 0;
  return std::visit(
      [&](const auto& c) -> VeredictoSello {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cotejo_sello::Consistente>) {
          previo = sello;
          return Avanza{incremento};
        } else if constexpr (std::is_same_v<C, cotejo_sello::SiguienteSinEslabon>) {
          previo = sello;
          return AvanzaSinEslabon{incremento};
        } else if constexpr (std::is_same_v<C, cotejo_sello::Regresion>) {
          return Retrocede{c.antes, c.despues};
        } else if constexpr (std::is_same_v<C, cotejo_sello::Conflicto>) {
          return Conflicto{};
        } else {
          return Invalido{};
        }
      },
      cotejar_sello(previo, sello, cuenta));
}

std::optional<Checkpoint> Testigo::checkpoint(const PublicKey& autor) const {
  const auto it = logs_.find(autor);
  if (it == logs_.end()) return std::nullopt;
  const auto& d = resumenes_.at(autor);
  return Checkpoint{.autor = autor,
                    .largo = it->second.entradas.size(),
                    .cabeza = d.empty() ? Digest{} : d.back()};
}

const LogFirmado* Testigo::log(const PublicKey& autor) const {
  const auto it = logs_.find(autor);
  return it == logs_.end() ? nullptr : &it->second;
}

const SelloEpoca* Testigo::sello(const PublicKey& cuenta) const {
  const auto it = sellos_.find(cuenta);
  return it == sellos_.end() ? nullptr : &it->second;
}

Cotejo Testigo::cotejar(const Checkpoint& c) const {
  const auto it = resumenes_.find(c.autor);
  if (it == resumenes_.end()) return Cotejo::Desconocido;
  // Handled apart because `c.largo - 1` below would wrap for 0. With three stored entries, length
  // 3 reads digest 2 and length 4 is `Adelantado`.
  if (c.largo == 0) return c.cabeza == Digest{} ? Cotejo::Coincide : Cotejo::Difiere;
  if (c.largo > it->second.size()) return Cotejo::Adelantado;
  return it->second[c.largo - 1] == c.cabeza ? Cotejo::Coincide : Cotejo::Difiere;
}

}  // namespace fork_proof
