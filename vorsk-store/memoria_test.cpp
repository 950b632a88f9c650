// Record files that would take far more memory decoded than on disk (counts of empty or tiny
// entries): refused with an error that names the file, with the peak measured in this
// process and under an address-space limit in a child; real minutes and funds with many
// entries still load, within the bound, whatever the order of their entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>

#include "base/hex.hpp"
#include "base/testing/conteo_reservas.hpp"
#include "base/testing/memoria_limitada.hpp"
#include "base/testing/sanitizador.hpp"
#include "format/codec.hpp"
#include "vorsk-core/firmas.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/actas.hpp"
#include "vorsk-store/avales.hpp"
#include "vorsk-store/fondos.hpp"
#include "vorsk-store/testing/almacen_temporal.hpp"

namespace vorsk::store {
namespace {

namespace fs = std::filesystem;
using testing::id_de;
using testing::leer;
using testing::plantar;

using base::testing::kConSanitizador;

constexpr size_t kMega = size_t{1} << 20;

// A count, then `n` copies of `entrada`, then `cola`: a record file laid out by hand.
std::string repetidas(uint64_t n, std::string_view entrada, std::string_view cola) {
  format::Escritor e;
  e.longitud(n);
  std::string s(reinterpret_cast<const char*>(e.buffer().data()), e.buffer().size());
  s.reserve(s.size() + n * entrada.size() + cola.size());
  if (entrada.size() == 1) s.append(n, entrada[0]);
  else
    for (uint64_t i = 0; i < n; ++i) s += entrada;
  s += cola;
  return s;
}
// Minutes of `n` entries, each `entrada` (its length and bytes), and no heads.
std::string actas_de(uint64_t n, std::string_view entrada) {
  return repetidas(n, entrada, std::string_view("\0", 1));
}
// A fund with no replica whose escrow state holds `n` empty transfer rows (its shape is
// checked only once the rows are read).
std::string fondo_de_filas_vacias(uint64_t n) {
  return std::string(1, '\0') + repetidas(n, std::string_view("\0", 1), std::string(2, '\0'));
}

constexpr size_t kLimite = size_t{1536} * kMega;

using base::testing::en_hijo_limitado;
using base::testing::espacio_en_uso;
using base::testing::Final;

template <class T>
std::string cadena_de(const Resultado<T>& r) {
  return r ? std::string("(sin error)") : r.error().cadena();
}

class DecodificacionAcotada : public testing::AlmacenTemporal {
 protected:
  // What loading a record file of `tam` bytes may hold at its peak: the file's bytes, what
  // decoding them may take, the load's own few blocks (its paths and texts), as loading
  // empty minutes holds them, and a page for each of the few large blocks that glibc maps on
  // its own and rounds up to whole pages (the file's bytes, a sequence's slots).
  int64_t cota_de_carga(uint64_t tam) {
    if (propia_ < 0) {
      plantar(actas_path(id_de(0xEE)), std::string(2, '\0'));
      propia_ = base::testing::pico_de([&] { (void)cargar_actas(a, id_de(0xEE)); });
      fs::remove(actas_path(id_de(0xEE)));
    }
    constexpr int64_t kPaginas = 4 * 4096;
    return static_cast<int64_t>(tam + base::memoria_para(tam)) + propia_ + kPaginas;
  }

