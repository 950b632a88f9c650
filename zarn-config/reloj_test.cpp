// The clock file's golden form, strict reading, location, cache and time mapping.
#include "zarn-config/reloj.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/testing/temp_dir.hpp"
#include "zarn-config/testing/relojes.hpp"
#include "zarn-config/tiempo.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// These tests write, read and query the recording clock against real files in a temporary state
// folder, with hand-set clocks in place of the system's. The fixture points the state folder there
// and clears the cache, so no test sees the clock of another. Some tests save through guardar and
// compare bytes with this golden text of a default clock, while others plant raw text to probe the
// strict reader. The last tests move the hand-set clocks to pin down cache age and time mapping,
// and query stakes in memory.
constexpr const char* kDefecto = R"({
  "grabando": false,
  "real_inicio": 0.0,
  "hora_inicio": 0.0,
  "gradiente_inicio": 0.0,
  "velocidad": 0.0,
  "arco": 0,
  "hora_pedida": "",
  "hora_fin": 0.0,
  "gradiente_fin": 0.0,
  "estacas": [],
  "desde": null,
  "toma_desde": null
})";

using testing::g_mono;
using testing::g_pared;
using testing::mono_fijo;
using testing::pared_fija;

class Reloj : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
    // Other files' tests move these clocks too: each test starts them at zero.
    g_pared = 0;
    g_mono = 0;
    fijar_fuentes_tiempo(pared_fija, mono_fijo);
    // The cache outlives a test, and a monotonic time earlier than its stored moment still counts
    // as a hit, so resetting the clocks to zero would not expire it.
    vaciar_cache_reloj();
  }
  void TearDown() override { fijar_fuentes_tiempo(nullptr, nullptr); }
  fs::path ruta() { return *ruta_del_reloj(std::nullopt); }
  // Bypasses guardar so that a test can plant text the writer would never produce. The temporary
  // stream closes at the end of the statement, so the bytes are in the file before the next read.
  void poner(const std::string& t) {
    fs::create_directories(ruta().parent_path());
    std::ofstream(ruta(), std::ios::binary | std::ios::trunc) << t;
  }
  std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  base::testing::TempDir tmp_;
};

TEST_F(Reloj, DefaultGoldenAndRoundTrip) {
  EXPECT_EQ(texto_del_reloj(RelojDeGrabacion{}), kDefecto);
  guardar(RelojDeGrabacion{}, std::nullopt);
  EXPECT_EQ(leer(ruta()), kDefecto);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
  RelojDeGrabacion r;
  r.grabando = true;
  r.real_inicio = 1700000000.25;
  r.velocidad = 0.1;
  r.gradiente_inicio = 1e300;
  r.hora_pedida = "2024-01-15 \"q\"\n\x01é";
  // The stakes cover both ends of the u32 range, and a missing "desde" beside one of 0, which must
  // come back as different values.
  r.estacas = {Estaca{0, 1.5, 2, std::nullopt, 3, ""}, Estaca{4294967295u, -1, 0, 0, 0, "a.mkv"}};
  r.desde = 0;
  guardar(r, std::nullopt);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), r);
  std::string t = leer(ruta());
  // A whole number such as 2 is written as 2.0, and an absent link as null rather than being left
  // out.
  EXPECT_NE(t.find("      \"n\": 0,\n      \"hora\": 1.5,\n      \"gradiente\": 2.0,\n      "
                   "\"desde\": null,\n"
                   "      \"creada\": 3.0,\n      \"archivo\": \"\"\n    }"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"velocidad\": 0.1,"), std::string::npos);
  EXPECT_NE(t.find("\\u0001"), std::string::npos);
}

TEST_F(Reloj, StrictReading) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool defecto;
  } casos[] = {
      {"stake without n", R"({"estacas": [{"hora": 1, "gradiente": 2}]})", true},
      {"stake without hora", R"({"estacas": [{"n": 1, "gradiente": 2}]})", true},
      {"short stake array", R"({"estacas": [[1, 2]]})", true},
      {"stake array", R"({"estacas": [[1, 2, 3]]})", false},
      {"desde -1", R"({"desde": -1})", true},
      {"desde 2.5", R"({"desde": 2.5})", true},
      {"desde null", R"({"desde": null, "grabando": true})", false},
      {"null float", R"({"real_inicio": null})", true},
      {"repeated key", R"({"arco": 1, "arco": 1})", true},
      {"trailing junk", R"({"grabando": true} x)", true},
      {"trailing space", "{\"grabando\": true} \n", false},
      {"positional", R"([true, 5])", false},
      {"long positional", "[false,0,0,0,0,0,\"\",0,0,[],null,null,1]", true},
      {"unlisted key", R"({"otro": {"x": [1]}, "grabando": true})", false},
      {"not utf-8", "{\"hora_pedida\": \"\xff\"}", true},
  };
  for (const Caso& c : casos) {
    poner(c.texto);
    // Equality with the default clock is the only signal, so each text meant to be accepted also
    // sets something non-default; "desde null" alone would look the same as a rejected file.
    EXPECT_EQ(reloj_de_grabacion_en(std::nullopt) == RelojDeGrabacion{}, c.defecto) << c.nombre;
  }
  // Optional stake keys may be missing, and a JSON integer is accepted where a double is due.
  poner(R"({"estacas": [{"n": 3, "hora": 1, "gradiente": 2}], "real_inicio": 1000})");
  RelojDeGrabacion r = reloj_de_grabacion_en(std::nullopt);
  EXPECT_EQ(r.real_inicio, 1000.0);
  EXPECT_EQ(r.estacas.at(0).archivo, "");
}

