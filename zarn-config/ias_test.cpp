// Provider naming, resolution and edits.
#include "zarn-config/ias.hpp"

#include <gtest/gtest.h>

#include "zarn-config/zarn_config.hpp"

namespace zarn {
namespace {

// Builds a group whose principal has backend "P" and whose listed providers have backend "b-" plus
// their name, so a backend alone tells which provider a call reached. Repeated names are kept, and
// a blank `principal` leaves the label at "principal".
AiConfig con(std::vector<std::string> lista, std::string principal = "") {
  AiConfig a;
  a.principal_nombre = std::move(principal);
  a.llm.backend = "P";
  for (auto& n : lista) a.ias.push_back(NamedLlm{n, LlmSettings{"b-" + n}});
  return a;
}

TEST(Ias, DefaultsAndNaming) {
  AiConfig a = ZarnConfig{}.ai;
  EXPECT_EQ(principal_label(a), "principal");
  EXPECT_EQ(nombres(a), std::vector<std::string>{"principal"});
  EXPECT_EQ(resolve(a, "chat", "editor").backend, "deepseek");
  EXPECT_EQ(agregar_ia(a), "IA");
  EXPECT_EQ(agregar_ia(a), "IA 2");
  EXPECT_EQ(agregar_ia(a), "IA 3");
  EXPECT_EQ(nombres(a), (std::vector<std::string>{"principal", "IA", "IA 2", "IA 3"}));
  // An added provider starts from default settings; nothing is copied from the principal.
  EXPECT_EQ(a.ias[1].llm, LlmSettings{});
  AiConfig b;
  b.principal_nombre = " IA ";
  // The principal's label counts as taken after trimming: " IA " blocks "IA", so the first free
  // name is "IA 2".
  EXPECT_EQ(agregar_ia(b), "IA 2");
  EXPECT_EQ(nombre_ia_unico(b, "   "), "IA 3");
  EXPECT_EQ(nombre_ia_unico(b, " Casa "), "Casa");
}

TEST(Ias, Duplicate) {
  AiConfig a = con({"IA"});
  EXPECT_EQ(duplicar_ia(a, "IA"), "IA copia");
  EXPECT_EQ(duplicar_ia(a, "IA"), "IA copia 2");
  // The list is now "IA", "IA copia", "IA copia 2", so index 2 is the second copy, with the
  // settings of its source.
  EXPECT_EQ(a.ias[2].llm.backend, "b-IA");
  EXPECT_EQ(duplicar_ia(a, "principal"), "principal copia");
  EXPECT_EQ(a.ias.back().llm.backend, "P");
  size_t n = a.ias.size();
  EXPECT_FALSE(duplicar_ia(a, "nadie"));
  EXPECT_EQ(a.ias.size(), n);
}

TEST(Ias, Rename) {
  AiConfig a = con({"IA", "B"});
  // Only choice values that match byte for byte are rewritten: "IA " with its trailing space
  // stays, and so does the role that is itself called "IA", because it is a key.
  a.por_rol = {{"chat", "IA"}, {"otro", "IA "}, {"IA", "B"}};
  a.por_app = {{"ed", "principal"}};
  AiConfig antes = a;
  EXPECT_FALSE(renombrar_ia(a, "IA", "  "));
  EXPECT_FALSE(renombrar_ia(a, "IA", "principal"));
  EXPECT_FALSE(renombrar_ia(a, "IA", "B"));
  EXPECT_FALSE(renombrar_ia(a, "nadie", "C"));
  // The new name trims to the current one. A provider does not count as taking its own name, so
  // this succeeds and changes nothing.
  EXPECT_TRUE(renombrar_ia(a, "IA", " IA "));
  EXPECT_EQ(a, antes);
  EXPECT_TRUE(renombrar_ia(a, "IA", "Nube"));
  EXPECT_EQ(a.ias[0].nombre, "Nube");
  EXPECT_EQ(a.por_rol.at("chat"), "Nube");
  EXPECT_EQ(a.por_rol.at("otro"), "IA ");
  EXPECT_EQ(a.por_rol.at("IA"), "B");
  // The principal is renamed through its label even while `principal_nombre` is blank, and choices
  // that spelled out "principal" follow it.
  EXPECT_TRUE(renombrar_ia(a, "principal", "Casa"));
  EXPECT_EQ(a.principal_nombre, "Casa");
  EXPECT_EQ(a.por_app.at("ed"), "Casa");
}

TEST(Ias, RemoveAndSetField) {
  AiConfig a = con({"IA", "B", "IA"});
  a.por_rol = {{"r1", "IA"}, {"r2", "B"}};
  a.por_app = {{"a1", "IA"}};
  EXPECT_FALSE(eliminar_ia(a, "principal"));
  // Only the first "IA" goes. The choices naming "IA" go with it, although a second provider of
  // that name stays listed.
  EXPECT_TRUE(eliminar_ia(a, "IA"));
  EXPECT_EQ(nombres(a), (std::vector<std::string>{"principal", "B", "IA"}));
  EXPECT_EQ(a.por_rol.size(), 1u);
  EXPECT_TRUE(a.por_app.empty());
  EXPECT_FALSE(set_ia_campo(a, "B", "alcance", "x"));
  EXPECT_FALSE(set_ia_campo(a, "B", "Model", "x"));
  EXPECT_FALSE(set_ia_campo(a, "B", "nombre", "x"));
  // Values are stored as given, blanks included; an empty one clears the field.
  EXPECT_TRUE(set_ia_campo(a, "principal", "backend", " z "));
  EXPECT_EQ(a.llm.backend, " z ");
  a.llm.api_key = "k";
  EXPECT_TRUE(set_ia_campo(a, "principal", "api_key", ""));
  EXPECT_EQ(a.llm.api_key, "");
}

// Names taken from the group itself stay valid while the edit overwrites them.
TEST(Ias, NamesFromTheGroupItself) {
  AiConfig a = con({"IA", "IB"});
  a.por_rol = {{"x", "IA"}, {"y", "IB"}};
  // The name passed is a view of the string being overwritten. "Nu" is as long as "IA", so choices
  // compared through that view after the write could miss "IA".
  ASSERT_TRUE(renombrar_ia(a, a.ias[0].nombre, "Nu"));
  EXPECT_EQ(a.por_rol, (std::map<std::string, std::string>{{"x", "Nu"}, {"y", "IB"}}));
  // Erasing the first entry moves "IB" into its place; a view read after that could name "IB" and
  // drop the wrong choice.
  ASSERT_TRUE(eliminar_ia(a, a.ias[0].nombre));
  EXPECT_EQ(a.por_rol, (std::map<std::string, std::string>{{"y", "IB"}}));
  ASSERT_EQ(a.ias.size(), 1u);
  EXPECT_EQ(a.ias[0].nombre, "IB");
}

TEST(Ias, Promote) {
  AiConfig a = con({"A", "B", "C"}, "P");
  EXPECT_FALSE(hacer_principal(a, "P"));
  EXPECT_FALSE(hacer_principal(a, "Z"));
  EXPECT_TRUE(hacer_principal(a, "B"));
  EXPECT_EQ(a.principal_nombre, "B");
  EXPECT_EQ(a.llm.backend, "b-B");
  // "B" stood at index 1, so the old principal "P" takes that index and "A" and "C" stay put.
  EXPECT_EQ(nombres(a), (std::vector<std::string>{"B", "A", "P", "C"}));
  EXPECT_EQ(a.ias[1].llm.backend, "P");
  AiConfig b = con({"A"});
  EXPECT_TRUE(hacer_principal(b, "A"));
  // A principal with a blank name is written into the list under its label, since a listed entry
  // needs a name to be found by.
  EXPECT_EQ(b.ias[0].nombre, "principal");
}

TEST(Ias, Resolve) {
  AiConfig a = con({"A", "B", "A"});
  a.ias[2].llm.backend = "segunda";
  a.por_app = {
      {"editor", "A"}, {"raro", "Z"}, {"blanco", "  "}, {"esp", " A"}, {"yo", "principal"}};
  a.por_rol = {{"chat", "B"}};
  EXPECT_EQ(resolve(a, "chat", "editor").backend, "b-A");
  EXPECT_EQ(resolve(a, "chat", "otro").backend, "b-B");
  EXPECT_EQ(resolve(a, std::nullopt, std::nullopt).backend, "P");
  // An application choice that names no provider ends at the principal. It does not fall back to
  // the role, which would give "b-B".
  EXPECT_EQ(resolve(a, "chat", "raro").backend, "P");
  EXPECT_EQ(resolve(a, "chat", "blanco").backend, "P");
  EXPECT_EQ(resolve(a, "chat", "esp").backend, "P");
  EXPECT_EQ(resolve(a, "chat", "yo").backend, "P");
  // A listed entry named like the label is shadowed by the principal.
  AiConfig b = con({"principal"});
  EXPECT_EQ(por_nombre(b, "principal")->get().backend, "P");
  EXPECT_FALSE(eliminar_ia(b, "principal"));
  EXPECT_FALSE(hacer_principal(b, "principal"));
}

}  // namespace
}  // namespace zarn
