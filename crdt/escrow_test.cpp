/*
 * Checks the escrow counter, the group and budget arithmetic, the advisor and the byte encoding,
 * first with worked numbers and then with random histories. The random tests share one generator
 * of operations, in which replicas grant, spend and merge; the join laws, the check that nothing
 * goes below zero and the encoding round trip rest on it. The fixed cases sit at the edges:
 * exactly the available amount, indices past the end, sums beyond 64 bits and malformed bytes. One
 * test also bounds the memory that decoding may take.
 */
#include "crdt/escrow.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <limits>
#include <vector>

#include "base/testing/conteo_reservas.hpp"
#include "crdt/advisor.hpp"
#include "crdt/wire.hpp"

namespace {

using crdt::Budget;
using crdt::EscrowState;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::vector<int64_t> avails(const EscrowState& s) {
  std::vector<int64_t> v;
  for (size_t i = 0; i < s.replicas(); ++i) v.push_back(s.avail(i));
  return v;
}

TEST(EscrowState, ConcederYGastar) {
  EscrowState s({10, 0, 5});
  EXPECT_EQ(avails(s), (std::vector<int64_t>{10, 0, 5}));
  EXPECT_EQ(s.total_avail(), 15);
  EXPECT_TRUE(s.grant(0, 1, 4));
  EXPECT_EQ(avails(s), (std::vector<int64_t>{6, 4, 5}));
  EXPECT_EQ(s.total_avail(), 15);
  const EscrowState antes = s;
  EXPECT_FALSE(s.grant(1, 2, 5));
  EXPECT_EQ(s, antes);
  EXPECT_TRUE(s.spend(2, 5));  // exactly what is available
  EXPECT_EQ(s.avail(2), 0);
  EXPECT_FALSE(s.spend(2, 1));
  EXPECT_TRUE(s.grant(1, 0, 4));  // exactly what is available
  // The grant back does not erase the first one: both cells now hold 4 and cancel in the sums.
  // Replica 0 is at 10 + 4 - 4 = 10 and the others at 0, so both totals give 10.
  EXPECT_EQ(s.sum_avail(), s.total_avail());
  EXPECT_EQ(s.total_avail(), 10);
  // A negative amount passes, as the type's callers are told.
  EXPECT_TRUE(s.spend(1, -3));
  EXPECT_EQ(s.avail(1), 3);
}

TEST(EscrowState, IndicesFueraDelEstado) {
  EscrowState s({5, 5});
  EXPECT_EQ(s.avail(2), 0);
  EXPECT_FALSE(s.grant(2, 0, 1));
  EXPECT_FALSE(s.grant(0, 2, 1));
  EXPECT_FALSE(s.spend(9, 1));
  // Comparing the whole state shows that the refused calls left no partial change behind.
  EXPECT_EQ(s, EscrowState({5, 5}));
}

TEST(EscrowState, SumasSinDesbordar) {
  // What a hostile file could hold: the true amounts are far outside 64 bits.
  EscrowState s({kMax, kMax});
  s.transfers[1][0] = kMax;
  // Replica 0 now has exactly 2 * (2^63 - 1), which clamps to kMax, while replica 1 has handed on
  // its whole amount.
  EXPECT_EQ(s.avail(0), kMax);  // 2^64 - 2 + ... saturates, never wraps negative
  EXPECT_EQ(s.avail(1), 0);
  EXPECT_EQ(s.total_avail(), kMax);
  s.spent[1] = kMin;
  // The exact amount is kMax - kMax + 2^63, one more than fits. It covers both requests below, so
  // their refusal comes from the checked addition to the running total and not from the
  // availability test.
  EXPECT_EQ(s.avail(1), kMax);
  EXPECT_FALSE(s.spend(1, -1));    // spent would go below the smallest 64-bit value
  EXPECT_FALSE(s.grant(1, 0, 1));  // the transfer total would pass the largest
  EXPECT_EQ(s.spent[1], kMin);
  EXPECT_EQ(s.transfers[1][0], kMax);
  // A large deficit stays a deficit.
  EscrowState d({kMin, 0});
  d.spent[0] = kMax;
  // The exact amount is -2^63 - (2^63 - 1), which clamps to kMin. Being below zero, it does not
  // even cover a spend of 0.
  EXPECT_EQ(d.avail(0), kMin);
  EXPECT_FALSE(d.spend(0, 0));
}

TEST(EscrowState, JoinPorMaximo) {
  EscrowState a({10, 10, 10}), b({10, 10, 10});
  ASSERT_TRUE(a.spend(0, 3));
  ASSERT_TRUE(b.spend(2, 4));
  ASSERT_TRUE(a.grant(1, 2, 2));
  ASSERT_TRUE(b.grant(1, 2, 5));
  const EscrowState j = a.join(b);
  EXPECT_EQ(j.spent, (std::vector<int64_t>{3, 0, 4}));
  EXPECT_EQ(j.transfers[1][2], 5);
  EXPECT_EQ(a.join(a), a);
  EXPECT_EQ(b.join(a).transfers, j.transfers);
  EXPECT_EQ(b.join(a).spent, j.spent);
  // The other state's initial amounts are not read.
  EscrowState c({99, 99, 99});
  EXPECT_EQ(a.join(c).initial, a.initial);
  // Another replica count: the receiver keeps its shape; missing cells stay.
  EscrowState dos({1, 1});
  ASSERT_TRUE(dos.spend(0, 1));
  const EscrowState m = a.join(dos);
  // Cell 0 is max(3, 1) = 3 and cell 1 is 0 on both sides; cell 2 has no counterpart in the
  // two-replica state and keeps its own value. In the opposite direction the result has only two
  // cells.
  EXPECT_EQ(m.spent, (std::vector<int64_t>{3, 0, 0}));
  EXPECT_EQ(m.transfers, a.transfers);
  EXPECT_EQ(dos.join(a).spent, (std::vector<int64_t>{3, 0}));
}

// States reached from one start by random operations at 3 to 5 replicas, each replica
// acting on its own copy and merging copies now and then, as replicas do.
struct Operacion {
  int tipo;  // 0 grant, 1 spend, 2 join
  size_t replica, otra;
  int64_t monto;
};

rc::Gen<Operacion> operacion(size_t n) {
  // The upper bounds are exclusive: kinds 0 to 2, indices 0 to n - 1 and amounts 0 to 39. The two
  // replicas may coincide, so grants to oneself and joins with oneself occur too.
  return rc::gen::build<Operacion>(
      rc::gen::set(&Operacion::tipo, rc::gen::inRange(0, 3)),
      rc::gen::set(&Operacion::replica, rc::gen::inRange<size_t>(0, n)),
      rc::gen::set(&Operacion::otra, rc::gen::inRange<size_t>(0, n)),
      rc::gen::set(&Operacion::monto, rc::gen::inRange<int64_t>(0, 40)));
}

rc::Gen<EscrowState> estado_alcanzable() {
  // The replica count, 3 to 5, is drawn first because the length of the initial amounts and the
  // index range of the operations depend on it.
  return rc::gen::mapcat(rc::gen::inRange<size_t>(3, 6), [](size_t n) {
    return rc::gen::map(rc::gen::pair(rc::gen::container<std::vector<int64_t>>(
                                          n, rc::gen::inRange<int64_t>(0, 100)),
                                      rc::gen::container<std::vector<Operacion>>(operacion(n))),
                        [n](const auto& p) {
                          std::vector<EscrowState> copias(n, EscrowState(p.first));
                          for (const Operacion& o : p.second) {
                            // A replica changes only its own row of transfers and its own spent
                            // cell, and only in its own copy. The newest value of a cell is
                            // therefore also its largest, and the maximum loses no operation.
                            EscrowState& c = copias[o.replica];
                            if (o.tipo == 0) c.grant(o.replica, o.otra, o.monto);
                            if (o.tipo == 1) c.spend(o.replica, o.monto);
                            if (o.tipo == 2) c = c.join(copias[o.otra]);
                          }
                          // n / 2 is 1 or 2 here, so two different copies are merged, which can
                          // give a state that no single replica held.
                          return copias[0].join(copias[n / 2]);
                        });
  });
}

TEST(EscrowState, PropiedadesDelJoin) {
  EXPECT_TRUE(rc::check("join es conmutativo, asociativo e idempotente", [] {
    const EscrowState a = *estado_alcanzable();
    const size_t n = a.replicas();
    // Three states over the same replicas: diverged copies of one history.
    EscrowState b = a, c = a;
    for (const Operacion& o : *rc::gen::container<std::vector<Operacion>>(operacion(n))) {
      // Kind 0 changes b and the other kinds change c, with kind 2 merging b into c. For kinds 0
      // and 1 the replica's parity, not the kind, chooses between grant and spend. Refused
      // operations are simply ignored, since the laws must hold for whatever states result.
      EscrowState& x = o.tipo == 0 ? b : c;
      if (o.tipo == 2) x = x.join(b);
      else if (o.replica % 2) x.grant(o.replica, o.otra, o.monto);
      else x.spend(o.replica, o.monto);
    }
    RC_ASSERT(a.join(a) == a);
    RC_ASSERT(a.join(b) == b.join(a));
    RC_ASSERT(a.join(b).join(c) == a.join(b.join(c)));
  }));
}

TEST(EscrowState, PropiedadNadaBajoCero) {
  EXPECT_TRUE(rc::check("ninguna replica queda con disponible negativo", [] {
    const size_t n = *rc::gen::inRange<size_t>(3, 6);
    const auto inicial =
        *rc::gen::container<std::vector<int64_t>>(n, rc::gen::inRange<int64_t>(0, 100));
    std::vector<EscrowState> copias(n, EscrowState(inicial));
    for (const Operacion& o : *rc::gen::container<std::vector<Operacion>>(operacion(n))) {
      EscrowState& c = copias[o.replica];
      if (o.tipo == 0) c.grant(o.replica, o.otra, o.monto);
      if (o.tipo == 1) c.spend(o.replica, o.monto);
      if (o.tipo == 2) c = c.join(copias[o.otra]);
      // Each copy is checked after each step, not only the one that changed. Merges carry whole
      // states, so a copy that learns of a spend also learns of the transfers that paid for it,
      // and cannot show a false deficit.
      for (const EscrowState& x : copias)
        for (size_t i = 0; i < n; ++i) RC_ASSERT(x.avail(i) >= 0);
    }
    EscrowState todo = copias[0];
    for (const EscrowState& x : copias) todo = todo.join(x);
    int64_t gastado = 0;
    for (size_t i = 0; i < n; ++i) {
      RC_ASSERT(todo.avail(i) >= 0);
      gastado += todo.spent[i];
    }
    int64_t total = 0;
    for (int64_t v : inicial) total += v;
    // The transfers cancel, so the sum of what is available equals the initial total minus the
    // spends. With no replica below zero, the group as a whole cannot have spent more than it
    // started with.
    RC_ASSERT(gastado <= total);
    RC_ASSERT(todo.total_avail() == todo.sum_avail());
  }));
}

TEST(Identity, ValorEInvariante) {
  EscrowState s({10, 10, 10});
  ASSERT_TRUE(s.spend(0, 4));
  ASSERT_TRUE(s.spend(2, 3));
  ASSERT_TRUE(s.grant(1, 0, 2));
  const crdt::Identity id{{0, 2}, 20, 13};
  // The value is 20 - 4 - 3 = 13, exactly the floor, and a floor of 14 fails by one. The grant
  // does not touch the value but does raise what is available: replica 0 has 10 + 2 - 4 = 8 and
  // replica 2 has 10 - 3 = 7.
  EXPECT_EQ(id.value(s), 13);
  EXPECT_TRUE(id.invariant_holds(s));
  EXPECT_EQ(id.total_avail(s), 8 + 7);
  EXPECT_FALSE((crdt::Identity{{0, 2}, 20, 14}.invariant_holds(s)));
  EXPECT_EQ((crdt::Identity{{}, 5, 0}.value(s)), 5);
  EXPECT_EQ((crdt::Identity{{}, 5, 0}.total_avail(s)), 0);
  EXPECT_EQ((crdt::Identity{{7}, 5, 0}.value(s)), 5);  // an index outside the state spends nothing
}

TEST(Budget, Reparto) {
  const struct {
    const char* nombre;
    Budget b;
    std::vector<uint64_t> pesos;
    std::vector<int64_t> partes;
  } casos[] = {
      {"tres iguales", {100, 40}, {1, 1, 1}, {20, 20, 20}},
      {"uno y dos", {100, 40}, {1, 2}, {20, 40}},
      {"pesos cero", {100, 40}, {0, 0}, {0, 0}},
      {"total bajo el suelo", {10, 40}, {1, 3}, {0, 0}},
      {"sin pesos", {100, 40}, {}, {}},
      {"pesos enormes", {100, 0}, {UINT64_MAX, UINT64_MAX}, {50, 50}},
      {"pesos enormes desiguales", {kMax, 0}, {UINT64_MAX, 1}, {kMax - 1, 0}},
      {"holgura de 2^64 - 1", {kMax, kMin}, {1, 1}, {kMax / 2, kMax / 2}},
  };
  for (const auto& c : casos) {
    // Two weights of 2^64 - 1 sum past 64 bits yet still give 50 each. With weights 2^64 - 1 and 1
    // the divisor is 2^64, so the first part falls just short of kMax and rounds down to kMax - 1,
    // and the second rounds to 0.
    const auto p = c.b.split(c.pesos);
    EXPECT_EQ(p, c.partes) << c.nombre;
    // A total below its floor has no valid split: for 10 over a floor of 40 even a sum of 0
    // exceeds the headroom of -30, hence the exception.
    EXPECT_TRUE(c.b.is_valid_split(p) || c.b.total < c.b.floor) << c.nombre;
  }
  const Budget b{100, 40};
  EXPECT_TRUE(b.is_valid_split({30, 30}));
  EXPECT_FALSE(b.is_valid_split({31, 30}));
  EXPECT_FALSE(b.is_valid_split({70, -10}));
  EXPECT_TRUE(b.is_valid_split({}));
  EXPECT_FALSE((Budget{10, 40}.is_valid_split({})));
  // The parts sum to 2^64 - 2, within the headroom of 2^64 - 1, though neither number fits a
  // signed 64-bit integer.
  EXPECT_TRUE((Budget{kMax, kMin}.is_valid_split({kMax, kMax})));
  EXPECT_EQ(b.value_after({30, 5}), 65);
  EXPECT_EQ((Budget{kMin, 0}.value_after({1})), kMin);
}

TEST(Advisor, Nudos) {
  using crdt::SharedData;
  EXPECT_FALSE(crdt::analyze({}).has_value());
  // One entry for each way to be left out: a single writer, no writers, and two writers but
  // exempt.
  const std::vector<SharedData> libres = {{"a", {1}, false}, {"b", {}, false}, {"c", {1, 2}, true}};
  EXPECT_FALSE(crdt::analyze(libres).has_value());
  EXPECT_TRUE(crdt::is_coordination_free(libres));
  const std::vector<SharedData> datos = {
      {"x", {1, 2}, false}, {"y", {3}, false}, {"z", {4, 4, 5}, false}};
  const auto nudos = crdt::analyze(datos);
  ASSERT_TRUE(nudos.has_value());
  EXPECT_EQ(*nudos, (std::vector<crdt::Knot>{{"x", {1, 2}}, {"z", {4, 4, 5}}}));
  EXPECT_FALSE(crdt::is_coordination_free(datos));
}

TEST(Wire, CodificacionYForma) {
  EscrowState s({1, -1});
  ASSERT_TRUE(s.grant(0, 1, 1));
  // Each sequence is preceded by its length, written plainly: two entries give the byte 2. The
  // amounts are zigzag, so 1 becomes 2 and -1 becomes 1.
  const auto bytes = crdt::codificar(s);
  ASSERT_TRUE(bytes);
  // initial [1, -1], transfers [[0, 1], [0, 0]], spent [0, 0], all zigzag.
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{2, 2, 1, 2, 2, 0, 2, 2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(crdt::decodificar_escrow(*bytes).value(), s);
  EXPECT_EQ(crdt::decodificar_escrow(std::vector<uint8_t>{0, 0, 0}).value(), EscrowState{});

  // The shape errors are one row for two replicas, an empty row for one replica, and an empty
  // spent list for one replica. The others are input that stops after the initial amounts and a
  // varint of eleven bytes.
  const struct {
    const char* nombre;
    std::vector<uint8_t> bytes;
    std::string texto;
  } malos[] = {
      {"corto", {2, 2, 1}, "decodificar estado CRDT: Hit the end of buffer, expected more data"},
      {"filas de menos",
       {2, 0, 0, 1, 2, 0, 0, 2, 0, 0},
       "decodificar estado CRDT: Deserialization failed for this value"},
      {"fila corta", {1, 0, 1, 0, 1, 0}, ""},
      {"spent corto", {1, 0, 1, 1, 0, 0}, ""},
      {"varint largo", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, ""},
  };
  for (const auto& m : malos) {
    const auto r = crdt::decodificar_escrow(m.bytes);
    ASSERT_FALSE(r) << m.nombre;
    EXPECT_EQ(r.error().tipo, crdt::WireError::Tipo::Decodificar) << m.nombre;
    if (!m.texto.empty()) {
      EXPECT_EQ(r.error().texto(), m.texto) << m.nombre;
    }
  }
  EXPECT_EQ((crdt::WireError{crdt::WireError::Tipo::Codificar, "x"}.texto()),
            "codificar estado CRDT: x");
}

// A peer's state of 20 Mi empty transfer rows (20 MB) would be 480 MB of vectors before its
// shape could be checked: it is refused as it is read, holding little. A state of a
// thousand replicas, a million one-byte transfers that take eight bytes each, still reads.
TEST(Wire, MemoriaAcotadaPorLosBytes) {
  format::Escritor e;
  // Written by hand as the three sequences of a state: no initial amounts, 20 Mi rows of one byte
  // each, a length of 0, and no spent entries. No row fits a state of zero replicas.
  e.longitud(0);
  e.longitud(20u << 20);
  e.crudo(std::vector<uint8_t>(20u << 20, 0));
  e.longitud(0);
  const auto hostil = std::move(e).tomar();
  std::expected<EscrowState, crdt::WireError> r;
  const int64_t pico = base::testing::pico_de([&] { r = crdt::decodificar_escrow(hostil); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "decodificar estado CRDT: Deserialization failed for this value");
  // The limit is half the input, about 10 MB, so even one byte held per row would exceed it.
  EXPECT_LT(pico, static_cast<int64_t>(hostil.size() / 2)) << "peak of " << pico << " bytes";

  EscrowState s(std::vector<int64_t>(1000, 50));
  // 7 shares no factor with 1000, so the grants reach each replica exactly once, and 3 out of 50
  // is always available.
  for (size_t i = 0; i < 1000; ++i) ASSERT_TRUE(s.grant(i, (i * 7) % 1000, 3));
  const auto bytes = crdt::codificar(s);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(crdt::decodificar_escrow(*bytes).value(), s);
}

TEST(Wire, IdaYVuelta) {
  EXPECT_TRUE(rc::check("decodificar(codificar(s)) == s", [] {
    // Reachable states are square, the shape the decoder requires, so a refusal here would be a
    // failure of the encoding.
    const EscrowState s = *estado_alcanzable();
    const auto b = crdt::codificar(s);
    RC_ASSERT(b.has_value());
    const auto d = crdt::decodificar_escrow(*b);
    RC_ASSERT(d.has_value());
    RC_ASSERT(*d == s);
  }));
}

}  // namespace
