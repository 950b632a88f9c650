/*
 * Produces one frame of the window. `handle_redraw` first tries the retained road, which renders
 * the stored scene again, and otherwise runs the full road: view, mount, layout, animation,
 * painting, raster, GPU passes and present. `CuadroCompleto` carries the intermediate results
 * between those steps, and their order matters because each consumes what the one before left.
 * What outlives the frame (scene, layout tree, render cache, over-layer texture) lives in
 * `EstadoVentana`; the last step stores the mount and rectangles there for the next frame to
 * recycle.
 */
#include "orbelin-ui/cuadro/redraw.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "base/panic.hpp"
#include "orbelin-compositor/layout_builder.hpp"
#include "orbelin-compositor/render/cache.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/memo.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-raster/huella.hpp"
#include "orbelin-ui/accesibilidad/a11y_push.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/cuadro/fantasma.hpp"
#include "orbelin-ui/cuadro/geometria.hpp"
#include "orbelin-ui/cuadro/interruptores.hpp"
#include "orbelin-ui/entrada/seleccion.hpp"

namespace orbelin::ui {

// The base class itself is the silent report: its interval is empty, so frames run with statistics
// off. The instance is not destroyed, which keeps the reference valid during process teardown.
InformeCuadros& informe_apagado() {
  static auto* i = new InformeCuadros;
  return *i;
}

namespace {

using compositor::Mounted;
using compositor::MountedNode;
using compositor::ViewNode;
using layout::ComputedLayout;
using platform::window::Instant;
namespace render = compositor::render;

constexpr platform::vector::Color kNegro{0, 0, 0, 1};
// The over-layer texture starts transparent so that the frame shows through wherever nothing was
// painted.
constexpr platform::vector::Color kTransparente{0, 0, 0, 0};
constexpr uint32_t kAcquiresAntesDeRehacer = 8;

double us(Instant a, Instant b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// Keeps an unsigned difference from wrapping when the later reading is not larger: 3 after 5 gives
// 0.
uint64_t delta(uint64_t despues, uint64_t antes) { return despues > antes ? despues - antes : 0; }

// The two counters are loaded one after the other, so other threads may allocate in between and
// the pair is no exact snapshot.
struct Conteo {
  uint64_t asignaciones = 0, bytes = 0;
  static Conteo ahora() {
    return {ASIGNACIONES.load(std::memory_order_relaxed), BYTES.load(std::memory_order_relaxed)};
  }
};

// The window must be told before the present, not after it. The frame is moved in and cannot be
// used by the caller afterwards.
void presentar(EstadoVentana& st, PilaCuadro& gpu, hal::Frame frame) {
  timing_primer_present();
  notificar_present(*st.ventana);
  gpu.surface.present(std::move(frame), gpu.ctx);
}

// ---------------------------------------------------------------------------------------
// 1. Choosing the road, the retained road.

bool puede_retener(const EstadoVentana& st, const PilaCuadro& gpu, const FuenteCuadro& fuente) {
  // The stored scene may be shown again only while the cache is current and a previous full frame
  // left its record.
  if (!st.cache || !st.cache->al_dia || !st.last_frame) return false;
  // A drag paints its ghost at the pointer, so its picture changes without any change in the view.
  if (fuente.arrastre() || fuente.pulsacion_larga_armada()) return false;
  const UltimoCuadro& u = *st.last_frame;
  // The retained road renders just the vector scene. A frame that also had blurs, filters or
  // over-layers would lose them there, and one that was animating or rippling would stand still.
  if (u.animating || u.rippling || u.overlay || u.gpu_work) return false;
  // The scene was laid out for the recorded size, so a resize needs a new layout.
  return u.ancho == gpu.ancho && u.alto == gpu.alto;
}

// True when the frame is done (presented, or the device is lost); false sends it on to the
// full road.
bool camino_retenido(EstadoVentana& st, PilaCuadro& gpu, FuenteCuadro& fuente,
                     const platform::window::Clock& reloj, bool stats) {
  st.ultima_huella.reset();
  RETENIDOS.fetch_add(1, std::memory_order_relaxed);
  auto frame = gpu.surface.acquire();
  if (!frame) {
    // Other failures are passed on to the full road, which acquires again and does the counting,
    // the messages and the retry. A lost device ends the frame here, as a second attempt on it
    // would be pointless.
    if (frame.error().tipo != hal::SurfaceError::Tipo::DeviceLost) return false;
    st.dispositivo_perdido = true;
    return true;
  }
  if (!gpu.renderer.render(gpu.ctx, st.escena, *frame, kNegro))
    return false;  // dropped unpresented
  presentar(st, gpu, std::move(*frame));
  // The retained frame sends no sample but still marks its end, so the next sampled gap is
  // measured from the frame actually shown last.
  if (stats) FIN_PREVIO() = reloj.now();
  if (modo_vsync_activo() && !fuente.hay_modelo()) base::panic("model");
  return true;
}

// ---------------------------------------------------------------------------------------
// 3. Failed acquisitions.

void adquisicion_fallida(EstadoVentana& st, const hal::SurfaceError& e) {
  using T = hal::SurfaceError::Tipo;
  // An occluded window is no fault: it neither raises the failure count nor asks for a redraw,
  // which would spin while nothing can be seen.
  if (e.tipo == T::Occluded) {
    OCLUIDOS.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (e.tipo == T::DeviceLost) {
    st.dispositivo_perdido = true;
    return;
  }
  const uint32_t n = ++st.acquires_fallidos;
  // Failures 1 to 3 are written out and 4 to 7 retry in silence, so that a run of failures does
  // not flood the log. The 8th writes the rebuild message below.
  if (n <= 3)
    aviso_error(fmt::format("orbelin-ui: acquire falló ({}), salteo el frame ({}/{})", e.debug(), n,
                            kAcquiresAntesDeRehacer));
  if (n < kAcquiresAntesDeRehacer) {
    // Without this request nothing might trigger another frame, and the retry would not happen.
    st.ventana->request_redraw();
    return;
  }
  aviso_error(
      fmt::format("orbelin-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU",
                  kAcquiresAntesDeRehacer, e.debug()));
  // The rebuilt stack starts with a full allowance of attempts. The flag below stops
  // `handle_redraw` until the rebuild.
  st.acquires_fallidos = 0;
  st.dispositivo_perdido = true;
}

// ---------------------------------------------------------------------------------------
// 2. The full road.

void pintar_salidas_vivas(EstadoVentana& st, Mounted& m, const ComputedLayout& rects,
                          text::Typesetter& ts, Instant now) {
  // Takes a picture of each live exiting subtree while its nodes are still mounted, and hands it
  // to the animations under its key.
  for (const compositor::NodoSalida& s : st.anims.live_exit_nodes(m.nodes, now)) {
    const MountedNode& n = m.nodes[s.index];
    if (!n.rare || !n.rare->anim) base::panic("nodo exit lleva anim");
    // A node without a computed rectangle keeps the centre at the origin.
    std::pair<float, float> centro{0, 0};
    if (auto r = rects.get(n.layout_node)) centro = {r->x + r->w / 2, r->y + r->h / 2};
    platform::vector::Scene foto;
    compositor::Affine xf = compositor::Affine::identity();
    // Paints just the nodes from the exit node up to its subtree end, with no hover or drop
    // target, so the picture carries no pointer state.
    render::paint_range(foto, m.nodes, rects, ts, std::nullopt, std::nullopt, s.index,
                        s.subtree_end, xf);
    st.anims.store_live_exit_en(s.key, std::move(foto), centro, *n.rare->anim, now);
  }
}

void pintar_seleccion(platform::vector::Scene& escena, const SeleccionCuadro& sel, const Mounted& m,
                      const ComputedLayout& rects, text::Typesetter& ts) {
  for (size_t i = 0; i < m.nodes.size(); ++i) {
    const MountedNode& n = m.nodes[i];
    // The first node with the selection's key decides the outcome: each path after this line
    // returns.
    if (n.raro().selection_key != sel.clave) continue;
    // Text with runs or spans gets no highlight here, as the layout built below covers plain text
    // alone.
    if (!n.text || n.text->runs || n.text->spans) return;
    const auto borde = rects.get(n.layout_node);
    if (!borde) return;
    const layout::Rect r = render::caja_de_texto(m.nodes, i, *borde, rects);
    // The text is laid out again at the width of its box so that the selection's lines break where
    // that width breaks them.
    const text::Layout l = build_selectable_layout(ts, *n.text, r.w);
    const auto color = platform::vector::Color::from_rgba8(86, 148, 246, 80);
    // The selection's rectangles are relative to the text layout; adding the box's corner puts
    // them in frame coordinates. The colour has an alpha of 80 out of 255, so the text beneath
    // stays readable.
    for (const platform::text::SelectionRect& s : sel.seleccion.geometry(l)) {
      escena.fill(platform::vector::FillRule::NonZero, compositor::Affine::identity(), color,
                  std::nullopt,
                  platform::geom::Rect{r.x + s.x0, r.y + s.y0, r.x + s.x1, r.y + s.y1});
    }
    return;
  }
}

void pintar_fantasma(platform::vector::Scene& escena, const compositor::CargaArrastre& carga,
                     float px, float py, const PilaCuadro& gpu) {
  const float w = float(gpu.ancho), h = float(gpu.alto);
  const layout::Rect caja =
      fantasma::caja(px, py, fantasma::ancho_contenido(gpu.typesetter, carga), w, h);
  // The ghost gets a tree of its own, thrown away at the end, so the window's layout tree and what
  // it recycles are not disturbed.
  layout::LayoutTree arbol;
  Mounted m = render::montaje::mount(arbol, fantasma::vista(carga, caja));
  render::medicion::MedidorHojas medir(gpu.typesetter, m, render::medicion::Tablas::SoloTexto);
  auto rects = arbol.compute_with_measure_reciclando(m.root, w, h, medir, std::nullopt);
  if (!rects) base::panic("layout del fantasma");
  compositor::Affine xf = compositor::Affine::identity();
  // Paints the whole range of mounted nodes straight into the main scene, so the ghost lies over
  // what is already there.
  render::paint_range(escena, m.nodes, *rects, gpu.typesetter, std::nullopt, std::nullopt, 0,
                      m.nodes.size(), xf);
}

// The full road in steps, in the order `camino_completo` runs them:
//   a. acquire a surface frame (a failure ends the frame here)
//   b. the view: layout builders expanded, size animations, memo builders, the view census
//   c. mount, recycling the last tree
//   d. layout, memos spliced in
//   e. animations, and the hover and drop hit tests
//   f. painting: the cached scene, live exits, ghosts, selection, ripples, the drag ghost
//   g. raster
//   h. the GPU passes (one encoder, one submit), present
//   i. the frame's statistics, when they are on
//   j. what the frame leaves: redraw requests, last-frame record, geometry, render cache,
//      accessibility push, held wheel steps

// What a full frame carries from step to step. The instants and allocation counts that
// bound its phases are read only with statistics on.
struct CuadroCompleto {
  // References to state that outlives the frame. The members below belong to this frame alone,
  // until the last step moves the mount and the rectangles into the render cache.
  EstadoVentana& st;
  PilaCuadro& gpu;
  FuenteCuadro& fuente;
  const platform::window::Clock& reloj;
  InformeCuadros& informe;
  const bool stats;

  FrameSample s;
  uint32_t W = 0, H = 0;
  // One instant for the whole frame, read even with statistics off because the animations need it.
  // Sharing it keeps sizes, exits, heroes and ripples in step.
  Instant now{};
  Instant t0{}, t_mount{}, t_layout{}, t_anim{}, t_paint{}, t_raster{}, t_submit{}, t_gpu{};
  Conteo c0, c_mount, c_layout, c_paint, c_fin;

  std::vector<compositor::MemoDecl> memos;
  // Rectangles of an earlier frame, given to the layout for reuse and consumed there.
  std::optional<ComputedLayout> spare;
  Mounted m;
  ComputedLayout rects;
  bool tamanos = false, animando = false, heroes = false, rippling = false;
  float px = 0, py = 0;
  std::optional<size_t> hovered, drop;
  std::optional<ArrastreCuadro> arrastre;
  ResultadoPases pases;

  // Leaves the instant at its default with statistics off, so the clock is not read for phases.
  void marcar(Instant& t) {
    if (stats) t = reloj.now();
  }
  void marcar(Instant& t, Conteo& c) {
    if (stats) t = reloj.now(), c = Conteo::ahora();
  }
};

// a. The frame acquired: the failure count restarts, the view phase starts.
void empezar(CuadroCompleto& f, const hal::Frame& frame, Instant t_acquire) {
  // The limit is about consecutive failures, so one good acquisition clears the count.
  f.st.acquires_fallidos = 0;
  if (f.stats) {
    f.t0 = f.reloj.now();
    f.s.acquire = us(t_acquire, f.t0);
    f.informe.set_tam_view(sizeof(ViewNode));
    // Read after the report has been told the view size, so that call's own allocations do not
    // count towards the view phase.
    f.c0 = Conteo::ahora();
  }
  // The size comes from the acquired frame, and layout, hit tests and passes use this same pair.
  f.W = frame.width;
  f.H = frame.height;
}

// b. The application's view at the frame's size; its overlay view is built and dropped (no
// application of this program has one). The view census is taken once per process.
ViewNode construir_vista(CuadroCompleto& f) {
  ViewNode vista = resolve_layout_builders(f.fuente, float(f.W), float(f.H), f.gpu.typesetter);
  f.now = f.reloj.now();
  f.tamanos = compositor::reconcile_size_anim(vista, f.st.size_anims, f.now);
  (void)f.fuente.vista_overlay();
  // Memo builders are taken out before mounting and wait in `f.memos`; `disponer` splices their
  // content in once rectangles exist.
  render::memo::take_memo_builders(vista, f.memos);
  // With statistics off the condition stops before the exchange, so the census is still due when
  // they are on. The exchange lets one caller through.
  if (f.stats && !CENSO_HECHO.exchange(true)) {
    std::pair<uint64_t, uint64_t> censo{0, 0};
    compositor::censo_rec(vista, censo);
    f.informe.set_censo(censo.first, censo.second);
  }
  return vista;
}

// c. Mounts the view over the tree that invalidation kept, or else the render cache's own.
void montar(CuadroCompleto& f, ViewNode vista) {
  // The view phase ends here: the view was built while the call's arguments were evaluated, before
  // this body ran.
  f.marcar(f.t_mount, f.c_mount);
  EstadoVentana& st = f.st;
  // `exchange` leaves the stored slot empty, so the same rectangles cannot be recycled twice.
  f.spare = std::exchange(st.reciclar_rects, std::nullopt);
  std::optional<Mounted> candidato = std::exchange(st.reciclar_montado, std::nullopt);
  if (!candidato && st.cache) {
    // The cache is taken apart, and the reset is needed because a moved-from optional still counts
    // as holding a value. From here until `dejar_cuadro` fills it again, the window has no render
    // cache.
    RenderCache c = std::move(*st.cache);
    st.cache.reset();
    f.spare = std::move(c.rects);
    candidato = std::move(c.montado);
  }
  // Recorded before the candidate and the spare are moved away: these say what was offered for
  // reuse, while `recycled` below says what the mount made of it.
  f.s.kept_tree = candidato.has_value();
  f.s.layout_reused = f.spare.has_value();
  auto montaje = render::retenido::mount_incremental_reciclando(
      st.arbol, std::move(vista), std::move(st.retenido), std::move(candidato));
  st.retenido = std::move(montaje.retained);
  f.s.recycled = montaje.reused;
  f.m = std::move(montaje.mounted);
}

// d. Lays the mount out at the frame's size, recycling the spare rectangles; a layout
// failure stops the process ("layout").
void disponer(CuadroCompleto& f) {
  f.marcar(f.t_layout, f.c_layout);
  text::Typesetter& ts = f.gpu.typesetter;
  render::medicion::MedidorHojas medir(ts, f.m, render::medicion::Tablas::TextoEIntrinsecos);
  auto calculado = f.st.arbol.compute_with_measure_reciclando(f.m.root, float(f.W), float(f.H),
                                                              medir, std::move(f.spare));
  if (!calculado) base::panic("layout");
  f.rects = std::move(*calculado);
  // Runs after the layout because splicing works on the computed rectangles as well as the mount.
  if (!f.memos.empty()) render::memo::splice_memos(f.m, f.rects, f.memos, f.st.memos, ts);
}

// e. Animations reconciled with the mount; the hovered node and, while a drag carries an
// id, the drop target under the pointer.
void animar_y_probar(CuadroCompleto& f) {
  // Animation and hit testing are counted in the paint phase, which starts here.
  f.marcar(f.t_anim, f.c_paint);
  EstadoVentana& st = f.st;
  f.animando = st.anims.reconcile(f.m.nodes, f.now);
  st.anims.prepare_underlays(f.m.nodes, f.now);
  // Heroes take the rectangles, so they are reconciled after layout; the other animations need
  // just the nodes.
  f.heroes = st.heroes.reconcile(f.m.nodes, f.rects, f.now);
  const auto [pointer_x, pointer_y] = f.fuente.puntero();
  f.px = float(pointer_x);
  f.py = float(pointer_y);
  f.hovered = render::hit::hit_test_hover(f.m.nodes, f.rects, f.px, f.py);
  f.arrastre = f.fuente.arrastre();
  // A drag without an id has no drop target, and `f.drop` stays empty.
  if (f.arrastre && f.arrastre->drag_id)
    f.drop = render::hit::hit_test_drop(f.m.nodes, f.rects, f.px, f.py);
}

// f. The main scene, from the repaint cache, with what is painted above it.
void pintar(CuadroCompleto& f) {
  EstadoVentana& st = f.st;
  text::Typesetter& ts = f.gpu.typesetter;
  // The scene lives in the window state, not in the frame, because the retained road renders it
  // again later.
  st.escena.reset();
  render::paint_cached(st.escena, f.m.nodes, f.rects, ts, f.hovered, f.drop, st.repaint);
  if (st.detector)
    f.informe.reportar_boundaries(st.detector->observar(f.m.nodes, f.rects, f.hovered, f.drop));
  // Pictures of the exiting subtrees are stored before the ghosts are replayed on the next line.
  // What follows is painted over the main scene in this order: ghosts, selection, ripples, then
  // the drag ghost on top.
  pintar_salidas_vivas(st, f.m, f.rects, ts, f.now);
  (void)st.anims.replay_ghosts(st.escena, f.now, float(f.W), float(f.H));
  if (auto sel = f.fuente.seleccion()) pintar_seleccion(st.escena, *sel, f.m, f.rects, ts);
  // The result says whether a ripple is still running; `dejar_cuadro` then asks for another frame.
  f.rippling = f.fuente.ripples().paint(st.escena, f.m.nodes, f.rects, f.now);
  if (f.arrastre && f.arrastre->carga)
    pintar_fantasma(st.escena, *f.arrastre->carga, f.px, f.py, f.gpu);
  f.marcar(f.t_paint, f.c_fin);
}

// g. Rasterises the scene into the frame; a failed render is reported and leaves no
// fingerprint for the retained road to trust.
void rasterizar(CuadroCompleto& f, const hal::Frame& frame) {
  EstadoVentana& st = f.st;
  // The fingerprint is stored with the frame size, since an equal scene at another size is a
  // different picture. A scene for which no fingerprint can be made clears the old one.
  if (auto h = raster::huella_escena(st.escena.encoding()))
    st.ultima_huella = UltimaHuella{*h, f.W, f.H};
  else st.ultima_huella.reset();
  if (skip_habilitado() && !f.fuente.hay_modelo()) base::panic("model");
  if (auto r = f.gpu.renderer.render(f.gpu.ctx, st.escena, frame, kNegro); !r) {
    aviso_error("render error: " + r.error().texto());
    st.ultima_huella.reset();
  }
  f.marcar(f.t_raster);
}

// h. The GPU passes in one encoder, submitted only when anything was recorded; then present.
void pasar_y_presentar(CuadroCompleto& f, hal::Frame frame) {
  PilaCuadro& gpu = f.gpu;
  std::optional<platform::gpu::CommandEncoder> enc =
      gpu.ctx.device->create_command_encoder("orbelin-ui-gpu-paint");
  f.pases = pasar_gpu(f.st, gpu, *enc, frame, f.m, f.rects, f.hovered, f.drop, f.stats, f.reloj);
  f.marcar(f.t_submit);
  // Submitted before the present so that the passes land in the frame being shown. With nothing
  // recorded, the encoder is dropped without being finished.
  if (f.pases.gpu_work) gpu.ctx.queue->submit(enc->finish());
  enc.reset();
  f.marcar(f.t_gpu);
  presentar(f.st, gpu, std::move(frame));
}

// i. The frame's sample for the report: phase times, over-layer figures, allocations.
void enviar_muestra(CuadroCompleto& f) {
  FrameSample& s = f.s;
  const Instant t_fin = f.reloj.now();
  // Takes the event time and zeroes it, so the next frame counts just the events after this one.
  s.other = std::exchange(OTROS(), 0.0);
  // The same instant closes this frame's total and opens the next gap, so no time falls between
  // them.
  FIN_PREVIO() = t_fin;
  // Neighbouring phases share their bounds, so view, mount, layout, paint, raster, gpu and present
  // add up to `total`. `submit` and the over-layer times are parts of `gpu` and must not be added
  // again.
  s.view = us(f.t0, f.t_mount);
  s.mount = us(f.t_mount, f.t_layout);
  s.layout = us(f.t_layout, f.t_anim);
  s.paint = us(f.t_anim, f.t_paint);
  s.raster = us(f.t_paint, f.t_raster);
  s.gpu = us(f.t_raster, f.t_gpu);
  s.submit = us(f.t_submit, f.t_gpu);
  s.present = us(f.t_gpu, t_fin);
  s.total = us(f.t0, t_fin);
  s.over_paint = f.pases.over_paint;
  s.over_tex = f.pases.over_tex;
  s.over_raster = f.pases.over_raster;
  s.over_hit = f.pases.over_hit;
  s.nodes = f.m.nodes.size();
  s.boundary_hits = f.st.repaint.hits();
  s.boundary_misses = f.st.repaint.misses();
  // Counted at the end of the sample, so raster and GPU allocations appear in the total but in
  // none of the four phases; the report shows them as the remainder.
  const Conteo c_total = Conteo::ahora();
  const Conteo &c0 = f.c0, &c_mount = f.c_mount, &c_layout = f.c_layout, &c_paint = f.c_paint,
               &c_fin = f.c_fin;
  // Listed in the order of the fields of `Fases`: total, view, mount, layout, paint.
  s.allocations = {delta(c_total.asignaciones, c0.asignaciones),
                   delta(c_mount.asignaciones, c0.asignaciones),
                   delta(c_layout.asignaciones, c_mount.asignaciones),
                   delta(c_paint.asignaciones, c_layout.asignaciones),
                   delta(c_fin.asignaciones, c_paint.asignaciones)};
  s.bytes = {delta(c_total.bytes, c0.bytes), delta(c_mount.bytes, c0.bytes),
             delta(c_layout.bytes, c_mount.bytes), delta(c_paint.bytes, c_layout.bytes),
             delta(c_fin.bytes, c_paint.bytes)};
  f.informe.submit(s);
}

// j. A redraw while anything still moves; the last-frame record, the published geometry and
// the render cache that input hit-tests against; then the accessibility push and the wheel
// steps held while no cache existed.
void dejar_cuadro(CuadroCompleto& f) {
  EstadoVentana& st = f.st;
  if (modo_vsync_activo() && !f.fuente.hay_modelo()) base::panic("model");
  const bool sigue = f.tamanos || f.animando || f.heroes;
  if (sigue || f.rippling) st.ventana->request_redraw();
  // What `puede_retener` reads at the next redraw: any movement or GPU work noted here sends that
  // frame down the full road.
  st.last_frame = UltimoCuadro{f.W, f.H, sigue, f.rippling, false, f.pases.gpu_work};
  // Published before the mount and rectangles are moved into the cache below.
  publicar_de(f.m.nodes, f.rects);
  st.cache.reset();
  st.cache.emplace(
      RenderCache{std::move(f.m), std::move(f.rects), std::nullopt, std::nullopt, f.drop, true});
  // Both this push and the held wheel steps come after the cache is filled, since the wheel steps
  // were held for lack of one.
  push_a11y_tree(st, f.fuente);
  f.fuente.aplicar_rueda_retenida();
}

void camino_completo(EstadoVentana& st, PilaCuadro& gpu, FuenteCuadro& fuente,
                     const platform::window::Clock& reloj, InformeCuadros& informe, bool stats) {
  if (!fuente.hay_modelo()) base::panic("model");
  CuadroCompleto f{st, gpu, fuente, reloj, informe, stats};
  Instant t_acquire{};
  if (stats) {
    // The gap ends before the acquisition starts, so waiting for a surface counts as `acquire`.
    // Without an earlier frame the gap is 0.
    f.s.gap = FIN_PREVIO() ? us(*FIN_PREVIO(), reloj.now()) : 0;
    t_acquire = reloj.now();
  }
  auto frame = gpu.surface.acquire();
  if (!frame) {
    adquisicion_fallida(st, frame.error());
    return;
  }
  empezar(f, *frame, t_acquire);
  montar(f, construir_vista(f));
  disponer(f);
  animar_y_probar(f);
  pintar(f);
  rasterizar(f, *frame);
  pasar_y_presentar(f, std::move(*frame));
  // Must come before `dejar_cuadro`, which moves the mount away; the sample still reads its node
  // count.
  if (stats) enviar_muestra(f);
  dejar_cuadro(f);
}

// ---------------------------------------------------------------------------------------
// 5. Over-layers.

// A texture for the over-layers, usable as a sampled texture, a storage texture and a target,
// and as a copy destination (the rasteriser copies its pixels in).
CacheOver textura_over(platform::gpu::Device& device, uint32_t w, uint32_t h) {
  platform::gpu::TextureDescriptor d;
  d.label = "orbelin-ui-over-scratch";
  d.size = {w, h, 1};
  d.format = platform::gpu::TextureFormat::Rgba8Unorm;
  d.usage = platform::gpu::TextureUsage::TEXTURE_BINDING |
            platform::gpu::TextureUsage::STORAGE_BINDING |
            platform::gpu::TextureUsage::RENDER_ATTACHMENT | platform::gpu::TextureUsage::COPY_DST;
  CacheOver c;
  c.textura = device.create_texture(d);
  c.vista = c.textura->create_view();
  c.ancho = w;
  c.alto = h;
  return c;
}

uint32_t lado_textura(float v) {
  // A texture needs at least one texel per side, so 0 and 0.4 both give 1.
  const double x = std::max<double>(v, 1.0);
  // Converting a float beyond the range of the integer is undefined. The negated comparison also
  // sends NaN to the maximum instead of into the cast.
  if (!(x < double(std::numeric_limits<uint32_t>::max())))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

void pasar_over(EstadoVentana& st, PilaCuadro& gpu, platform::gpu::CommandEncoder& enc,
                const hal::Frame& frame, const Mounted& m, const ComputedLayout& rects,
                std::optional<size_t> hovered, std::optional<size_t> drop, bool stats,
                const platform::window::Clock& reloj, ResultadoPases& out) {
  if (over_off() || !render::has_over_painter(m.nodes)) return;
  Instant t0{};
  if (stats) t0 = reloj.now();
  const CajaComposicion caja = caja_composicion(render::over_bbox(m.nodes, rects), frame.width,
                                                frame.height, over_fullframe());
  if (over_debug() && caja.recorte)
    base::aviso::escribir(linea_recorte(caja, frame.width, frame.height));
  platform::vector::Scene escena;
  // Painting is shifted by the corner of the crop, so that corner falls on the texture's first
  // texel.
  const float ox = caja.recorte ? caja.x : 0, oy = caja.recorte ? caja.y : 0;
  bool pintado = render::paint_over_at(escena, m.nodes, rects, gpu.typesetter, ox, oy);
  // The call stands on the left of the `||` on purpose: with `pintado` first, a true value would
  // skip it and these layers would not be painted.
  pintado =
      render::paint_over_layers_at(escena, m.nodes, rects, gpu.typesetter, hovered, drop, ox, oy) ||
      pintado;
  Instant t1{};
  if (stats) t1 = reloj.now(), out.over_paint = us(t0, t1);
  // Nothing was painted, so there is nothing to composite and `gpu_work` is left as it was.
  if (!pintado) return;

  const uint32_t tw = lado_textura(caja.w), th = lado_textura(caja.h);
  // Without a fingerprint the cache cannot hit, which is how the no-cache switch forces a repaint.
  const std::optional<uint64_t> huella =
      over_nocache() ? std::nullopt : raster::huella_escena(escena.encoding());
  CacheOver& c = st.over;
  // The kept texture is reused only at exactly the same size, because compositing stretches the
  // whole view over the target rectangle.
  const bool reusa = c.textura && c.ancho == tw && c.alto == th;
  bool acierto = false;
  if (reusa) {
    acierto = huella && c.huella && *huella == *c.huella;
  } else {
    CacheOver nueva = textura_over(*gpu.ctx.device, tw, th);
    c.textura = std::move(nueva.textura);
    c.vista = std::move(nueva.vista);
    c.ancho = tw;
    c.alto = th;
    // The new texture has no content yet, so the fingerprint of the old one must not match.
    c.huella.reset();
  }
  if (over_debug()) {
    std::array<uint64_t, 6> tramos{};
    const auto por_tramo = raster::huella_por_tramo(escena.encoding());
    for (size_t i = 0; i < tramos.size() && i < por_tramo.size(); ++i)
      tramos[i] = por_tramo[i].second;
    std::vector<float> coords = raster::coords_de_paths(escena.encoding());
    base::aviso::escribir(fmt::format(
        "[over] {} scratch {}x{} reusa={} cambió: {} | {}", acierto ? "ACIERTO" : "falla  ", tw, th,
        reusa, tramos_cambiados(c.tramos, tramos), coords_cambiadas(c.coords, coords)));
    // Kept for the next comparison; with the debug switch off neither list is updated.
    c.tramos = tramos;
    c.coords = std::move(coords);
  }
  if (!c.vista) base::panic("scratch recién puesta");
  Instant t2{};
  if (stats) t2 = reloj.now(), out.over_tex = us(t1, t2);
  if (!acierto) {
    if (auto r = gpu.renderer.render_to_view(*gpu.ctx.device, *gpu.ctx.queue, escena, c.vista, tw,
                                             th, kTransparente);
        r) {
      // Stored only after a successful render. A failure clears it instead, so the next frame
      // renders again rather than trusting a texture whose content is unknown.
      c.huella = huella;
    } else {
      aviso_error("render over-layer error: " + r.error().texto());
      c.huella.reset();
    }
  }
  if (stats) out.over_raster = us(t2, reloj.now());
  out.over_hit = acierto;
  const std::array<float, 4> destino =
      caja.recorte ? std::array<float, 4>{caja.x, caja.y, caja.w, caja.h}
                   : std::array<float, 4>{0, 0, float(frame.width), float(frame.height)};
  // Runs on a cache hit too: the hit saves the rasterising, but each new frame still needs the
  // layers drawn onto it.
  gpu.overlay.composite_rect(*gpu.ctx.device, *gpu.ctx.queue, enc, frame.intermediate_view, c.vista,
                             destino, frame.width, frame.height);
  // Makes the caller submit the encoder, and through the last-frame record keeps the next frame
  // off the retained road.
  out.gpu_work = true;
}

// Walks the nodes from 0: a node that `toma` adds to the list and skips its subtree.
template <class Toma>
void recorrer_externos(std::span<const MountedNode> nodos, const ComputedLayout& rects,
                       Toma&& toma) {
  for (size_t i = 0; i < nodos.size();) {
    const MountedNode& n = nodos[i];
    const auto r = rects.get(n.layout_node);
    if (r && toma(n, std::array<float, 4>{r->x, r->y, r->w, r->h})) {
      // `subtree_end` is one past the last descendant: a node at 2 with end 6 continues at 6. The
      // maximum with i + 1 guarantees progress even if the end is not beyond the node.
      i = std::max<size_t>(n.subtree_end, i + 1);
    } else {
      // A node that is not taken, or has no rectangle, does not hide its descendants: the walk
      // goes on into them.
      ++i;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

void timing_primer_present() {
  static std::once_flag una;
  std::call_once(una, [] { timing_hito("primer-present"); });
}

void notificar_present(platform::window::LoopWindow& ventana) {
  if (frame_callback()) ventana.pre_present_notify();
}

ViewNode resolve_layout_builders(FuenteCuadro& fuente, float ancho, float alto,
                                 text::Typesetter& ts) {
  // The view is passed as a callable, so the expansion itself calls the source for it.
  return compositor::layout_builder::expandir([&] { return fuente.vista(); }, ancho, alto, ts);
}

void handle_redraw(EstadoVentana& st, PilaCuadro& gpu, FuenteCuadro& fuente,
                   const platform::window::Clock& reloj, InformeCuadros& informe) {
  if (st.dispositivo_perdido) return;  // only the rebuild may touch the surface now
  const bool stats = informe.interval().has_value();
  // The second call runs only when the first allows it. A false from the retained road means
  // nothing was presented, and the full road then starts over.
  if (puede_retener(st, gpu, fuente) && camino_retenido(st, gpu, fuente, reloj, stats)) return;
  camino_completo(st, gpu, fuente, reloj, informe, stats);
}

// Collects the outermost blurred nodes with their rectangles. A blur nested inside another is not
// listed, because the walk skips the subtree of a node it has taken.
std::vector<BackdropBlur> recoger_blurs(std::span<const MountedNode> nodos,
                                        const ComputedLayout& rects) {
  std::vector<BackdropBlur> out;
  recorrer_externos(nodos, rects, [&](const MountedNode& n, std::array<float, 4> r) {
    if (!n.rare || !n.rare->backdrop_blur) return false;
    out.push_back({r, *n.rare->backdrop_blur});
    return true;
  });
  return out;
}

std::vector<FilterPass> recoger_filtros(std::span<const MountedNode> nodos,
                                        const ComputedLayout& rects) {
  std::vector<FilterPass> out;
  recorrer_externos(nodos, rects, [&](const MountedNode& n, std::array<float, 4> r) {
    if (!n.rare || n.rare->filters.empty()) return false;
    // The operation at variant index 2 is left out of the list. The node counts as taken all the
    // same, so its subtree is skipped even when it adds no pass.
    for (const compositor::FilterOp& op : n.rare->filters)
      if (op.index() != 2) out.push_back({op, r});
    return true;
  });
  return out;
}

CajaComposicion caja_composicion(std::optional<render::CajaOver> bbox, uint32_t ancho,
                                 uint32_t alto, bool fullframe) {
  const CajaComposicion entera{0, 0, float(ancho), float(alto), false};
  if (fullframe || !bbox) return entera;
  // The box grows outwards to multiples of 32 and is cut at the frame: 40 to 100 becomes 32 to
  // 128. Content moving within the same cells keeps the same size, so the over-layer texture can
  // be reused.
  const float x0 = std::max(std::floor(bbox->x0 / 32) * 32, 0.0f);
  const float y0 = std::max(std::floor(bbox->y0 / 32) * 32, 0.0f);
  const float x1 = std::min(std::ceil(bbox->x1 / 32) * 32, float(ancho));
  const float y1 = std::min(std::ceil(bbox->y1 / 32) * 32, float(alto));
  // A box that lies outside the frame, or has NaN bounds, fails these comparisons and the whole
  // frame is used.
  if (!(x1 > x0) || !(y1 > y0)) return entera;
  return {x0, y0, x1 - x0, y1 - y0, true};
}

std::string linea_recorte(const CajaComposicion& c, uint32_t ancho, uint32_t alto) {
  // Share of the frame's area: a 400x300 crop in an 800x600 frame gives 25.0%.
  const double pct = double(c.w) * double(c.h) / (double(ancho) * double(alto)) * 100.0;
  return fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}", c.w, c.h, c.x,
                     c.y, pct, ancho, alto);
}

std::string tramos_cambiados(const std::array<uint64_t, 6>& antes,
                             const std::array<uint64_t, 6>& ahora) {
  static constexpr std::array<const char*, 6> kNombres{"path_tags", "path_data",  "draw_tags",
                                                       "draw_data", "transforms", "resources"};
  std::string out;
  for (size_t i = 0; i < 6; ++i) {
    // The names above follow the positions in the arrays, so the two orders must stay the same.
    if (antes[i] == ahora[i]) continue;
    if (!out.empty()) out += ',';
    out += kNombres[i];
  }
  return out.empty() ? "nada" : out;
}

std::string coords_cambiadas(std::span<const float> antes, std::span<const float> ahora) {
  std::string out;
  int n = 0;
  // Compares the common length alone and stops after six differences, which keeps the debug line
  // short.
  for (size_t i = 0; i < std::min(antes.size(), ahora.size()) && n < 6; ++i) {
    const float a = antes[i], b = ahora[i];
    // NaN counts as changed, even against another NaN.
    if (a == b && !std::isnan(a) && !std::isnan(b)) continue;
    if (n++ > 0) out += ' ';
    out += fmt::format("[{}] {}→{}", i, a, b);
  }
  return out;
}

// Records the passes in the order they must appear: backdrop blurs, filters, the nodes' own GPU
// painting, then the over-layers on top. They share one encoder and one target, so each works on
// what the earlier ones left. The caller submits according to `gpu_work`.
ResultadoPases pasar_gpu(EstadoVentana& st, PilaCuadro& gpu, platform::gpu::CommandEncoder& enc,
                         const hal::Frame& frame, const Mounted& m, const ComputedLayout& rects,
                         std::optional<size_t> hovered, std::optional<size_t> drop, bool stats,
                         const platform::window::Clock& reloj) {
  ResultadoPases out;
  auto& device = *gpu.ctx.device;
  auto& queue = *gpu.ctx.queue;
  const auto& target = frame.intermediate_view;
  const std::vector<BackdropBlur> blurs = recoger_blurs(m.nodes, rects);
  const std::vector<FilterPass> filtros = recoger_filtros(m.nodes, rects);
  for (const BackdropBlur& b : blurs)
    gpu.blur.blur(device, queue, enc, target, frame.width, frame.height, b.rect, b.radio);
  for (const FilterPass& f : filtros) {
    if (const auto* bl = std::get_if<compositor::FilterBlur>(&f.op)) {
      gpu.blur.blur(device, queue, enc, target, frame.width, frame.height, f.rect, bl->radius);
    } else if (const auto* mx = std::get_if<compositor::FilterColorMatrix>(&f.op)) {
      gpu.filtro.apply(device, queue, enc, target, frame.width, frame.height, f.rect, mx->m);
    }
  }
  out.gpu_work = !blurs.empty() || !filtros.empty();
  // Called whatever the lists held, since it does the painting itself; its result can only turn
  // `gpu_work` on.
  if (render::paint_gpu(m.nodes, rects, device, queue, enc, *target, frame.width, frame.height))
    out.gpu_work = true;
  pasar_over(st, gpu, enc, frame, m, rects, hovered, drop, stats, reloj, out);
  return out;
}

// Drops the texture together with its fingerprint and debug data, so the next over-layer pass
// creates a new one. A texture belongs to the device that made it and cannot be carried over to
// another.
void soltar_over(EstadoVentana& st) { st.over = CacheOver{}; }

}  // namespace orbelin::ui
