// Big but legal settings files are read at a cost bounded by their size: the peak of bytes
// in use while a layer is read stays within a small multiple of the file, whatever its shape,
// and where the record keeps the bulk it costs no more than a value tree of the same bytes.
// Files whose entries would take far more memory than their bytes are read within a bound
// or refused as unreadable, naming the file, also under an address-space limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/archivo.hpp"
#include "base/memoria_lectura.hpp"
#include "base/testing/conteo_reservas.hpp"
#include "base/testing/memoria_limitada.hpp"
#include "base/testing/proceso.hpp"
#include "base/testing/sanitizador.hpp"
#include "base/testing/temp_dir.hpp"
#include "zarn-config/aviso.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/detail/cupo.hpp"
#include "zarn-config/grupos_json.hpp"
#include "zarn-config/json_texto.hpp"
#include "zarn-config/reloj.hpp"
#include "zarn-config/testing/ajustes_grandes.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr size_t kTamano = size_t{2} << 20;
constexpr size_t kMega = size_t{1} << 20;
// The file's bytes are held once while read; what the reads keep beside them is small.
constexpr double kVecesArchivo = 3;
nlohmann::json g_arbol;  // a tree is kept alive while its peak is measured

std::vector<std::string> g_avisos_leidos;
void guardar_aviso(std::string_view evento, std::span<const CampoAviso> campos) {
  std::string s(evento);
  for (const CampoAviso& c : campos) s += fmt::format(" {}={}", c.nombre, c.valor);
  g_avisos_leidos.push_back(s);
}

// What one read may build from `n` bytes of input: 16 bytes a byte, plus 1 MiB.
double cupo(size_t n) { return 16.0 * static_cast<double>(n) + static_cast<double>(kMega); }

// The user's settings file in a folder of its own.
class AjustesGrandes : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", tmp_.ruta().c_str(), 1);
    std::filesystem::create_directories(tmp_.ruta() / "zarn");
    g_avisos_leidos.clear();
    instalar_sumidero(guardar_aviso);
  }
  void TearDown() override { instalar_sumidero(nullptr); }
  fs::path ruta(const char* nombre = "config.json") const { return tmp_.ruta() / "zarn" / nombre; }
  void poner(const std::string& texto, const char* nombre = "config.json") {
    std::ofstream(ruta(nombre), std::ios::binary | std::ios::trunc) << texto;
  }
  std::string leer(const char* nombre = "config.json") const {
    return base::testing::leer_archivo_texto(ruta(nombre));
  }
  // The warning of a settings file whose read would take more memory than its size allows.
  std::string aviso_de_memoria() const {
    const std::string p = ruta().string();
    return "zarn-config: read failed path=" + p + " error=" + p +
           ": leerlo pide más memoria de la que su tamaño permite";
  }

  base::testing::TempDir tmp_;
};

TEST_F(AjustesGrandes, PeakMemoryIsBoundedByTheFile) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool con_lang;  // the record takes "lang" from it
  } casos[] = {
      {"array of tiny values", testing::arreglo_grande(kTamano), false},
      {"object of many keys", testing::objeto_de_claves(kTamano), true},
      {"legal deep nesting", testing::anidado_legal(kTamano), true},
  };
  for (const Caso& c : casos) {
    poner(c.texto);
    const double tope = kVecesArchivo * static_cast<double>(c.texto.size());
    ZarnConfig z;
    const int64_t pico_load = base::testing::pico_de([&] { z = ZarnConfig::load(); });
    EXPECT_LE(pico_load, tope) << c.nombre;
    EXPECT_EQ(z.lang, c.con_lang ? "en-GB" : "es-PE") << c.nombre;

    std::optional<ZarnConfig> capa;
    const int64_t pico_capa =
        base::testing::pico_de([&] { capa = ZarnConfig::load_layer(Layer::User); });
    EXPECT_LE(pico_capa, tope) << c.nombre;
    EXPECT_EQ(capa.has_value(), c.con_lang) << c.nombre;
  }
}

