#include "orbelin-ui/accesibilidad/identidad.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>
#undef XXH_INLINE_ALL

#include "base/semilla.hpp"

namespace orbelin::ui {

namespace {

using platform::a11y::Action;
using platform::a11y::Node;
using platform::a11y::NodeId;

constexpr uint64_t kAlta = uint64_t{1} << 63;
// 2^64 over the golden ratio, odd: splitmix64's step, and a multiplier that spreads bits.
constexpr uint64_t kDorado = 0x9E3779B97F4A7C15ull;
// Equals of one name are told apart by multiples of an odd step.
constexpr uint64_t kPaso = kDorado;

uint64_t mezclar(uint64_t h, uint64_t v) {
  // splitmix64's finaliser over the running hash and the value.
  uint64_t z = h ^ (v + kDorado + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// One multiply: enough to keep a subtree's shape in what it shows, which is mixed in full
// before it names anything.
uint64_t mezclar_poco(uint64_t h, uint64_t v) {
  const uint64_t z = (h ^ (v + kDorado)) * 0xFF51AFD7ED558CCDull;
  return z ^ (z >> 32);
}

// A text into the running hash, tagged by what it is.
uint64_t con_texto(uint64_t h, uint64_t marca, const std::optional<std::string>& t) {
  if (!t) return h;
  return XXH_INLINE_XXH3_64bits_withSeed(t->data(), t->size(), h ^ (marca << 60));
}

// What the node itself shows: states and values change in place and keep the node. It is
// mixed in full with its context before it names the node.
uint64_t propio(const Node& n) {
  uint64_t h = ((uint64_t(n.role) + 1) * kDorado) ^ base::semilla_del_proceso();
  h = con_texto(h, 1, n.label);
  return con_texto(h, 2, n.description);
}

// Equal names in a table open by address, counted in the order they are seen.
class Vistos {
 public:
  // Empties the table for up to `n` names.
  void empezar(size_t n) {
    mascara_ = std::bit_ceil(2 * n) - 1;
    casillas_.assign(mascara_ + 1, Casilla{});
  }
  // The number of earlier calls with `nombre`.
  uint64_t ver(uint64_t nombre) {
    if (nombre == 0) nombre = 1;  // 0 marks a free slot
    for (size_t i = nombre & mascara_;; i = (i + 1) & mascara_) {
      Casilla& c = casillas_[i];
      if (c.nombre == nombre) return c.vistos++;
      if (c.nombre == 0) {
        c = {nombre, 1};
        return 0;
      }
    }
  }

 private:
  struct Casilla {
    uint64_t nombre = 0, vistos = 0;
  };
  size_t mascara_ = 0;
  std::vector<Casilla> casillas_;
};

// Calls `f(pos, nombre, k)` for each position in [0, n) whose `nombre(pos)` (none: the
// position is left out) follows k > 0 equal names at earlier positions. A large tree's
// names are first dealt by their top bits into shares of about 1,024 to 2,048, each counted
// in a table that stays in cache: one table for the whole tree would miss the cache on
// nearly every name.
template <class Nombre, class F>
void numerar_iguales(size_t n, const Nombre& nombre, const F& f) {
  constexpr size_t kPorParte = 1024;
  Vistos vistos;
  const int bits = std::bit_width(std::max<size_t>(n / kPorParte, 1)) - 1;
  if (bits == 0) {
    vistos.empezar(n);
    for (size_t i = 0; i < n; ++i)
      if (const auto v = nombre(i))
        if (const uint64_t k = vistos.ver(*v)) f(uint32_t(i), *v, k);
    return;
  }
  const auto parte = [bits](uint64_t v) { return size_t(v >> (64 - bits)); };

  // Counts, then where each share's next name goes, then where each share ends.
  std::vector<uint32_t> hasta((size_t{1} << bits) + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (const auto v = nombre(i)) ++hasta[parte(*v) + 1];
  std::partial_sum(hasta.begin(), hasta.end(), hasta.begin());
  struct Entrada {
    uint64_t nombre;
    uint32_t pos;
  };
  const auto entradas = std::make_unique_for_overwrite<Entrada[]>(hasta.back());
  for (size_t i = 0; i < n; ++i)
    if (const auto v = nombre(i)) entradas[hasta[parte(*v)]++] = {*v, uint32_t(i)};

  for (size_t p = 0, desde = 0; p + 1 < hasta.size(); desde = hasta[p++]) {
    vistos.empezar(hasta[p] - desde);
    for (size_t e = desde; e < hasta[p]; ++e)
      if (const uint64_t k = vistos.ver(entradas[e].nombre))
        f(entradas[e].pos, entradas[e].nombre, k);
  }
}

}  // namespace

Identificador::Identificador(size_t nodos) {
  static_assert(sizeof(FichaDeNodo) == 32);
  nodos_.reserve(nodos);
}

void Identificador::nodo(const Node& n, uint32_t padre, std::optional<uint64_t> clave) {
  const bool clic = n.supports(Action::Click);
  FichaDeNodo h{.propio = 0,
                .clave = 0,
                .suma = 0,
                .padre = kSinPadre,
                .clic = clic,
                .libre = !clic && n.label.has_value(),
                .con_clave = false};
  if (nodos_.empty()) {
    // The window is known by its role alone: its title is the platform's, not the frame's,
    // and an action's lookup rebuilds the tree from the frame without it.
    h.propio = mezclar(0, uint64_t(n.role));
  } else {
    h.propio = propio(n);
    if (padre < nodos_.size() && alcanzable(padre)) {
      h.padre = padre;
      h.clave = nodos_[padre].clave;
      if (clave) h.clave = mezclar(mezclar(h.clave, 1), *clave) | 1;  // never 0: no key
      h.con_clave = clave.has_value();
    }
  }
  nodos_.push_back(h);
}

void Identificador::identificar(platform::a11y::TreeUpdate& u) {
  const size_t n = std::min(u.nodes.size(), nodos_.size());
  if (n == 0) return;

  // Up: every child comes after its parent, so walking back finishes each subtree before
  // its parent is reached; `suma` goes from what the children show to what the subtree
  // shows, and a child that could be a context makes one of its parent unless the parent
  // is clicked.
  for (size_t i = n; i-- > 1;) {
    FichaDeNodo& h = nodos_[i];
    if (h.padre == kSinPadre) continue;
    h.suma = mezclar_poco(h.propio, h.suma);
    FichaDeNodo& p = nodos_[h.padre];
    p.suma = p.suma * kDorado + h.suma;
    p.libre = p.libre || (h.libre && !p.clic);
  }
  nodos_[0].suma = mezclar_poco(nodos_[0].propio, nodos_[0].suma);

  // Down: `suma` becomes what the node's context shows (the window is its own context), and
  // with it comes the name of the node, kept in `propio`, and its identity. A keyed node is
  // a context even when its text sits in buttons: above a list's row, the list's column
  // shows every mounted row and changes with each scroll.
  for (size_t i = 1; i < n; ++i) {
    FichaDeNodo& h = nodos_[i];
    if (h.padre == kSinPadre) continue;
    if (!h.libre && !h.con_clave) h.suma = nodos_[h.padre].suma;
    h.propio = mezclar(h.propio ^ (h.clave * 0xC2B2AE3D27D4EB4Full), h.suma);
    u.nodes[i].second.identity = h.propio | kAlta;
  }
  // Equals are numbered in tree order: the k-th after the first is k steps on.
  numerar_iguales(
      n,
      [this](size_t i) {
        return i > 0 && nodos_[i].padre != kSinPadre ? std::optional(nodos_[i].propio)
                                                     : std::nullopt;
      },
      [&u](uint32_t pos, uint64_t nombre, uint64_t k) {
        u.nodes[pos].second.identity = (nombre + k * kPaso) | kAlta;
      });
}

uint64_t clave_de_bytes(std::span<const uint8_t> bytes) {
  return XXH_INLINE_XXH3_64bits_withSeed(bytes.data(), bytes.size(), base::semilla_del_proceso());
}

std::optional<NodeId> id_de_identidad(const platform::a11y::TreeUpdate& u, uint64_t identidad) {
  if (identidad == 0) return std::nullopt;
  for (const auto& [id, n] : u.nodes)
    if (n.identity == identidad) return id;
  return std::nullopt;
}

}  // namespace orbelin::ui
