// Private: the memory a settings read may take, as a bound on what it builds.
//
// Whatever a read builds from a text (a node tree, a value tree, a record, or a record from
// a value tree of files) takes its bytes from one Cupo sized by that whole input, the bound
// of base/memoria_lectura.hpp, under its rule: what the read holds is counted at each
// moment. A container element takes its in-memory size and a heap block its bytes as glibc
// rounds them (`bloque`), counted before the block is made wherever the builder can tell;
// past the bound the read fails, so a count of empty entries cannot multiply the input. A
// vector that grows counts its new block beside the old one, which then stops counting. A
// value read into again (a repeated key) keeps what its earlier value counted. So the bytes
// in use stay within what was counted, but for a string while it grows (it is counted when
// it ends, and holds at most twice its input) and a read's few temporaries.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/memoria_lectura.hpp"

namespace zarn::detail {

// The bound of base/memoria_lectura.hpp. The largest ratio a genuine settings file needs is
// about 5 (a value tree of a file written by a save); the recording clock's node tree needs
// about 10. Hostile shapes reach 64 (empty objects where named providers are due).
using base::kMemoriaFija;
using base::kMemoriaPorByte;

using base::bloque;

// A node of a std::map or std::set of `Valor`: libstdc++'s colour and three links, then
// the value.
template <class Valor>
constexpr uint64_t nodo_de_arbol() {
  return bloque(32 + sizeof(Valor));
}
// The heap block a string holds, if its text does not fit inside it (libstdc++ keeps up to
// 15 bytes inside).
inline uint64_t heap_de(const std::string& s) {
  return s.capacity() > 15 ? bloque(s.capacity() + 1) : 0;
}

class Cupo : public base::Cupo {
 public:
  using base::Cupo::Cupo;

  // What a string took since it held `antes` bytes of heap (heap_de).
  bool tomar_texto(const std::string& s, uint64_t antes) {
    const uint64_t ahora = heap_de(s);
    return ahora <= antes || tomar(ahora - antes);
  }
  // Counts the block that a push_back onto `v` is about to make, if it makes one (libstdc++
  // doubles the capacity, from 1).
  template <class E>
  bool crecer(const std::vector<E>& v) {
    if (v.size() < v.capacity()) [[likely]]
      return true;
    return mover_bloque(v.capacity(), v.capacity() == 0 ? 1 : 2 * v.capacity(), sizeof(E));
  }
  // Room in `v` for one more element of a list that holds `total` in all: the first block is
  // the whole list, or what the bound leaves, and later ones double towards `total`.
  template <class E>
  bool sitio_para_uno(std::vector<E>& v, uint64_t total) {
    if (v.size() < v.capacity()) [[likely]]
      return true;
    uint64_t nueva = v.capacity() == 0 ? std::min(total, libre() / sizeof(E))
                                       : std::min<uint64_t>(total, 2 * v.capacity());
    nueva = std::max<uint64_t>(nueva, v.size() + 1);
    if (!mover_bloque(v.capacity(), nueva, sizeof(E))) return false;
    v.reserve(static_cast<size_t>(nueva));
    return true;
  }
};

// A file whose read would take more memory than its size allows, `causa` saying where.
inline base::Error memoria_excedida(const std::filesystem::path& ruta, std::string causa) {
  return base::Error::mensaje(std::move(causa))
      .contexto(ruta.string() + ": leerlo pide más memoria de la que su tamaño permite");
}
// A file whose read ran the allocator out.
inline base::Error sin_memoria(const std::filesystem::path& ruta) {
  return base::Error::io(ENOMEM).contexto(ruta.string() + ": sin memoria para leerlo");
}

}  // namespace zarn::detail
