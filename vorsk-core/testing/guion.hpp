// Test fixture: signed custody chains from a short script.
//
// One statement per line or per ';'. People and places are names: a person's key pair is
// made from a seed derived from the name, a place's id is IdPunto::desde_nombre(name).
//
//   nace ana [nombre=taladro] [en=plaza] [presta=beto] [mala]
//   toma|devuelve|falta|retira QUIEN [opciones]
//
// Movement options: vence=N, en=LUGAR (default: the birth's place), nota=TEXTO (underscores
// become spaces), t=N (default 1000 + 10·i), por=HOST (Encargo of QUIEN signed by HOST),
// testigo (Testimonio of QUIEN), firma=OTRO (signed by OTRO, actor unchanged), previo=K
// (K = 0 names the birth, K = j the j-th movement; previo=fuera names no event), objeto=otro
// (a foreign object), mala (signature spoiled after signing).
// The script must be well-formed; a bad statement aborts the test program.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorsk-core/cadena.hpp"

namespace vorsk::core::testing {

[[nodiscard]] Keypair clave(std::string_view nombre);
[[nodiscard]] PublicKey publica(std::string_view nombre);
[[nodiscard]] IdPunto punto(std::string_view nombre);

// The chain the script describes.
[[nodiscard]] CadenaCustodia cadena(std::string_view guion);

// Appends `n` movements signed by `quien` (takes and returns in turn, each following the
// chain's head, a second apart after the last one), in time linear in `n`: the long chains
// that the script would take too long to give.
void alargar(CadenaCustodia& c, const Keypair& quien, size_t n);

// A movement signed by `quien` that follows the chain's current `cabeza`.
[[nodiscard]] Movimiento siguiente(const CadenaCustodia& c, std::string_view guion_movimiento);

// A second signature by `quien` of the movement's core that verifies like the first: made
// with the nonce `r` (a signer that draws its nonce at random), not the one RFC 8032 derives.
[[nodiscard]] Signature otra_firma_valida(const Movimiento& m, std::string_view quien,
                                          std::span<const uint8_t, 32> r);

// `n` copies of `m` whose signatures do not verify, each unlike the others and the genuine
// one: what a neighbour's file can hold of one movement.
[[nodiscard]] std::vector<Movimiento> copias_estropeadas(const Movimiento& m, size_t n);

// Birth, a take by beto and his return, both of one second, whose hashes put the return
// first: the case where an order by time and hash alone breaks the link.
[[nodiscard]] CadenaCustodia toma_y_devuelve_en_un_segundo();

// A place record named `nombre` (its id derived from the name) signed by `firmante`.
[[nodiscard]] Punto punto_firmado(std::string_view nombre, std::string_view firmante,
                                  std::initializer_list<std::string_view> roster);

}  // namespace vorsk::core::testing