// The record keeps these whole, so the read cannot be much smaller than what it keeps; but
// it builds nothing beside it, so it stays under nlohmann's parse of the same bytes (which
// keeps the same bulk as a tree, with the text not even counted).
TEST_F(AjustesGrandes, BulkTheRecordKeepsCostsNoMoreThanATreeOfIt) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool (*leido)(const ZarnConfig&);
  } casos[] = {
      {"accents", testing::acentos_grandes(kTamano),
       [](const ZarnConfig& z) { return z.accents.size() > 50000 && z.accents[1] == "aa"; }},
      {"modules", testing::modulos_grandes(kTamano),
       [](const ZarnConfig& z) {
         return z.modules.size() > 50000 && !z.module_enabled("sintor") &&
                z.modules.at("m0000001") && !z.modules.at("m0000002");
       }},
      {"palette", testing::paleta_grande(kTamano),
       [](const ZarnConfig& z) {
         return z.palette.size() > 50000 && z.palette.at("p0000255") == "#0000FF";
       }},
  };
  for (const Caso& c : casos) {
    poner(c.texto);
    const int64_t arbol = base::testing::pico_de([&] { g_arbol = nlohmann::json::parse(c.texto); });
    g_arbol = nullptr;
    ZarnConfig z;
    EXPECT_LE(base::testing::pico_de([&] { z = ZarnConfig::load(); }), arbol) << c.nombre;
    EXPECT_TRUE(c.leido(z)) << c.nombre;
    EXPECT_EQ(z.lang, "en-GB") << c.nombre;
    EXPECT_TRUE(z.modules.contains("veyla")) << c.nombre;  // the defaults lie beneath
    std::optional<ZarnConfig> capa;
    EXPECT_LE(base::testing::pico_de([&] { capa = ZarnConfig::load_layer(Layer::User); }), arbol)
        << c.nombre;
    ASSERT_TRUE(capa) << c.nombre;
    EXPECT_TRUE(c.leido(*capa)) << c.nombre;
  }
}

// Shapes of many small entries, each where a reader builds something for it. `excesiva`:
// what the record alone would keep outgrows the bound, so every read of it must refuse it.
struct FormaHostil {
  const char* nombre;
  std::string texto;
  bool excesiva;
};

std::vector<FormaHostil> formas_hostiles(size_t bytes) {
  using testing::repeticion;
  auto fijo = [](const char* e) { return [e](unsigned) { return std::string(e); }; };
  auto clave = [](const char* valor) {
    return
        [valor](unsigned k) { return fmt::format(R"("{}":{})", testing::clave_corta(k), valor); };
  };
  std::vector<FormaHostil> v;
  v.push_back({"providers that are empty objects",
               repeticion(R"({"ai":{"ias":[)", fijo("{}"), "]}}", bytes), true});
  v.push_back({"providers with an empty name",
               repeticion(R"({"ai":{"ias":[)", fijo(R"({"nombre":""})"), "]}}", bytes), false});
  v.push_back({"empty accents", repeticion(R"({"accents":[)", fijo(R"("")"), "]}", bytes), false});
  v.push_back(
      {"palette of short keys", repeticion(R"({"palette":{)", clave(R"("")"), "}}", bytes), false});
  v.push_back({"desktops that are zeros",
               repeticion(R"({"agente":{"escritorios":[)", fijo("0"), "]}}", bytes), false});
  v.push_back({"unlisted empty objects", repeticion(R"({"x":[)", fijo("{}"), "]}", bytes), false});
  v.push_back(
      {"unlisted empty strings", repeticion(R"({"x":[)", fijo(R"("")"), "]}", bytes), false});
  v.push_back({"unlisted numbers", repeticion(R"({"x":[)", fijo("1e5"), "]}", bytes), false});
  // A wrong type: the load reads the merged tree of the layers instead.
  v.push_back(
      {"accents that are arrays", repeticion(R"({"accents":[)", fijo("[]"), "]}", bytes), false});
  v.push_back({"legal deep nesting", testing::anidado_legal(bytes), false});
  return v;
}