 private:
  int64_t propia_ = -1;
};

// Under a 1.5 GB address-space limit a 60 MB file of empty entries is refused by the bound
// (minutes and fund alike), and minutes of three-byte entries, within the bound but beyond
// the limit, run the allocator out: each an error naming the file, and the child ends by
// itself.
TEST_F(DecodificacionAcotada, ArchivosQueNoCabenBajoUnLimite) {
  if (kConSanitizador) GTEST_SKIP() << "ASan cannot run under an address-space limit";
  const std::string pide_mas = ": decodificarlo pide más memoria de la que su tamaño permite";
  const std::string sin_memoria = ": sin memoria para decodificarlo: ";
  struct Caso {
    const char* nombre;
    fs::path ruta;
    std::function<std::string()> bytes;
    std::function<std::string()> cargar;
    std::string contexto;
    std::string causa;
  } casos[] = {
      {"actas de entradas vacías", actas_path(id_de(1)),
       [] { return actas_de(60 * kMega, std::string_view("\0", 1)); },
       [&] { return cadena_de(cargar_actas(a, id_de(1))); }, "deserializando actas: ", pide_mas},
      {"fondo de filas vacías", fondo_path(a, id_de(2)),
       [] { return fondo_de_filas_vacias(60 * kMega); },
       [&] { return cadena_de(cargar_fondo(a, id_de(2))); }, "deserializando fondo: ", pide_mas},
      {"actas de entradas de tres bytes", actas_path(id_de(3)),
       [] { return actas_de(30 * kMega, std::string_view("\3abc", 4)); },
       [&] { return cadena_de(cargar_actas(a, id_de(3))); }, "deserializando actas: ", sin_memoria},
  };
  for (const auto& c : casos) {
    plantar(c.ruta, c.bytes());
    const Final f = en_hijo_limitado(kLimite, c.cargar);
    EXPECT_EQ(f.estado, 0) << c.nombre;
    EXPECT_TRUE(f.texto.starts_with(c.contexto + c.ruta.string() + c.causa))
        << c.nombre << ": " << f.texto;
    fs::remove(c.ruta);
  }
}

// Listings skip files that do not decode, and an import renames aside a stored chain that
// does not; a file whose decoding runs the allocator out is neither: the listing or the
// import fails, naming it, and nothing is renamed. Each file holds one 64 MB text, which
// the child has room to read but not to copy.
TEST_F(DecodificacionAcotada, SinMemoriaAlListarOImportar) {
  if (kConSanitizador) GTEST_SKIP() << "ASan cannot run under an address-space limit";
  const std::string grande(64 * kMega, 'x');
  auto punto = core::testing::punto_firmado("plaza", "ana", {"beto"});
  punto.core.nombre = grande;
  auto aval = doxel::Attestation::create(core::testing::clave("ana"), {{}, "guardian", grande, 1});
  auto guardada = core::testing::cadena("nace ana; toma beto testigo");
  std::get<core::Testimonio>(guardada.movimientos[0].core.actor).nota = grande;
  const auto entrante = core::codificar(core::testing::cadena("nace ana"));
  const fs::path cadena =
      raiz() / "objetos" / base::hex(guardada.nacimiento.id().bytes) / "cadena.pc";
  fs::create_directories(cadena.parent_path());

  const std::string sin_memoria = ": sin memoria para decodificarlo: Cannot allocate memory";
  struct Caso {
    const char* nombre;
    fs::path ruta;
    std::vector<uint8_t> bytes;
    std::function<std::string()> cargar;
    std::string esperado;
  } casos[] = {
      {"puntos", raiz() / "puntos" / "grande.pc", core::codificar(punto),
       [&] { return cadena_de(a.listar_puntos()); }, ""},
      {"avales", raiz() / "avales" / "grande.pc", doxel::codificar(aval).value(),
       [&] { return cadena_de(cargar_grafo(a)); }, ""},
      {"importación", cadena, core::codificar(guardada),
       [&] { return cadena_de(a.importar_cadena(entrante)); }, "leyendo la cadena guardada: "},
  };
  for (auto& c : casos) {
    plantar(c.ruta, c.bytes);
    const size_t tam = c.bytes.size();
    c.bytes = {};
    // The child works in folders of its own: it lists what the failed read left beside the file.
    const Final f = en_hijo_limitado(espacio_en_uso() + tam * 3 / 2, [&] {
      std::string dicho = c.cargar();
      for (const auto& e : fs::directory_iterator(c.ruta.parent_path()))
        dicho += "\n" + e.path().string();
      return dicho;
    });
    EXPECT_EQ(f.estado, 0) << c.nombre;
    EXPECT_EQ(f.texto, c.esperado + c.ruta.string() + sin_memoria + "\n" + c.ruta.string())
        << c.nombre;
    fs::remove(c.ruta);
  }

  // The read that checks a chain's signatures on threads, as the window's load and its open
  // do: the allocator running out on a helper thread is an error, not the end of the process.
  // Its first pass keeps one movement at a time; the 256 movements of 320 KB each then outgrow
  // the limit, on the helpers as well as on the calling thread.
  std::string guion = "nace ana";
  for (int i = 0; i < 128; ++i) guion += "; toma beto testigo; devuelve beto testigo";
  auto larga = core::testing::cadena(guion);
  for (auto& m : larga.movimientos)
    std::get<core::Testimonio>(m.core.actor).nota = std::string(320 * 1024, 'x');
  const auto bytes = core::codificar(larga);
  larga = {};
  const Final f = en_hijo_limitado(espacio_en_uso() + bytes.size() / 2, [&] {
    core::Hilos hilos(4);
    format::FaltaMemoria falta{};
    const auto r = core::decodificar_y_comprobar(bytes, hilos, nullptr, &falta);
    return std::string(r ? "leída" : format::texto(r.error())) +
           (falta == format::FaltaMemoria::sistema ? " (sin memoria)" : "");
  });
  EXPECT_EQ(f.estado, 0);
  EXPECT_EQ(f.texto, "Deserialization failed for this value (sin memoria)");
}

// The size of the next allocation to fail, once; 0: none.
std::atomic<size_t> reserva_que_falla{0};
bool fallar_una(size_t n) {
  size_t t = n;
  return n != 0 && reserva_que_falla.compare_exchange_strong(t, 0);
}

// A chain read with its checks (cadena_comprobada) and without (cadena_de_bytes) gives one
// chain and one error, and the errors that lectura_fallida picks out are those of memory
// running out, in the decode or reading the file; the file's own faults are not among them.
TEST_F(DecodificacionAcotada, LosDosLectoresDeCadenasFallanIgual) {
  const auto c = core::testing::cadena("nace ana; toma beto; devuelve beto; toma carla");
  const IdObjeto id = c.nacimiento.id();
  const auto entera = core::codificar(c);
  const std::vector<uint8_t> truncada(entera.begin(), entera.end() - 1);
  const auto ajena = core::codificar(core::testing::cadena("nace beto"));
  const fs::path ruta = raiz() / "objetos" / base::hex(id.bytes) / "cadena.pc";
  const std::string sin_memoria = ": sin memoria para decodificarlo: Cannot allocate memory";
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    size_t falla;  // the allocation that fails, by size; 0: none
    std::string error;
    bool fallida;
  } casos[] = {
      {"entera", entera, 0, "(sin error)", false},
      {"truncada", truncada, 0,
       "deserializando cadena: Hit the end of buffer, expected more data", false},
      {"de otro objeto", ajena, 0,
       "la cadena guardada como " + base::hex(id.bytes) + " es la de otro objeto (" +
           base::hex(core::testing::cadena("nace beto").nacimiento.id().bytes) + ")",
       false},
      {"sin memoria para los movimientos", entera, 3 * sizeof(core::Movimiento),
       "deserializando cadena: " + ruta.string() + sin_memoria, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    core::Hilos hilos(4);
    reserva_que_falla = caso.falla;
    base::testing::fallar_reservas(&fallar_una);
    const auto sola = a.cadena_de_bytes(id, caso.bytes);
    reserva_que_falla = caso.falla;
    const auto comprobada = a.cadena_comprobada(id, caso.bytes, hilos);
    base::testing::fallar_reservas(nullptr);
    EXPECT_EQ(cadena_de(sola), caso.error);
    EXPECT_EQ(cadena_de(comprobada), caso.error);
    if (sola && comprobada) {
      EXPECT_EQ(comprobada->cadena, *sola);
    } else if (!sola && !comprobada) {
      EXPECT_EQ(lectura_fallida(sola.error()), caso.fallida);
      EXPECT_EQ(lectura_fallida(comprobada.error()), caso.fallida);
    }
  }

  // Reading the file: one not there, or a folder, is the file's fault; memory running out
  // for its bytes is not, and names it.
  EXPECT_EQ(cadena_de(a.leer_archivo_cadena(id)), "no conozco el objeto " + base::hex(id.bytes));
  EXPECT_FALSE(lectura_fallida(a.leer_archivo_cadena(id).error()));
  fs::create_directories(ruta);
  EXPECT_FALSE(lectura_fallida(a.leer_archivo_cadena(id).error()));
  fs::remove(ruta);
  plantar(ruta, entera);
  reserva_que_falla = entera.size() + 1;
  base::testing::fallar_reservas(&fallar_una);
  const auto leida = a.leer_archivo_cadena(id);
  base::testing::fallar_reservas(nullptr);
  ASSERT_FALSE(leida);
  EXPECT_EQ(leida.error().cadena(), "no conozco el objeto " + base::hex(id.bytes) + ": " +
                                        ruta.string() + ": Cannot allocate memory");
  EXPECT_TRUE(lectura_fallida(leida.error()));
  EXPECT_EQ(cadena_de(a.cargar_cadena(id)), "(sin error)");
}

// 20 MB of empty minutes entries would be 480 MB of vectors: refused, naming the file, while
// the load holds little more than the file's bytes.
TEST_F(DecodificacionAcotada, VeinteMegasDeEntradasVacias) {
  const fs::path ruta = actas_path(id_de(4));
  const std::string bytes = actas_de(20 * kMega, std::string_view("\0", 1));
  plantar(ruta, bytes);
  Resultado<std::optional<store::Actas>> r;
  const int64_t pico = base::testing::pico_de([&] { r = cargar_actas(a, id_de(4)); });
  EXPECT_EQ(cadena_de(r), "deserializando actas: " + ruta.string() +
                              ": decodificarlo pide más memoria de la que su tamaño permite: "
                              "Deserialization failed for this value");
  EXPECT_LT(pico, static_cast<int64_t>(2 * bytes.size())) << "peak of " << pico << " bytes";
}

// Minutes of 50,000 one-byte entries and one of 10 MB load in either order, as written.
TEST_F(DecodificacionAcotada, ElOrdenDeLasEntradasNoDecide) {
  const std::vector<uint8_t> corta{'a'};
  const std::vector<uint8_t> larga(10'000'000, 'x');
  store::Actas cortas_primero;
  cortas_primero.actos.assign(50000, corta);
  cortas_primero.actos.push_back(larga);
  store::Actas larga_primero;
  larga_primero.actos.push_back(larga);
  larga_primero.actos.insert(larga_primero.actos.end(), 50000, corta);
  for (const store::Actas* m : {&cortas_primero, &larga_primero}) {
    plantar(actas_path(id_de(7)), format::codificar(*m));
    const auto leidas = cargar_actas(a, id_de(7));
    ASSERT_TRUE(leidas && *leidas) << cadena_de(leidas);
    EXPECT_TRUE(**leidas == *m);
  }
}

// Minutes of tiny entries as the writer lays them out, the sizes the previous reader took
// among them (up to 131,072 empty entries, about 100,000 of two bytes), load in either order of
// their entries, holding no more than the file and the bound at their peak.
TEST_F(DecodificacionAcotada, ActasDeEntradasDiminutasSeLeen) {
  const std::vector<uint8_t> dos{'a', 'b'};
  const auto de = [](size_t n, const std::vector<uint8_t>& acto) {
    store::Actas m;
    m.actos.assign(n, acto);
    return m;
  };
  const auto juntas = [](store::Actas a, const store::Actas& b) {
    a.actos.insert(a.actos.end(), b.actos.begin(), b.actos.end());
    return a;
  };
  const struct {
    const char* nombre;
    store::Actas actas;
    uintmax_t tam;  // 0: not checked
  } casos[] = {
      {"50.000 vacías", de(50000, {}), 50004},
      {"131.072 vacías", de(131072, {}), 131076},
      {"50.000 de dos bytes", de(50000, dos), 150004},
      {"100.000 de dos bytes", de(100000, dos), 300004},
      {"vacías, luego de dos bytes", juntas(de(80000, {}), de(40000, dos)), 0},
      {"de dos bytes, luego vacías", juntas(de(40000, dos), de(80000, {})), 0},
  };
  const fs::path ruta = actas_path(id_de(9));
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    plantar(ruta, format::codificar(c.actas));
    if (c.tam != 0) {
      EXPECT_EQ(fs::file_size(ruta), c.tam);
    }
    Resultado<std::optional<store::Actas>> r;
    const int64_t pico = base::testing::pico_de([&] { r = cargar_actas(a, id_de(9)); });
    ASSERT_TRUE(r && *r) << cadena_de(r);
    EXPECT_TRUE(**r == c.actas);
    EXPECT_LE(pico, cota_de_carga(fs::file_size(ruta))) << "peak of " << pico << " bytes";
  }
}

// Where the bound meets minutes of the tiniest entries: up to 43,693 of one byte and 131,079
// empty ones or of two bytes read, one more is refused naming the file, and saving it is
// refused too, naming the file it would have written, which stays as it was.
TEST_F(DecodificacionAcotada, ElBordeDeLasActasDiminutas) {
  const struct {
    const char* nombre;
    std::vector<uint8_t> acto;
    size_t leidas;
  } casos[] = {
      {"de un byte", {'a'}, 43693},
      {"vacías", {}, 131079},
      {"de dos bytes", {'a', 'b'}, 131079},
  };
  const fs::path ruta = actas_path(id_de(10));
  const std::string pide_mas = ": decodificarlo pide más memoria de la que su tamaño permite: "
                               "Deserialization failed for this value";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    store::Actas m;
    m.actos.assign(c.leidas, c.acto);
    ASSERT_TRUE(guardar_actas(a, id_de(10), m));
    const auto leidas = cargar_actas(a, id_de(10));
    ASSERT_TRUE(leidas && *leidas) << cadena_de(leidas);
    EXPECT_EQ((*leidas)->actos.size(), c.leidas);
    const std::string guardadas = leer(ruta);
    ASSERT_FALSE(guardadas.empty());

    m.actos.push_back(c.acto);
    EXPECT_EQ(cadena_de(guardar_actas(a, id_de(10), m)),
              "serializando actas: " + ruta.string() +
                  ": no se podría volver a leer: decodificarlo pediría más memoria de la que su "
                  "tamaño permite: Deserialization failed for this value");
    EXPECT_TRUE(leer(ruta) == guardadas);
    plantar(ruta, format::codificar(m));
    EXPECT_EQ(cadena_de(cargar_actas(a, id_de(10))),
              "deserializando actas: " + ruta.string() + pide_mas);
  }
}

