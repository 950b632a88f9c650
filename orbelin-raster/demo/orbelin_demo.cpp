// Demo of the GPU frame: opens a window, rasterises a scene with text into the frame,
// blurs one card, turns another grey, composites an over-layer and presents. It rebuilds
// the whole GPU stack whenever the surface reports a lost device (which
// ORBELIN_SIMULATE_DEVICE_LOSS fakes), and keeps presenting.
//
//   orbelin-demo [--frames N] [--size WxH] [--posicion X,Y] [--captura F.xwd] [--referencia F.rgba]
//   [--bench]
//                [--piso]
//
// --captura takes a screenshot of the window with xwd after the last frame; --referencia
// writes the CPU raster of the last main scene ("RGBA W H\n" then the premultiplied
// bytes); --bench waits for the GPU after each stage and prints the median stage times;
// --piso draws no scene: each frame only clears the intermediate and presents it (the
// floor a frame cannot go below on this surface).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "orbelin-raster/demo/escena_demo.hpp"
#include "orbelin-raster/demo/texto_demo.hpp"
#include "orbelin-raster/renderer.hpp"
#include "platform/window/window.hpp"

namespace {

using namespace orbelin;
namespace gpu = platform::gpu;

struct Opciones {
  uint32_t frames = 0;  // 0: until the window closes
  uint32_t ancho = 960, alto = 540;
  std::optional<std::pair<int, int>> posicion;
  std::string captura, referencia;
  bool bench = false;
  bool piso = false;
};

std::optional<Opciones> leer_opciones(int argc, char** argv) {
  Opciones o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto valor = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--bench") {
      o.bench = true;
    } else if (a == "--piso") {
      o.piso = true;
    } else if (a == "--frames") {
      auto v = valor();
      if (!v) return std::nullopt;
      o.frames = static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
    } else if (a == "--size") {
      auto v = valor();
      if (!v || std::sscanf(v->c_str(), "%ux%u", &o.ancho, &o.alto) != 2 || o.ancho == 0 ||
          o.alto == 0)
        return std::nullopt;
    } else if (a == "--posicion") {
      auto v = valor();
      int x = 0, y = 0;
      if (!v || std::sscanf(v->c_str(), "%d,%d", &x, &y) != 2) return std::nullopt;
      o.posicion = std::pair{x, y};
    } else if (a == "--captura") {
      auto v = valor();
      if (!v) return std::nullopt;
      o.captura = *v;
    } else if (a == "--referencia") {
      auto v = valor();
      if (!v) return std::nullopt;
      o.referencia = *v;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// The GPU stack of the window: dropped whole and made anew after a lost device.
struct Pila {
  hal::Hal ctx;
  std::unique_ptr<hal::WindowSurface> surface;
  std::unique_ptr<raster::Renderer> renderer;
  std::unique_ptr<hal::BlurCompositor> blur;
  std::unique_ptr<hal::ColorFilterCompositor> filtro;
  std::unique_ptr<hal::OverlayCompositor> overlay;
  std::shared_ptr<gpu::Texture> encima;
  std::shared_ptr<gpu::TextureView> encima_vista;
};

// The first bring-up (`reconstruir` false) or the rebuild after a lost device, then the
// rasteriser and the passes on the new device.
std::expected<std::unique_ptr<Pila>, std::string> levantar(
    const std::shared_ptr<const gpu::WindowHandle>& ventana, bool reconstruir) {
  auto p = std::make_unique<Pila>();
  if (reconstruir) {
    auto r = hal::Hal::recreate_for_window(ventana);
    if (!r) return std::unexpected(r.error().texto());
    p->ctx = std::move(r->first);
    p->surface = std::move(r->second);
  } else {
    auto h = hal::Hal::new_con_display(ventana);
    if (!h) return std::unexpected(h.error().texto());
    p->ctx = std::move(*h);
    auto s = hal::WindowSurface::nueva(p->ctx, ventana);
    if (!s) return std::unexpected(s.error().texto());
    p->surface = std::move(*s);
  }
  auto r = raster::Renderer::nuevo(p->ctx);
  if (!r) return std::unexpected(r.error().texto());
  p->renderer = std::move(*r);
  p->overlay = std::make_unique<hal::OverlayCompositor>(*p->ctx.device);
  p->blur = std::make_unique<hal::BlurCompositor>(*p->ctx.device);
  p->filtro = std::make_unique<hal::ColorFilterCompositor>(*p->ctx.device);
  return p;
}

void asegurar_encima(Pila& p, uint32_t w, uint32_t h) {
  if (p.encima && p.encima->width() == w && p.encima->height() == h) return;
  gpu::TextureDescriptor td;
  td.label = "orbelin-ui-over-scratch";
  td.size = {w, h, 1};
  td.format = gpu::TextureFormat::Rgba8Unorm;
  td.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
             gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_DST;
  p.encima = p.ctx.device->create_texture(td);
  p.encima_vista = p.encima->create_view();
}

double ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool captura_xwd(unsigned long ventana, const std::string& ruta) {
  const std::string id = fmt::format("0x{:x}", ventana);
  const char* argv[] = {"xwd", "-silent", "-id", id.c_str(), "-out", ruta.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xwd", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool escribir_referencia(const std::string& ruta, uint32_t w, uint32_t h,
                         const std::vector<uint8_t>& px) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << "RGBA " << w << " " << h << "\n";
  f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  return static_cast<bool>(f);
}

// One frame's stage times, in ms.
struct Etapas {
  double raster = 0, subida = 0, pases = 0, present = 0;
};

// Every frame's stage times, for the medians of --bench.
struct Tiempos {
  std::vector<double> raster, subida, pases, present, total, adquirir;
  void anotar(const Etapas& e, double total_ms) {
    raster.push_back(e.raster);
    subida.push_back(e.subida);
    pases.push_back(e.pases);
    present.push_back(e.present);
    total.push_back(total_ms);
  }
};

// Submits the passes begun at `tp`, then presents; with --bench each waits for the GPU.
void enviar_y_presentar(Pila& p, gpu::CommandEncoder& enc, std::chrono::steady_clock::time_point tp,
                        hal::Frame frame, bool bench, Etapas& e) {
  p.ctx.queue->submit(enc.finish());
  if (bench) p.ctx.device->wait_idle();
  e.pases = ms(tp);
  const auto tq = std::chrono::steady_clock::now();
  p.surface->present(std::move(frame), p.ctx);
  if (bench) p.ctx.device->wait_idle();
  e.present = ms(tq);
}

// The floor (--piso): only clears the intermediate and presents it.
Etapas cuadro_piso(Pila& p, hal::Frame frame, bool bench) {
  Etapas e;
  const auto tp = std::chrono::steady_clock::now();
  auto enc = p.ctx.device->create_command_encoder("orbelin-demo-piso");
  gpu::RenderPassDescriptor rp;
  rp.label = "orbelin-demo-piso";
  rp.color_attachments.push_back(
      {frame.intermediate_view, gpu::LoadOp::Clear, {0.1, 0.2, 0.3, 1}, gpu::StoreOp::Store});
  enc.begin_render_pass(rp).end();
  enviar_y_presentar(p, enc, tp, std::move(frame), bench, e);
  return e;
}

// The CPU raster of the last main scene, for --referencia.
struct Referencia {
  std::vector<uint8_t> rgba;
  uint32_t ancho = 0, alto = 0;
};

// Rasters the main scene into the frame (its CPU raster into `ref`, when given) and the
// over-layer into its scratch texture.
void rasterizar(Pila& p, const demo::Cuadro& cuadro, hal::Frame& frame, bool bench, Referencia* ref,
                Etapas& e) {
  if (auto r = p.renderer->render(p.ctx, cuadro.principal, frame, {0, 0, 0, 1}); !r)
    base::aviso::escribir("render error: " + r.error().texto());
  if (ref) *ref = {p.renderer->cpu().rgba8(), frame.width, frame.height};
  e.raster = p.renderer->tiempos().raster_ms;
  e.subida = p.renderer->tiempos().subida_ms;
  asegurar_encima(p, cuadro.encima_ancho, cuadro.encima_alto);
  if (auto r =
          p.renderer->render_to_view(*p.ctx.device, *p.ctx.queue, cuadro.encima, p.encima_vista,
                                     cuadro.encima_ancho, cuadro.encima_alto, {0, 0, 0, 0});
      !r)
    base::aviso::escribir("render over-layer error: " + r.error().texto());
  e.raster += p.renderer->tiempos().raster_ms;
  e.subida += p.renderer->tiempos().subida_ms;
  if (bench) {
    const auto tw = std::chrono::steady_clock::now();
    p.ctx.device->wait_idle();
    e.subida += ms(tw);
  }
}

// The blur, the grey filter and the over-layer, then the present.
void componer_y_presentar(Pila& p, const demo::Cuadro& cuadro, hal::Frame frame, bool bench,
                          Etapas& e) {
  const auto tp = std::chrono::steady_clock::now();
  auto enc = p.ctx.device->create_command_encoder("orbelin-ui-gpu-paint");
  p.blur->blur(*p.ctx.device, *p.ctx.queue, enc, frame.intermediate_view, frame.width, frame.height,
               cuadro.blur_rect, cuadro.blur_sigma);
  p.filtro->apply(*p.ctx.device, *p.ctx.queue, enc, frame.intermediate_view, frame.width,
                  frame.height, cuadro.filtro_rect, cuadro.filtro);
  p.overlay->composite_rect(*p.ctx.device, *p.ctx.queue, enc, frame.intermediate_view,
                            p.encima_vista, cuadro.encima_rect, frame.width, frame.height);
  enviar_y_presentar(p, enc, tp, std::move(frame), bench, e);
}

// The window, its handle and its GPU stack, or the exit status of what failed.
struct Demo {
  std::shared_ptr<platform::window::SdlWindow> ventana;
  std::shared_ptr<hal::VentanaGpu> handle;
  std::unique_ptr<Pila> pila;
};

std::expected<Demo, int> abrir(const Opciones& op) {
  if (auto ok = platform::window::init_video(); !ok) {
    std::fprintf(stderr, "orbelin-demo: sin pantalla: %s\n", ok.error().c_str());
    return std::unexpected(3);
  }
  auto ventana =
      platform::window::SdlWindow::create("orbelin-demo", op.ancho, op.alto, op.posicion);
  if (!ventana) {
    std::fprintf(stderr, "orbelin-demo: no se pudo abrir la ventana: %s\n",
                 ventana.error().c_str());
    return std::unexpected(3);
  }
  Demo d{*ventana, std::make_shared<hal::VentanaGpu>(*ventana), nullptr};
  auto pila = levantar(d.handle, false);
  if (!pila) {
    std::fprintf(stderr, "orbelin-demo: %s\n", pila.error().c_str());
    return std::unexpected(3);
  }
  d.pila = std::move(*pila);
  return d;
}

// Whether the window stays open; a resize reaches the surface.
bool atender_eventos(Pila& p) {
  bool abierta = true;
  for (const auto& e : platform::window::pump_events()) {
    if (e.kind == platform::window::EventKind::Quit ||
        e.kind == platform::window::EventKind::CloseRequested)
      abierta = false;
    if (e.kind == platform::window::EventKind::Resized) p.surface->resize(e.width, e.height);
  }
  return abierta;
}

// After a lost device: the whole stack again. False when it cannot be made.
bool reconstruir(Demo& d) {
  base::aviso::escribir("orbelin-demo: DeviceLost; reconstruyo la pila GPU");
  d.pila->surface->soltar_vk_surface();
  d.pila.reset();
  auto nueva = levantar(d.handle, true);
  if (!nueva) {
    std::fprintf(stderr, "orbelin-demo: la reconstrucción falló: %s\n", nueva.error().c_str());
    return false;
  }
  d.pila = std::move(*nueva);
  return true;
}

void informar(const Opciones& op, const Tiempos& t, uint32_t presentados, uint32_t reconstrucciones,
              uint32_t fallidos) {
  std::fprintf(stderr, "orbelin-demo: %u cuadros presentados, %u reconstrucciones, %u fallidos\n",
               presentados, reconstrucciones, fallidos);
  if (!op.bench) return;
  std::fprintf(
      stderr,
      "orbelin-demo: mediana por cuadro %ux%u: raster %.2f ms, subida %.2f ms, pases %.2f ms, "
      "present %.2f ms, total %.2f ms\n",
      op.ancho, op.alto, mediana(t.raster), mediana(t.subida), mediana(t.pases), mediana(t.present),
      mediana(t.total));
  std::fprintf(stderr, "orbelin-demo: adquirir mediana %.2f ms\n", mediana(t.adquirir));
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  auto op = leer_opciones(argc, argv);
  if (!op) {
    std::fprintf(stderr,
                 "uso: orbelin-demo [--frames N] [--size WxH] [--posicion X,Y] [--captura F.xwd] "
                 "[--referencia F.rgba] "
                 "[--bench] [--piso]\n");
    return 2;
  }
  auto d = abrir(*op);
  if (!d) return d.error();
  demo::Texto texto;
  demo::Cuadro cuadro;
  Referencia ref;
  Tiempos tiempos;
  uint32_t presentados = 0, reconstrucciones = 0, fallidos = 0, t = 0;
  while ((op->frames == 0 || presentados < op->frames) && atender_eventos(*d->pila)) {
    auto& p = *d->pila;
    const auto t0 = std::chrono::steady_clock::now();
    auto frame = p.surface->acquire();
    tiempos.adquirir.push_back(ms(t0));
    if (!frame) {
      using T = hal::SurfaceError::Tipo;
      if (frame.error().tipo == T::DeviceLost) {
        if (!reconstruir(*d)) return 3;
        ++reconstrucciones;
      } else if (frame.error().tipo != T::Occluded) {
        ++fallidos;
      }
      continue;
    }
    Etapas e;
    if (op->piso) {
      e = cuadro_piso(p, std::move(*frame), op->bench);
    } else {
      demo::construir(cuadro, frame->width, frame->height, t++, texto.dibujador());
      rasterizar(p, cuadro, *frame, op->bench, op->referencia.empty() ? nullptr : &ref, e);
      componer_y_presentar(p, cuadro, std::move(*frame), op->bench, e);
    }
    ++presentados;
    tiempos.anotar(e, ms(t0));
  }
  if (d->pila) d->pila->ctx.device->wait_idle();
  informar(*op, tiempos, presentados, reconstrucciones, fallidos);
  if (!op->referencia.empty() &&
      !escribir_referencia(op->referencia, ref.ancho, ref.alto, ref.rgba))
    return 4;
  if (!op->captura.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)platform::window::pump_events();
    if (!captura_xwd(d->ventana->x11_handles().window, op->captura)) {
      std::fprintf(stderr, "orbelin-demo: xwd falló\n");
      return 4;
    }
  }
  return 0;
}
