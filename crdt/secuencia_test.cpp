/*
 * Exercises the line sequence in two ways: small hand-built sequences pin down splitting, sibling
 * order, counters and anchors, and random texts are diffed and compared with slower reference
 * code. A sequence is usually built from a first text under one replica number and then brought to
 * a second text under another, so the replica in an id tells which step created the line. Results
 * are read back as visible lines, as ids in order, or as the sizes of the two containers, since
 * the element map never shrinks and deletions only add to the deleted set.
 */
#include "crdt/secuencia.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using crdt::Id;
using crdt::Secuencia;

// Copies the strings, because valores() returns references into the element map; the copies can be
// compared after the sequence has changed.
std::vector<std::string> visibles(const Secuencia& s) {
  std::vector<std::string> v;
  for (const std::string& x : s.valores()) v.push_back(x);
  return v;
}

TEST(Lineas, CortesDeLinea) {
  const struct {
    const char* nombre;
    std::string texto;
    std::vector<std::string> lineas;
  } casos[] = {
      {"vacio", "", {}},
      {"sin LF final", "a\nb", {"a", "b"}},
      {"con LF final", "a\nb\n", {"a", "b"}},
      {"CRLF y CR final", "a\r\nb\r", {"a", "b\r"}},
      {"solo un CR se quita", "a\r\r\n", {"a\r"}},
      {"lineas vacias", "\n\n", {"", ""}},
      {"CR suelto en medio", "a\rb\n", {"a\rb"}},
      {"NUL y bytes altos", std::string("\0\xff\n", 3), {std::string("\0\xff", 2)}},
  };
  for (const auto& c : casos) {
    const Secuencia s = Secuencia::desde_texto(c.texto, 7);
    EXPECT_EQ(visibles(s), c.lineas) << c.nombre;
    // Every visible line is written with an LF, so the text is not always returned byte for byte:
    // "a\nb" comes back as "a\nb\n", and a final "b\r" as "b\r\n", which would lose its CR if
    // split again.
    std::string esperado;
    for (const auto& l : c.lineas) esperado += l + "\n";
    EXPECT_EQ(s.a_texto(), esperado) << c.nombre;
  }
}

TEST(Secuencia, DesdeTextoNumeraEnOrden) {
  const Secuencia s = Secuencia::desde_texto("x\ny\nz", 9);
  EXPECT_EQ(s.orden(), (std::vector<Id>{{0, 9}, {1, 9}, {2, 9}}));
  EXPECT_EQ(s.elementos.at({1, 9}).despues, (Id{0, 9}));
  EXPECT_FALSE(s.elementos.at({0, 9}).despues.has_value());
  EXPECT_EQ(s.siguiente(), 3u);
  EXPECT_EQ(Secuencia{}.siguiente(), 0u);
}

TEST(Secuencia, HermanosPorIdDescendente) {
  Secuencia s;
  const Id a = s.insertar_despues(std::nullopt, "a", 1);
  // Written straight into the map because insertar_despues always takes a counter above all held
  // ones, so it cannot produce two ids with counter 5. The replica breaks that tie, putting {5, 2}
  // before {5, 1}.
  s.elementos[{5, 1}] = {a, "5.1"};
  s.elementos[{5, 2}] = {a, "5.2"};
  EXPECT_EQ(visibles(s), (std::vector<std::string>{"a", "5.2", "5.1"}));
  s.elementos[{6, 1}] = {a, "6.1"};
  EXPECT_EQ(visibles(s), (std::vector<std::string>{"a", "6.1", "5.2", "5.1"}));
  // A subtree comes whole before the next sibling.
  s.elementos[{7, 1}] = {Id{5, 2}, "hijo de 5.2"};
  // The child has counter 7, above the 6 of "6.1", yet comes later: ids are compared only between
  // children of the same anchor.
  EXPECT_EQ(visibles(s), (std::vector<std::string>{"a", "6.1", "5.2", "hijo de 5.2", "5.1"}));
}

