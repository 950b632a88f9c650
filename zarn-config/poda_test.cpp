// A parse pruned to what the record's reader looks at reads exactly as the whole parse: the
// same record, the same error text byte for byte, the same syntax errors; and the load of
// pruned layers gives the record the whole effective tree gives. The read that decodes as
// it parses, with no node at all, reads as both, from memory or a tramo at a time from its
// file.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/archivo.hpp"
#include "base/testing/temp_dir.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/detail/lectura.hpp"
#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;

// Random JSON text of every kind, shaped to meet the reader often: keys are mostly the
// fields of the group due there (repeats included), arrays where a group is due are about
// as long as its table, and blanks of every kind lie between tokens.
std::string blanco() {
  static constexpr const char* kBlancos[] = {"", "", " ", "\n", "\t", "\r\n  "};
  return kBlancos[*rc::gen::inRange(0, 6)];
}

std::string escalar() {
  static constexpr const char* kTextos[] = {"null",
                                            "true",
                                            "false",
                                            "0",
                                            "1",
                                            "24",
                                            "255",
                                            "256",
                                            "4294967295",
                                            "4294967296",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "-0",
                                            "-1",
                                            "-9223372036854775809",
                                            "24.0",
                                            "2e1",
                                            "1.5E-3",
                                            "\"\"",
                                            "\"natural\"",
                                            "\"gradient\"",
                                            "\"\\u00e9\\n\"",
                                            "\"\\ud83d\\ude00\"",
                                            "\"é\"",
                                            "\"#6E8CDC\"",
                                            "\"a\\\"b\\\\\""};
  switch (*rc::gen::inRange(0, 3)) {
    case 0:
      return std::to_string(*rc::gen::arbitrary<uint64_t>());
    case 1:
      return json(*rc::gen::container<std::string>(rc::gen::inRange('a', 'z'))).dump();
    default:
      return kTextos[*rc::gen::inRange(0, static_cast<int>(std::size(kTextos)))];
  }
}

std::string clave(const Poda* p) {
  if (p != nullptr && p->forma == Poda::Forma::grupo && !p->campos.empty() &&
      *rc::gen::inRange(0, 10) < 7)
    return std::string(p->campos[*rc::gen::inRange<size_t>(0, p->campos.size())].clave);
  static constexpr const char* kOtras[] = {"a", "b", "sintor", "bg_app", "x", "nombre", "é"};
  return kOtras[*rc::gen::inRange(0, static_cast<int>(std::size(kOtras)))];
}

const Poda* hijo(const Poda* p, std::string_view k) {
  if (p == nullptr) return nullptr;
  if (p->forma == Poda::Forma::mapa || p->forma == Poda::Forma::lista) return p->elemento;
  return p->campo(k);
}

std::string valor(const Poda* p, int prof) {
  const int tipo = prof >= 4 ? 0 : *rc::gen::inRange(0, prof == 0 ? 4 : 6);
  std::string t;
  if (tipo == 1 || (tipo >= 3 && prof == 0)) {
    t = "{";
    const int n = *rc::gen::inRange(0, 6);
    for (int k = 0; k < n; ++k) {
      std::string c = clave(p);
      t += (k ? "," : "") + blanco() + json(c).dump() + blanco() + ":" + blanco() +
           valor(hijo(p, c), prof + 1) + blanco();
    }
    return t + "}";
  }
  if (tipo == 2) {
    const bool grupo = p != nullptr && p->forma == Poda::Forma::grupo;
    const int n = grupo ? *rc::gen::inRange<int>(0, static_cast<int>(p->campos.size()) + 3)
                        : *rc::gen::inRange(0, 5);
    t = "[";
    for (int k = 0; k < n; ++k) {
      const Poda* e = nullptr;
      if (grupo) e = static_cast<size_t>(k) < p->campos.size() ? p->campos[k].poda : nullptr;
      else e = hijo(p, {});
      // Where a group is due, elements are mostly scalars, so that a long array gets past
      // its first element often enough.
      t += (k ? "," : "") + blanco() +
           (grupo && e && e->forma == Poda::Forma::escalar ? escalar() : valor(e, prof + 1)) +
           blanco();
    }
    return t + "]";
  }
  return escalar();
}

