// A settings file rewritten in place (truncated, then written) while it is read: every read
// gives the record of the old file, of the new one, or the file's failure, never the start
// of one with the rest of the other. A file replaced by rename while it is read gives the
// old record or the new one, never a failure. A hook of the reader rewrites or replaces the
// file at a chosen tramo of a chosen pass, so each case is exact; each runs on the disk and
// on a tmpfs.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "base/testing/temp_dir.hpp"
#include "zarn-config/aviso.hpp"
#include "zarn-config/capas.hpp"
#include "zarn-config/detail/tramos.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using detail::kTramo;

// About 300 KB, five tramos: 20,000 accents of one letter, then the language. Versions of
// one `letra` have one length, so a splice of two is still a legal file of that shape.
std::string version(std::string_view letra, std::string_view lang) {
  std::string t = R"({"accents": [)";
  for (int k = 0; k < 20000; ++k) {
    if (k > 0) t += ", ";
    t += '"';
    for (int j = 0; j < 6; ++j) t += letra;
    t += '"';
  }
  t += fmt::format(R"(], "lang": "{}"}})", lang);
  return t;
}

void reescribir_en_sitio(const fs::path& ruta, const std::string& texto) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
  ::close(fd);
}

// A fresh file beside `ruta` renamed over it, as a careful saver replaces a file.
void renombrar_encima(const fs::path& ruta, const std::string& texto) {
  const fs::path copia = ruta.string() + ".copia";
  std::ofstream(copia, std::ios::binary | std::ios::trunc) << texto;
  ASSERT_EQ(::rename(copia.c_str(), ruta.c_str()), 0);
}

// What the hook does before a tramo is read: the pass and the tramo's index.
std::function<void(int, size_t)> g_antes_de_tramo;
size_t g_tramos_pedidos = 0;
void gancho(int pasada, size_t indice) {
  ++g_tramos_pedidos;
  if (g_antes_de_tramo) g_antes_de_tramo(pasada, indice);
}

// Where the hook acts: before the tramo of that index, in that pass.
struct Punto {
  const char* nombre;
  int pasada;
  size_t tramo;
};

std::vector<std::string> g_avisos_de_lectura;
void anotar_aviso(std::string_view evento, std::span<const CampoAviso> campos) {
  std::string s(evento);
  for (const CampoAviso& c : campos) s += fmt::format(" {}={}", c.nombre, c.valor);
  g_avisos_de_lectura.push_back(s);
}

// What one reader gives; each reader's result for the file absent stands for its failure.
using Resultado = std::variant<std::optional<ZarnConfig>, ZarnConfig, nlohmann::json>;
struct Lectura {
  const char* nombre;
  std::function<Resultado(const fs::path& casa)> leer;
};
const Lectura kLecturas[] = {
    {"load_layer", [](const fs::path&) { return Resultado(ZarnConfig::load_layer(Layer::User)); }},
    {"load", [](const fs::path&) { return Resultado(ZarnConfig::load()); }},
    {"de_casa", [](const fs::path& casa) { return Resultado(ZarnConfig::de_casa(casa)); }},
    {"efectiva_hasta", [](const fs::path&) { return Resultado(efectiva_hasta(std::nullopt)); }},
};

// The places to test: the disk (the temporary folder) and a tmpfs.
std::vector<fs::path> lugares() {
  std::vector<fs::path> v = {fs::temp_directory_path()};
  if (::access("/dev/shm", W_OK | X_OK) == 0) v.emplace_back("/dev/shm");
  return v;
}

// A home in `lugar` whose user settings file is the one that de_casa reads.
class Casa {
 public:
  explicit Casa(const fs::path& lugar) : tmp_(lugar) {
    ::setenv("XDG_CONFIG_HOME", (tmp_.ruta() / ".config").c_str(), 1);
    fs::create_directories(archivo().parent_path());
  }
  const fs::path& ruta() const { return tmp_.ruta(); }
  fs::path archivo() const { return tmp_.ruta() / ".config" / "zarn" / "config.json"; }
  void poner(const std::string& texto) const {
    std::ofstream(archivo(), std::ios::binary | std::ios::trunc) << texto;
  }

 private:
  base::testing::TempDir tmp_;
};

