// The common read rules on both paths, and each group's own forms and omissions.
#include "zarn-config/grupos_json.hpp"

#include <gtest/gtest.h>

#include "zarn-config/json_texto.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;

// Reads on both paths; the tree path gets the text parsed by nlohmann (later duplicate wins).
template <class G>
struct Ambos {
  // Kept side by side because the two paths may rightly differ on one input: a repeated field key
  // fails in the text and passes in the tree.
  std::expected<G, ErrorLectura> texto, arbol;
};
// The input must be well-formed JSON, since json::parse throws on a syntax error and would end the
// test before any comparison.
template <class G>
Ambos<G> leer(const std::string& t) {
  // nlohmann keeps an integer literal beyond the 64-bit range as a float, which is why
  // 18446744073709551616 is expected to fail as "float" and not as out of range.
  return {leer_texto<G>(t), leer_arbol<G>(json::parse(t))};
}

TEST(Grupos, ErrorsOnBothPaths) {
  struct Caso {
    const char* nombre;
    std::string entrada;
    std::string error_texto;  // empty: success
    // Empty means success here too, independently of error_texto, so a duplicate-key case fills
    // only the text message.
    std::string error_arbol;
  } casos[] = {
      {"u64 max", R"({"historias": 18446744073709551615})", "", ""},
      {"negative", R"({"historias": -1})",
       "invalid value: integer, expected u64 at line 1 column 15",
       "invalid value: integer, expected u64"},
      {"float", R"({"historias": 3.0})", "invalid type: float, expected u64 at line 1 column 15",
       "invalid type: float, expected u64"},
      {"beyond u64", R"({"historias": 18446744073709551616})",
       "invalid type: float, expected u64 at line 1 column 15",
       "invalid type: float, expected u64"},
      {"digits string", R"({"historias": "3"})",
       "invalid type: string, expected u64 at line 1 column 15",
       "invalid type: string, expected u64"},
      {"null text", R"({"certificador_bin": null})",
       "invalid type: null, expected a string at line 1 column 22",
       "invalid type: null, expected a string"},
      {"unlisted keys skipped", R"({"x": {"deep": [1, {}]}, "x": 3, "historias": 7})", "", ""},
      {"duplicate field", "{\"historias\": 1,\n \"historias\": 2}",
       "duplicate field `historias` at line 2 column 2", ""},
      {"duplicate after null", R"({"certificador_bin": null, "certificador_bin": "a"})",
       "invalid type: null, expected a string at line 1 column 22", ""},
      {"positional", R"(["bin", 5])", "", ""},
      {"positional too long", R"(["bin", 5, 6])", "trailing characters at line 1 column 12",
       "invalid length 3, expected fewer elements in array"},
      {"bad element before extra", R"([5, 5, 6])",
       "invalid type: integer, expected a string at line 1 column 2",
       "invalid type: integer, expected a string"},
      {"whole string", R"("x")",
       "invalid type: string, expected struct CuotaSettings at line 1 column 1",
       "invalid type: string, expected struct CuotaSettings"},
      {"whole null", "null", "invalid type: null, expected struct CuotaSettings at line 1 column 1",
       "invalid type: null, expected struct CuotaSettings"},
      // First failure in document order (text) versus key order (tree).
      {"first failure order", R"({"historias": "x", "certificador_bin": 1})",
       "invalid type: string, expected u64 at line 1 column 15",
       "invalid type: integer, expected a string"},
  };
  // Each case carries its nombre into the failure output, because all of them share the same
  // assertions.
  for (const Caso& c : casos) {
    auto r = leer<CuotaSettings>(c.entrada);
    // The streamed error() is evaluated only when the expectation fails, so it is never asked of a
    // result that holds a value.
    if (c.error_texto.empty()) {
      EXPECT_TRUE(r.texto) << c.nombre << ": " << r.texto.error().texto;
    } else {
      // ASSERT leaves the test at once; going on would call error() on a successful read. The
      // cases after it are then not run.
      ASSERT_FALSE(r.texto) << c.nombre;
      EXPECT_EQ(r.texto.error().texto, c.error_texto) << c.nombre;
    }
    if (c.error_arbol.empty()) {
      EXPECT_TRUE(r.arbol) << c.nombre << ": " << r.arbol.error().texto;
    } else {
      ASSERT_FALSE(r.arbol) << c.nombre;
      EXPECT_EQ(r.arbol.error().texto, c.error_arbol) << c.nombre;
    }
  }
  // Success alone would not show that values land in the right field: position 0 is
  // certificador_bin and position 1 is historias, so 5 must arrive in the second.
  EXPECT_EQ(leer_texto<CuotaSettings>(R"(["bin", 5])")->historias, 5u);
  EXPECT_EQ(leer_texto<CuotaSettings>(R"({"historias": 18446744073709551615})")->historias,
            UINT64_MAX);
}

