// The local store: a directory of small files holding identities, chains and places.
//
// `Almacen` holds nothing but the root path. Every operation resolves its paths from the root,
// touches the files it needs and returns; nothing is cached and no file stays open. Layout:
//
//   identidad/<nombre>.seed   32 raw seed bytes (0600; the folder is 0700)
//   identidad/activa          the active identity's name, no line end
//   objetos/<hex>/cadena.pc   an object's custody chain
//   puntos/<hex>.pc           a place record, named by its core's id
//   blobs/ avales/ fondos/ reposiciones/ actas/
//
// Every rewrite is atomic (old file or new one after a crash); the writer's dot-named
// temporaries are never listed, and files are read up to 256 MiB; a file that says it is
// empty but yields bytes (a /proc file behind a link) is refused like a FIFO. Reading, changing and
// writing back a chain (a take, a return, an import, a merge) is one store operation under an
// advisory lock of the object's folder, so two writers in any threads or processes never
// lose each other's movements. Failures are base::Error values whose outermost text is
// what a caller shows ("deserializando cadena", "no conozco el objeto …"). Decoding a file
// takes memory bounded by its size (format/codec_nucleo.hpp); a file that would take more,
// or memory running out while it is decoded, fails its decode beneath a text naming the
// file (detail::error_decodificar).
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "vorsk-core/cadena.hpp"
#include "vorsk-core/firmas.hpp"
#include "vorsk-core/hilos.hpp"

namespace vorsk::store {

using base::Error;
using base::Resultado;
using core::CadenaCustodia;
using core::IdObjeto;
using core::IdPunto;
using core::Keypair;
using core::Punto;
using core::Rosters;

struct Importacion {
  IdObjeto id;
  bool nueva = false;  // the store did not hold the chain before
};

class Almacen {
 public:
  // A handle on a root, touching nothing. Tests use it to avoid the environment.
  explicit Almacen(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}

  // The root is VORSK_HOME as given, else HOME joined with ".local/share/vorsk"; neither
  // set fails with "sin $HOME". Creates the store's folders (see abrir_en).
  [[nodiscard]] static Resultado<Almacen> abrir();
  // Creates the store's folders under `raiz` (parents included; existing ones are fine).
  // A failure is wrapped in "creando {folder}".
  [[nodiscard]] static Resultado<Almacen> abrir_en(std::filesystem::path raiz);
  // The store at abrir()'s root, creating nothing: for a program that opened it before and
  // must not make a new, empty store where the old one was moved away or removed. Fails with
  // "la carpeta del almacén {root} ya no está (¿se movió o se borró?)" when the root is gone,
  // "abriendo el almacén {root}" around any other reason it is not a folder.
  [[nodiscard]] static Resultado<Almacen> abrir_existente();

  [[nodiscard]] const std::filesystem::path& raiz() const { return raiz_; }

  // Identities. Names that are not valid UTF-8, contain '/' or NUL, or start or end with
  // white space are refused before any file is touched.

  // Draws a fresh seed and creates the identity exclusively: an existing seed, even one
  // created by a racing caller, fails with "la identidad «{}» ya existe" and is left as it
  // was. The first identity of a store becomes the active one.
  [[nodiscard]] Resultado<Keypair> crear_identidad(std::string_view nombre) const;
  // Makes an existing identity active; "no existe la identidad «{}»" otherwise.
  [[nodiscard]] Resultado<void> usar_identidad(std::string_view nombre) const;
  // The active name, trimmed; "no hay identidad activa; corre «vorsk identity new <nombre>»"
  // when there is no marker or it is not text, "leyendo {marker}" when it cannot be read.
  [[nodiscard]] Resultado<std::string> identidad_activa() const;
  // Why the active identity cannot be used (`error`, from identidad_activa or keypair_activo)
  // when the marker is there: what it holds and what is wrong with it; the marker keeps
  // naming what it names, so making an identity would not mend it. Absent when there is no
  // marker: the first identity made then becomes the active one.
  [[nodiscard]] std::optional<std::string> motivo_sin_identidad(const Error& error) const;
  // The active name and its key pair. "leyendo seed de «{}»" wraps a read failure;
  // "seed de «{}» corrupta (no son 32 bytes)" for any other length. A seed file that
  // group or others may read is set back to 0600, with one line on standard error.
  [[nodiscard]] Resultado<std::pair<std::string, Keypair>> keypair_activo() const;
  // Names with a seed file, sorted by bytes.
  [[nodiscard]] Resultado<std::vector<std::string>> listar_identidades() const;
  [[nodiscard]] std::filesystem::path seed_path(std::string_view nombre) const;