// Minutes of 5.6 million three-byte entries (22.4 MB) load, and the same entries under a
// count larger than they are, twice theirs or 2^32, are refused as over the bound, naming
// the file: each load holds no more than the file and the bound at its peak.
TEST_F(DecodificacionAcotada, PicoDentroDeLaCota) {
  constexpr uint64_t kEntradas = 5'600'000;
  std::string entradas;
  for (uint64_t i = 0; i < kEntradas; ++i) entradas += std::string_view("\3abc", 4);
  entradas += '\0';  // no heads
  const auto con_cuenta = [&](uint64_t cuenta) {
    format::Escritor e;
    e.longitud(cuenta);
    return std::string(e.buffer().begin(), e.buffer().end()) + entradas;
  };
  const fs::path ruta = actas_path(id_de(8));
  const std::string pide_mas = "deserializando actas: " + ruta.string() +
                               ": decodificarlo pide más memoria de la que su tamaño permite: "
                               "Deserialization failed for this value";
  const struct {
    uint64_t cuenta;
    std::string esperado;
  } casos[] = {{kEntradas, "(sin error)"}, {2 * kEntradas, pide_mas}, {uint64_t{1} << 32, pide_mas}};
  for (const auto& c : casos) {
    const std::string bytes = con_cuenta(c.cuenta);
    plantar(ruta, bytes);
    Resultado<std::optional<store::Actas>> r;
    const int64_t pico = base::testing::pico_de([&] { r = cargar_actas(a, id_de(8)); });
    EXPECT_EQ(cadena_de(r), c.esperado) << c.cuenta;
    if (r) {
      EXPECT_EQ((*r)->actos.size(), kEntradas);
    }
    EXPECT_LE(pico, cota_de_carga(bytes.size())) << c.cuenta << ": peak of " << pico << " bytes";
  }
}