TEST(Secuencia, AnclaAusenteYBorradoQueAncla) {
  Secuencia s = Secuencia::desde_texto("a\nb\n", 1);
  // Takes id {2, 1}. The element is stored and raises the next counter although no walk from the
  // head reaches it.
  const Id huerfano = s.insertar_despues(Id{99, 99}, "huerfano", 1);
  const auto completo = s.orden_completo();
  EXPECT_EQ(std::count(completo.begin(), completo.end(), huerfano), 0);
  EXPECT_EQ(s.a_texto(), "a\nb\n");

  // A deleted line still anchors what was inserted after it.
  s.borrados.insert({0, 1});
  // Takes id {3, 2} and becomes a sibling of "b", whose id is {1, 1} and whose anchor is also {0,
  // 1}. The larger id goes first, hence "tras a" before "b".
  s.insertar_despues(Id{0, 1}, "tras a", 2);
  EXPECT_EQ(s.a_texto(), "tras a\nb\n");
  EXPECT_EQ(s.orden_completo().size(), 3u);  // the deleted one stays in the full order
  // A cycle of anchors is unreachable, not an endless walk.
  s.elementos[{20, 1}] = {Id{21, 1}, "c1"};
  s.elementos[{21, 1}] = {Id{20, 1}, "c2"};
  // Both anchors are found, so each element is in the other's child list, but the walk starts from
  // the head's children and never opens either list.
  EXPECT_EQ(s.a_texto(), "tras a\nb\n");
}

TEST(Secuencia, ElContadorCuentaLosBorrados) {
  Secuencia s;
  // The deleted id has no element here; ignoring it would restart the counter at 0 and could hand
  // out an id already used.
  s.borrados.insert({41, 3});
  EXPECT_EQ(s.siguiente(), 42u);
  EXPECT_EQ(s.insertar_despues(std::nullopt, "x", 0), (Id{42, 0}));
}

TEST(Secuencia, ContadorMaximoEsInvarianteRoto) {
  Secuencia s;
  s.elementos[{std::numeric_limits<uint64_t>::max(), 0}] = {std::nullopt, "x"};
  // The statement runs in a child process, which must exit with code 101 and print a matching
  // message; the caret is escaped because the pattern is a regular expression.
  EXPECT_EXIT((void)s.siguiente(), testing::ExitedWithCode(101), "2\\^64");
  Secuencia t;
  t.borrados.insert({std::numeric_limits<uint64_t>::max(), 0});
  EXPECT_EXIT(t.insertar_despues(std::nullopt, "x", 0), testing::ExitedWithCode(101), "contador");
}

TEST(Secuencia, CadenaProfundaSinRecursion) {
  Secuencia s;
  std::optional<Id> prev;
  for (int i = 0; i < 300000; ++i) prev = s.insertar_despues(prev, "l", 0);
  EXPECT_EQ(s.orden_completo().size(), 300000u);
}

TEST(AplicarTexto, CasosDelDiff) {
  struct Caso {
    const char* nombre;
    std::string antes, despues;
    std::vector<size_t> guardadas;  // old positions whose id survives, in order
    size_t insertadas;
  };
  // In "repetidas", the first x lines pair up, then old x meets new y. Dropping either leaves a
  // common subsequence of 1, so the tie drops the old x and y pairs with y: positions 0 and 2
  // survive. Dropping the new line instead would keep 0 and 1.
  const Caso casos[] = {
      {"mismo texto", "a\nb\nc\n", "a\nb\nc\n", {0, 1, 2}, 0},
      {"linea del medio", "a\nb\nc\n", "a\nX\nc\n", {0, 2}, 1},
      {"empate: se borra la vieja primero", "a\n", "b\n", {}, 1},
      {"todo nuevo delante", "a\nb\n", "n1\nn2\na\nb\n", {0, 1}, 2},
      {"a vacio", "a\nb\n", "", {}, 0},
      {"desde vacio", "", "a\n", {}, 1},
      {"repetidas", "x\nx\ny\n", "x\ny\nx\n", {0, 2}, 1},
  };
  for (const auto& c : casos) {
    Secuencia s = Secuencia::desde_texto(c.antes, 1);
    const auto viejos = s.orden();
    const size_t elementos_antes = s.elementos.size();
    s.aplicar_texto(c.despues, 2);
    // Compared with a rebuilt sequence rather than the raw text, so that line endings are
    // normalised alike on both sides.
    EXPECT_EQ(s.a_texto(), Secuencia::desde_texto(c.despues, 0).a_texto()) << c.nombre;
    std::vector<Id> esperados;
    for (size_t k : c.guardadas) esperados.push_back(viejos[k]);
    std::vector<Id> guardados;
    for (const Id& id : s.orden())
      if (id.replica == 1) guardados.push_back(id);
    EXPECT_EQ(guardados, esperados) << c.nombre;
    EXPECT_EQ(s.elementos.size() - elementos_antes, c.insertadas) << c.nombre;
    EXPECT_EQ(s.borrados.size(), viejos.size() - c.guardadas.size()) << c.nombre;
  }
}

