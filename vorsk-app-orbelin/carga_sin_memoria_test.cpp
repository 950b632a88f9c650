// A load in which one allocation fails while a chain is read: that load says so, naming the
// file, and the next load reads the chain again, with or without the load's memory. The
// allocator is this program's own (base/testing/conteo_reservas.hpp), which fails the
// allocations a case picks and measures what the reload after a gesture holds at its peak.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/conteo_reservas.hpp"
#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/memoria.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app {
namespace {

namespace fs = std::filesystem;
namespace guion = core::testing;
using testing::ComunDePrueba;
using testing::kAhora;

// Which allocations fail: those of `tamano` bytes, `veces` of them. With `tras`, none before
// the test's thread has made one of `tras` bytes; with `en_otro_hilo`, only on other threads,
// and the test's thread waits at its own allocations of `tamano` until they have failed (a
// long chain's read starts its helpers before its first batch, so one takes the next).
struct Plan {
  size_t tamano = 0;
  int veces = 0;
  size_t tras = 0;
  bool en_otro_hilo = false;
};

Plan plan;
std::thread::id hilo_de_prueba;
std::atomic<bool> abierto{false};
std::atomic<int> quedan{0};

bool fallar(size_t n) {
  const bool propio = std::this_thread::get_id() == hilo_de_prueba;
  if (plan.tras != 0 && n == plan.tras && propio) abierto.store(true);
  if (n != plan.tamano || !abierto.load()) return false;
  if (plan.en_otro_hilo && propio) {
    while (quedan.load() > 0) std::this_thread::yield();
    return false;
  }
  for (int q = quedan.load(); q > 0;)
    if (quedan.compare_exchange_weak(q, q - 1)) return true;
  return false;
}

void armar(const Plan& p) {
  plan = p;
  hilo_de_prueba = std::this_thread::get_id();
  abierto.store(p.tras == 0);
  quedan.store(p.veces);
  base::testing::fallar_reservas(&fallar);
}

// 300 movements that note a fault in 777 bytes each: enough movements that the read takes
// helpers, and a note size that nothing else of the load allocates.
constexpr size_t kMovimientos = 300;
constexpr size_t kNota = 777;

core::CadenaCustodia larga() {
  std::string g = "nace beto nombre=larga";
  for (size_t i = 0; i < kMovimientos; ++i) g += "; falta carla nota=" + std::string(kNota, 'n');
  return guion::cadena(g);
}

enum class Modo { sin_memoria, avisos, refrescar };

Modelo cargar_con(const ComunDePrueba& comun, MemoriaDeCarga* memoria, Modo modo) {
  return cargar_en(comun.almacen(),
                   {.ahora = kAhora,
                    .hilos = 4,
                    .memoria = memoria,
                    .repaso = modo == Modo::refrescar ? Repaso::archivos : Repaso::avisos});
}

// The store's error when decoding the chain file `archivo` ran out of memory.
std::string sin_memoria_al_decodificar(const fs::path& archivo) {
  return "deserializando cadena: " + archivo.string() +
         ": sin memoria para decodificarlo: Cannot allocate memory";
}

constexpr size_t kVectorDeMovimientos = kMovimientos * sizeof(core::Movimiento);

TEST(CargaSinMemoria, EsUnFalloDeEsaCargaYLaSiguienteLeeLaCadena) {
  struct Sitio {
    const char* nombre;
    Plan (*plan)(const fs::path& archivo);
    int sin_usar;         // failures of the plan left to a load without memory
    bool al_decodificar;  // else when reading the file
  } sitios[] = {
      {"el vector de movimientos",
       [](const fs::path&) { return Plan{.tamano = kVectorDeMovimientos, .veces = 1}; }, 0, true},
      {"un movimiento, en un hilo que ayuda a leerla",
       [](const fs::path&) {
         return Plan{
             .tamano = kNota + 1, .veces = 1, .tras = kVectorDeMovimientos, .en_otro_hilo = true};
       },
       0, true},
      // Both readers of the file, the load memory's own and the store's; without the memory
      // only the store's reads it.
      {"los bytes del archivo",
       [](const fs::path& a) { return Plan{.tamano = fs::file_size(a) + 1, .veces = 2}; }, 1,
       false},
  };
  for (const auto& sitio : sitios) {
    for (const Modo modo : {Modo::sin_memoria, Modo::avisos, Modo::refrescar}) {
      SCOPED_TRACE(std::string(sitio.nombre) + (modo == Modo::sin_memoria ? ", sin memoria"
                                                : modo == Modo::avisos    ? ", con memoria"
                                                                          : ", al refrescar"));
      ComunDePrueba comun;
      const IdObjeto id = comun.poner(larga());
      const IdObjeto otro = comun.poner(guion::cadena("nace beto nombre=otro"));
      const fs::path archivo = comun.ruta_cadena(id);
      std::optional<MemoriaDeCarga> memoria;
      if (modo != Modo::sin_memoria) memoria.emplace();
      MemoriaDeCarga* m = memoria ? &*memoria : nullptr;
      const Modelo entera = cargar_con(comun, nullptr, Modo::sin_memoria);
      ASSERT_EQ(entera.filas.size(), 2u);

      armar(sitio.plan(archivo));
      const Modelo fallida = cargar_con(comun, m, modo);
      base::testing::fallar_reservas(nullptr);
      EXPECT_EQ(quedan.load(), memoria ? 0 : sitio.sin_usar);
      EXPECT_EQ(fallida.estado, "no pude leer una cadena: " +
                                    (sitio.al_decodificar
                                         ? sin_memoria_al_decodificar(archivo)
                                         : "no conozco el objeto " + store::hex(id.bytes) + ": " +
                                               archivo.string() + ": Cannot allocate memory"));
      ASSERT_EQ(fallida.filas.size(), 1u);
      EXPECT_EQ(fallida.filas[0].id, otro);

      // Read again, and verified alone.
      EXPECT_EQ(cargar_con(comun, m, modo), entera);
      if (!memoria) continue;
      EXPECT_EQ(memoria->cifras().cadenas_verificadas, 1u);
      EXPECT_EQ(memoria->cifras().cadenas, 2u);
      EXPECT_EQ(cargar_con(comun, m, modo), entera);
      EXPECT_EQ(memoria->cifras().cadenas_verificadas, 0u);
      // The reload after a gesture verifies the changed chain alone.
      ASSERT_TRUE(gesto_en(comun.almacen(), otro, core::Tomo{}));
      EXPECT_EQ(cargar_con(comun, m, modo), cargar_con(comun, nullptr, Modo::sin_memoria));
      EXPECT_EQ(memoria->cifras().cadenas_verificadas, 1u);
    }
  }
}

// With no other object, the failed load names the file, not an empty commons.
TEST(CargaSinMemoria, NoPasaPorUnComunVacio) {
  ComunDePrueba comun;
  const IdObjeto id = comun.poner(larga());
  MemoriaDeCarga memoria;
  armar(Plan{.tamano = kVectorDeMovimientos, .veces = 1});
  const Modelo fallida = cargar_con(comun, &memoria, Modo::avisos);
  base::testing::fallar_reservas(nullptr);
  EXPECT_TRUE(fallida.filas.empty());
  EXPECT_EQ(fallida.estado,
            "no pude leer una cadena: " + sin_memoria_al_decodificar(comun.ruta_cadena(id)));
  EXPECT_EQ(cargar_con(comun, &memoria, Modo::avisos).filas.size(), 1u);
}

// An open that runs out of memory, while the file is read or while it is decoded, says so after
// «no pude cargar la cadena de custodia», naming the file; the next open opens the chain.
TEST(CargaSinMemoria, AlAbrirLaCadenaNombraElArchivo) {
  for (const bool al_decodificar : {true, false}) {
    SCOPED_TRACE(al_decodificar ? "al decodificar" : "al leer el archivo");
    ComunDePrueba comun;
    const IdObjeto id = comun.poner(larga());
    const fs::path archivo = comun.ruta_cadena(id);
    armar(al_decodificar ? Plan{.tamano = kVectorDeMovimientos, .veces = 1}
                         : Plan{.tamano = fs::file_size(archivo) + 1, .veces = 1});
    Msg abierta = abrir_cadena(id, geometria_de_widgets(), 4);
    base::testing::fallar_reservas(nullptr);
    EXPECT_EQ(quedan.load(), 0);
    const Modelo m = actualizar(Modelo{}, std::move(abierta), [](Trabajo) {},
                                geometria_de_widgets());
    EXPECT_FALSE(m.grafo);
    EXPECT_EQ(m.estado, "no pude cargar la cadena de custodia: " +
                            (al_decodificar ? sin_memoria_al_decodificar(archivo)
                                            : "no conozco el objeto " + store::hex(id.bytes) +
                                                  ": " + archivo.string() +
                                                  ": Cannot allocate memory"));
    EXPECT_TRUE(abrir_cadena(id, geometria_de_widgets(), 4).como<Msg::CadenaCargada>()->grafo);
  }
}

// The reload after a gesture copies every remembered outcome into its result and is given the
// listing it had: room for a failure's text must not make each of those copies larger, nor
// the listing be copied again. Beyond the rows it returns, its peak per object stays within
// the outcome's facts, its place in the two orders, and a little to spare.
TEST(CargaSinMemoria, LaRecargaTrasUnGestoNoCopiaMasQueLosHechos) {
  constexpr size_t kObjetos = 2000;
  constexpr int64_t kPorObjeto = 144;
  ComunDePrueba comun;
  std::vector<IdObjeto> ids;
  for (size_t i = 0; i < kObjetos; ++i)
    ids.push_back(comun.poner(guion::cadena("nace beto nombre=objeto-" + std::to_string(i))));
  // A store in use: its objects folder older than the second in which a change may go unstamped.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  MemoriaDeCarga memoria;
  ASSERT_EQ(cargar_con(comun, &memoria, Modo::avisos).filas.size(), kObjetos);
  ASSERT_TRUE(gesto_en(comun.almacen(), ids[7], core::Tomo{}));
  Modelo m;
  const int64_t pico =
      base::testing::pico_de([&] { m = cargar_con(comun, &memoria, Modo::avisos); });
  EXPECT_FALSE(memoria.cifras().listado_releido);
  EXPECT_EQ(memoria.cifras().cadenas_verificadas, 1u);
  EXPECT_EQ(m, cargar_con(comun, nullptr, Modo::sin_memoria));
  const int64_t filas = base::testing::pico_de([&] { const Modelo copia = m; });
  EXPECT_LE(pico - filas, kPorObjeto * int64_t{kObjetos})
      << (pico - filas) / int64_t{kObjetos} << " bytes per object";
}

}  // namespace
}  // namespace vorsk::app