// Every read of a hostile file under the cap gives what the file holds (as nlohmann's parse
// and the unbounded tree read of it say) within its bound, or fails as a read failure that
// names the file; a load that refuses it gives the other layers' record and nothing of it.
TEST_F(AjustesGrandes, HostileShapesReadWithinTheBoundOrFailNamingTheFile) {
  const json contexto = {{"lang", "de"}};
  poner(contexto.dump(), "context.json");
  const fs::path casa = tmp_.ruta() / "casa";
  const fs::path reloj = *ruta_del_reloj(casa);
  fs::create_directories(reloj.parent_path());
  ZarnConfig solo_contexto;
  solo_contexto.lang = "de";
  ZarnConfig pequeno;  // what the saves write
  pequeno.accent = "mesko";

  for (const FormaHostil& f : formas_hostiles(kMega)) {
    SCOPED_TRACE(f.nombre);
    const size_t n = f.texto.size();
    // What the file holds, read by other means.
    const json suyo = json::parse(f.texto);
    const auto capa_esperada = leer_arbol<ZarnConfig>(suyo);
    json todo = escribir(ZarnConfig{});
    merge_json(todo, json(suyo));
    merge_json(todo, json(contexto));
    const auto esperado = leer_arbol<ZarnConfig>(todo);
    json sin_el = escribir(ZarnConfig{});
    merge_json(sin_el, json(contexto));

    // Each read: the peak it may reach (in reads of `n` bytes, beside the bytes held) and
    // whether it was refused for memory, checked against what it gave.
    struct Lectura {
      const char* nombre;
      double cupos;
      std::function<bool()> leer;  // true: it gave what the file holds
    } lecturas[] = {
        {"load", 2,
         [&] {
           const ZarnConfig z = ZarnConfig::load();
           return (esperado ? z == *esperado : z == ZarnConfig{}) ||
                  (!g_avisos_leidos.empty() && z == solo_contexto);
         }},
        {"load_layer", 1,
         [&] {
           const auto z = ZarnConfig::load_layer(Layer::User);
           return z ? capa_esperada && *z == *capa_esperada
                    : !capa_esperada || !g_avisos_leidos.empty();
         }},
        {"effective tree", 1,
         [&] {
           const json t = efectiva_hasta(std::nullopt);
           return igual_estricto(t, todo) ||
                  (!g_avisos_leidos.empty() && igual_estricto(t, sin_el));
         }},
        {"save of the user layer", 2,
         [&] {
           const auto r = pequeno.save_to(Layer::User);
           if (r) return capa_esperada.has_value();
           if (leer() != f.texto) return false;
           return !capa_esperada ||
                  r.error().texto() == "json: capa ilegible (config.json): " + ruta().string() +
                                           ": leerlo pide más memoria de la que "
                                           "su tamaño permite";
         }},
        {"save of the context layer", 2,
         [&] {
           const bool ok = pequeno.save_to(Layer::Context).has_value();
           poner(contexto.dump(), "context.json");
           return ok;
         }},
        {"node tree", 1,
         [&] {
           const auto nodo = parsear(f.texto);
           return nodo ? igual_estricto(a_arbol(*nodo), suyo)
                       : nodo.error().texto.starts_with("memory limit exceeded at line 1 column ");
         }},
        {"recording clock", 2,
         [&] {
           std::ofstream(reloj, std::ios::binary | std::ios::trunc) << f.texto;
           return reloj_de_grabacion_en(casa) == RelojDeGrabacion{};  // none is a clock
         }},
    };
    for (const Lectura& l : lecturas) {
      SCOPED_TRACE(l.nombre);
      poner(f.texto);
      g_avisos_leidos.clear();
      bool dio = false;
      const int64_t pico = base::testing::pico_de([&] { dio = l.leer(); });
      EXPECT_TRUE(dio);
      EXPECT_LE(static_cast<double>(pico), l.cupos * cupo(n) + static_cast<double>(n));
      // A failure of a file that decodes is one for memory, and its warning names the file.
      if (capa_esperada) {
        for (const std::string& a : g_avisos_leidos) EXPECT_EQ(a, aviso_de_memoria());
      }
      if (f.excesiva && std::string_view(l.nombre).starts_with("load")) {
        EXPECT_EQ(g_avisos_leidos, std::vector<std::string>{aviso_de_memoria()});
      }
    }
  }
}

