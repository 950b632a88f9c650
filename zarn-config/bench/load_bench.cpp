// ZarnConfig::load over a realistic set of files: config, credentials and context.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "zarn-config/capas.hpp"

namespace {

void BM_Load(benchmark::State& state) {
  base::testing::TempDir tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.ruta().c_str(), 1);
  // Fields left at their defaults would drop out of the sparse save, so this record sets enough
  // others to give config.json real content.
  zarn::ZarnConfig z;
  z.lang = "en-GB";
  z.theme_variant = "aurora";
  for (int k = 0; k < 16; ++k) z.palette["slot" + std::to_string(k)] = "#112233";
  for (int k = 0; k < 6; ++k) {
    z.ai.ias.push_back({"prov " + std::to_string(k), {"openai", "gpt", "key", "https://x", "all"}});
    z.ai.por_app["app" + std::to_string(k)] = "prov 1";
  }
  // The save moves this key into credenciales.json, which gives load a second file. The providers'
  // keys above stay in config.json, since arrays are not searched for secrets.
  z.ai.llm.api_key = "secret-key";
  z.agente.unidades = {"a", "b", "c"};
  z.agente.deploy = true;
  if (!z.save()) state.SkipWithError("save");
  // Written after the save, which creates the zarn folder this stream needs.
  std::ofstream(tmp.ruta() / "zarn" / "context.json")
      << R"({"accent": "plovex", "entrada": {"rueda_raton": "natural"}})";
  for (auto _ : state) benchmark::DoNotOptimize(zarn::ZarnConfig::load());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

// A pathological 1 MB user file: a huge unlisted key beside the settings.
void BM_LoadMegabyte(benchmark::State& state) {
  base::testing::TempDir tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.ruta().c_str(), 1);
  std::filesystem::create_directories(tmp.ruta() / "zarn");
  std::string t = R"({"lang": "en", "relleno": [)";
  while (t.size() < (1u << 20)) t += R"({"k": "valor valor valor", "n": [1, 2.5, -3]},)";
  // Each element added above ends in a comma, so a last null is needed to close the array as valid
  // JSON.
  t += "null]}";
  std::ofstream(tmp.ruta() / "zarn" / "config.json") << t;
  for (auto _ : state) benchmark::DoNotOptimize(zarn::ZarnConfig::load());
}
BENCHMARK(BM_LoadMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