// An empty object and an empty array must both equal a default-constructed group. For AiConfig
// that means an empty principal backend, not the "deepseek" of the record default.
TEST(Grupos, EmptyFormsAndDefaults) {
  for (const char* t : {"{}", "[]"}) {
    EXPECT_EQ(*leer_texto<TrelvixSettings>(t), TrelvixSettings{});
    EXPECT_EQ(*leer_texto<AgenteSettings>(t), AgenteSettings{});
    EXPECT_EQ(*leer_texto<LlmSettings>(t), LlmSettings{});
    EXPECT_EQ(*leer_texto<SemanticSettings>(t), SemanticSettings{});
    EXPECT_EQ(*leer_texto<AiConfig>(t), AiConfig{});
  }
  // A missing switch keeps its default of true and does not drop to false, so giving only reactiva
  // leaves titila_idle on.
  auto t = leer_texto<TrelvixSettings>(R"({"reactiva": false})");
  EXPECT_FALSE(t->reactiva);
  EXPECT_TRUE(t->titila_idle);
  // Neither the word "false" nor the number 0 is converted to a bool; both are wrong types.
  EXPECT_FALSE(leer_texto<TrelvixSettings>(R"({"reactiva": "false"})"));
  EXPECT_FALSE(leer_texto<TrelvixSettings>(R"({"reactiva": 0})"));
}

// Only the ends are trimmed and the match is case-sensitive. U+3000 and U+00A0 have the
// White_Space property and go away, while the control character 0x1F lacks it, so it stays and
// spoils the match.
TEST(Grupos, DirectionWords) {
  struct Caso {
    const char* palabra;
    bool natural;
  } casos[] = {
      {"natural", true},
      {" natural", true},
      {"natural\n", true},
      {"\tnatural", true},
      {"\u3000natural\u00a0", true},
      {"Natural", false},
      {"NATURAL", false},
      {"naturally", false},
      {"natural scroll", false},
      {"natu ral", false},
      {"", false},
      {"\x1fnatural", false},
  };
  for (const Caso& c : casos) {
    // The other word is left empty so that a method reading the wrong field would be caught, in
    // both directions.
    EntradaConfig e{c.palabra, ""};
    EXPECT_EQ(e.raton_natural(), c.natural) << c.palabra;
    EXPECT_FALSE(e.touchpad_natural());
    EntradaConfig f{"", c.palabra};
    EXPECT_EQ(f.touchpad_natural(), c.natural) << c.palabra;
  }
  // A short array fills fields from the front and leaves the rest at their defaults.
  auto e = leer_texto<EntradaConfig>(R"(["natural"])");
  EXPECT_TRUE(e->raton_natural());
  EXPECT_EQ(e->rueda_touchpad, "");
}

