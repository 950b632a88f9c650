/*
 * Paints the content that sits above the ordinary frame, passes nodes to their GPU callbacks and
 * keeps the layer counts. A caller can take the box from over_bbox and paint with its corner as
 * the origin, so that layout position (10, 20) lands at (8, 8) for origin (2, 12). The walks over
 * nodes rely on their flat order, in which a subtree is the run from its root up to subtree_end.
 * Counts arrive from paint_range through reportar_capas in one shared probe, while the layer limit
 * is a separate atomic that paint_range reads.
 */
#include "orbelin-compositor/render/over.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/utf8.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "base/aviso.hpp"

namespace orbelin::compositor::render {

namespace {
std::atomic<uint32_t> MAX_CAPAS{4};

constexpr const char* kArchivoSonda = "/tmp/orbelin-capas";
constexpr const char* kInformeSonda = "/tmp/orbelin-capas.txt";

// The static pointer is initialised once even if threads race for it, and the object it points to
// is not destroyed at exit, so painting that late can still report.
SondaCapas& sonda() {
  static SondaCapas* s = new SondaCapas(kInformeSonda);  // leaked on purpose
  return *s;
}

std::string debug_opt_rect(const Rect* r) { return r ? "Some(" + layout::debug(*r) + ")" : "None"; }
}  // namespace

bool interruptor_over(const char* valor) {
  return valor && base::utf8_valido(std::string_view(valor));
}
// Only the exact text "0" is refused, so an empty value or "00" switches the probe on.
bool interruptor_capas(const char* valor) {
  return valor && base::utf8_valido(std::string_view(valor)) && std::strcmp(valor, "0") != 0;
}

bool debug_over_enabled() {
  // The environment is read on the first call only; changing the variable later has no effect.
  static const bool on = interruptor_over(std::getenv("ORBELIN_DEBUG_OVER"));
  return on;
}

uint32_t max_capas() { return MAX_CAPAS.load(std::memory_order_relaxed); }
void set_max_capas(uint32_t n) {
  // Relaxed order is enough because no other data is published through this number.
  if (n != 0) MAX_CAPAS.store(n, std::memory_order_relaxed);
}

bool sonda_capas_activa() {
  static const bool por_entorno = interruptor_capas(std::getenv("ORBELIN_DEBUG_CAPAS"));
  // The variable wins for the life of the process, and the file is then not looked at.
  if (por_entorno) return true;
  static std::mutex* m = new std::mutex;  // leaked on purpose
  static std::optional<std::pair<bool, Instante>> cache;
  std::lock_guard g(*m);
  const Instante ahora = std::chrono::steady_clock::now();
  // Within a second of the last look the stored answer is returned, so creating or removing the
  // file may take that long to show.
  if (cache && ahora - cache->second < std::chrono::seconds(1)) return cache->first;
  struct stat st;
  // lstat looks at the name itself, so a link counts as present even when its target is missing.
  const bool existe = ::lstat(kArchivoSonda, &st) == 0;
  cache = std::pair{existe, ahora};
  return existe;
}

void reportar_capas(uint32_t depth, uint64_t images_drawn, uint64_t image_nodes, uint64_t nodes) {
  (void)sonda().reportar(depth, images_drawn, image_nodes, nodes, std::chrono::steady_clock::now());
}

std::optional<std::string> SondaCapas::reportar(uint32_t depth, uint64_t drawn,
                                                uint64_t image_nodes, uint64_t nodes,
                                                Instante ahora) {
  std::lock_guard g(m_);
  // Rows are keyed by node count alone: two different trees of 120 nodes share one row.
  auto it = std::find_if(formas_.begin(), formas_.end(),
                         [&](const Forma& f) { return f.nodes == nodes; });
  if (it != formas_.end()) {
    it->paints += 1;
    it->drawn += drawn;
    it->image_nodes += image_nodes;
    it->depth = std::max(it->depth, depth);
  } else {
    formas_.push_back({nodes, 1, drawn, image_nodes, depth});
  }
  uint32_t p = pico_.load();
  // A failed exchange reloads p, so the loop ends once the stored peak is at least depth. After a
  // successful one p still holds the old peak, hence the max on the next line.
  while (p < depth && !pico_.compare_exchange_weak(p, depth)) {}
  p = std::max(p, depth);
  if (!origen_) origen_ = ahora;
  // Milliseconds since the first call; a time before that call counts as 0 instead of turning into
  // a huge unsigned number.
  const auto t = uint64_t(std::max<int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(ahora - *origen_).count(), 0));
  // The first test keeps the subtraction from wrapping when the clock value goes back. With calls
  // at 0, 580 and 1000 ms only the last one reports, and the next report is due at 2000.
  if (t < ultimo_ms_ || t - ultimo_ms_ < 1000) return std::nullopt;
  ultimo_ms_ = t;
  // Stable, so rows with equal paints keep the order in which their trees first appeared.
  std::stable_sort(formas_.begin(), formas_.end(),
                   [](const Forma& a, const Forma& b) { return a.paints > b.paints; });
  std::string filas;
  for (const Forma& f : formas_) {
    if (!filas.empty()) filas += " | ";
    filas += std::to_string(f.nodes) + "n×" + std::to_string(f.paints) + " img " +
             std::to_string(f.drawn) + "/" + std::to_string(f.image_nodes) + " prof " +
             std::to_string(f.depth);
  }
  std::string linea =
      "orbelin-capas · en 1s por árbol: " + filas + " · pico histórico " + std::to_string(p);
  base::aviso::escribir(linea);
  // A fixed path in a shared folder: never follow a link someone planted there.
  const int fd =
      ::open(archivo_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // When the file can't be opened the report has still gone to the sink and is still returned.
  if (fd >= 0) {
    // Text and newline go out in one append, so that another writer's line does not land between
    // them.
    const std::string con_fin = linea + "\n";
    (void)!::write(fd, con_fin.data(), con_fin.size());
    ::close(fd);
  }
  // The rows start afresh for the next interval, while the peak and the time origin stay.
  formas_.clear();
  return linea;
}

std::optional<CajaOver> over_bbox(std::span<const MountedNode> nodes,
                                  const ComputedLayout& layout) {
  std::optional<CajaOver> caja;
  // Widens the box by one node; nodes without a layout rectangle add nothing.
  auto tomar = [&](const MountedNode& n) {
    const Rect* r = layout.find(n.layout_node.bits);
    if (!r) return;
    float x0 = r->x, y0 = r->y, x1 = r->x + r->w, y1 = r->y + r->h;
    if (n.rare && n.rare->shadow) {
      const Shadow& s = *n.rare->shadow;
      // With blur 4, spread 2 and offset (0, 6) the reach is 14, so a node spanning 10 to 110 by
      // 20 to 70 becomes -4 to 124 by 12 to 90. The max and min keep the node's own rectangle
      // inside when the shadow falls to one side.
      const float e = float(s.blur) * 3 + float(s.spread);
      const float ox = float(s.offset_x), oy = float(s.offset_y);
      x1 = std::max(x1, x1 + ox + e);
      y1 = std::max(y1, y1 + oy + e);
      x0 = std::min(x0, x0 + ox - e);
      y0 = std::min(y0, y0 + oy - e);
    }
    if (!caja) caja = CajaOver{x0, y0, x1, y1};
    else
      caja = CajaOver{std::min(caja->x0, x0), std::min(caja->y0, y0), std::max(caja->x1, x1),
                      std::max(caja->y1, y1)};
  };
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode& n = nodes[i];
    if (n.over_layer) {
      const size_t fin = std::min<size_t>(nodes.size(), n.subtree_end);
      for (size_t p = i; p < fin; ++p) tomar(nodes[p]);
      // The whole subtree has been taken, so the walk jumps past it; i + 1 guarantees progress
      // even if subtree_end is not beyond i.
      i = std::max<size_t>(i + 1, n.subtree_end);
      continue;
    }
    if (n.rare && n.rare->over_paint) tomar(n);
    ++i;
  }
  if (caja) *caja = CajaOver{caja->x0 - 8, caja->y0 - 8, caja->x1 + 8, caja->y1 + 8};
  return caja;
}