  // Chains.

  // The chain file of `id`: "objetos/{hex}/cadena.pc" under the root.
  [[nodiscard]] std::filesystem::path cadena_path(const IdObjeto& id) const;
  // "no conozco el objeto {hex}" when the file cannot be read (over "{file}: {system
  // error}" when it is there but the system failed the read), "la cadena de {hex} es
  // demasiado grande (más de {limit} bytes)" over the limit; "deserializando cadena" wraps
  // a decode failure; "la cadena guardada como {hex} es la de otro objeto ({hex})" when its
  // birth is not `id`'s. No signature is verified here but of copies held more than once;
  // `quitadas`, when given, gets whether the chain was read without some of them
  // (core::decodificar_cadena). `lectura_fallida` tells the failures that say nothing of the
  // file.
  [[nodiscard]] Resultado<CadenaCustodia> cargar_cadena(const IdObjeto& id,
                                                        bool* quitadas = nullptr) const;
  // cargar_cadena in two steps, for callers that look at the bytes before decoding them
  // (a cache keyed by their hash): the file's bytes with the read's error, then the chain
  // that cargar_cadena gives for those bytes (decoding and birth errors). `visto`, when
  // given, gets the file's fstat taken before its bytes were read; `quitadas` is as above.
  [[nodiscard]] Resultado<std::vector<uint8_t>> leer_archivo_cadena(
      const IdObjeto& id, struct stat* visto = nullptr) const;
  [[nodiscard]] Resultado<CadenaCustodia> cadena_de_bytes(const IdObjeto& id,
                                                          std::span<const uint8_t> bytes,
                                                          bool* quitadas = nullptr) const;
  // cadena_de_bytes with the signature checks made in the same pass, on the threads of
  // `hilos` that are free (core::decodificar_y_comprobar): the same chain and the same errors.
  [[nodiscard]] Resultado<core::CadenaComprobada> cadena_comprobada(
      const IdObjeto& id, std::span<const uint8_t> bytes, core::Hilos& hilos,
      bool* quitadas = nullptr) const;
  // Writes the chain under `id` as given (not compared with its birth's id). A chain with
  // text that is not UTF-8 would never load again: "serializando cadena", nothing written.
  // File system failures are "creando {folder}" or "escribiendo {file}".
  [[nodiscard]] Resultado<void> guardar_cadena(const IdObjeto& id, const CadenaCustodia& c) const;
  // Folder names that are 64 hex digits (after trimming), in directory order; empty when
  // there is no "objetos" folder, "listando {folder}" when it cannot be listed.
  [[nodiscard]] Resultado<std::vector<IdObjeto>> listar_objetos() const;
  // The chain freshly encoded (bytes after the chain in the file are dropped).
  [[nodiscard]] Resultado<std::vector<uint8_t>> exportar_cadena(const IdObjeto& id) const;
  // Stores an encoded chain under its birth's id, merged into the stored copy if there is
  // one, else in canonical order; either way with the copies of each movement that a merge
  // keeps (decoding already leaves spoilt twins out). An import that adds no movement (and
  // puts no copy that verifies in place of a spoilt one) writes nothing, unless the stored
  // file was read without spoilt twins: then the chain as read is written. A stored copy that
  // cannot be read or decoded, or whose birth is another object's, is first renamed aside
  // ("cadena.pc.ilegible-<secs>-<n>"), never overwritten; only a failed rename is an error.
  // Memory running out while the stored copy is decoded says nothing of the file: the
  // import fails, naming it, with nothing renamed or written. A failed import of a new
  // object removes its folder again.
  [[nodiscard]] Resultado<Importacion> importar_cadena(std::span<const uint8_t> bytes) const;

