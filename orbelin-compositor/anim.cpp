/*
 * Tweens mounted nodes towards the values the application asked for and fades out content that has
 * left. Per frame, reconcile matches nodes to stored state by key, overwrites them with the values
 * to draw and turns orphaned snapshots into ghosts. The snapshots come from outside:
 * live_exit_nodes says which subtrees are due and store_live_exit_en keeps their scenes.
 * prepare_underlays must follow reconcile and precede replay_ghosts, because the keys it records
 * tell the latter which ghosts are already drawn beneath their nodes.
 */
#include "orbelin-compositor/anim.hpp"
#include "orbelin-compositor/tiempo.hpp"

#include <algorithm>
#include <chrono>

namespace orbelin::compositor {

using detail::segundos;
using detail::transcurrido;
using platform::vector::BlendMode;

namespace {

// Does not clamp `e`, so an easing that overshoots 1 carries the value past its target.
double lerp(double p, double q, double e) { return p + (q - p) * e; }

// Blends the six coefficients separately, not as an angle and a scale. Half-way from identity to a
// half turn, `a` and `d` are both 0 and the content collapses to a point.
Affine lerp_affine(const Affine& p, const Affine& q, double e) {
  return Affine{lerp(p.a, q.a, e), lerp(p.b, q.b, e), lerp(p.c, q.c, e),
                lerp(p.d, q.d, e), lerp(p.e, q.e, e), lerp(p.f, q.f, e)};
}

bool mismo_affine(const std::optional<Affine>& p, const std::optional<Affine>& q) {
  if (p.has_value() != q.has_value()) return false;
  if (!p) return true;
  return p->a == q->a && p->b == q->b && p->c == q->c && p->d == q->d && p->e == q->e &&
         p->f == q->f;
}

bool mismo_color(const std::optional<Color>& p, const std::optional<Color>& q) {
  if (p.has_value() != q.has_value()) return false;
  if (!p) return true;
  return p->r == q->r && p->g == q->g && p->b == q->b && p->a == q->a;
}

// Exact comparison is intended for targets, where any difference starts a new tween. An absent
// value differs from a present one, even from opacity 1 or the identity.
bool mismos(const AnimValues& p, const AnimValues& q) {
  return mismo_affine(p.transform, q.transform) && p.opacity.has_value() == q.opacity.has_value() &&
         (!p.opacity || *p.opacity == *q.opacity) && p.corner_radius == q.corner_radius &&
         mismo_color(p.background, q.background);
}

AnimValues valores(const MountedNode& n) {
  return AnimValues{n.raro().transform, n.opacity, n.corner_radius, n.background};
}

void escribir(MountedNode& n, const AnimValues& v) {
  // Without rare data there is no old transform to clear, so none is created for an absent value.
  // Existing rare data is overwritten even with nothing.
  if (v.transform || n.rare) n.raro_mut().transform = v.transform;
  n.opacity = v.opacity;
  n.corner_radius = v.corner_radius;
  n.background = v.background;
}

float identidad(float t) { return t; }

// Moves the scene out of the snapshot, so the caller must discard `de` afterwards. The run starts
// at `now`, however old the snapshot is.
template <class T>
Ghost fantasma(T&& de, Instante now) {
  Ghost g;
  g.exit_transform = de.exit_transform;
  g.scene = std::move(de.scene);
  g.start = now;
  g.duration = de.duration;
  g.easing = de.easing;
  g.pivot_x = de.pivot_x;
  g.pivot_y = de.pivot_y;
  g.underlay = de.underlay;
  g.hold = de.hold;
  return g;
}

// A clip one million units each way from the origin, so content at negative coordinates is kept
// too.
const platform::geom::Rect kSinLimite{-1e6, -1e6, 1e6, 1e6};

}  // namespace

float progreso(Instante start, Duracion duration, Easing easing, Instante now) {
  // Also avoids dividing by zero below.
  if (duration <= Duracion::zero()) return 1;
  // Time is capped at 1 before easing; the eased result is not, and a null easing means linear.
  const float t = std::min(segundos(transcurrido(start, now)) / segundos(duration), 1.0f);
  return easing ? easing(t) : t;
}

bool terminado(Instante start, Duracion duration, Instante now) {
  // The end is inclusive: a 100 ms run is finished at exactly 100 ms, and a zero-length one at its
  // start.
  return transcurrido(start, now) >= duration;
}

AnimValues AnimEntry::value(Instante now) const {
  const double e = progreso(start, duration, easing, now);
  AnimValues v;
  // A colour is blended only when both ends have one; otherwise the target applies at once, as
  // there is no neutral colour to start from.
  v.background =
      from.background && to.background
          ? std::optional<Color>(Color{float(lerp(from.background->r, to.background->r, e)),
                                       float(lerp(from.background->g, to.background->g, e)),
                                       float(lerp(from.background->b, to.background->b, e)),
                                       float(lerp(from.background->a, to.background->a, e))})
          : to.background;
  // A missing opacity counts as 1. Going from 0.5 to none passes through 0.75 half-way, and the
  // value becomes absent again once the final state is written.
  if (from.opacity) v.opacity = float(lerp(*from.opacity, to.opacity.value_or(1.0f), e));
  else if (to.opacity) v.opacity = float(lerp(1.0, *to.opacity, e));
  if (from.transform)
    v.transform = lerp_affine(*from.transform, to.transform.value_or(Affine::identity()), e);
  else if (to.transform) v.transform = lerp_affine(Affine::identity(), *to.transform, e);
  v.corner_radius = lerp(from.corner_radius, to.corner_radius, e);
  return v;
}

std::optional<Affine> Ghost::xf(Instante now) const {
  if (!exit_transform) return std::nullopt;
  const double g = progreso(start, duration, easing, now);
  const Affine& x = *exit_transform;
  const Affine l{lerp(1, x.a, g), lerp(0, x.b, g), lerp(0, x.c, g),
                 lerp(1, x.d, g), lerp(0, x.e, g), lerp(0, x.f, g)};
  // Read from the right: the pivot moves to the origin, the blended transform applies, and the
  // pivot moves back. Scaling therefore leaves the pivot where it was.
  return Affine::translate(pivot_x, pivot_y) * l *
         Affine::translate(-double(pivot_x), -double(pivot_y));
}

float Ghost::alpha(Instante now) const {
  if (hold) return done(now) ? 0.0f : 1.0f;
  return 1.0f - progreso(start, duration, easing, now);
}

// The nodes must arrive with the application's own target values. This call overwrites them with
// tweened ones, and passing the same nodes again mid-tween would make those look like a new
// target.
bool AnimRegistry::reconcile(std::vector<MountedNode>& nodes, Instante now) {
  marcas_.clear();
  sin_fantasma_.clear();
  size_t vistos = 0;
  bool animando = false;
  for (MountedNode& n : nodes) {
    if (!n.rare || !n.rare->anim) continue;
    const AnimSpec& s = *n.rare->anim;
    uint8_t* mp = marcas_.find(s.key);
    // Counts distinct keys, so a key used twice does not upset the size comparison after the loop.
    if (!mp) {
      mp = &marcas_.insert(s.key);
      *mp = 1;
      ++vistos;
    }
    uint8_t& marca = *mp;
    bool reemplazado = false;
    if (s.exit_snapshot) {
      // Bit 2 keeps this key's snapshot alive in the sweep below. An exit snapshot takes
      // precedence over crossfade, so the token is then ignored.
      marca |= 2;
      sin_fantasma_.push_back(s.key);
    } else if (s.crossfade) {
      marca |= 2;
      if (uint64_t* t = tokens_.find(s.key)) {
        if (*t != s.token) {
          *t = s.token;
          reemplazado = true;
          if (LiveExit* le = live_exits_.find(s.key)) {
            Ghost g = fantasma(std::move(*le), now);
            // Transform, underlay and hold come from the new spec, while duration, easing and
            // pivot stay those of the snapshot. Without a snapshot no ghost appears, but the new
            // content still restarts its tween.
            g.exit_transform = s.exit_transform;
            g.underlay = s.underlay;
            g.hold = s.hold;
            live_exits_.erase(s.key);
            ghosts_.insert(s.key) = std::move(g);
          }
        }
      } else {
        tokens_.insert(s.key) = s.token;
      }
    }
    const AnimValues actuales = valores(n);
    AnimEntry* e = entries_.find(s.key);
    if (!e) {
      e = &entries_.insert(s.key);
      *e = AnimEntry{};
      if (s.enter) {
        e->from = AnimValues{s.enter_transform ? s.enter_transform : actuales.transform, 0.0f,
                             actuales.corner_radius, actuales.background};
        e->duration = s.duration;
        e->easing = s.easing;
      } else {
        // Without an enter animation both ends are equal and the duration is zero, so the node is
        // settled in this same frame.
        e->from = actuales;
        e->duration = Duracion::zero();
        e->easing = identidad;
      }
      e->to = actuales;
      e->start = now;
    }
    if (reemplazado) {
      // Replaced content starts from its enter values, not from what the old content showed on
      // screen.
      e->from = AnimValues{s.enter_transform ? s.enter_transform : actuales.transform,
                           s.fade_on_reentry ? std::optional<float>(0.0f) : actuales.opacity,
                           actuales.corner_radius, actuales.background};
      e->to = actuales;
      e->start = now;
      e->duration = s.duration;
      e->easing = s.easing;
    } else if (!mismos(actuales, e->to)) {
      // Must come first: value() reads the old target, start and duration that the next lines
      // replace.
      e->from = e->value(now);
      e->to = actuales;
      e->start = now;
      e->duration = s.duration;
      e->easing = s.easing;
    }
    if (e->done(now)) {
      escribir(n, e->to);
    } else {
      escribir(n, e->value(now));
      animando = true;
    }
  }
  // Each key seen has an entry by now, so equal sizes mean there is nothing stale to remove.
  if (entries_.size() != vistos)
    entries_.erase_if([&](uint64_t k, const AnimEntry&) { return !marcas_.contains(k); });
  if (tokens_.size() != vistos)
    tokens_.erase_if([&](uint64_t k, const uint64_t&) { return !marcas_.contains(k); });
  // A snapshot becomes a ghost when its key is gone, or when its node stays but no longer asks for
  // exits.
  live_exits_.erase_if([&](uint64_t k, LiveExit& le) {
    const uint8_t* m = marcas_.find(k);
    if (m && (*m & 2)) return false;
    ghosts_.insert(k) = fantasma(std::move(le), now);
    return true;
  });
  // Runs after the sweep: a node with an exit snapshot that is back on screen must not be shown
  // beside its own ghost.
  for (uint64_t k : sin_fantasma_) ghosts_.erase(k);
  ghosts_.erase_if([&](uint64_t, const Ghost& g) { return g.done(now); });
  return animando || !ghosts_.empty();
}

void AnimRegistry::prepare_underlays(std::vector<MountedNode>& nodes, Instante now) {
  // Cleared before the early return, or keys of an earlier frame would still suppress ghosts in
  // replay_ghosts.
  underlay_keys_.clear();
  if (ghosts_.empty()) return;
  for (MountedNode& n : nodes) {
    if (!n.rare || !n.rare->anim || !n.rare->anim->crossfade) continue;
    const uint64_t key = n.rare->anim->key;
    const Ghost* g = ghosts_.find(key);
    if (!g || !g->underlay) continue;
    const float a = g->alpha(now);
    // Written as a negation so that a NaN from the easing is rejected too.
    if (!(a > 0)) continue;
    auto escena = std::make_unique<platform::vector::Scene>();
    // An easing that dips below 0 makes alpha exceed 1, hence the cap.
    escena->push_layer(BlendMode{}, std::min(a, 1.0f), Affine::identity(), kSinLimite);
    escena->append(g->scene, g->xf(now));
    escena->pop_layer();
    n.underlay_scene = std::move(escena);
    underlay_keys_.push_back(key);
  }
}

bool AnimRegistry::toca_refrescar(uint64_t key, Instante now) const {
  const LiveExit* le = live_exits_.find(key);
  return !le || transcurrido(le->taken, now) >= kRefresco;
}

std::vector<NodoSalida> AnimRegistry::live_exit_nodes(const std::vector<MountedNode>& nodes,
                                                      Instante now) const {
  std::vector<NodoSalida> out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    if (!n.rare || !n.rare->anim) continue;
    const AnimSpec& s = *n.rare->anim;
    if ((s.crossfade || s.exit_snapshot) && toca_refrescar(s.key, now))
      out.push_back({i, n.subtree_end, s.key});
  }
  return out;
}