// A huge (sparse) clock file reads as no recording, without reserving its size; the
// next save replaces it.
TEST_F(Reloj, HugeFileReadsAsDefault) {
  poner("{}");
  // Extends the two-byte file to 2^40 bytes without filling the disk. This must succeed, since a
  // plain "{}" would also read as the default and the test would prove nothing.
  ASSERT_EQ(::truncate(ruta().c_str(), off_t{1} << 40), 0);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
  guardar(RelojDeGrabacion{}, std::nullopt);
  EXPECT_EQ(leer(ruta()), kDefecto);
}

TEST_F(Reloj, HomeLocationIsCreatedOnWrite) {
  fs::path casa = tmp_ / "casa";
  EXPECT_EQ(*ruta_del_reloj(casa), casa / ".local/state/zarn/reloj-de-grabacion.json");
  RelojDeGrabacion r;
  r.arco = 7;
  guardar(r, casa);
  EXPECT_EQ(reloj_de_grabacion_en(casa).arco, 7u);
  // The default location has no file, so the 7 saved under the given home must not show here.
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).arco, 0u);
}

TEST_F(Reloj, InvalidUtf8LeavesFileAlone) {
  guardar(RelojDeGrabacion{}, std::nullopt);
  RelojDeGrabacion r;
  // The byte opens a two-byte UTF-8 sequence that never ends, so the whole save must be dropped.
  r.estacas.push_back(Estaca{0, 0, 0, std::nullopt, 0, "\xc3"});
  guardar(r, std::nullopt);
  EXPECT_EQ(leer(ruta()), kDefecto);
}

TEST_F(Reloj, CacheRefreshesAfter500ms) {
  RelojDeGrabacion a;
  a.arco = 1;
  guardar(a, std::nullopt);
  g_mono = 1000;
  EXPECT_EQ(reloj_de_grabacion().arco, 1u);
  a.arco = 2;
  // Saving does not touch the cache: the next two reads still give 1 although the file holds 2.
  guardar(a, std::nullopt);
  g_mono = 1000 + 499999999;
  EXPECT_EQ(reloj_de_grabacion().arco, 1u);
  g_mono = 500;  // earlier than the stored moment: still a hit
  EXPECT_EQ(reloj_de_grabacion().arco, 1u);
  // The age is counted from the first read at 1000 ns: 499999999 ns later is still a hit, exactly
  // 500000000 ns later is a refresh.
  g_mono = 1000 + 500000000;
  EXPECT_EQ(reloj_de_grabacion().arco, 2u);
}

TEST_F(Reloj, TimeMapping) {
  g_pared = 1000;
  ZarnConfig z;
  struct Caso {
    uint32_t velocidad;
    double esperado;
  } casos[] = {{100, 1000}, {250, 2500}, {5000, 10000}, {0, 0}};
  // With no recording the gradient time is the wall clock times the desktop speed: 250 gives 2.5 *
  // 1000 = 2500, and 5000 is capped at 1000, giving 10 * 1000 = 10000.
  for (const Caso& c : casos) {
    z.accent_gradient_speed = c.velocidad;
    EXPECT_EQ(tiempo_del_gradiente(z), c.esperado) << c.velocidad;
  }
  EXPECT_EQ(reloj_ahora(), 1000.0);
  EXPECT_EQ(arco_del_gradiente(z), 180u);
  poner(R"({"grabando": true, "real_inicio": 1000.0, "hora_inicio": 5000.0, "arco": 90})");
  // The monotonic clock has not moved since the earlier reads, so without this the planted file
  // would stay unseen.
  vaciar_cache_reloj();
  g_pared = 1010;
  // Ten wall-clock seconds after the start at 1000, the fake time is 5000 + 10.
  EXPECT_EQ(reloj_ahora(), 5010.0);
  EXPECT_EQ(tiempo_del_gradiente(z), 0.0);
  EXPECT_EQ(arco_del_gradiente(z), 90u);
  g_pared = -5;
  EXPECT_EQ(reloj_real(), 0.0);
}

TEST(Estacas, Queries) {
  RelojDeGrabacion r;
  EXPECT_EQ(r.proxima(), 0u);
  r.estacas = {Estaca{0}, Estaca{4}, Estaca{2}};
  EXPECT_EQ(r.proxima(), 5u);
  // Compares addresses: the query must refer to the element in the list, not to a copy.
  EXPECT_EQ(&r.estaca(4)->get(), &r.estacas[1]);
  EXPECT_FALSE(r.estaca(3));
  r.toma_desde = 2;
  r.desde = 7;
  // No stake 7 exists, so the answer falls back to "toma_desde". Below, 0 is a real stake number
  // and wins.
  EXPECT_EQ(r.partida(), 2u);
  r.desde = 0;
  EXPECT_EQ(r.partida(), 0u);
  r.estacas = {Estaca{0}, Estaca{4294967295u}, Estaca{1}};
  // One more than the largest would overflow, so the first gap after 0 and 1 is taken.
  EXPECT_EQ(r.proxima(), 2u);
}

}  // namespace
}  // namespace zarn
