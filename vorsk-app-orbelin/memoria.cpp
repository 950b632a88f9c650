#include "vorsk-app-orbelin/memoria.hpp"

#include <algorithm>
#include <atomic>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>

#include "base/descriptor.hpp"

namespace vorsk::app {
namespace {

// Below this many chains per thread a thread costs more than it saves.
constexpr size_t kObjetosPorHilo = 32;
constexpr size_t kLote = 8;

// Calls `hacer(i)` once for every i below `n`, spread over up to `hilos` threads (the
// calling one included), in batches taken in order.
template <class F>
void repartir(size_t n, unsigned hilos, F&& hacer) {
  std::atomic<size_t> proximo{0};
  auto trabajar = [&] {
    for (;;) {
      const size_t desde = proximo.fetch_add(kLote, std::memory_order_relaxed);
      if (desde >= n) return;
      const size_t hasta = std::min(n, desde + kLote);
      for (size_t i = desde; i < hasta; ++i) hacer(i);
    }
  };
  const size_t utiles = std::max<size_t>(1, n / kObjetosPorHilo);
  const size_t cuantos = std::min<size_t>(std::max(1u, hilos), utiles);
  std::vector<std::jthread> ayudantes;
  ayudantes.reserve(cuantos);
  for (size_t k = 1; k < cuantos; ++k) {
    try {
      ayudantes.emplace_back(trabajar);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running share the rest
    }
  }
  trabajar();
  ayudantes.clear();  // joins: the helpers may still be finishing their last batch
}

// How old a file's last change must be, when it is read, for its stamp to stand for its
// bytes: more than a clock tick, with room for the coarse clock the kernel stamps files with.
constexpr int64_t kAsentadoNs = 1'000'000'000;

int64_t ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t ahora_ns() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return ns(t);
}

core::Bytes32 huella_de(std::span<const uint8_t> bytes) { return core::hash_contenido(bytes); }

uint64_t semilla_del_proceso() {
  static const uint64_t s = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd();
  }();
  return s;
}

}  // namespace

size_t MemoriaDeCarga::HashId::operator()(const core::IdObjeto& id) const {
  return XXH3_64bits_withSeed(id.bytes.data(), id.bytes.size(), semilla);
}

