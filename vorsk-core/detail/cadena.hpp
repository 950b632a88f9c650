// The chain's internals that the library's sources share: the file's reader in its steps
// (the plain read, cadena.cpp, and the read that checks the signatures on threads,
// firmas.cpp), and the tables that a long chain's walk and graph use.
//
// The reader goes through the file once for where each movement starts, decodes the
// movements each from its start, in any order and on any thread, and works out from their
// hashes the order the chain is read in.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vorsk-core/registros.hpp"

namespace vorsk::core::detail {

// What going through a chain file once gives: the birth, and where each movement starts.
struct Recorrido {
  Nacimiento nacimiento;
  std::vector<size_t> inicios;  // per stored movement, its first byte
};

// Reads the file as the decoder does, keeping no movement; fails with the decoder's first
// error, and `falta` says whether it was the decode's memory bound (format::decodificar).
// The allocator running out throws std::bad_alloc.
[[nodiscard]] ResultadoCodec<Recorrido> recorrer_cadena(std::span<const uint8_t> bytes,
                                                        format::FaltaMemoria* falta = nullptr);

// Decodes into `m` the movement that `recorrer_cadena` found at `desde`.
void leer_movimiento(std::span<const uint8_t> bytes, size_t desde, Movimiento& m);

// The stored positions a chain is read with, in the order it is read in (see
// decodificar_cadena); absent when that is every one, in stored order. `verifica(i)` says
// whether movement i's signature verifies; it is asked only for movements held more than
// once, and once for each signature.
[[nodiscard]] std::optional<std::vector<size_t>> orden_de_lectura(
    const std::vector<Movimiento>& movs, const std::vector<Bytes32>& hashes,
    const std::function<bool(size_t)>& verifica);

// `v` with the elements at positions `orden`, in that order.
template <class T>
void poner_en_orden(std::vector<T>& v, const std::vector<size_t>& orden) {
  std::vector<T> puestos;
  puestos.reserve(orden.size());
  for (size_t k : orden) puestos.push_back(std::move(v[k]));
  v = std::move(puestos);
}

// Puts the movements decoded from a file, and each of `junto` (also one element per stored
// movement), in the order the chain is read in; `quitadas`, when given, is set to true when
// that order leaves copies out. `hashes` may be one of `junto`: it is read before anything
// moves.
template <class... T>
void leer_en_orden(std::vector<Movimiento>& movs, const std::vector<Bytes32>& hashes,
                   const std::function<bool(size_t)>& verifica, bool* quitadas,
                   std::vector<T>&... junto) {
  const auto orden = orden_de_lectura(movs, hashes, verifica);
  if (!orden) return;
  if (quitadas != nullptr && orden->size() < movs.size()) *quitadas = true;
  poner_en_orden(movs, *orden);
  (poner_en_orden(junto, *orden), ...);
}

// Each movement names the one stored before it, and the first names none of them: a chain
// as its signers grew it. No movement is then held twice (two copies would name copies of
// one movement, and so on down to the first, which would name a later one), no two name the
// same event (no fork), and each comes after the one it follows.
[[nodiscard]] bool en_fila(const std::vector<Movimiento>& movs, const std::vector<Bytes32>& hashes);

// A hash of 32-byte values (a movement's `previo`, an id) keyed afresh in each process, so
// that no file can put the values it holds in one bucket of a table.
struct Dispersion {
  [[nodiscard]] size_t operator()(const format::Bytes32& b) const;
};

}  // namespace vorsk::core::detail