bool moneda(int de = 2) { return *rc::gen::inRange(0, de) == 0; }

// How often como_texto spoils a value or repeats a member, per document (0: never), so
// that some documents read and others fail deep inside.
int g_azar = 0;
int g_repetir = 0;
bool cada(int n) { return n > 0 && moneda(n); }

// A written record, varied a little.
json registro() {
  ZarnConfig z;
  if (moneda()) z.palette["bg_app"] = "#112233";
  if (moneda()) z.modules["sintor"] = false;
  if (moneda()) z.ai.ias.push_back({"prov", {"openai", "gpt", "key", "https://x", "all"}});
  if (moneda()) z.ai.por_rol["chat"] = "prov";
  if (moneda()) z.agente.deploy = true;
  if (moneda()) z.agente.unidades = {"a", "b"};
  if (moneda()) z.accents.push_back("#000000");
  return escribir(z);
}

// A few of the record's keys at every depth, as a layer holds them: what it leaves out shows
// through from the layers beneath, maps and groups merged key by key.
json escaso(const json& v) {
  if (!v.is_object()) return v;
  json o = json::object();
  for (const auto& [k, x] : v.items())
    if (moneda(3)) o[k] = escaso(x);
  return o;
}

// A tree written as text with what a hand edit may bring: groups in positional form (some
// too long), members in any order, repeated members, unlisted members, and now and then a
// value of a random kind.
std::string como_texto(const json& v, const Poda* p) {
  using F = Poda::Forma;
  if (cada(g_azar)) return valor(p, 3);
  if (v.is_object() && p != nullptr && p->forma == F::grupo && p->posicional && moneda(5)) {
    std::string t = "[";
    size_t k = 0;
    for (; k < p->campos.size(); ++k) {
      auto it = v.find(std::string(p->campos[k].clave));
      if (it == v.end()) break;  // an omitted field ends the array early
      t += (k ? "," : "") + blanco() + como_texto(*it, p->campos[k].poda);
    }
    if (k == p->campos.size() && moneda(3)) t += "," + blanco() + escalar();
    return t + "]";
  }
  if (v.is_object()) {
    std::vector<std::string> partes;
    for (const auto& [k, x] : v.items()) {
      const Poda* h = hijo(p, k);
      partes.push_back(json(k).dump() + blanco() + ":" + blanco() + como_texto(x, h));
      if (cada(g_repetir)) partes.push_back(json(k).dump() + ":" + como_texto(x, h));
    }
    if (moneda(4)) partes.push_back("\"x\":" + valor(nullptr, 1));
    if (moneda(3)) std::reverse(partes.begin(), partes.end());
    std::string t = "{";
    for (size_t k = 0; k < partes.size(); ++k) t += (k ? "," : "") + blanco() + partes[k];
    return t + blanco() + "}";
  }
  if (v.is_array()) {
    std::string t = "[";
    for (size_t k = 0; k < v.size(); ++k)
      t += (k ? "," : "") + blanco() + como_texto(v[k], hijo(p, {}));
    return t + "]";
  }
  return v.dump();
}

// Now and then a byte that breaks the syntax, so that syntax errors are compared too.
std::string documento() {
  const Poda* raiz = &poda_de<ZarnConfig>();
  g_azar = moneda() ? 0 : 80;
  g_repetir = moneda() ? 0 : 40;
  std::string t =
      blanco() +
      (moneda(4) ? valor(raiz, 0) : como_texto(moneda() ? escaso(registro()) : registro(), raiz)) +
      blanco();
  if (*rc::gen::inRange(0, 8) == 0 && !t.empty()) {
    static constexpr char kRotos[] = {'"', ',', '}', ']', 'x', '\x01', '\xC0', '{'};
    t.insert(*rc::gen::inRange<size_t>(0, t.size()), 1,
             kRotos[*rc::gen::inRange(0, static_cast<int>(sizeof kRotos))]);
  }
  return t;
}