TEST(AplicarTexto, LineaDelMedioVaTrasLaPrimera) {
  Secuencia s = Secuencia::desde_texto("a\nb\nc\n", 1);
  s.aplicar_texto("a\nX\nc\n", 2);
  const Id nuevo{3, 2};
  ASSERT_TRUE(s.elementos.contains(nuevo));
  // X and the deleted "b" are both children of "a"; X has the larger counter and goes first. "c"
  // is still anchored to "b", so the walk gives a, X, (b), c.
  EXPECT_EQ(s.elementos.at(nuevo).despues, (Id{0, 1}));
  EXPECT_TRUE(s.borrados.contains(Id{1, 1}));
}

// Above 4000 lines only the common prefix and suffix are kept: a line moved inside the
// middle is deleted and inserted again.
TEST(AplicarTexto, MasDe4000LineasSoloPrefijoYSufijo) {
  std::vector<std::string> ls;
  for (int i = 0; i < 4001; ++i) ls.push_back("l" + std::to_string(i));
  auto unir = [](const std::vector<std::string>& v) {
    std::string t;
    for (const auto& l : v) t += l + "\n";
    return t;
  };
  Secuencia s = Secuencia::desde_texto(unir(ls), 1);
  auto movidas = ls;
  // Moves l1000 to position 2999 and shifts l1001 to l2999 up by one, so no position from 1000 to
  // 2999 matches.
  std::rotate(movidas.begin() + 1000, movidas.begin() + 1001,
              movidas.begin() + 3000);  // l1000 to 2999
  s.aplicar_texto(unir(movidas), 2);
  EXPECT_EQ(s.a_texto(), unir(movidas));
  // Prefix 0..999 and suffix 3000..4000 kept; everything between re-inserted.
  EXPECT_EQ(s.borrados.size(), 2000u);
  EXPECT_EQ(s.elementos.size(), 4001u + 2000u);

  // With exactly 4000 lines on both sides the table still runs and keeps the moved block.
  ls.pop_back();
  movidas = ls;
  std::rotate(movidas.begin() + 1000, movidas.begin() + 1001, movidas.begin() + 3000);
  Secuencia t = Secuencia::desde_texto(unir(ls), 1);
  t.aplicar_texto(unir(movidas), 2);
  EXPECT_EQ(t.a_texto(), unir(movidas));
  // Only l1000 falls outside the common subsequence, so 3999 lines keep their ids.
  EXPECT_EQ(t.borrados.size(), 1u);
}

// Lines from a small alphabet of every kind of byte, so that equal lines, CRs, empty
// lines and missing final LFs all come up often.
rc::Gen<std::string> texto_azar() {
  // LF is listed twice and so drawn 2 times in 9, which keeps lines short and often empty.
  return rc::gen::map(rc::gen::container<std::vector<char>>(rc::gen::element<char>(
                          'a', 'b', 'c', '\n', '\n', '\r', '\0', '\xff', ' ')),
                      [](const std::vector<char>& v) { return std::string(v.begin(), v.end()); });
}

