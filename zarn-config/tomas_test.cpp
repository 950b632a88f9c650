// Fake-time parsing in Europe/Madrid, the take/stake transitions and file operations.
#include "zarn-config/tomas.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Every test here runs in a process without other threads (one process per test under
// ctest), so changing TZ is safe.
class Tomas : public ::testing::Test {
 protected:
  // tzset follows setenv because the C library keeps its own copy of the zone, and localtime_r is
  // not required to reread TZ. XDG_STATE_HOME points into the fixture's own folder, so the state
  // of one test does not leak into the next.
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
  }
  base::testing::TempDir tmp_;
};

TEST_F(Tomas, FakeTimeInMadrid) {
  // The expected instants are UTC seconds. Noon on 1 June in Madrid is UTC+2, so 10:00 UTC,
  // 1717236000; midnight on 15 January is UTC+1, so 23:00 UTC the day before. On 27 October 02:30
  // is taken at UTC+2 and 03:30 at UTC+1, which puts the two rows 7200 s apart instead of 3600.
  struct Caso {
    const char* texto;
    std::optional<double> t;
  } casos[] = {
      {"2024-06-01 12:00:00", 1717236000},
      {"  2024-06-01 12:00\t", 1717236000},
      {"2024-06-01 12:00:07", 1717236007},
      {"2024-01-15", 1705273200},
      {"2024-03-31 02:30:00", std::nullopt},  // skipped by the spring change
      {"2024-03-31 03:00:00", 1711846800},
      {"2024-10-27 02:30:00", 1729989000},  // repeated: the earlier instant
      {"2024-10-27 03:30:00", 1729996200},
      {"12:00", std::nullopt},
      {"15/01/2024", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-01-15 25:00", std::nullopt},
      {"2024-01-15T10:00", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(leer_hora_falsa(c.texto), c.t) << c.texto;
}

TEST_F(Tomas, ChainOfTakes) {
  ZarnConfig z;
  z.recording_fake_time = "2024-06-01 12:00";
  z.recording_gradient_speed = 50;
  z.recording_gradient_span = 120;
  // The setting is a percentage: 50 becomes a speed of 0.5. A first start also plants stake 0, a
  // root without a parent, and the take hangs from it.
  RelojDeGrabacion a = arranque(RelojDeGrabacion{}, z, 1000);
  EXPECT_TRUE(a.grabando);
  EXPECT_EQ(a.real_inicio, 1000.0);
  EXPECT_EQ(a.hora_inicio, 1717236000.0);
  EXPECT_EQ(a.gradiente_inicio, 1000.0);
  EXPECT_EQ(a.velocidad, 0.5);
  EXPECT_EQ(a.arco, 120u);
  ASSERT_EQ(a.estacas.size(), 1u);
  EXPECT_EQ(a.estacas[0], (Estaca{0, 1717236000.0, 1000.0, std::nullopt, 1000, ""}));
  EXPECT_EQ(a.toma_desde, 0u);

  // Sixty real seconds pass, from 1000 to 1060. The fake time moves by all 60, the gradient by 60
  // * 0.5 = 30, hence 1030. The new stake links back to stake 0 and becomes the origin of the next
  // take.
  RelojDeGrabacion b = clavar(a, 1060, "F");
  EXPECT_FALSE(b.grabando);
  EXPECT_EQ(b.hora_fin, 1717236060.0);
  EXPECT_EQ(b.gradiente_fin, 1030.0);
  EXPECT_EQ(b.estacas.back(), (Estaca{1, 1717236060.0, 1030.0, 0u, 1060, "F"}));
  EXPECT_EQ(b.toma_desde, 1u);

  // The real gap from 1060 to 2000 is not counted: the take resumes at the fake time and gradient
  // where the last one ended, without planting a stake.
  RelojDeGrabacion c = arranque(b, z, 2000);  // same fake time: continues
  EXPECT_EQ(c.hora_inicio, b.hora_fin);
  EXPECT_EQ(c.gradiente_inicio, b.gradiente_fin);
  EXPECT_EQ(c.estacas.size(), 2u);
  // A changed fake time restarts the hour and plants stake 2, while the gradient still carries on
  // from 1030.
  ZarnConfig otro = z;
  otro.recording_fake_time = "2024-01-15";
  RelojDeGrabacion d = arranque(b, otro, 2000);
  EXPECT_EQ(d.hora_inicio, 1705273200.0);
  EXPECT_EQ(d.gradiente_inicio, 1030.0);
  EXPECT_EQ(d.estacas.back().n, 2u);
  EXPECT_EQ(d.toma_desde, 2u);

  RelojDeGrabacion e = b;
  // A chosen stake wins over the changed fake time: hour and gradient come from stake 1. The
  // choice is spent by the start, so desde is empty afterwards.
  e.desde = 1;  // chosen stake
  RelojDeGrabacion f = arranque(e, otro, 3000);
  EXPECT_EQ(f.hora_inicio, 1717236060.0);
  EXPECT_EQ(f.gradiente_inicio, 1030.0);
  EXPECT_EQ(f.toma_desde, 1u);
  EXPECT_FALSE(f.desde);
  EXPECT_EQ(f.estacas.size(), 2u);
  // With an empty fake time the hour is the real one, even when a stake is chosen.
  ZarnConfig sin_hora = z;
  sin_hora.recording_fake_time = "";
  EXPECT_EQ(arranque(e, sin_hora, 3000).hora_inicio, 3000.0);
}

TEST_F(Tomas, EmptyFakeTimeAndEnds) {
  ZarnConfig z;
  RelojDeGrabacion a = arranque(RelojDeGrabacion{}, z, 500);
  EXPECT_EQ(a.hora_inicio, 500.0);
  EXPECT_EQ(a.estacas.size(), 1u);
  EXPECT_EQ(arranque(a, z, 600).estacas.size(), 1u);
  // Closing an idle clock changes nothing, but staking one still records the file and the real
  // time, with hour and gradient at zero and no parent.
  RelojDeGrabacion quieto;
  EXPECT_EQ(cierre(quieto, 99), quieto);
  RelojDeGrabacion k = clavar(quieto, 10, "x");
  EXPECT_EQ(k.estacas.at(0), (Estaca{0, 0.0, 0.0, std::nullopt, 10, "x"}));
}

TEST_F(Tomas, RemovingStakesRepairsLinks) {
  RelojDeGrabacion k;
  k.estacas = {Estaca{0, 0, 0, std::nullopt, 0, ""}, Estaca{1, 0, 0, 0u, 0, "f1"},
               Estaca{2, 0, 0, 1u, 0, "f2"}};
  k.toma_desde = 2;
  // The numbers are given as 2, 1, yet the files come back in stake order. The take hung from
  // stake 2, so the links are followed 2, 1, 0 to the nearest survivor.
  auto [r, files] = quitar_estacas(k, {2, 1});
  EXPECT_EQ(files, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(r.desde, 0u);
  EXPECT_EQ(r.toma_desde, 0u);
  // With no stake left the result is a fresh record. Stake 0 has no file, hence two names for
  // three stakes.
  auto [todo, f2] = quitar_estacas(k, {0, 1, 2});
  EXPECT_EQ(todo, RelojDeGrabacion{});
  EXPECT_EQ(f2.size(), 2u);
  auto [igual, f3] = quitar_estacas(k, {9});
  EXPECT_EQ(igual, k);
  EXPECT_TRUE(f3.empty());
  RelojDeGrabacion g;
  g.grabando = true;
  EXPECT_EQ(quitar_estacas(g, {1}).first, RelojDeGrabacion{});
  RelojDeGrabacion h;
  // Numbers with a gap show that links and removals go by stake number, not by position in the
  // vector.
  h.estacas = {Estaca{3}, Estaca{5, 0, 0, 3u}};
  h.toma_desde = 5;
  auto [rh, fh] = quitar_estacas(h, {5});
  EXPECT_EQ(rh.desde, 3u);
  EXPECT_EQ(rh.toma_desde, 3u);
  RelojDeGrabacion ciclo;  // links that loop end the walk
  // Stakes 1 and 2 point at each other and both are removed. Stake 9 survives but no link leads to
  // it, so it must not be picked as a substitute.
  ciclo.estacas = {Estaca{1, 0, 0, 2u}, Estaca{2, 0, 0, 1u}, Estaca{9}};
  ciclo.toma_desde = 1;
  auto [rc, fc] = quitar_estacas(ciclo, {1, 2});
  EXPECT_FALSE(rc.desde);
  EXPECT_FALSE(rc.toma_desde);
}

TEST_F(Tomas, FileOperations) {
  fs::path casa = tmp_ / "casa";
  ZarnConfig z;
  empezar_grabacion_en(casa, std::nullopt, z);
  EXPECT_TRUE(reloj_de_grabacion_en(casa).grabando);
  clavar_estaca_en(casa, std::nullopt, "toma.mkv");
  RelojDeGrabacion k = reloj_de_grabacion_en(casa);
  EXPECT_FALSE(k.grabando);
  ASSERT_EQ(k.estacas.size(), 2u);
  EXPECT_EQ(k.estacas[1].archivo, "toma.mkv");
  std::ifstream f(*ruta_del_reloj(casa));
  std::string antes((std::istreambuf_iterator<char>(f)), {});
  // The byte 0xff cannot occur in UTF-8. Such a name must leave the clock file byte for byte as it
  // was.
  clavar_estaca_en(casa, std::nullopt, "mal\xff");
  std::ifstream g(*ruta_del_reloj(casa));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(g)), {}), antes);

  empezar_grabacion_en(std::nullopt, std::nullopt, z);
  clavar_estaca_en(std::nullopt, std::nullopt, "a.mkv");
  // Stake 7 does not exist at this point, so the choice is ignored; stake 0 was planted by the
  // start above.
  elegir_estaca(7);
  EXPECT_FALSE(reloj_de_grabacion_en(std::nullopt).desde);
  elegir_estaca(0);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).desde, 0u);
  EXPECT_EQ(borrar_tomas({1}), std::vector<std::string>{"a.mkv"});
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).estacas.size(), 1u);
  // Clearing happens during a recording here, and the comparison with a default record shows that
  // the running take goes too.
  empezar_grabacion_en(std::nullopt, std::nullopt, z);
  borrar_estacas();
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
}

}  // namespace
}  // namespace zarn