std::optional<MemoriaDeCarga::Sello> MemoriaDeCarga::sello_de(int objetos, const core::IdObjeto& id) {
  if (objetos < 0) return std::nullopt;
  const std::string ruta = store::hex(id.bytes) + "/cadena.pc";
  struct stat st{};
  if (::fstatat(objetos, ruta.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Sello{.dispositivo = st.st_dev,
               .inodo = st.st_ino,
               .tamano = static_cast<uint64_t>(st.st_size),
               .modificado_ns = ns(st.st_mtim),
               .cambiado_ns = ns(st.st_ctim)};
}

MemoriaDeCarga::Cadenas MemoriaDeCarga::cadenas_vacias(size_t n) {
  return Cadenas(n, HashId{semilla_del_proceso()});
}

Desenlace desenlace_de(const store::Resultado<core::CadenaCustodia>& cadena, const core::Rosters& rosters) {
  if (!cadena) return {};
  const core::Informe inf = cadena->verificar_con_rosters(rosters);
  Desenlace::Hechos h{.nombre = cadena->nacimiento.core.nombre,
                      .retirado = inf.retirado,
                      .con_tenedor = inf.tenedor.has_value(),
                      .persona = std::nullopt,
                      .vence = inf.vence};
  if (const auto* p = inf.tenedor ? std::get_if<core::Persona>(&*inf.tenedor) : nullptr) h.persona = p->clave;
  return {std::move(h)};
}

std::vector<Desenlace> desenlaces(const store::Almacen& almacen, std::span<const core::IdObjeto> ids,
                                  const core::Rosters& rosters, unsigned hilos) {
  std::vector<Desenlace> out(ids.size());
  repartir(ids.size(), hilos, [&](size_t i) { out[i] = desenlace_de(almacen.cargar_cadena(ids[i]), rosters); });
  return out;
}

std::vector<Desenlace> MemoriaDeCarga::desenlaces(const store::Almacen& almacen,
                                                  std::span<const core::IdObjeto> ids,
                                                  const core::Rosters& rosters, unsigned hilos) {
  std::lock_guard l(mu_);
  // Outcomes verified against other rosters may differ in any row.
  if (verificadas_con_ != rosters) cadenas_.clear();

  struct Paso {
    std::optional<core::Bytes32> huella;  // absent: the file could not be read
    std::optional<Sello> sello;           // present: it stands for the bytes hashed
    Entrada* previa = nullptr;            // the remembered outcome, when its key matches
    Desenlace nuevo;
  };
  std::vector<Paso> pasos(ids.size());
  // Stamps are taken before the bytes are read, so a change in between shows at the next load.
  const int64_t asentado_antes_de = ahora_ns() - kAsentadoNs;
  const base::Descriptor objetos(
      ::open((almacen.raiz() / "objetos").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::atomic<size_t> leidas{0};
  // Threads only read `cadenas_` here; each writes its own steps.
  repartir(ids.size(), hilos, [&](size_t i) {
    Paso& p = pasos[i];
    const auto it = cadenas_.find(ids[i]);
    Entrada* conocida = it != cadenas_.end() ? &it->second : nullptr;
    const auto sello = sello_de(objetos ? objetos.get() : -1, ids[i]);
    if (conocida && conocida->sello && sello == conocida->sello) {
      p.huella = conocida->huella;
      p.sello = sello;
      p.previa = conocida;
      return;
    }
    leidas.fetch_add(1, std::memory_order_relaxed);
    auto bytes = almacen.leer_archivo_cadena(ids[i]);
    if (!bytes) {
      p.nuevo = desenlace_de(std::unexpected(std::move(bytes.error())), rosters);
      return;
    }
    p.huella = huella_de(*bytes);
    if (sello && sello->cambiado_ns < asentado_antes_de && sello->modificado_ns < asentado_antes_de) p.sello = sello;
    if (conocida && conocida->huella == *p.huella) {
      p.previa = conocida;
      return;
    }
    p.nuevo = desenlace_de(almacen.cadena_de_bytes(ids[i], *bytes), rosters);
  });

  // Entries are updated in place (no pointer into the map moves on insertion), then the ids
  // no longer listed, or no longer readable, are dropped.
  std::vector<Desenlace> out;
  out.reserve(ids.size());
  ++generacion_;
  size_t verificadas = 0, guardadas = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    Paso& p = pasos[i];
    if (!p.huella) {
      cadenas_.erase(ids[i]);
      out.push_back(std::move(p.nuevo));
      continue;
    }
    ++guardadas;
    if (p.previa) {
      p.previa->sello = p.sello;
      p.previa->generacion = generacion_;
      out.push_back(p.previa->desenlace);
      continue;
    }
    ++verificadas;
    out.push_back(p.nuevo);
    cadenas_.insert_or_assign(ids[i], Entrada{*p.huella, p.sello, std::move(p.nuevo), generacion_});
  }
  if (cadenas_.size() != guardadas)
    std::erase_if(cadenas_, [&](const auto& par) { return par.second.generacion != generacion_; });
  verificadas_con_ = rosters;
  cadenas_verificadas_ = verificadas;
  cadenas_leidas_ = leidas.load();
  return out;
}

store::Resultado<core::Rosters> MemoriaDeCarga::rosters(const store::Almacen& almacen) {
  std::lock_guard l(mu_);
  std::map<core::Bytes32, bool> vistos;
  size_t verificados = 0;
  auto r = almacen.rosters([&](const core::Punto& p) {
    const core::Bytes32 h = huella_de(core::codificar(p));
    if (auto it = vistos.find(h); it != vistos.end()) return it->second;
    bool valida;
    if (auto it = puntos_.find(h); it != puntos_.end()) {
      valida = it->second;
    } else {
      valida = p.verificar_firma();
      ++verificados;
    }
    vistos.emplace(h, valida);
    return valida;
  });
  // A listing that failed leaves what was learnt for the next one.
  if (r) puntos_ = std::move(vistos);
  puntos_verificados_ = verificados;
  return r;
}

MemoriaDeCarga::Cifras MemoriaDeCarga::cifras() const {
  std::lock_guard l(mu_);
  return {.cadenas = cadenas_.size(),
          .puntos = puntos_.size(),
          .cadenas_verificadas = cadenas_verificadas_,
          .cadenas_leidas = cadenas_leidas_,
          .puntos_verificados = puntos_verificados_};
}

}  // namespace vorsk::app