template <class T>
void mismo_resultado(const std::expected<T, ErrorLectura>& a,
                     const std::expected<T, ErrorLectura>& b, bool misma_longitud) {
  RC_ASSERT(a.has_value() == b.has_value());
  if (a) {
    RC_ASSERT(*a == *b);
  } else if (misma_longitud || a.error().texto.find("invalid length") == std::string::npos) {
    RC_ASSERT(a.error().texto == b.error().texto);
  }
}

TEST(JsonPoda, PrunedParseReadsAsTheWholeOne) {
  const bool ok = rc::check("whole and pruned parses read alike", [] {
    const std::string t = documento();
    const Poda& poda = poda_de<ZarnConfig>();
    auto entero = parsear(t);
    auto podado = parsear(t, poda);
    RC_ASSERT(entero.has_value() == podado.has_value());
    auto directo = leer_texto<ZarnConfig>(t);
    if (!entero) {
      RC_ASSERT(entero.error().texto == podado.error().texto);
      RC_ASSERT(!directo);
      RC_ASSERT(directo.error().texto == entero.error().texto);
      RC_ASSERT(parsear_arbol(t).error().texto == entero.error().texto);
      RC_ASSERT(parsear_arbol(t, &poda).error().texto == entero.error().texto);
      return;
    }
    // Text path: same record or same error, positions included.
    auto leido = leer_nodo<ZarnConfig>(*entero);
    RC_TAG(leido ? std::string("reads") : leido.error().texto.substr(0, 16));
    mismo_resultado(leido, leer_nodo<ZarnConfig>(*podado), true);
    mismo_resultado(leido, directo, true);
    // Tree path: the tree built straight from text is the one built from the node.
    auto arbol = parsear_arbol(t);
    auto arbol_podado = parsear_arbol(t, &poda);
    RC_ASSERT(arbol && arbol_podado);
    RC_ASSERT(igual_estricto(*arbol, a_arbol(*entero)));
    mismo_resultado(leer_arbol<ZarnConfig>(*arbol), leer_arbol<ZarnConfig>(*arbol_podado), false);
  });
  EXPECT_TRUE(ok);
}

TEST(JsonPoda, LoadOfPrunedLayersIsTheLoadOfTheWholeTree) {
  base::testing::TempDir tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.ruta().c_str(), 1);
  const auto dir = tmp.ruta() / "zarn";
  std::filesystem::create_directories(dir);
  const bool ok = rc::check("load == decode of efectiva_hasta", [&] {
    for (const char* nombre : {"config.json", "credenciales.json", "context.json"}) {
      std::filesystem::remove(dir / nombre);
      // Clean sparse layers, which merge as records do, as often as hand-edited ones.
      const int forma = *rc::gen::inRange(0, 5);
      if (forma == 1 || forma == 2)
        std::ofstream(dir / nombre, std::ios::binary) << escaso(registro()).dump(forma - 1);
      else if (forma != 0) std::ofstream(dir / nombre, std::ios::binary) << documento();
    }
    auto entero = leer_arbol<ZarnConfig>(efectiva_hasta(std::nullopt));
    RC_ASSERT(ZarnConfig::load() == (entero ? *entero : ZarnConfig{}));
  });
  EXPECT_TRUE(ok);
}