// Real minutes with many entries of every size (empty ones among them) and a fund of many
// replicas with transfers between them load as they were saved, within the bound.
TEST_F(DecodificacionAcotada, RegistrosVerdaderosSeLeen) {
  std::mt19937 azar(7);
  store::Actas m;
  for (int i = 0; i < 200000; ++i) {
    std::vector<uint8_t> acto(azar() % 200);
    for (auto& b : acto) b = static_cast<uint8_t>(azar());
    m.actos.push_back(std::move(acto));
  }
  m.cabezas.resize(1000);
  for (size_t i = 0; i < m.cabezas.size(); ++i) {
    m.cabezas[i].nombre = "registro " + std::to_string(i);
    m.cabezas[i].cuenta = i;
  }
  ASSERT_TRUE(guardar_actas(a, id_de(5), m));
  const auto tam_actas = fs::file_size(actas_path(id_de(5)));

  std::vector<int64_t> saldos(1000);
  for (auto& s : saldos) s = static_cast<int64_t>(azar() % 1000000);
  auto f = mutual::Fondo{crdt::EscrowState(saldos), 3};
  for (int i = 0; i < 2000; ++i)
    (void)f.escrow.grant(azar() % saldos.size(), azar() % saldos.size(), azar() % 100);
  ASSERT_TRUE(guardar_fondo(a, id_de(6), f));
  const auto tam_fondo = fs::file_size(fondo_path(a, id_de(6)));

  Resultado<std::optional<store::Actas>> leidas;
  const int64_t pico_actas = base::testing::pico_de([&] { leidas = cargar_actas(a, id_de(5)); });
  ASSERT_TRUE(leidas && *leidas) << cadena_de(leidas);
  EXPECT_EQ(**leidas, m);
  EXPECT_LE(pico_actas, cota_de_carga(tam_actas)) << tam_actas << " bytes";
  Resultado<std::optional<mutual::Fondo>> leido;
  const int64_t pico_fondo = base::testing::pico_de([&] { leido = cargar_fondo(a, id_de(6)); });
  ASSERT_TRUE(leido && *leido) << cadena_de(leido);
  EXPECT_EQ(**leido, f);
  EXPECT_LE(pico_fondo, cota_de_carga(tam_fondo)) << tam_fondo << " bytes";
}

}  // namespace
}  // namespace vorsk::store