bool paint_over_layers_at(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                          const ComputedLayout& layout, Typesetter& ts,
                          std::optional<size_t> hovered, std::optional<size_t> drop_target,
                          float origin_x, float origin_y) {
  const bool debug = debug_over_enabled();
  size_t n = 0;
  for (size_t i = 0; i < nodes.size();) {
    const MountedNode& nodo = nodes[i];
    if (!nodo.over_layer) {
      ++i;
      continue;
    }
    if (debug)
      base::aviso::escribir("[over] capa #" + std::to_string(n) + " idx=" + std::to_string(i) +
                            " subtree_end=" + std::to_string(nodo.subtree_end) +
                            " rect=" + debug_opt_rect(layout.find(nodo.layout_node.bits)));
    // Built anew for each subtree, because paint_range takes the transform by reference and
    // changes it.
    Affine base = Affine::translate(-double(origin_x), -double(origin_y));
    // The range has to begin at the layer's root: paint_range skips an over-layer node unless it
    // is the first of its range.
    paint_range(scene, nodes, layout, ts, hovered, drop_target, i,
                std::min<size_t>(nodo.subtree_end, nodes.size()), base);
    ++n;
    i = std::max<size_t>(i + 1, nodo.subtree_end);
  }
  if (debug)
    base::aviso::escribir("[over] total capas over pintadas: " + std::to_string(n) +
                          " (nodos=" + std::to_string(nodes.size()) + ")");
  return n > 0;
}

bool paint_over_at(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                   const ComputedLayout& layout, Typesetter& ts, float origin_x, float origin_y) {
  bool alguno = false;
  for (const MountedNode& n : nodes) {
    if (!n.rare || !n.rare->over_paint) continue;
    const Rect* r = layout.find(n.layout_node.bits);
    // A node without a rectangle is not called and does not count towards the result.
    if (!r) continue;
    n.rare->over_paint(scene, ts, PaintRect{r->x - origin_x, r->y - origin_y, r->w, r->h});
    alguno = true;
  }
  return alguno;
}

// Looks at the nodes only, not at the layout, so it can be true where over_bbox finds no box.
bool has_over_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const MountedNode& n) {
    return n.over_layer || (n.rare && n.rare->over_paint);
  });
}

bool has_gpu_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const MountedNode& n) { return n.rare && n.rare->gpu_paint; });
}

// Callbacks run in node order, all recording into the same encoder and target, so a later node can
// draw over an earlier one. The result is true only if at least one was called.
bool paint_gpu(std::span<const MountedNode> nodes, const ComputedLayout& layout,
               platform::gpu::Device& device, platform::gpu::Queue& queue,
               platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target,
               uint32_t width, uint32_t height) {
  bool alguno = false;
  for (const MountedNode& n : nodes) {
    if (!n.rare || !n.rare->gpu_paint) continue;
    const Rect* r = layout.find(n.layout_node.bits);
    if (!r) continue;
    n.rare->gpu_paint(device, queue, encoder, target, PaintRect{r->x, r->y, r->w, r->h}, width,
                      height);
    alguno = true;
  }
  return alguno;
}

}  // namespace orbelin::compositor::render