// The record read straight from a file, the bytes taken a tramo at a time.
std::expected<ZarnConfig, ErrorLectura> leer_de_archivo(const std::filesystem::path& ruta,
                                                        const std::string& texto) {
  std::ofstream(ruta, std::ios::binary | std::ios::trunc) << texto;
  struct stat st {};
  auto fd = base::abrir_acotado(ruta, base::kLimiteAjustes, st);
  if (!fd) return std::unexpected(ErrorLectura{fd.error().texto()});
  ZarnConfig z;
  auto r = detail::decodificar_texto(detail::Origen{{}, fd->get(), base::kLimiteAjustes, &ruta}, z,
                                     false);
  if (!r) return std::unexpected(ErrorLectura{r.error().texto});
  return z;
}

// The reader takes a file 64 KiB at a time: blanks before the document put that seam at
// any byte of it, so that every token, escape and position is split somewhere.
TEST(LecturaDirecta, AFileReadATramoAtATimeReadsAsItsText) {
  base::testing::TempDir tmp;
  const auto ruta = tmp.ruta() / "config.json";
  const bool ok = rc::check("file read == memory read", [&] {
    const std::string doc = documento();
    const size_t antes = (size_t{64} << 10) - *rc::gen::inRange<size_t>(0, doc.size() + 1);
    const std::string t = std::string(antes, moneda() ? ' ' : '\n') + doc;
    mismo_resultado(leer_texto<ZarnConfig>(t), leer_de_archivo(ruta, t), true);
  });
  EXPECT_TRUE(ok);
}

// Tokens longer than a tramo, and an error far into the file: each reads from the file as
// the node reader reads its text.
TEST(LecturaDirecta, TokensLongerThanATramo) {
  base::testing::TempDir tmp;
  std::string clave_larga;
  for (int k = 0; k < 30000; ++k)
    clave_larga += k % 3 == 0 ? "é" : k % 3 == 1 ? "\\u00e9" : "a\\\"";
  std::string decimales(70000, '0');
  struct Caso {
    const char* nombre;
    std::string texto;
  } casos[] = {
      {"a long key with escapes and multi-byte characters",
       R"({"ai": {"llm": {"api_key": ")" + clave_larga + R"("}}, "lang": "de"})"},
      {"a long plain text", R"({"lang": ")" + decimales + R"(", "accent": "x"})"},
      {"a long number where a u32 is due", R"({"theme_drift_hours": 0.)" + decimales + "1}"},
      {"a long number out of range", R"({"lang": "x", "zz": 1)" + decimales + "}"},
      {"an error after many blank lines",
       "{\"lang\": \"x\"" + std::string(200000, ' ') + "\n\n  ,\"lang\" 1}"},
      {"a long text cut by the end of the file", R"({"lang": ")" + decimales},
      {"nesting too deep inside a kept list",
       R"({"accents": [)" + std::string(128, '[') + std::string(129, ']') + "}"},
      {"the deepest nesting inside a kept list",
       R"({"accents": [)" + std::string(126, '[') + std::string(127, ']') + "}"},
  };
  for (const Caso& c : casos) {
    auto nodo = parsear(c.texto);
    auto esperado =
        nodo ? leer_nodo<ZarnConfig>(*nodo) : std::unexpected(ErrorLectura{nodo.error().texto});
    auto leido = leer_de_archivo(tmp.ruta() / "config.json", c.texto);
    ASSERT_EQ(leido.has_value(), esperado.has_value()) << c.nombre;
    if (leido) EXPECT_EQ(*leido, *esperado) << c.nombre;
    else EXPECT_EQ(leido.error().texto, esperado.error().texto) << c.nombre;
  }
  auto z = leer_de_archivo(tmp.ruta() / "config.json", casos[0].texto);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->ai.llm.api_key.size(), 10000 * (2 + 2 + 2));
  EXPECT_EQ(z->lang, "de");
}