  // One locked read-modify-write of a stored chain: loads it (errors as cargar_cadena),
  // lets `cambio` alter it and saves the result, all under the object's lock. An error of
  // `cambio` is returned and nothing is written. Returns the chain as saved.
  using Cambio = std::function<Resultado<void>(CadenaCustodia&)>;
  [[nodiscard]] Resultado<CadenaCustodia> actualizar_cadena(const IdObjeto& id,
                                                            const Cambio& cambio) const;
  // Merges another copy into the stored chain, under the object's lock. A copy that adds no
  // movement (and replaces no spoilt copy) writes nothing, unless the stored file was read
  // without spoilt twins (then the chain as read is written); the chain as stored is
  // returned.
  [[nodiscard]] Resultado<CadenaCustodia> fusionar_cadena(const IdObjeto& id,
                                                          const CadenaCustodia& otra) const;

  // Places.

  [[nodiscard]] std::filesystem::path punto_path(const IdPunto& id) const;
  // Absent when the file does not exist; "leyendo punto" wraps another read failure and
  // "deserializando punto" a decode failure. The signature is not checked.
  [[nodiscard]] Resultado<std::optional<Punto>> cargar_punto(const IdPunto& id) const;
  // Writes under the id carried in the place's core. Text that is not UTF-8 fails with
  // "serializando punto" and writes nothing.
  [[nodiscard]] Resultado<void> guardar_punto(const Punto& p) const;
  // Every decodable file of "puntos", in directory order, the writer's temporaries left
  // out. A folder that cannot be listed fails with "listando {folder}", a file that cannot
  // be read (a folder, a FIFO, one over 256 MiB, …) with a text naming it; one that does
  // not decode is skipped, but memory running out while it is decoded fails the listing,
  // naming the file.
  [[nodiscard]] Resultado<std::vector<Punto>> listar_puntos() const;
  // The roster of every self-signed place, by id; a later place replaces an earlier one.
  [[nodiscard]] Resultado<Rosters> rosters() const;
  // The same, with the check of each place's own signature left to `firma_valida` (a
  // caller that remembers earlier checks); it must answer as Punto::verificar_firma.
  using FirmaDePunto = std::function<bool(const Punto&)>;
  [[nodiscard]] Resultado<Rosters> rosters(const FirmaDePunto& firma_valida) const;

 private:
  // actualizar_cadena for a change that may find nothing to write: when it returns false
  // (leaving the chain as loaded) the stored file keeps its bytes, unless it was read
  // without spoilt twins.
  using CambioSi = std::function<Resultado<bool>(CadenaCustodia&)>;
  [[nodiscard]] Resultado<CadenaCustodia> actualizar(const IdObjeto& id,
                                                     const CambioSi& cambio) const;
  std::filesystem::path dir_objeto(const IdObjeto& id) const;
  std::filesystem::path raiz_;
};

// Whether a chain's failure (from cargar_cadena, leer_archivo_cadena, cadena_de_bytes or
// cadena_comprobada) is one of that read, not of the file: memory ran out, or the system
// failed the read (a device error, no permission, no descriptor left). The file may read
// well the next time, so the failure must not stand for what it holds. Every other failure
// (no file, not a regular file, over the limit, undecodable, another object's) is the file's.
[[nodiscard]] bool lectura_fallida(const Error& error);

// Two lowercase hex digits per byte.
[[nodiscard]] std::string hex(std::span<const uint8_t> bytes);
// 32 bytes from a text that, trimmed, is exactly 64 hex digits of either case.
[[nodiscard]] std::optional<core::Bytes32> deshex(std::string_view texto);
// 32 bytes from /dev/urandom. "abriendo /dev/urandom" or "leyendo semilla" on failure.
[[nodiscard]] Resultado<std::array<uint8_t, 32>> semilla_azarosa();

}  // namespace vorsk::store