class ReescrituraEnSitio : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::poner_gancho_tramo(gancho);
    instalar_sumidero(anotar_aviso);
  }
  void TearDown() override {
    detail::poner_gancho_tramo(nullptr);
    detail::poner_gancho_sello(nullptr);
    g_antes_de_tramo = nullptr;
    instalar_sumidero(nullptr);
  }

  // Each reader's result for the old file, the new one and none, with no hook at work.
  struct Esperado {
    Resultado viejo, nuevo, ninguno;
  };
  static Esperado esperado(const Casa& casa, const Lectura& l, const std::string& viejo,
                           const std::string& nuevo) {
    Esperado e;
    casa.poner(nuevo);
    e.nuevo = l.leer(casa.ruta());
    fs::remove(casa.archivo());
    e.ninguno = l.leer(casa.ruta());
    casa.poner(viejo);
    e.viejo = l.leer(casa.ruta());
    return e;
  }
};

// One rewrite at a place of either pass: the read notices, reads again and gives the new
// record, never the old file's first tramos with the new one's rest.
TEST_F(ReescrituraEnSitio, OneRewriteGivesTheNewRecordNeverAMix) {
  const std::string viejo = version("á", "v1"), nuevo = version("ú", "v2");
  ASSERT_GT(viejo.size(), 4 * kTramo);
  const Punto puntos[] = {
      {"after the first tramo of the second pass", 2, 1},
      {"before the last tramo of the second pass", 2, 4},
      {"between the passes", 2, 0},
      {"during the first pass", 1, 1},
  };
  // On a file system whose times are too coarse to move within the read (here: stamps
  // whose times never move), only the check of each tramo sees the rewrite.
  for (const bool gruesos : {false, true}) {
    detail::poner_gancho_sello(gruesos ? +[](detail::Sello& s) { s.modificado = s.cambiado = {}; }
                                       : nullptr);
    const char* tiempos = gruesos ? " with coarse times" : "";
    for (const fs::path& lugar : lugares()) {
      Casa casa(lugar);
      for (const Lectura& l : kLecturas) {
        const Esperado e = esperado(casa, l, viejo, nuevo);
        ASSERT_NE(e.viejo, e.nuevo);
        for (const Punto& p : puntos) {
          casa.poner(viejo);
          bool hecho = false;
          g_antes_de_tramo = [&](int pasada, size_t tramo) {
            if (hecho || pasada != p.pasada || tramo != p.tramo) return;
            hecho = true;
            reescribir_en_sitio(casa.archivo(), nuevo);
          };
          const Resultado r = l.leer(casa.ruta());
          g_antes_de_tramo = nullptr;
          EXPECT_TRUE(hecho) << l.nombre << ", " << p.nombre;
          EXPECT_TRUE(r == e.nuevo) << l.nombre << ", " << p.nombre << " on " << lugar << tiempos
                                    << (r == e.viejo     ? ": the old record"
                                        : r == e.ninguno ? ": a failure"
                                                         : ": a mix of both");
        }
      }
    }
  }
}

// A writer that keeps rewriting the file, a new version before every tramo: the read ends
// after a bounded number of tries and the file counts as failed ("read failed").
TEST_F(ReescrituraEnSitio, AFileThatKeepsChangingIsAReadFailure) {
  for (const fs::path& lugar : lugares()) {
    Casa casa(lugar);
    for (const Lectura& l : kLecturas) {
      const Esperado e = esperado(casa, l, version("á", "00000"), version("á", "00001"));
      casa.poner(version("á", "00000"));
      int n = 0;
      g_antes_de_tramo = [&](int, size_t) {
        reescribir_en_sitio(casa.archivo(), version("á", fmt::format("{:05}", ++n)));
      };
      g_tramos_pedidos = 0;
      g_avisos_de_lectura.clear();
      const Resultado r = l.leer(casa.ruta());
      g_antes_de_tramo = nullptr;
      EXPECT_TRUE(r == e.ninguno) << l.nombre << " on " << lugar;
      // Each try takes both passes at most; load may read the merged tree after its layer.
      EXPECT_LE(g_tramos_pedidos, 2 * detail::kIntentos * 2 * 5) << l.nombre;
      if (std::string_view(l.nombre) == "load_layer") {
        ASSERT_EQ(g_avisos_de_lectura.size(), 1u);
        EXPECT_EQ(g_avisos_de_lectura[0],
                  fmt::format("zarn-config: read failed path={0} error={0}: "
                              "cambió mientras se leía",
                              casa.archivo().string()));
      }
    }
  }
}

