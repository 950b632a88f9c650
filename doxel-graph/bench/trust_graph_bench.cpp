// A neighbourhood-sized graph: 10,000 registered identities, 100,000 attestations (ten
// per identity about random neighbours, one claim of them vouched by 1,000 attesters,
// every identity declaring a guardian), 1,000 revocations and 1,000 retractions.
//
// `Construir` times the admission of all of it (every signature verified, half of the
// revocations through the guardian rule), once. The queries then run on that graph:
// `corroboration_at` and `le_creo` on an ordinary subject and on the popular claim.
// Records are signed before any timing starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "doxel-graph/testing/registros.hpp"
#include "doxel-graph/trust_graph.hpp"

namespace {

using namespace doxel;
using namespace doxel::graph;
using namespace doxel::graph::testing;

constexpr size_t kIdentidades = 10'000;
constexpr size_t kPorIdentidad = 10;  // attestations each identity makes
constexpr size_t kPopulares = 1'000;  // attesters of the popular claim
constexpr size_t kRevocaciones = 1'000;
constexpr size_t kRetractaciones = 1'000;
constexpr uint64_t kAhora = 1'000;

// Index i means the same identity in `pares`, `ids` and `identidades`, and the generator relies on
// that to find who signs what.
struct Registros {
  std::vector<Keypair> pares;
  std::vector<IdentityId> ids;
  std::vector<Identity> identidades;
  std::vector<Attestation> avales;
  std::vector<Revocation>
      revocaciones;  // the even ones by the target, the odd ones by its guardian
  std::vector<Retractacion> retractaciones;
  std::vector<IdentityId> confiables;  // 1,000 ids a caller trusts
};

// Builds the records on first use and shares them among the benchmarks. They are never freed, so
// no destructor runs at exit.
const Registros& registros() {
  static const Registros* r = [] {
    auto* r = new Registros;
    // The fixed seed repeats the same draws on each run with a given standard library. Adding,
    // removing or reordering a draw changes all the records after it.
    std::mt19937 rng(7);
    // Both ends of the distribution are included, hence n - 1; n must not be 0.
    const auto al_azar = [&](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    for (size_t i = 0; i < kIdentidades; ++i) {
      r->pares.push_back(par("vecina " + std::to_string(i)));
      r->ids.push_back(r->pares.back().identity_id());
      // The kinds go round in turn, which gives 2,500 identities of each of the four values.
      r->identidades.push_back({"vecina " + std::to_string(i), r->pares.back().public_key(),
                                static_cast<IdentityKind>(i % 4)});
    }
    // Guardians form a ring: 0 is guarded by 1, and 9,999 wraps round to 0.
    const auto guardian_de = [](size_t i) { return (i + 1) % kIdentidades; };
    for (size_t i = 0; i < kIdentidades; ++i) {
      const Keypair& k = r->pares[i];
      // The guardian declaration is the first of the ten attestations, so the inner loop starts at
      // 1 and adds nine.
      r->avales.push_back(declarar_guardian(k, r->ids[guardian_de(i)], 10));
      for (size_t j = 1; j < kPorIdentidad; ++j) {
        // The popular subject (identity 0) gets "vecino: sí" from the first 1,000.
        const bool popular = j == 1 && i < kPopulares;
        const IdentityId& sujeto = popular ? r->ids[0] : r->ids[al_azar(kIdentidades)];
        // For j = 3, 6 and 9 the claim is about "oficio"; the other six are about "vecino", with
        // "no" drawn about once in eight.
        const char* predicado = j % 3 == 0 ? "oficio" : "vecino";
        const std::string valor = j % 3 == 0 ? "fontanera" : (al_azar(8) == 0 ? "no" : "sí");
        r->avales.push_back(atestar(k, sujeto, predicado, popular ? "sí" : valor, al_azar(kAhora)));
      }
    }
    for (size_t n = 0; n < kRevocaciones; ++n) {
      const size_t i = al_azar(kIdentidades);
      // The guardian comes from the same ring as the declarations, so an odd revocation is signed
      // by the guardian its target declared.
      const Keypair& firmante = n % 2 == 0 ? r->pares[i] : r->pares[guardian_de(i)];
      const uint64_t desde = al_azar(kAhora);
      // About half have no end; the others end 0 to 499 after their start.
      const std::optional<uint64_t> hasta =
          al_azar(2) == 0 ? std::nullopt : std::optional(desde + al_azar(500));
      r->revocaciones.push_back(revocar(r->pares[i], std::span(&firmante, 1), desde, hasta,
                                        static_cast<uint8_t>(al_azar(3))));
    }
    for (size_t n = 0; n < kRetractaciones; ++n) {
      const Attestation& a = r->avales[al_azar(r->avales.size())];
      // A retraction must be signed by the attestation's own attester, so its pair is looked up by
      // id. The search is linear, but it runs before any timing.
      const Keypair& autor =
          r->pares[std::find(r->ids.begin(), r->ids.end(), a.attester) - r->ids.begin()];
      r->retractaciones.push_back(retractar(autor, a, kAhora / 2));
    }
    // Draws may repeat, so the list can hold fewer than 1,000 distinct ids.
    for (size_t n = 0; n < 1'000; ++n) r->confiables.push_back(r->ids[al_azar(kIdentidades)]);
    return r;
  }();
  return *r;
}

// Admits all the records, attestations before revocations so that the guardian declarations are
// already in the graph. Any rejection aborts, since a partial graph would make the timings
// meaningless.
TrustGraph construir(const Registros& r) {
  TrustGraph g;
  for (const Identity& i : r.identidades) g.register_identity(i);
  for (const Attestation& a : r.avales)
    if (!g.add_attestation(a)) std::abort();
  for (size_t n = 0; n < r.revocaciones.size(); ++n) {
    // The remainders 0 and 1 take the guardian rule, and 2 and 3 take the explicit call with
    // threshold 0 and no guardians. Taking n in pairs gives both paths self-signed and
    // guardian-signed revocations alike.
    const bool ok = n % 4 < 2 ? g.ingest_revocation(r.revocaciones[n]).has_value()
                              : g.add_revocation(r.revocaciones[n], 0, {}).has_value();
    if (!ok) std::abort();
  }
  for (const Retractacion& x : r.retractaciones)
    if (!g.add_retractacion(x)) std::abort();
  return g;
}

// The slot for the one graph the queries share. It starts empty and is deliberately never
// destroyed.
std::unique_ptr<TrustGraph>& grafo() {
  static auto* g = new std::unique_ptr<TrustGraph>;
  return *g;
}

// Builds the graph if `Construir` has not left one, as when a filter runs only the queries.
const TrustGraph& grafo_listo() {
  if (!grafo()) grafo() = std::make_unique<TrustGraph>(construir(registros()));
  return *grafo();
}

void Construir(benchmark::State& st) {
  // Fetched before the loop, so creating and signing the records is not timed.
  const Registros& r = registros();
  for (auto _ : st) {
    auto g = std::make_unique<TrustGraph>(construir(r));
    benchmark::DoNotOptimize(g->attestations().size());
    // Keeps the graph for the queries. Moving the pointer costs next to nothing, and it also keeps
    // the graph's destruction out of the measured time.
    if (!grafo()) grafo() = std::move(g);
  }
  const TrustGraph& g = *grafo();
  st.counters["avales"] = static_cast<double>(g.attestations().size());
  st.counters["revocaciones"] = static_cast<double>(g.revocations().size());
  st.counters["retractaciones"] = static_cast<double>(g.retractions().size());
}
// One iteration is enough for so long a build, and it guarantees that the loop body runs before
// the graph is read.
BENCHMARK(Construir)->Iterations(1)->Unit(benchmark::kMillisecond);

// A few hundred subjects in turn, so no single answer stays in cache.
void CorroborationAtSujetoCualquiera(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  size_t n = 0;
  for (auto _ : st) {
    // 37 shares no factor with 10,000, so the steps 0, 37, 74 and so on reach every identity
    // before any repeats.
    const auto c = g.corroboration_at(r.ids[(n++ * 37) % kIdentidades], "vecino", "sí", kAhora);
    benchmark::DoNotOptimize(c.attesters.data());
  }
}
BENCHMARK(CorroborationAtSujetoCualquiera)->Unit(benchmark::kMicrosecond);

void CorroborationAtPopular(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  size_t attesters = 0;
  for (auto _ : st) {
    const auto c = g.corroboration_at(r.ids[0], "vecino", "sí", kAhora);
    attesters = c.attesters.size();
    benchmark::DoNotOptimize(c.attesters.data());
  }
  // Reports the size of the answer, so the time can be read against the number of attesters found.
  st.counters["atestadores"] = static_cast<double>(attesters);
}
BENCHMARK(CorroborationAtPopular)->Unit(benchmark::kMicrosecond);

void LeCreoSujetoCualquiera(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  size_t n = 0;
  for (auto _ : st) {
    const auto c =
        g.le_creo(r.ids[(n++ * 37) % kIdentidades], "vecino", "sí", r.confiables, 2, kAhora);
    benchmark::DoNotOptimize(c.count);
  }
}
BENCHMARK(LeCreoSujetoCualquiera)->Unit(benchmark::kMicrosecond);

void LeCreoPopular(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  uint64_t count = 0;
  for (auto _ : st) {
    // The first 1,000 of 10,000 identities vouch for this claim, so about a tenth of the trusted
    // draws, some 100, fall among them, against a threshold of 50.
    const auto c = g.le_creo(r.ids[0], "vecino", "sí", r.confiables, 50, kAhora);
    count = c.count;
    benchmark::DoNotOptimize(c.count);
  }
  st.counters["confiables_hallados"] = static_cast<double>(count);
}
BENCHMARK(LeCreoPopular)->Unit(benchmark::kMicrosecond);

void IsAcceptedAtPopular(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  // Attestation times were drawn from 0 to 999 and the query is at 1,000, so a `max_age` of 500
  // splits them roughly in half.
  const TrustPolicy p{
      .threshold = 100, .kind = IdentityKind::Organizacion, .min_of_kind = 10, .max_age = 500};
  for (auto _ : st) benchmark::DoNotOptimize(g.is_accepted_at(r.ids[0], "vecino", "sí", p, kAhora));
}
BENCHMARK(IsAcceptedAtPopular)->Unit(benchmark::kMicrosecond);

// The records include no rotations, so this measures the lookup for identities that have never
// changed key.
void CurrentKeyAt(benchmark::State& st) {
  const TrustGraph& g = grafo_listo();
  const Registros& r = registros();
  size_t n = 0;
  for (auto _ : st)
    benchmark::DoNotOptimize(g.current_key_at(r.ids[(n++ * 37) % kIdentidades], kAhora));
}
BENCHMARK(CurrentKeyAt)->Unit(benchmark::kMicrosecond);

}  // namespace