// A record such as a save writes for a user with `n` named providers, as many palette slots,
// accents, modules and per-app choices, near the cap at n = 40,000.
ZarnConfig ajustes_genuinos(int n) {
  ZarnConfig z;
  z.lang = "en-GB";
  for (int k = 0; k < n; ++k) {
    z.ai.ias.push_back({fmt::format("proveedor {}", k),
                        {"openai", "gpt-4o-mini", fmt::format("sk-{:040}", k),
                         "https://api.example.com/v1", "todo"}});
    z.palette[fmt::format("slot_{}", k)] = "#A1B2C3";
    z.accents.push_back(fmt::format("#{:06X}", k));
    z.modules[fmt::format("modulo_{}", k)] = k % 2 == 0;
    z.ai.por_app[fmt::format("org.example.app{}", k)] = fmt::format("proveedor {}", k % 7);
    z.agente.escritorios.push_back(static_cast<uint64_t>(k));
  }
  return z;
}

// Genuine settings just under the cap read whole by every path, within the bound, with no
// warning: as one layer, over the layers beneath, through the merged tree when a later layer
// repeats a key, and when a save checks them.
TEST_F(AjustesGrandes, GenuineSettingsNearTheCapReadWhole) {
  const ZarnConfig genuino = ajustes_genuinos(40000);
  ASSERT_TRUE(genuino.save());
  const size_t n = fs::file_size(ruta());
  ASSERT_GT(n, 12 * kMega);
  ASSERT_LT(n, base::kLimiteAjustes);
  ZarnConfig encima = genuino;
  encima.lang = "de";

  std::optional<ZarnConfig> capa;
  EXPECT_LE(base::testing::pico_de([&] { capa = ZarnConfig::load_layer(Layer::User); }), cupo(n));
  // On its own the file reads from the missing-key defaults.
  EXPECT_EQ(capa, leer_arbol<ZarnConfig>(json::parse(leer())).value());
  poner(R"({"lang": "de"})", "context.json");
  ZarnConfig z;
  EXPECT_LE(base::testing::pico_de([&] { z = ZarnConfig::load(); }), cupo(n));
  EXPECT_EQ(z, encima);
  poner(R"({"lang": "fr", "lang": "de"})", "context.json");  // the merged tree's read
  EXPECT_LE(base::testing::pico_de([&] { z = ZarnConfig::load(); }), 2 * cupo(n) + n);
  EXPECT_EQ(z, encima);
  poner(R"({"lang": "de"})", "context.json");
  encima.accent = "mesko";
  EXPECT_LE(base::testing::pico_de([&] { EXPECT_TRUE(encima.save_to(Layer::Context)); }),
            2 * cupo(n) + n);
  EXPECT_EQ(ZarnConfig::load(), encima);
  EXPECT_EQ(g_avisos_leidos, std::vector<std::string>{});
}

// A list that grows counts what it holds: the block a push makes beside the old one, which
// then stops counting. 10-byte slots doubling from 1 to 2^16 hold at most 983,072 bytes at a
// time, within the 1 MiB of an empty input, though their blocks add up to 1.3 MB.
TEST(SettingsBound, AGrowingListCountsOnlyTheBlockItHolds) {
  using Ranura = std::array<char, 10>;
  constexpr size_t kN = size_t{1} << 16;
  uint64_t historia = 0;
  for (size_t c = 1; c <= kN; c *= 2) historia += base::bloque(c * sizeof(Ranura));
  ASSERT_GT(historia, base::memoria_para(0));

  detail::Cupo empujes(0);
  std::vector<Ranura> v;
  for (size_t k = 0; k < kN; ++k) {
    ASSERT_TRUE(empujes.crecer(v)) << k;
    v.emplace_back();
  }
  EXPECT_EQ(empujes.tomado(), base::bloque(kN * sizeof(Ranura)));

  // A list of known length that outgrows its first block doubles towards that length alike.
  detail::Cupo lista(0);
  std::vector<Ranura> w;
  ASSERT_TRUE(lista.sitio_para_uno(w, 1));
  w.emplace_back();
  for (size_t k = 1; k < kN; ++k) {
    ASSERT_TRUE(lista.sitio_para_uno(w, kN)) << k;
    w.emplace_back();
  }
  EXPECT_EQ(w.capacity(), kN);
  EXPECT_EQ(lista.tomado(), base::bloque(kN * sizeof(Ranura)));
}