TEST(Grupos, ProviderQueries) {
  EXPECT_FALSE(LlmSettings{}.is_set());
  EXPECT_FALSE(LlmSettings{"   "}.is_set());
  EXPECT_TRUE(LlmSettings{" b1 "}.is_set());
  // A model, key and endpoint do not make a provider set; the backend alone decides. The extra
  // parentheses keep the macro from splitting the braces at their commas.
  EXPECT_FALSE((LlmSettings{"", "m", "k", "e"}.is_set()));
  VozSettings v;
  EXPECT_EQ(v.effective_llamado(), "veyla");
  v.llamado = " \t ";
  EXPECT_EQ(v.effective_llamado(), "veyla");
  v.llamado = "  Ana  ";
  EXPECT_EQ(v.effective_llamado(), "Ana");
  // Trimming happens only in the view returned by the query; the stored and written text keeps its
  // spaces.
  EXPECT_EQ(escribir(v)["llamado"], "  Ana  ");
  auto l = leer_texto<LlmSettings>(R"(["b1", "m1"])");
  EXPECT_EQ(*l, (LlmSettings{"b1", "m1"}));
  auto voz = leer_texto<VozSettings>(R"(["a", "b", "c"])");
  EXPECT_EQ(*voz, (VozSettings{"a", "b", "c"}));
  // Five fields, six elements: the first five are valid, so the extra one is what fails.
  EXPECT_FALSE(leer_texto<VozSettings>(R"(["a", "b", "c", false, false, 1])"));
  // 1e3 is a whole number in value but a float in JSON notation, so it is refused like 1.5.
  for (const char* mal : {R"({"dim": -1})", R"({"dim": 1.5})", R"({"dim": 1e3})",
                          R"({"dim": "768"})", R"({"enabled": null})"})
    EXPECT_FALSE(leer_texto<SemanticSettings>(mal)) << mal;
  EXPECT_EQ(leer_texto<SemanticSettings>(R"({"dim": 768})")->dim, 768u);
  EXPECT_FALSE(leer_texto<VozSettings>(R"({"wake": "true"})"));
}

// The name is read before the provider keys whatever the text order: in {"model": 1, "nombre": 2}
// both values are wrong, and the error is at column 25, the name's, not at column 12. Keys are
// case-sensitive, so "Nombre" and "MODEL" count as unlisted and their numbers do no harm.
TEST(Grupos, NamedProviders) {
  struct Caso {
    const char* nombre;
    const char* entrada;
    const char* error;  // null: success
  } casos[] = {
      {"flattened", R"([{"nombre": "n", "model": "m", "otro": [1]}])", nullptr},
      {"llm key ignored", R"([{"nombre": "n", "llm": {"model": "m"}}])", nullptr},
      {"empty entry", R"([{}])", nullptr},
      {"array entry", R"([["n"]])",
       "invalid type: array, expected struct NamedLlm at line 1 column 2"},
      {"null entry", R"([null])",
       "invalid type: null, expected struct NamedLlm at line 1 column 2"},
      {"numeric name", R"([{"nombre": 3}])",
       "invalid type: integer, expected a string at line 1 column 13"},
      {"null model", R"([{"model": null}])",
       "invalid type: null, expected a string at line 1 column 12"},
      {"name twice", R"([{"nombre": "a", "nombre": "b"}])",
       "duplicate field `nombre` at line 1 column 18"},
      {"model twice", R"([{"model": "a", "model": "b"}])",
       "duplicate field `model` at line 1 column 17"},
      {"the name fails first", R"([{"model": 1, "nombre": 2}])",
       "invalid type: integer, expected a string at line 1 column 25"},
      {"case differs", R"([{"Nombre": 1, "MODEL": 2}])", nullptr},
  };
  for (const Caso& c : casos) {
    auto r = leer_texto<std::vector<NamedLlm>>(c.entrada);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.nombre << ": " << r.error().texto;
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().texto, c.error) << c.nombre;
    }
  }
  // Two entries with the same name are accepted; reading does not require names to be unique.
  auto v = *leer_texto<std::vector<NamedLlm>>(
      R"([{"nombre": "n", "model": "m", "otro": 1}, {"nombre": "n"}])");
  // Must be an ASSERT, because the lines below index both elements.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], (NamedLlm{"n", {"", "m"}}));
  EXPECT_FALSE(v[1].llm.is_set());
  // "nombre" sorts after "model" among the provider's own keys, with no nested "llm" object. The
  // unlisted "otro" was dropped by the read and does not come back.
  EXPECT_EQ(escribir(v[0]).dump(),
            R"({"alcance":"","api_key":"","backend":"","endpoint":"","model":"m","nombre":"n"})");
  // "llm" is an unlisted key at this level, so the model inside it is skipped and the provider
  // stays at its defaults.
  EXPECT_EQ(
      leer_texto<std::vector<NamedLlm>>(R"([{"nombre": "n", "llm": {"model": "m"}}])")->at(0).llm,
      LlmSettings{});
}

