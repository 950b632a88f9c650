#include "crdt/secuencia.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/panic.hpp"

namespace crdt {

namespace {

// Both texts at most this many lines: the full matching table.
constexpr size_t kMaxLineasTabla = 4000;

using Pares = std::vector<std::pair<size_t, size_t>>;

// The longest common subsequence of two line lists, walked from the top left: at a
// mismatch the old line is dropped when L[i+1][j] >= L[i][j+1] (ties drop the old line
// first), where L[i][j] is the common subsequence length of old[i..] and new[j..].
//
// The table is kept bit-packed: along a row L falls by 0 or 1 per column, so row i is
// the bit vector of those steps and L[i][j] is a population count. The rows come from the
// bit-parallel recurrence V' = (V + (V & M)) | (V & ~M) over the reversed texts (Hyyrö),
// which turns the 4001 x 4001 cells of 32 bits into 2 MB and the fill into a few hundred
// thousand word operations; the pairs are exactly those of the plain table.
Pares pares_por_tabla(const std::vector<std::string_view>& viejas,
                      const std::vector<std::string_view>& nuevas) {
  const size_t y = viejas.size(), z = nuevas.size();
  Pares pares;
  if (y == 0 || z == 0) return pares;
  // Lines become small integers, new lines first, so ids below `distintas` have a mask.
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(y + z);
  auto id_de = [&](std::string_view s) {
    return ids.emplace(s, static_cast<uint32_t>(ids.size())).first->second;
  };
  std::vector<uint32_t> a(y), b(z);
  for (size_t j = 0; j < z; ++j) b[j] = id_de(nuevas[j]);
  const size_t distintas = ids.size();
  for (size_t i = 0; i < y; ++i) a[i] = id_de(viejas[i]);

  // Bit p stands for new line z - 1 - p.
  const size_t w = (z + 63) / 64;
  std::vector<uint64_t> mascara(distintas * w, 0);
  for (size_t p = 0; p < z; ++p) mascara[b[z - 1 - p] * w + p / 64] |= uint64_t{1} << (p % 64);
  // Row k holds V after the old lines y - 1 down to y - k; L[i][.] is row y - i.
  std::vector<uint64_t> filas((y + 1) * w);
  std::fill_n(filas.begin(), w, ~uint64_t{0});
  for (size_t k = 1; k <= y; ++k) {
    const uint64_t* antes = filas.data() + (k - 1) * w;
    uint64_t* fila = filas.data() + k * w;
    const uint32_t c = a[y - k];
    if (c >= distintas) {
      std::copy_n(antes, w, fila);
      continue;
    }
    const uint64_t* m = mascara.data() + c * w;
    uint64_t acarreo = 0;
    for (size_t t = 0; t < w; ++t) {
      const uint64_t v = antes[t];
      const unsigned __int128 suma = static_cast<unsigned __int128>(v) + (v & m[t]) + acarreo;
      acarreo = static_cast<uint64_t>(suma >> 64);
      fila[t] = static_cast<uint64_t>(suma) | (v & ~m[t]);
    }
  }
  auto largo = [&](size_t i, size_t j) -> size_t {  // L[i][j]
    const uint64_t* fila = filas.data() + (y - i) * w;
    const size_t bits = z - j;
    size_t n = 0;
    for (size_t t = 0; t < bits / 64; ++t) n += static_cast<size_t>(__builtin_popcountll(~fila[t]));
    if (bits % 64)
      n += static_cast<size_t>(
          __builtin_popcountll(~fila[bits / 64] & ((uint64_t{1} << (bits % 64)) - 1)));
    return n;
  };
  size_t i = 0, j = 0;
  while (i < y && j < z) {
    if (a[i] == b[j]) {
      pares.emplace_back(i++, j++);
    } else if (largo(i + 1, j) >= largo(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return pares;
}

// Above the table's bound: only the common prefix and suffix are kept.
Pares pares_por_extremos(const std::vector<std::string_view>& viejas,
                         const std::vector<std::string_view>& nuevas) {
  const size_t y = viejas.size(), z = nuevas.size();
  Pares pares;
  size_t t = 0;
  while (t < std::min(y, z) && viejas[t] == nuevas[t]) pares.emplace_back(t, t), ++t;
  size_t s = 0;
  while (s < std::min(y - t, z - t) && viejas[y - 1 - s] == nuevas[z - 1 - s]) ++s;
  for (size_t m = 0; m < s; ++m) pares.emplace_back(y - s + m, z - s + m);
  return pares;
}

}  // namespace

std::vector<std::string_view> lineas(std::string_view texto) {
  std::vector<std::string_view> out;
  size_t desde = 0;
  while (desde < texto.size()) {
    const size_t lf = texto.find('\n', desde);
    if (lf == std::string_view::npos) {
      out.push_back(texto.substr(desde));
      break;
    }
    size_t fin = lf;
    if (fin > desde && texto[fin - 1] == '\r') --fin;
    out.push_back(texto.substr(desde, fin - desde));
    desde = lf + 1;
  }
  return out;
}

uint64_t Secuencia::siguiente() const {
  if (elementos.empty() && borrados.empty()) return 0;
  uint64_t mayor = 0;
  // Both containers are ordered by counter first, so their last entries hold the maximum.
  if (!elementos.empty()) mayor = elementos.rbegin()->first.contador;
  if (!borrados.empty()) mayor = std::max(mayor, borrados.rbegin()->contador);
  base::invariante(mayor != std::numeric_limits<uint64_t>::max(),
                   "crdt::Secuencia: el contador llegó a 2^64 - 1 y no tiene siguiente");
  return mayor + 1;
}

Id Secuencia::insertar_despues(std::optional<Id> despues, std::string valor, uint64_t replica) {
  const Id id{siguiente(), replica};
  elementos.insert_or_assign(id, Elemento{despues, std::move(valor)});
  return id;
}

std::vector<Id> Secuencia::orden_completo() const {
  const size_t n = elementos.size();
  base::invariante(n < std::numeric_limits<uint32_t>::max(),
                   "crdt::Secuencia: demasiados elementos");
  std::vector<Id> ids;
  ids.reserve(n);
  for (const auto& [id, e] : elementos) ids.push_back(id);

  // Finding an anchor's index. Counters are handed out one after another, so they are
  // usually dense: a table from counter to the first index holding it narrows the search
  // to the few ids sharing that counter. Sparse counters fall back to a binary search.
  std::vector<uint32_t> primero;
  const uint64_t c_min = n ? ids.front().contador : 0, c_max = n ? ids.back().contador : 0;
  if (n && c_max - c_min < 4 * static_cast<uint64_t>(n) + 64) {
    primero.assign(static_cast<size_t>(c_max - c_min) + 2, 0);
    size_t k = 0;
    for (size_t c = 0; c < primero.size(); ++c) {
      while (k < n && ids[k].contador - c_min < c) ++k;
      primero[c] = static_cast<uint32_t>(k);
    }
  }
  auto buscar = [&](const Id& x) -> std::optional<uint32_t> {
    auto desde = ids.begin(), hasta = ids.end();
    if (!primero.empty()) {
      if (x.contador < c_min || x.contador > c_max) return std::nullopt;
      const size_t c = static_cast<size_t>(x.contador - c_min);
      desde = ids.begin() + primero[c];
      hasta = ids.begin() + primero[c + 1];
    }
    const auto it = std::lower_bound(desde, hasta, x);
    if (it == hasta || *it != x) return std::nullopt;
    return static_cast<uint32_t>(it - ids.begin());
  };

  // Parent of each element as an index (n for the head, kNinguno for an anchor not held),
  // then the children of every parent as one array: filled in ascending id order, each
  // child list is ascending, so its reverse is the descending sibling order.
  constexpr uint32_t kNinguno = std::numeric_limits<uint32_t>::max();
  const uint32_t cabeza = static_cast<uint32_t>(n);
  std::vector<uint32_t> padre(n);
  std::vector<uint32_t> inicio(n + 2, 0);
  size_t k = 0;
  for (const auto& [id, e] : elementos) {
    uint32_t p = cabeza;
    if (e.despues) p = buscar(*e.despues).value_or(kNinguno);
    padre[k++] = p;
    if (p != kNinguno) ++inicio[p + 1];
  }
  for (size_t p = 0; p <= n; ++p) inicio[p + 1] += inicio[p];
  std::vector<uint32_t> hijos(inicio[n + 1]);
  for (uint32_t i = 0; i < n; ++i)
    if (padre[i] != kNinguno) hijos[inicio[padre[i]]++] = i;
  // Each inicio[p] now points one past p's children, that is at the start of p + 1's.
  auto hijos_de = [&](uint32_t p) {
    return std::pair(hijos.begin() + (p == 0 ? 0 : inicio[p - 1]), hijos.begin() + inicio[p]);
  };

  // Pre-order walk with an explicit stack. Pushing a child list in ascending order leaves
  // its largest id, the first sibling, on top.
  std::vector<Id> out;
  out.reserve(n);
  std::vector<uint32_t> pila;
  const auto [h0, h1] = hijos_de(cabeza);
  pila.assign(h0, h1);
  while (!pila.empty()) {
    const uint32_t i = pila.back();
    pila.pop_back();
    out.push_back(ids[i]);
    const auto [a, b] = hijos_de(i);
    pila.insert(pila.end(), a, b);
  }
  return out;
}

std::vector<Id> Secuencia::orden() const {
  std::vector<Id> v = orden_completo();
  if (!borrados.empty()) std::erase_if(v, [&](const Id& id) { return borrados.contains(id); });
  return v;
}

std::vector<std::reference_wrapper<const std::string>> Secuencia::valores() const {
  std::vector<std::reference_wrapper<const std::string>> out;
  for (const Id& id : orden()) {
    const auto it = elementos.find(id);
    if (it != elementos.end()) out.emplace_back(it->second.valor);
  }
  return out;
}

std::string Secuencia::a_texto() const {
  const auto vs = valores();
  size_t total = 0;
  for (const std::string& v : vs) total += v.size() + 1;
  std::string out;
  out.reserve(total);
  for (const std::string& v : vs) {
    out += v;
    out += '\n';
  }
  return out;
}

Secuencia Secuencia::desde_texto(std::string_view texto, uint64_t replica) {
  Secuencia s;
  std::optional<Id> anterior;
  for (std::string_view l : lineas(texto))
    anterior = s.insertar_despues(anterior, std::string(l), replica);
  return s;
}

void Secuencia::aplicar_texto(std::string_view texto, uint64_t replica) {
  const std::vector<Id> visibles = orden();
  // Views into `elementos`: only `borrados` changes before the last use of them, and
  // inserting into the map moves no element.
  std::vector<std::string_view> viejas;
  viejas.reserve(visibles.size());
  for (const Id& id : visibles) viejas.push_back(elementos.at(id).valor);
  const std::vector<std::string_view> nuevas = lineas(texto);

  const Pares pares = viejas.size() <= kMaxLineasTabla && nuevas.size() <= kMaxLineasTabla
                          ? pares_por_tabla(viejas, nuevas)
                          : pares_por_extremos(viejas, nuevas);

  std::vector<bool> guardada(visibles.size(), false);
  for (const auto& [i, j] : pares) guardada[i] = true;
  for (size_t k = 0; k < visibles.size(); ++k)
    if (!guardada[k] && elementos.contains(visibles[k])) borrados.insert(visibles[k]);

  std::optional<Id> ancla;
  size_t m = 0;
  for (const auto& [i, j] : pares) {
    for (; m < j; ++m) ancla = insertar_despues(ancla, std::string(nuevas[m]), replica);
    ancla = visibles[i];
    m = j + 1;
  }
  for (; m < nuevas.size(); ++m) ancla = insertar_despues(ancla, std::string(nuevas[m]), replica);
}

}  // namespace crdt