// `n` zeros in a JSON array, or `n` members "a":0 in an object, under the key "x" if `clave`,
// then spaces up to `bytes` in all.
std::string entradas(bool objeto, size_t n, bool clave, size_t bytes) {
  std::string t = clave ? R"({"x":)" : "";
  t.reserve(bytes);
  t += objeto ? '{' : '[';
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) t += ',';
    t += objeto ? R"("a":0)" : "0";
  }
  t += objeto ? '}' : ']';
  if (clave) t += '}';
  if (t.size() < bytes) t.append(bytes - t.size(), ' ');
  return t;
}

// An array or object of 65,537 entries makes its list grow from 65,536 slots to 131,072 last.
// Of a size whose bound lies halfway between what the read holds then (the two blocks, and
// what each entry takes besides) and what all the list's blocks add up to, it reads, and holds
// at the allocator no more than its bound; as far below what it holds then, it is refused
// there. So too a settings file's array read into the effective tree, which names the file.
TEST_F(AjustesGrandes, AListThatGrowsNearTheBoundReads) {
  constexpr size_t kAntes = size_t{1} << 16, kN = kAntes + 1;
  const fs::path archivo = ruta();
  // What a read gave: the entries it holds, or its error.
  struct Leido {
    size_t entradas = 0;
    std::string error;
  };
  const struct {
    const char* nombre;
    bool objeto;
    bool archivo;
    size_t ranura;  // a slot of the list
    size_t aparte;  // what an entry takes beside its slot
    std::function<Leido(const std::string&)> leer;
  } formas[] = {
      {"array of nodes", false, false, sizeof(Nodo), 0,
       [](const std::string& t) {
         const auto n = parsear(t);
         return n ? Leido{n->elementos.size(), ""} : Leido{0, n.error().texto};
       }},
      {"object of nodes", true, false, sizeof(Miembro), 0,
       [](const std::string& t) {
         const auto n = parsear(t);
         return n ? Leido{n->miembros.size(), ""} : Leido{0, n.error().texto};
       }},
      // A tree's value takes three slots of nlohmann's stack when the tree is let go.
      {"array of a file's tree", false, true, sizeof(json), 3 * sizeof(json),
       [&](const std::string& t) {
         std::ofstream(archivo, std::ios::binary | std::ios::trunc) << t;
         g_avisos_leidos.clear();
         const json arbol = efectiva_hasta(std::nullopt);
         if (arbol.contains("x")) return Leido{arbol["x"].size(), ""};
         return Leido{0, g_avisos_leidos.empty() ? "" : g_avisos_leidos.front()};
       }},
  };
  for (const auto& f : formas) {
    SCOPED_TRACE(f.nombre);
    const auto suma = [&](auto... bloques) {
      return static_cast<double>(f.aparte * kAntes + (base::bloque(bloques * f.ranura) + ...));
    };
    const double pico = suma(2 * kAntes, kAntes);
    double historia = suma(2 * kAntes);
    for (size_t c = 1; c < 2 * kAntes; c *= 2)
      historia += static_cast<double>(base::bloque(c * f.ranura));
    // The text of `kN` entries whose bound is `tope`: 16 bytes a byte, plus 1 MiB.
    const auto con_tope = [&](double tope) {
      return entradas(f.objeto, kN, f.archivo, static_cast<size_t>((tope - kMega) / 16));
    };

    const std::string cabe = con_tope((pico + historia) / 2);
    ASSERT_LT(pico, cupo(cabe.size()));
    ASSERT_GT(historia, cupo(cabe.size()));
    Leido leido;
    const int64_t usado = base::testing::pico_de([&] { leido = f.leer(cabe); });
    EXPECT_EQ(leido.entradas, kN) << leido.error;
    EXPECT_LE(static_cast<double>(usado), cupo(cabe.size()) + static_cast<double>(cabe.size()));

    const std::string no_cabe = con_tope(pico - (historia - pico) / 2);
    ASSERT_GT(pico, cupo(no_cabe.size()));
    leido = f.leer(no_cabe);
    EXPECT_EQ(leido.entradas, 0u);
    if (f.archivo) {
      EXPECT_EQ(leido.error, aviso_de_memoria());
    } else {
      EXPECT_TRUE(leido.error.starts_with("memory limit exceeded at line 1 column "))
          << leido.error;
    }
  }
}