TEST(Grupos, AiGroupOmissionsAndForms) {
  AiConfig a;
  EXPECT_EQ(escribir(a).dump(),
            R"({"llm":{"alcance":"","api_key":"","backend":"","endpoint":"","model":""},)"
            R"("principal_nombre":"","semantic":{"dim":0,"enabled":false,"socket":""},)"
            R"("voz":{"llamado":"","manos_libres":false,"stt":"","tts":"","wake":false}})");
  // An empty list or map in the input reads the same as a missing one, so writing leaves it out
  // again.
  a = *leer_texto<AiConfig>(R"({"ias": [], "por_rol": {}, "por_app": {"z": "1", "a": "2"}})");
  json j = escribir(a);
  EXPECT_FALSE(j.contains("ias"));
  EXPECT_FALSE(j.contains("por_rol"));
  EXPECT_EQ(j["por_app"].dump(), R"({"a":"2","z":"1"})");
  auto p = leer_texto<AiConfig>(R"([{"backend": "b"}, "Yo"])");
  EXPECT_EQ(p->llm.backend, "b");
  EXPECT_EQ(p->principal_nombre, "Yo");
  // The first seven elements each have the right kind for their field, which leaves the eighth as
  // the sole cause of failure.
  EXPECT_FALSE(leer_texto<AiConfig>("[{}, \"\", [], {}, {}, {}, {}, 1]"));
  for (const char* mal : {R"({"ias": null})", R"({"principal_nombre": null})",
                          R"({"por_rol": {"r": 1}})", R"({"llm": null})", R"({"ias": {}})"})
    EXPECT_FALSE(leer_texto<AiConfig>(mal)) << mal;
}

TEST(Grupos, AgentSwitchesAndLists) {
  AgenteSettings d;
  // Unset switches and the empty lists from escritorios on are left out, while autoridades appears
  // even when empty.
  EXPECT_EQ(escribir(d).dump(),
            R"({"autoridades":[],"concedido_en":0,"concesion_path":"","exigir_firma":false,)"
            R"("perfil":"","revocado":false,"sesion":"","vencimiento":""})");
  auto a = *leer_texto<AgenteSettings>(
      R"({"turno": false, "root": null, "escritorios": [0, 3], "concedido_en": 18446744073709551615})");
  // Compared with an optional so that an explicit false is told apart from unset; the first is
  // written back, the second is not.
  EXPECT_EQ(a.turno, std::optional<bool>(false));
  EXPECT_FALSE(a.root.has_value());
  json j = escribir(a);
  EXPECT_EQ(j["turno"], false);
  EXPECT_FALSE(j.contains("root"));
  EXPECT_EQ(j["escritorios"].dump(), "[0,3]");
  EXPECT_FALSE(j.contains("unidades"));
  // The omitted keys must read back as unset or empty for the round trip to give an equal group.
  EXPECT_EQ(*leer_arbol<AgenteSettings>(j), a);
  // Eleven elements reach exactly from perfil to root; null holds the place of an unset switch so
  // that later ones keep their position.
  auto pos = *leer_texto<AgenteSettings>(
      R"(["p", true, null, false, true, null, null, null, null, null, true])");
  EXPECT_EQ(pos.perfil, "p");
  EXPECT_EQ(pos.turno, std::optional<bool>(true));
  EXPECT_FALSE(pos.observe.has_value());
  EXPECT_EQ(pos.root, std::optional<bool>(true));
  EXPECT_FALSE(leer_texto<AgenteSettings>(R"([null])"));  // "perfil" is not optional
  // A null still counts as a use of the key, so the second "turno" is a duplicate even though the
  // first left it unset.
  EXPECT_EQ(leer_texto<AgenteSettings>(R"({"turno": null, "turno": true})").error().texto,
            "duplicate field `turno` at line 1 column 17");
  // The written default group in positional form, one element too many.
  json a25 = json::parse(R"(["", null, null, null, null, null, null, null, null, null, null,
                             "", "", 0, false, false, [], "", [], [], [], [], [], [], 0])");
  // The group has 24 fields: perfil, ten switches, seven values from vencimiento to
  // concesion_path, and six lists. The final 0 is the 25th element.
  EXPECT_EQ(leer_arbol<AgenteSettings>(a25).error().texto,
            "invalid length 25, expected fewer elements in array");
  for (const char* mal : {R"({"concedido_en": -1})", R"({"concedido_en": 1.5})",
                          R"({"concedido_en": "1"})", R"({"escritorios": [-1]})"})
    EXPECT_FALSE(leer_texto<AgenteSettings>(mal)) << mal;
}

}  // namespace
}  // namespace zarn