void AnimRegistry::store_live_exit_en(uint64_t key, platform::vector::Scene scene,
                                      std::pair<float, float> pivot, const AnimSpec& spec,
                                      Instante at) {
  // The slot may hold an older snapshot of the key, so all fields are assigned; a new field must
  // be set here and in fantasma.
  LiveExit& le = live_exits_.insert(key);
  le.exit_transform = spec.exit_transform;
  le.scene = std::move(scene);
  le.taken = at;
  le.duration = spec.duration;
  le.easing = spec.easing;
  le.pivot_x = pivot.first;
  le.pivot_y = pivot.second;
  le.underlay = spec.underlay;
  le.hold = spec.hold;
}

bool AnimRegistry::replay_ghosts(platform::vector::Scene& scene, Instante now, float width,
                                 float height) const {
  ghosts_.for_each([&](uint64_t k, const Ghost& g) {
    if (std::find(underlay_keys_.begin(), underlay_keys_.end(), k) != underlay_keys_.end()) return;
    float a;
    if (g.hold) {
      if (g.done(now)) return;
      a = 1;
    } else {
      a = 1 - progreso(g.start, g.duration, g.easing, now);
      // A fully faded ghost is not painted but stays until reconcile drops it, so the result can
      // be true with nothing drawn.
      if (a <= 0) return;
    }
    scene.push_layer(BlendMode{}, std::clamp(a, 0.0f, 1.0f), Affine::identity(),
                     platform::geom::Rect{0, 0, double(width), double(height)});
    scene.append(g.scene, g.xf(now));
    scene.pop_layer();
  });
  return !ghosts_.empty();
}

// Entries and tokens stay, so running tweens continue and a later token change is still noticed.
void AnimRegistry::clear_exits() {
  live_exits_.clear();
  ghosts_.clear();
}

}  // namespace orbelin::compositor