using base::testing::espacio_en_uso;
using base::testing::Final;

// Runs `leer` in a child whose address space is limited to `tope` bytes, with the child's own
// warnings only.
Final en_hijo_limitado(size_t tope, const std::function<std::string()>& leer) {
  return base::testing::en_hijo_limitado(tope, [&] {
    g_avisos_leidos.clear();
    return leer();
  });
}

// Under a 1 GiB address-space limit, every read of a 15 MB file of empty providers is refused
// by the bound, and a file of empty accents, within the bound but beyond a tighter limit, runs
// the allocator out: each a read failure naming the file, and the child ends by itself. Genuine
// settings as large still load whole under the limit.
TEST_F(AjustesGrandes, UnderAnAddressSpaceLimitAHostileFileIsARefusalNotACrash) {
  if (base::testing::kConSanitizador)
    GTEST_SKIP() << "ASan cannot run under an address-space limit";
  constexpr size_t kGiga = size_t{1} << 30;
  poner(R"({"lang": "de"})", "context.json");
  const std::string p = ruta().string();
  const std::string pide_mas = p + ": leerlo pide más memoria de la que su tamaño permite";
  const std::string sin_memoria = p + ": sin memoria para leerlo";
  // What a read gave, then its warnings.
  auto con_avisos = [](std::string dicho) {
    for (const std::string& a : g_avisos_leidos) dicho += "\n" + a;
    return dicho;
  };
  ZarnConfig pequeno;
  pequeno.accent = "mesko";
  struct Caso {
    const char* nombre;
    std::function<std::string()> leer;
  } lecturas[] = {
      {"load", [&] { return con_avisos(ZarnConfig::load().lang); }},
      {"load_layer",
       [&] { return con_avisos(ZarnConfig::load_layer(Layer::User) ? "read" : "not read"); }},
      {"effective tree",
       [&] { return con_avisos(efectiva_hasta(std::nullopt).at("lang").get<std::string>()); }},
      {"save of the user layer",
       [&] {
         auto r = pequeno.save_to(Layer::User);
         return con_avisos(r ? std::string("saved") : r.error().texto());
       }},
      {"save of the context layer",
       [&] {
         auto r = pequeno.save_to(Layer::Context);
         return con_avisos(r ? std::string("saved") : r.error().texto());
       }},
  };

  const std::string proveedores = testing::repeticion(
      R"({"ai":{"ias":[)", [](unsigned) { return std::string("{}"); }, "]}}", 15 * kMega);
  for (const Caso& c : lecturas) {
    SCOPED_TRACE(c.nombre);
    poner(proveedores);
    poner(R"({"lang": "de"})", "context.json");
    const Final f = en_hijo_limitado(kGiga, c.leer);
    EXPECT_EQ(f.estado, 0);
    EXPECT_NE(f.texto.find(pide_mas), std::string::npos) << f.texto;
  }

  poner(testing::repeticion(R"({"accents":[)", [](unsigned) { return std::string(R"("")"); }, "]}",
                            15 * kMega));
  for (const Caso& c : {lecturas[0], lecturas[1]}) {
    SCOPED_TRACE(c.nombre);
    poner(R"({"lang": "de"})", "context.json");
    const Final f = en_hijo_limitado(espacio_en_uso() + 64 * kMega, c.leer);
    EXPECT_EQ(f.estado, 0);
    EXPECT_NE(f.texto.find("zarn-config: read failed path=" + p + " error=" + sin_memoria),
              std::string::npos)
        << f.texto;
  }

  ZarnConfig genuino = ajustes_genuinos(40000);
  ASSERT_TRUE(genuino.save());
  genuino.lang = "de";
  poner(R"({"lang": "de"})", "context.json");
  const Final f = en_hijo_limitado(
      kGiga, [&] { return con_avisos(ZarnConfig::load() == genuino ? "whole" : "not whole"); });
  EXPECT_EQ(f.estado, 0);
  EXPECT_EQ(f.texto, "whole");
}

}  // namespace
}  // namespace zarn