// A character of 2, 3 or 4 bytes cut by a tramo's end at every byte, in a value, in a key
// the record keeps and in one it skips, at the first seams: each is gathered whole.
TEST(LecturaDirecta, AMultiByteCharacterCutByASeamIsGathered) {
  base::testing::TempDir tmp;
  struct Sitio {
    const char* nombre;
    const char* antes;    // the document up to the text holding the character
    const char* despues;  // after it
    bool (*leido)(const ZarnConfig&, const std::string& texto);
  } sitios[] = {
      {"a value", R"({"lang": ")", R"("})",
       [](const ZarnConfig& z, const std::string& t) { return z.lang == t; }},
      {"a kept key", R"({"modules": {")", R"(": false}})",
       [](const ZarnConfig& z, const std::string& t) {
         return z.modules.contains(t) && !z.modules.at(t);
       }},
      {"a skipped key", R"({")", R"(": 1, "lang": "x"})",
       [](const ZarnConfig& z, const std::string&) { return z.lang == "x"; }},
  };
  for (std::string_view c : {"é", "€", "😀"}) {
    for (size_t seam : {size_t{64} << 10, size_t{128} << 10}) {
      for (size_t corte = 1; corte < c.size(); ++corte) {
        for (const Sitio& s : sitios) {
          const std::string texto = std::string("ab") + std::string(c) + "cd";
          const std::string doc = s.antes + texto + s.despues;
          // The character starts `corte` bytes before the seam.
          const size_t blancos = seam - corte - std::strlen(s.antes) - 2;
          const std::string t = std::string(blancos, ' ') + doc;
          ASSERT_EQ(t.compare(seam - corte, c.size(), c), 0);
          const auto leido = leer_de_archivo(tmp.ruta() / "config.json", t);
          ASSERT_TRUE(leido) << s.nombre << ", " << c << " cut after " << corte << " of "
                             << c.size() << " bytes at " << seam << ": " << leido.error().texto;
          EXPECT_TRUE(s.leido(*leido, texto)) << s.nombre;
          EXPECT_EQ(*leido, *leer_texto<ZarnConfig>(t)) << s.nombre;
        }
      }
    }
  }
}

// The rows the generator may miss, pinned: each reads alike whole and pruned, and the
// positional error keeps its position.
TEST(JsonPoda, PrunedEdgeCases) {
  struct Caso {
    const char* texto;
    const char* error;  // of the text read; empty: it reads
  } casos[] = {
      {R"({"x": [[[{"lang": 3}]]], "lang": "en"})", ""},
      {R"({"lang": {"a": [1, 2]}})", "invalid type: object, expected a string at line 1 column 10"},
      {R"({"modules": {"sintor": [true]}})",
       "invalid type: array, expected a boolean at line 1 column 24"},
      {R"({"ai": {"ias": [[1]]}})",
       "invalid type: array, expected struct NamedLlm at line 1 column 17"},
      {R"({"accent": 1, "x": 2, "accent": 2})",
       "invalid type: integer, expected a string at line 1 column 12"},
      {R"({"lang": "a", "x": 2, "lang": "b"})", "duplicate field `lang` at line 1 column 23"},
      {"[\"v\", true, 24, 180, 50, 100, \"\", 180, 100, \"gradient\", {}, {}, [], \"es\", true, "
       "true, {}, false, true, 92, \"\", 1, \"\", \"\", \"\", {}, {}, {}, {}, {},\n [1, 2], 3]",
       "trailing characters at line 2 column 2"},
  };
  for (const Caso& c : casos) {
    auto podado = leer_texto<ZarnConfig>(c.texto);
    auto entero = leer_nodo<ZarnConfig>(*parsear(c.texto));
    EXPECT_EQ(podado.has_value(), entero.has_value()) << c.texto;
    if (*c.error == '\0') {
      EXPECT_TRUE(podado) << c.texto;
      continue;
    }
    ASSERT_FALSE(podado) << c.texto;
    EXPECT_EQ(podado.error().texto, c.error) << c.texto;
    EXPECT_EQ(entero.error().texto, c.error) << c.texto;
  }
}

}  // namespace
}  // namespace zarn
