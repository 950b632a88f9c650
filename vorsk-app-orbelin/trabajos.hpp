// The store jobs: load the commons, take or give back an object, open a chain.
//
// Each runs off the main thread, opens the store afresh (VORSK_HOME, else HOME) and turns
// every failure into the message it returns, so nothing here can stop the program. A take
// or a return is one locked read-modify-write of the chain file, signed by the active
// identity and appended whatever the verification says: the screens decide which gestures
// a row offers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorsk-app-orbelin/geometria.hpp"
#include "vorsk-app-orbelin/lanzador.hpp"
#include "vorsk-app-orbelin/memoria.hpp"
#include "vorsk-app-orbelin/modelo.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::app {

// What a job does when the store's folder is not there: the program's first load makes it
// (as `vorsk` does); every later job of the running window fails naming that folder and makes
// nothing, so a store moved away or removed under the window is not made again, empty.
enum class SiFalta : uint8_t { crear, fallar };

// The load job's body: every object the store holds, with its state for the active identity,
// sorted by name. Always a model: a store that cannot be opened, a missing identity, or a
// places or objects folder that cannot be read give an empty list with the status text (with
// the whole chain of the failure's texts); an object whose file holds no chain of it is left
// out, and one whose chain could not be read this time (store::lectura_fallida) is left out
// with the status naming its file, whatever the other rows.
// Chains unchanged since an earlier load are not verified again (see memoria.hpp); `repaso`
// says how far the kernel's notices and the files' stamps are trusted.
[[nodiscard]] Modelo cargar(Repaso repaso = Repaso::avisos, SiFalta si_falta = SiFalta::crear);

struct OpcionesCarga {
  std::optional<uint64_t> ahora;  // Unix seconds; absent when the clock cannot be read
  unsigned hilos = 0;             // threads verifying chains; 0: one per usable core
  // What earlier loads learnt, reused where it still holds; null: every chain is verified.
  MemoriaDeCarga* memoria = nullptr;
  Repaso repaso = Repaso::avisos;
};
// `cargar` over a store that is already open. The rows and their order depend neither on
// the number of threads nor on the memory.
[[nodiscard]] Modelo cargar_en(const store::Almacen& almacen, const OpcionesCarga& opciones);

// The indices of the outcomes that give a row, by name (compared by bytes), equal names in
// listing order; `pista`, an earlier load's order, saves the sort when it still is that order.
[[nodiscard]] std::vector<uint32_t> orden_por_nombre(const std::vector<Desenlace>& hallados,
                                                     std::vector<uint32_t> pista);

// The memory that `cargar` keeps for the life of the process.
[[nodiscard]] MemoriaDeCarga& memoria_del_proceso();

// Signs one movement of the active identity on the object and appends it to the stored chain,
// in a store that must be there (SiFalta::fallar).
// The error is the failing step's whole chain of texts, from the outermost to the cause
// ("escribiendo …/cadena.pc: …: No space left on device").
[[nodiscard]] std::expected<void, std::string> gesto(const IdObjeto& id,
                                                     const core::Accion& accion);
[[nodiscard]] std::expected<void, std::string> gesto_en(const store::Almacen& almacen,
                                                        const IdObjeto& id,
                                                        const core::Accion& accion);

// The open-chain job's body: the chain with its first camera and node positions, or a
// message without chain state when the store (which must be there) or the chain cannot be
// read, whose `fallo` is why: the store's whole chain of texts, which names the chain's file
// (the file put before it where it does not), or the store's folder when the store cannot be
// opened. Memory that runs out while the chain is laid out is such a failure too. The
// signatures are checked on `hilos` threads (0: one per usable core), and the chain is
// verified and laid out once.
[[nodiscard]] Msg abrir_cadena(const IdObjeto& id, const Geometria& geometria, unsigned hilos = 0);

// The jobs as the spawner takes them. A take or a return reloads the list whatever happened;
// one that failed says so in the status row, naming the object by `nombre` (its card's name;
// absent: its id).
// The program's first load, which makes the store where it is missing; every other job
// needs it there.
[[nodiscard]] Trabajo trabajo_cargar();
// "Refrescar": the load that reads and hashes every chain file it remembers.
[[nodiscard]] Trabajo trabajo_refrescar();
[[nodiscard]] Trabajo trabajo_tomar(const IdObjeto& id,
                                    std::optional<std::string> nombre = std::nullopt);
[[nodiscard]] Trabajo trabajo_devolver(const IdObjeto& id,
                                       std::optional<std::string> nombre = std::nullopt);
// The opens and closes the update has asked for, as the jobs' thread reads them: the last
// open asked and the last one a close came after (Modelo::aperturas, aperturas_cerradas).
class Aperturas {
 public:
  void pedida(uint64_t apertura) { pedida_.store(apertura); }
  void cerradas(uint64_t hasta) { cerradas_.store(hasta); }
  // As `apertura_vigente`. Both counts only grow, so an answer read a moment late can only
  // say "still wanted" of an open the update will then pass over.
  [[nodiscard]] bool vigente(uint64_t apertura) const {
    return apertura_vigente(apertura, pedida_.load(), cerradas_.load());
  }

 private:
  std::atomic<uint64_t> pedida_{0};
  std::atomic<uint64_t> cerradas_{0};
};

// The open numbered `apertura` (Modelo::aperturas): its message says which it answers. When
// its turn comes after a later open or a close was told to `aperturas`, it reads nothing and
// its message (no chain, no failure) is passed over by the update. Otherwise it first waits
// what VORSK_PAUSA_APERTURA_MS says (read once), so that the window's tests can act while a
// chain is still being opened on a machine of any speed.
[[nodiscard]] Trabajo trabajo_abrir_cadena(const IdObjeto& id, Geometria geometria,
                                           uint64_t apertura = 0,
                                           std::shared_ptr<const Aperturas> aperturas = nullptr);

// VORSK_PAUSA_APERTURA_MS as a pause: whole milliseconds, at most a minute; none when unset or
// not a number.
[[nodiscard]] std::chrono::milliseconds pausa_de_apertura(const char* valor);

// The current Unix time in whole seconds; absent before the epoch.
[[nodiscard]] std::optional<uint64_t> ahora_unix();

}  // namespace vorsk::app
