/*
 * Drives three timed effects: sizes that ease towards a new target, nodes that glide from their
 * previous rectangle, and circles that spread and fade. Size animation rewrites view styles, so it
 * has to run before layout; the hero pass compares finished rectangles and sets transforms, so it
 * runs after layout; ripples are drawn into the scene from the same layout. State lives in the
 * registries between frames under a key or tag, and the two reconcile passes drop entries they no
 * longer meet. The caller supplies the time, and each pass returns whether anything is still in
 * progress.
 */
#include "orbelin-compositor/registros.hpp"

#include <algorithm>
#include <cmath>

#include "orbelin-compositor/render/geometria.hpp"
#include "orbelin-compositor/tiempo.hpp"

namespace orbelin::compositor {

using detail::segundos;
using detail::transcurrido;
using platform::layout::Dimension;

// Starts fast and slows towards the end: x = 0.5 leaves u = 0.5 and gives 1 - 0.125 = 0.875. Input
// outside 0 to 1 is clamped first.
float ease_out_cubic(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  const float u = 1 - x;
  return 1 - u * u * u;
}

std::pair<float, float> SizeAnimEntry::value(Instante now) const {
  const float e = progreso(start, duration, easing, now);
  return {from_w + (to_w - from_w) * e, from_h + (to_h - from_h) * e};
}

bool SizeAnimRegistry::is_animating(uint64_t key, Instante now) const {
  const SizeAnimEntry* e = entries_.find(key);
  return e && !e->done(now);
}

bool reconcile_size_anim(ViewNode& view, SizeAnimRegistry& registry, Instante now) {
  registry.vistos_.clear();
  bool animando = false;
  std::vector<ViewNode*> pila{&view};
  while (!pila.empty()) {
    ViewNode* v = pila.back();
    pila.pop_back();
    // Children are pushed last to first so that they pop in order, giving a pre-order walk without
    // recursion. The stored pointers stay valid because the walk changes styles and never the
    // child lists.
    for (size_t i = v->children.size(); i-- > 0;) pila.push_back(&v->children[i]);
    if (!v->rare || !v->rare->size_anim) continue;
    auto& size = v->style.size;
    // Only fixed lengths can be interpolated. The skip comes before the key is marked as seen, so
    // a node that stops having a fixed size loses its entry and later starts afresh.
    if (size.width.kind != Dimension::Kind::Length || size.height.kind != Dimension::Kind::Length)
      continue;
    const SizeAnimSpec& s = *v->rare->size_anim;
    const float w = size.width.value, h = size.height.value;
    registry.vistos_.insert(s.key) = 1;
    SizeAnimEntry* e = registry.entries_.find(s.key);
    if (!e) {
      // On first sight the start and target are equal and the duration is zero, so a new node
      // appears at its full size.
      e = &registry.entries_.insert(s.key);
      *e = SizeAnimEntry{w, h, w, h, s.easing, now, Duracion::zero()};
    }
    if (!(e->to_w == w) || !(e->to_h == h)) {
      // A changed target starts again from the size shown now, which avoids a jump. If 100 to 200
      // has reached 150 when the target becomes 80, the new run goes from 150 to 80 over the full
      // duration.
      const auto [fw, fh] = e->value(now);
      *e = SizeAnimEntry{fw, fh, w, h, s.easing, now, s.duration};
    }
    if (e->done(now)) {
      size = {Dimension::length(e->to_w), Dimension::length(e->to_h)};
    } else {
      const auto [cw, ch] = e->value(now);
      size = {Dimension::length(cw), Dimension::length(ch)};
      animando = true;
    }
  }
  // Every seen key has an entry by now, so equal counts mean that none is stale and the scan can
  // be skipped.
  if (registry.entries_.size() != registry.vistos_.size())
    registry.entries_.erase_if(
        [&](uint64_t k, const SizeAnimEntry&) { return !registry.vistos_.contains(k); });
  return animando;
}

// Gives the scale and the shift between centres that make the current rectangle cover the old one,
// when applied about the node's centre. From a current 100 by 50 at (0, 0) to an old 50 by 50 at
// (100, 0), sx is 0.5 and tx is 125 - 50 = 75. The floor avoids dividing by a zero size.
Affine back_transform(const Rect& current, const Rect& old) {
  const double sx = double(old.w) / std::max(double(current.w), 1e-6);
  const double sy = double(old.h) / std::max(double(current.h), 1e-6);
  const double tx =
      (double(old.x) + double(old.w) / 2) - (double(current.x) + double(current.w) / 2);
  const double ty =
      (double(old.y) + double(old.h) / 2) - (double(current.y) + double(current.h) / 2);
  return Affine{sx, 0, 0, sy, tx, ty};
}

bool HeroRegistry::reconcile(std::vector<MountedNode>& nodes, const ComputedLayout& layout,
                             Instante now) {
  vistos_.clear();
  size_t etiquetados = 0;
  bool animando = false;
  for (MountedNode& n : nodes) {
    if (!n.rare || !n.rare->hero) continue;
    const Rect* f = layout.find(n.layout_node.bits);
    if (!f) continue;
    const HeroSpec& s = *n.rare->hero;
    ++etiquetados;
    vistos_.insert(s.tag) = 1;
    const Rect* l = last_.find(s.tag);
    Tween* t = tweens_.find(s.tag);
    // A tween needs an earlier, different rectangle, so a tag's first appearance is only recorded.
    // A running tween is not restarted when the layout moves again; its end follows the current
    // rectangle.
    if (l && !(*l == *f) && !t) {
      t = &tweens_.insert(s.tag);
      *t = Tween{*l, s.easing, now, s.duration};
    }
    if (t) {
      const float p = std::min(
          segundos(transcurrido(t->start, now)) / std::max(segundos(t->duration), 1e-6f), 1.0f);
      if (p >= 1) {
        n.rare->transform.reset();
        tweens_.erase(s.tag);
      } else {
        const double e = t->easing ? t->easing(p) : p;
        const Affine b = back_transform(*f, t->old);
        const Affine id = Affine::identity();
        // Blends from the old placement at e = 0 to the identity at e = 1. A scale of 0.5 with a
        // shift of 75 becomes 0.75 and 37.5 at e = 0.5.
        n.rare->transform =
            Affine{b.a + (id.a - b.a) * e, b.b + (id.b - b.b) * e, b.c + (id.c - b.c) * e,
                   b.d + (id.d - b.d) * e, b.e + (id.e - b.e) * e, b.f + (id.f - b.f) * e};
        animando = true;
      }
    }
    // The layout rectangle is stored, not the transformed one, so a node at rest compares equal on
    // the next frame.
    last_.insert(s.tag) = *f;
  }
  if (etiquetados != last_.size()) {
    last_.erase_if([&](uint64_t k, const Rect&) { return !vistos_.contains(k); });
    tweens_.erase_if([&](uint64_t k, const Tween&) { return !vistos_.contains(k); });
  }
  return animando;
}

float Splash::raw(Instante now) const {
  // A zero or negative duration counts as finished, which also avoids the division below.
  if (duration <= Duracion::zero()) return 1;
  return std::min(segundos(transcurrido(start, now)) / segundos(duration), 1.0f);
}

std::optional<Onda> Splash::onda(const Rect& r, Instante now) const {
  if (!(r.w > 0) || !(r.h > 0)) return std::nullopt;
  const double cx = double(r.x) + origin_x, cy = double(r.y) + origin_y;
  // The limit is the distance to the farthest corner, so the full circle covers the whole
  // rectangle. For a 100 by 40 node touched at its top left it is about 107.7; halfway through,
  // the radius is about 94.2 and the alpha is half the colour's.
  double limite = 0;
  for (double x : {double(r.x), double(r.x) + r.w})
    for (double y : {double(r.y), double(r.y) + r.h})
      limite = std::max(limite, std::hypot(x - cx, y - cy));
  const float p = raw(now);
  const double radio = double(ease_out_cubic(p)) * limite;
  if (!(radio > 0)) return std::nullopt;
  const float alfa = (1 - p) * colour.a;
  if (!(alfa > 0)) return std::nullopt;
  return Onda{cx, cy, radio, alfa};
}

void RippleRegistry::trigger(uint64_t key, float origin_x, float origin_y, Color colour,
                             Duracion duration, Instante start) {
  // Nothing looks for an earlier splash with the same key, so repeated triggers overlap and each
  // runs its own course.
  splashes_.push_back(Splash{start, duration, ease_out_cubic, key, colour, origin_x, origin_y});
}

bool RippleRegistry::paint(platform::vector::Scene& scene, const std::vector<MountedNode>& nodes,
                           const ComputedLayout& layout, Instante now) {
  std::erase_if(splashes_, [&](const Splash& s) { return s.done(now); });
  if (splashes_.empty()) return false;
  for (const Splash& s : splashes_) {
    const MountedNode* nodo = nullptr;
    for (const MountedNode& n : nodes)
      if (n.rare && n.rare->ripple && n.rare->ripple->key == s.key) {
        nodo = &n;
        break;
      }
    // A splash whose node is absent is not drawn but stays in the list until its time ends, and
    // still makes the result true.
    if (!nodo) continue;
    const Rect* r = layout.find(nodo->layout_node.bits);
    if (!r) continue;
    const auto o = s.onda(*r, now);
    if (!o) continue;
    const auto forma = render::node_rrect(r->x, r->y, double(r->x) + r->w, double(r->y) + r->h,
                                          nodo->corner_radius, nodo->rare->corner_radii, 0);
    // The layer clips the circle to the node's rounded shape. All the early exits come before this
    // push, so it is always matched by the pop.
    scene.push_layer(platform::vector::BlendMode{}, 1, Affine::identity(), forma);
    Color c = s.colour;
    // The wave's alpha already includes the colour's own, so it replaces that value instead of
    // multiplying it.
    c.a = o->alpha;
    scene.fill(platform::vector::FillRule::NonZero, Affine::identity(), c, std::nullopt,
               platform::geom::Circle{{o->cx, o->cy}, o->radius});
    scene.pop_layer();
  }
  return true;
}

}  // namespace orbelin::compositor