// Gives only the length, which is the same whichever of several equally long subsequences a diff
// picks, so it checks the result independently of the tie rule.
size_t lcs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// The diff exactly as first described: a plain table of (Y+1) x (Z+1) counts, filled from
// the bottom right, walked from the top left. The library keeps the table bit-packed.
void aplicar_con_tabla_plana(Secuencia& s, std::string_view texto, uint64_t replica) {
  const auto v = s.orden();
  std::vector<std::string> viejas;
  for (const Id& id : v) viejas.push_back(s.elementos.at(id).valor);
  std::vector<std::string> nuevas;
  for (auto l : crdt::lineas(texto)) nuevas.emplace_back(l);
  const size_t y = viejas.size(), z = nuevas.size();
  // The extra row and column stay zero: they stand for an exhausted side and are read at i + 1 and
  // j + 1.
  std::vector<std::vector<uint32_t>> L(y + 1, std::vector<uint32_t>(z + 1, 0));
  for (size_t i = y; i-- > 0;)
    for (size_t j = z; j-- > 0;)
      L[i][j] = viejas[i] == nuevas[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pares;
  for (size_t i = 0, j = 0; i < y && j < z;) {
    // Pairing equal lines at once loses nothing, since L[i][j] is then exactly L[i + 1][j + 1] +
    // 1.
    if (viejas[i] == nuevas[j]) pares.emplace_back(i++, j++);
    else if (L[i + 1][j] >= L[i][j + 1]) ++i;
    else ++j;
  }
  std::vector<bool> guardada(y, false);
  for (auto [i, j] : pares) guardada[i] = true;
  for (size_t k = 0; k < y; ++k)
    if (!guardada[k]) s.borrados.insert(v[k]);
  // With no anchor yet, new lines before the first pair go in at the head.
  std::optional<Id> ancla;
  size_t m = 0;
  for (auto [i, j] : pares) {
    // Insertions must happen in text order, as in the library: each takes the next counter, and
    // another order would give different ids and make the comparison of whole sequences fail.
    for (; m < j; ++m) ancla = s.insertar_despues(ancla, nuevas[m], replica);
    ancla = v[i];
    m = j + 1;
  }
  for (; m < z; ++m) ancla = s.insertar_despues(ancla, nuevas[m], replica);
}

TEST(AplicarTexto, IgualQueLaTablaPlana) {
  EXPECT_TRUE(rc::check("los mismos pares que la tabla completa", [] {
    Secuencia s = Secuencia::desde_texto(*texto_azar(), 0);
    // Starts as a copy so that both sides hold the same ids; three rounds then diff against
    // sequences that already contain deleted lines and several replicas.
    Secuencia r = s;
    for (uint64_t p = 1; p <= 3; ++p) {
      const std::string t = *texto_azar();
      s.aplicar_texto(t, p);
      aplicar_con_tabla_plana(r, t, p);
      // Equality covers ids, anchors, values and the deleted set, so a different choice at a tie
      // fails even when the visible text agrees.
      RC_ASSERT(s == r);
    }
  }));
  // Rows longer than one 64-bit word, with many repeated lines.
  std::mt19937_64 rng(1);
  for (int vuelta = 0; vuelta < 20; ++vuelta) {
    auto azar = [&](size_t n) {
      std::string t;
      for (size_t k = 0; k < n; ++k) t += std::string(1, static_cast<char>('a' + rng() % 5)) + "\n";
      return t;
    };
    // Sizes run from 50 to 349 lines, so a row takes one to six words and carries must pass from
    // word to word.
    Secuencia s = Secuencia::desde_texto(azar(50 + rng() % 300), 0);
    Secuencia r = s;
    const std::string t = azar(50 + rng() % 300);
    s.aplicar_texto(t, 1);
    aplicar_con_tabla_plana(r, t, 1);
    ASSERT_EQ(s, r) << vuelta;
  }
}

TEST(AplicarTexto, PropiedadTextoEIdsGuardados) {
  const bool ok = rc::check(
      "a_texto tras aplicar_texto(t) es a_texto(desde_texto(t)); lo guardado conserva su id", [] {
        Secuencia s = Secuencia::desde_texto(*texto_azar(), 0);
        // The upper bound is excluded, giving 1 to 3 steps.
        const auto pasos = *rc::gen::inRange<int>(1, 4);
        for (int p = 1; p <= pasos; ++p) {
          const std::string t = *texto_azar();
          const auto antes = s.orden();
          std::map<Id, std::string> valor_antes;
          for (const Id& id : antes) valor_antes[id] = s.elementos.at(id).valor;
          const auto lineas_antes = visibles(s);
          s.aplicar_texto(t, static_cast<uint64_t>(p));
          RC_ASSERT(s.a_texto() == Secuencia::desde_texto(t, 0).a_texto());
          // The old ids still visible keep their text and their relative order, and there are
          // as many of them as the longest common subsequence of lines.
          std::vector<Id> guardados;
          for (const Id& id : s.orden())
            if (valor_antes.contains(id)) {
              RC_ASSERT(s.elementos.at(id).valor == valor_antes[id]);
              guardados.push_back(id);
            }
          // Order is judged by position in the earlier walk, not by id: a line inserted in the
          // middle has a larger id than the lines after it.
          RC_ASSERT(
              std::is_sorted(guardados.begin(), guardados.end(), [&](const Id& x, const Id& y) {
                return std::find(antes.begin(), antes.end(), x) <
                       std::find(antes.begin(), antes.end(), y);
              }));
          std::vector<std::string> nuevas;
          for (auto l : crdt::lineas(t)) nuevas.emplace_back(l);
          // Holds only while both sides have at most 4000 lines; keeping just the prefix and
          // suffix may save fewer.
          RC_ASSERT(guardados.size() == lcs(lineas_antes, nuevas));
        }
      });
  EXPECT_TRUE(ok);
}

}  // namespace
