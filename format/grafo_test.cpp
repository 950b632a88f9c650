// Content-graph records: canonical tree objects, conflict invariants, cells, texts.
#include "format/grafo.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace {

using namespace format;

// A hash of 32 equal bytes, so each child can be told apart by one small number.
Bytes32 h(uint8_t b) {
  Bytes32 x;
  x.fill(b);
  return x;
}

// Reduces a result to "ok" or its error text, so success and each kind of failure are compared as
// strings.
template <class R>
std::string texto(const R& r) {
  return r ? std::string("ok") : r.error().texto;
}

TEST(Grafo, ObjetoArbolOrdenCanonico) {
  const auto o =
      *objeto_arbol({{"b", ModoEntrada::Archivo, h(2)},
                     {"a", ModoEntrada::Arbol, h(1)},
                     {"ab", ModoEntrada::Enlace, h(3)},
                     {"a", ModoEntrada::Submodulo, h(4)},         // same name: kept after the first
                     {"\xC3\xB1", ModoEntrada::Archivo, h(5)}});  // bytes above ASCII sort last
  // Hashes given as 2, 1, 3, 4, 5 come out as 1, 4, 3, 2, 5: both "a" in input order, then "ab",
  // which extends it, then "b".
  EXPECT_EQ(o.hijos, (std::vector<Bytes32>{h(1), h(4), h(3), h(2), h(5)}));
  const auto a = *Arbol::deserializar(o.datos);
  ASSERT_EQ(a.entradas.size(), 5u);
  EXPECT_EQ(a.entradas[0].nombre, "a");
  EXPECT_EQ(a.entradas[1].modo, ModoEntrada::Submodulo);
  EXPECT_EQ(a.entradas[2].nombre, "ab");
  EXPECT_EQ(a.entradas[3].nombre, "b");
  // Ten hex digits are five bytes: 0161 is the name's length and its letter, and mode 3 is Arbol,
  // so the first "a" given is also the first written.
  EXPECT_EQ(base::hex(o.datos).substr(0, 10),
            "0105"
            "0161"
            "03");  // version, count, "a", mode

  const auto vacio = *objeto_arbol({});
  EXPECT_EQ(vacio.datos, (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_TRUE(vacio.hijos.empty());
}

TEST(Grafo, ArbolVersionesYEntradaMala) {
  const Arbol a{2, {{"z", ModoEntrada::Ejecutable, h(9)}, {"a", ModoEntrada::Archivo, h(8)}}};
  const auto b = *a.serializar();  // written as held, unsorted
  EXPECT_EQ(texto(Arbol::deserializar(b)), "arbol :: version de format desconocida");
  auto v1 = a;
  v1.version = 1;
  EXPECT_EQ(Arbol::deserializar(*v1.serializar()), v1);  // order not examined

  // With an empty name the bytes are version, count, name length 0 and then the mode, hence index
  // 3. Mode 5 is one past the last variant and 4 is the last one accepted.
  auto modo5 = *Arbol{1, {{"", ModoEntrada::Archivo, h(0)}}}.serializar();
  modo5[3] = 5;
  EXPECT_EQ(texto(Arbol::deserializar(modo5)), "arbol :: deserializacion fallida");
  modo5[3] = 4;
  EXPECT_EQ(texto(Arbol::deserializar(modo5)), "ok");
  // Leaves 31 of the hash's 32 bytes, so the record is cut short.
  modo5.pop_back();
  EXPECT_EQ(texto(Arbol::deserializar(modo5)), "arbol :: deserializacion fallida");
  // Version 1, then a count of 4294967295 with no entry behind it.
  EXPECT_EQ(texto(Arbol::deserializar(*base::deshex("01ffffffff0f"))),
            "arbol :: deserializacion fallida");
}

TEST(Grafo, Conflictos) {
  const TerminoConflicto a{ModoEntrada::Archivo, h(0xA)}, b{ModoEntrada::Ejecutable, h(0xB)};
  const auto v = ValorConflictuado::de_tres(std::nullopt, a, b);
  EXPECT_EQ(v.agregados, (std::vector<std::optional<TerminoConflicto>>{a, b}));
  EXPECT_EQ(v.quitados, (std::vector<std::optional<TerminoConflicto>>{std::nullopt}));
  const auto o = *objeto_conflicto(v);
  EXPECT_EQ(o.hijos, (std::vector<Bytes32>{h(0xA), h(0xB)}));
  EXPECT_EQ(o.datos, *v.serializar());
  EXPECT_EQ(ValorConflictuado::deserializar(o.datos), v);
  // Version, two added terms, each as tag 01, mode and hash, then one removed term whose tag 00
  // has nothing after it.
  EXPECT_EQ(base::hex(o.datos),
            "01"
            "02"
            "01"
            "00" +
                base::hex(h(0xA)) +
                "01"
                "01" +
                base::hex(h(0xB)) +
                "01"
                "00");

  // The same term is both base and added, so its hash is listed once for each list; children are
  // not deduplicated.
  const auto repetido = *objeto_conflicto(ValorConflictuado::de_tres(a, a, std::nullopt));
  EXPECT_EQ(repetido.hijos, (std::vector<Bytes32>{h(0xA), h(0xA)}));

  // One added slot against no removed ones is the smallest value that keeps the rule, even when
  // that slot is absent.
  const ValorConflictuado uno{1, {std::nullopt}, {}};
  EXPECT_EQ(texto(ValorConflictuado::deserializar(*uno.serializar())), "ok");
  EXPECT_TRUE(objeto_conflicto(uno)->hijos.empty());

  // Two against two breaks the rule, yet serializar still writes it, which is how the reader gets
  // bytes to refuse.
  ValorConflictuado par{1, {a, b}, {a, b}};
  EXPECT_EQ(texto(ValorConflictuado::deserializar(*par.serializar())),
            "conflicto :: invariante impar violado");
  EXPECT_EQ(texto(objeto_conflicto(par)), "conflicto :: invariante impar violado");
  // Now both the version and the counts are wrong, and the version is what gets reported.
  par.version = 3;
  EXPECT_EQ(texto(ValorConflictuado::deserializar(*par.serializar())),
            "conflicto :: version de format desconocida");
  EXPECT_EQ(texto(objeto_conflicto(ValorConflictuado{3, {a}, {}})), "ok");  // version not examined
  // Version 1, one added term, then 02 where a presence tag must be 00 or 01.
  EXPECT_EQ(texto(ValorConflictuado::deserializar(*base::deshex("010102"))),
            "conflicto :: deserializacion fallida");
  EXPECT_EQ(texto(ValorConflictuado::deserializar(*base::deshex("01ffffffff0f"))),
            "conflicto :: deserializacion fallida");
}

TEST(Grafo, Celdas) {
  const std::vector<CeldaZarn> cs{
      {.indice = 300, .hash = h(1), .hash_extra = h(2), .desplazamiento = -1, .marca = true},
      {.indice = 0, .hash = h(3), .desplazamiento = INT32_MIN}};
  const auto b = *serializar_celdas(cs);
  EXPECT_EQ(deserializar_celdas(b), cs);
  // One byte for the count of 2, then 300 as a varint: 0x2c + 2 * 128.
  EXPECT_EQ(base::hex(std::span(b).first(3)), "02ac02");
  // Skips the count and index (3 bytes), the hash (32), the extra hash with its tag (33) and the
  // offset's own tag (1).
  EXPECT_EQ(b[3 + 32 + 33 + 1], 0x01);  // zigzag of -1

  EXPECT_EQ(deserializar_celdas(std::vector<uint8_t>{0x00}), std::vector<CeldaZarn>{});
  EXPECT_EQ(serializar_celdas({}), std::vector<uint8_t>{0x00});
  auto una = *serializar_celdas(std::vector<CeldaZarn>{{}});
  // Count, index 0, hash, two absent tags and the flag: 37 bytes.
  ASSERT_EQ(una.size(), 1u + 1 + 32 + 1 + 1 + 1);
  // The last byte is marca, and a bool of 2 is refused.
  una.back() = 2;
  EXPECT_EQ(texto(deserializar_celdas(una)), "celdas :: deserializacion fallida");
  // Restores a valid flag first, so that the tag changed next is the only fault. Index 34 follows
  // the count, the index and the 32 hash bytes.
  una.back() = 1;
  una[34] = 2;  // option tag
  EXPECT_EQ(texto(deserializar_celdas(una)), "celdas :: deserializacion fallida");
  // A count of 2^63 - 1 with no cells behind it.
  EXPECT_EQ(texto(deserializar_celdas(*base::deshex("ffffffffffffffff7f"))),
            "celdas :: deserializacion fallida");
  // Empty input lacks even the count, unlike the single byte 0x00 above, which is an empty list.
  EXPECT_EQ(texto(deserializar_celdas({})), "celdas :: deserializacion fallida");
}

}  // namespace
