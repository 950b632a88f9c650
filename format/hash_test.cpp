// BLAKE3 against the published vectors, the system's golden values and b3sum, through
// every chunk-hashing path this processor has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "base/testing/sanitizador.hpp"
#include "base/testing/temp_dir.hpp"
#include "format/detail/blake3.hpp"
#include "format/hash.hpp"

namespace {

using format::detail::Via;

std::vector<Via> vias() {
  std::vector<Via> v{Via::Portable};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) v.push_back(Via::Sse41);
  if (__builtin_cpu_supports("avx2")) v.push_back(Via::Avx2);
  if (__builtin_cpu_supports("avx512f")) v.push_back(Via::Avx512);
  return v;
}

std::vector<uint8_t> patron(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
  return b;
}

TEST(Hash, VectoresOficiales) {
  std::ifstream f("testdata/blake3_test_vectors.json");
  ASSERT_TRUE(f) << "testdata/blake3_test_vectors.json";
  const auto j = nlohmann::json::parse(f);
  size_t casos = 0;
  for (const auto& c : j["cases"]) {
    const size_t n = c["input_len"];
    const std::string esperado = c["hash"].get<std::string>().substr(0, 64);
    const auto datos = patron(n);
    for (Via v : vias())
      EXPECT_EQ(base::hex(format::detail::hash_con(v, datos)), esperado)
          << "len " << n << " via " << int(v);
    EXPECT_EQ(base::hex(format::hash(datos)), esperado) << "len " << n;
    ++casos;
  }
  EXPECT_EQ(casos, 35u);
}

TEST(Hash, ValoresDelSistema) {
  std::vector<uint8_t> sello(139, 0);
  const std::string msg = "zarn::sello-epoca";
  std::copy(msg.begin(), msg.end(), sello.begin());
  sello[17] = 0x01;  // version 1, u16 little-endian
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> datos;
    const char* hex;
  } casos[] = {
      {"vacio", {}, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {"abc", {'a', 'b', 'c'}, "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
      {"32 ceros", std::vector<uint8_t>(32, 0),
       "2ada83c1819a5372dae1238fc1ded123c8104fdaa15862aaee69428a1820fcda"},
      {"sello cero", sello, "0739ad7b41954b59505877c8e450c8d6c48463bdd6ed44b4c674721068c3d020"},
  };
  for (const auto& c : casos) EXPECT_EQ(base::hex(format::hash(c.datos)), c.hex) << c.nombre;
  EXPECT_EQ(format::hash(std::string_view("abc")), format::hash(casos[1].datos));
}

using base::testing::kConSanitizador;

// The path chosen at run time is the widest this processor has. A run under an emulated
// processor sets the path it must fall back to.
TEST(Hash, ViaDetectada) {
  if (const char* e = std::getenv("FORMAT_VIA_ESPERADA")) {
    EXPECT_EQ(static_cast<int>(format::detail::via_detectada()), std::atoi(e));
    return;
  }
  EXPECT_EQ(format::detail::via_detectada(), vias().back());
}

// On processors without AVX-512, AVX2 or SSE4.1 (emulated), the dispatch falls back and
// the hashes stay right; an instruction of a missing extension would stop the run.
TEST(Hash, ProcesadoresSinExtensiones) {
  if (std::getenv("FORMAT_VIA_ESPERADA")) GTEST_SKIP() << "already emulated";
  // AddressSanitizer's shadow memory under qemu grows until qemu is killed for memory.
  if (kConSanitizador) GTEST_SKIP() << "sanitizer build";
  if (std::system("qemu-x86_64 -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "qemu-x86_64 absent";
  const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
  const struct {
    const char* cpu;
    Via via;
  } casos[] = {{"core2duo", Via::Portable}, {"Nehalem", Via::Sse41}, {"Haswell", Via::Avx2}};
  for (const auto& c : casos) {
    // Without this run's premature-exit file, which the child's end would remove.
    const std::string orden =
        "env -u TEST_PREMATURE_EXIT_FILE FORMAT_VIA_ESPERADA=" +
        std::to_string(static_cast<int>(c.via)) + " qemu-x86_64 -cpu " +
        c.cpu + " '" + yo +
        "' --gtest_filter=Hash.ViaDetectada:Hash.VectoresOficiales:Hash.ValoresDelSistema"
        " >/dev/null 2>&1";
    EXPECT_EQ(std::system(orden.c_str()), 0) << c.cpu;
  }
}

// b3sum on random inputs at every chunk and tree boundary that matters, up to a few MiB.
TEST(Hash, IgualQueB3sum) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum absent";
  std::vector<size_t> largos = {1,   2,    63,   64,   65,   127,  128,
                                129, 1023, 1024, 1025, 2047, 2048, 2049};
  // Chunks are hashed in groups of 128: group counts around powers of two matter too.
  for (size_t trozos : {3,  4,   5,   7,   8,   9,   15,  16,  17,  31,  32,  33,   63,  64,
                        65, 127, 128, 129, 255, 256, 257, 383, 384, 385, 640, 1024, 2048})
    for (long d : {-1, 0, 1, 700}) largos.push_back(trozos * 1024 + d);
  largos.push_back(3 * 1024 * 1024 + 12345);
  std::mt19937_64 rng(7);
  for (int i = 0; i < 40; ++i) largos.push_back(1 + rng() % (300 * 1024));

  base::testing::TempDir dir;
  std::string lista;
  std::vector<std::string> esperados;
  for (size_t i = 0; i < largos.size(); ++i) {
    std::vector<uint8_t> b(largos[i]);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    const auto ruta = dir.ruta() / ("f" + std::to_string(i));
    std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    lista += " '" + ruta.string() + "'";
    std::string e;
    for (Via v : vias()) {
      const std::string h = base::hex(format::detail::hash_con(v, b));
      if (e.empty()) e = h;
      EXPECT_EQ(h, e) << "len " << largos[i] << " via " << int(v);
    }
    esperados.push_back(e);
  }
  FILE* p = popen(("b3sum --no-names" + lista).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char linea[256];
  for (size_t i = 0; i < largos.size(); ++i) {
    ASSERT_NE(fgets(linea, sizeof linea, p), nullptr);
    EXPECT_EQ(std::string(linea, 64), esperados[i]) << "len " << largos[i];
  }
  pclose(p);
}

// Many short messages side by side give each message's own hash, on every path, for
// lengths around the block edges and batch sizes around the lane widths.
TEST(HashCortos, EqualsTheHashOfEachMessage) {
  for (size_t largo : {0, 1, 33, 63, 64, 65, 100, 128, 129, 1000, 1024}) {
    const size_t paso = format::ranura_corta(largo);
    for (size_t n : {1, 3, 4, 7, 8, 9, 16, 17, 130, 300}) {
      std::vector<uint8_t> ranuras(n * paso, 0);
      std::vector<format::Bytes32> esperado(n);
      for (size_t i = 0; i < n; ++i) {
        for (size_t b = 0; b < largo; ++b)
          ranuras[i * paso + b] = static_cast<uint8_t>((i * 131 + b * 7) % 251);
        esperado[i] = format::hash(std::span(ranuras.data() + i * paso, largo));
      }
      for (Via v : vias()) {
        std::vector<format::Bytes32> salida(n);
        format::detail::hash_cortos_con(v, ranuras, largo, salida);
        EXPECT_EQ(salida, esperado) << "len " << largo << " n " << n << " via " << int(v);
      }
      std::vector<format::Bytes32> salida(n);
      format::hash_cortos(ranuras, largo, salida);
      EXPECT_EQ(salida, esperado) << "len " << largo << " n " << n;
    }
  }
}

}  // namespace