// Two versions of one length written in step with the reads (the old one before even
// tramos, the new one before odd ones, in both passes): both passes see the same splice,
// so only the file's stamp can tell. The read still gives one version or a failure.
// Whether a write right after a stat moves the file's change time there: the stamp sees a
// writer in step with the reads only on file systems whose times are that fine (ext4 and
// tmpfs since Linux 6.13); on coarser ones such a writer is out of the reader's reach.
bool tiempos_finos(const fs::path& lugar) {
  const fs::path f = lugar / fmt::format(".sonda-ctime-{}", ::getpid());
  std::ofstream(f) << "a";
  bool finos = true;
  for (int k = 0; k < 20 && finos; ++k) {
    struct stat antes {
    }, despues{};
    ::stat(f.c_str(), &antes);
    std::ofstream(f) << k;
    ::stat(f.c_str(), &despues);
    finos = antes.st_ctim.tv_sec != despues.st_ctim.tv_sec ||
            antes.st_ctim.tv_nsec != despues.st_ctim.tv_nsec;
  }
  fs::remove(f);
  return finos;
}

// The writer may also set the modification time back after each write, and may hold the
// file open while an identical copy is renamed over it: the change time alone moves then,
// as it does for a rename that changes no byte the read took.
TEST_F(ReescrituraEnSitio, AWriterInStepWithTheReadsGivesNoMix) {
  const std::string viejo = version("á", "v1"), nuevo = version("ú", "v2");
  const struct Escritor {
    const char* nombre;
    bool restaura_modificado, renombra;
  } escritores[] = {
      {"a writer in step", false, false},
      {"a writer in step that sets the modification time back", true, false},
      {"the same, while an identical copy is renamed over the file", true, true},
  };
  std::string gruesos;
  for (const fs::path& lugar : lugares()) {
    if (!tiempos_finos(lugar)) {
      gruesos += " " + lugar.string();
      continue;
    }
    Casa casa(lugar);
    for (const Lectura& l : kLecturas) {
      const Esperado e = esperado(casa, l, viejo, nuevo);
      for (const Escritor& es : escritores) {
        casa.poner(viejo);
        // The writer's own descriptor: after a rename it still writes the file being read.
        const int w = ::open(casa.archivo().c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(w, &st), 0);
        bool renombrado = false;
        g_antes_de_tramo = [&](int, size_t tramo) {
          if (es.renombra && !renombrado) {
            renombrado = true;
            renombrar_encima(casa.archivo(), viejo);
          }
          const std::string& t = tramo % 2 == 0 ? viejo : nuevo;
          ASSERT_EQ(::ftruncate(w, 0), 0);
          ASSERT_EQ(::pwrite(w, t.data(), t.size(), 0), static_cast<ssize_t>(t.size()));
          if (es.restaura_modificado) {
            const timespec tiempos[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ASSERT_EQ(::futimens(w, tiempos), 0);
          }
        };
        const Resultado r = l.leer(casa.ruta());
        g_antes_de_tramo = nullptr;
        ::close(w);
        EXPECT_TRUE(r == e.viejo || r == e.nuevo || r == e.ninguno)
            << l.nombre << ", " << es.nombre << " on " << lugar << ": a mix of both";
      }
    }
  }
  if (!gruesos.empty())
    GTEST_SKIP() << "change times too coarse to see such a writer on" << gruesos;
}

// A careful saver renames a new file over the one being read, at any place of either pass
// and in every try: the open file keeps its bytes, so the read gives the old record or the
// new one, never a failure or a mix.
using ReemplazoAlLeer = ReescrituraEnSitio;

TEST_F(ReemplazoAlLeer, ARenameOverTheFileGivesTheOldOrTheNewRecord) {
  const std::string viejo = version("á", "v1"), nuevo = version("ú", "v2");
  const Punto puntos[] = {
      {"before the first tramo of the first pass", 1, 0},
      {"during the first pass", 1, 2},
      {"between the passes", 2, 0},
      {"during the second pass", 2, 2},
      {"before the last tramo of the second pass", 2, 4},
  };
  for (const fs::path& lugar : lugares()) {
    Casa casa(lugar);
    for (const Lectura& l : kLecturas) {
      const Esperado e = esperado(casa, l, viejo, nuevo);
      for (const bool identica : {true, false}) {
        for (const Punto& p : puntos) {
          casa.poner(viejo);
          // Each time the read gets there: an identical copy, or the other version.
          int renombres = 0;
          g_antes_de_tramo = [&](int pasada, size_t tramo) {
            if (pasada != p.pasada || tramo != p.tramo) return;
            renombrar_encima(casa.archivo(), identica || renombres % 2 == 1 ? viejo : nuevo);
            ++renombres;
          };
          const Resultado r = l.leer(casa.ruta());
          g_antes_de_tramo = nullptr;
          const std::string donde =
              fmt::format("{}, {} copy {} on {}", l.nombre,
                          identica ? "an identical" : "a different", p.nombre, lugar.string());
          EXPECT_GE(renombres, 1) << donde;
          EXPECT_TRUE(r == e.viejo || (!identica && r == e.nuevo))
              << donde
              << (r == e.ninguno ? ": a failure"
                  : r == e.nuevo ? ": the new record"
                                 : ": a mix");
        }
      }
    }
  }
}

std::atomic<int> g_avisos_contados{0};
void contar_aviso(std::string_view, std::span<const CampoAviso>) { ++g_avisos_contados; }

// A saver that keeps replacing the user's settings (about 300 KB) by rename, with the
// writer save_to uses and the texts it wrote, beside reads of them: every read gives one
// of the saved records.
TEST_F(ReemplazoAlLeer, ReadsBesideARenameSaverNeverFail) {
  detail::poner_gancho_tramo(nullptr);
  instalar_sumidero(contar_aviso);
  ZarnConfig a, b;
  a.accents.assign(15000, "áááááá");
  a.lang = "v1";
  b.accents.assign(15000, "úúúúúú");
  b.lang = "v2";
  for (const fs::path& lugar : lugares()) {
    Casa casa(lugar);
    // Each version's text, and what the layer alone reads as.
    ASSERT_TRUE(b.save_to(Layer::User));
    const auto texto_b = base::leer_todo(casa.archivo(), base::kLimiteAjustes);
    const std::optional<ZarnConfig> capa_b = ZarnConfig::load_layer(Layer::User);
    ASSERT_TRUE(a.save_to(Layer::User));
    const auto texto_a = base::leer_todo(casa.archivo(), base::kLimiteAjustes);
    const std::optional<ZarnConfig> capa_a = ZarnConfig::load_layer(Layer::User);
    ASSERT_TRUE(texto_a && texto_b && capa_a && capa_b);
    ASSERT_GT(texto_a->size(), 250'000u);
    g_avisos_contados = 0;
    std::atomic<bool> parar{false};
    std::atomic<int> guardados{0}, guardados_fallidos{0};
    std::thread guardador([&] {
      for (int k = 1; !parar.load(); ++k) {
        if (!base::escribir_atomico(casa.archivo(), k % 2 == 0 ? *texto_a : *texto_b))
          ++guardados_fallidos;
        ++guardados;
      }
    });
    int fallos = 0, mezclas = 0;
    // A thousand reads in all, half on each place.
    const int kLecturasJuntoAlGuardador = 1000 / static_cast<int>(lugares().size());
    for (int k = 0; k < kLecturasJuntoAlGuardador; ++k) {
      if (k % 2 == 0) {
        const std::optional<ZarnConfig> z = ZarnConfig::load_layer(Layer::User);
        if (!z) ++fallos;
        else if (*z != *capa_a && *z != *capa_b) ++mezclas;
      } else {
        const ZarnConfig z = ZarnConfig::load();
        if (z == ZarnConfig{}) ++fallos;
        else if (z != a && z != b) ++mezclas;
      }
    }
    parar = true;
    guardador.join();
    EXPECT_EQ(fallos, 0) << "of " << kLecturasJuntoAlGuardador << " reads on " << lugar << ", "
                         << guardados << " saves beside them";
    EXPECT_EQ(mezclas, 0) << lugar;
    EXPECT_EQ(guardados_fallidos, 0) << lugar;
    EXPECT_EQ(g_avisos_contados, 0) << lugar;
  }
}

}  // namespace
}  // namespace zarn
