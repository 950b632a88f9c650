// A test application for the input of the main window under a real X server: a button, a
// draggable card with a drop target, a scrollable area and a selectable text. Every update
// and every key the hook sees is written to standard error.
//
// Until the runtime's frames carry the retained frame, the presentation here rebuilds it
// after each presented frame and applies held wheel steps, as a full frame does.
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "orbelin-ui/run.hpp"
#include "orbelin-ui/testing/caja.hpp"

namespace {

using namespace orbelin;
using platform::layout::Dimension;

struct Msg {
  std::string texto;
};
using V = compositor::View<Msg>;

V caja(float x, float y, float w, float h, V v) {
  v.background = compositor::Color{0.3f, 0.3f, 0.35f, 1};
  return ui::testing::caja(x, y, w, h, std::move(v));
}

std::optional<Msg> M(std::string t) { return Msg{std::move(t)}; }

struct Entrada {
  using Model = int;
  using Msg = ::Msg;
  Model init(ui::Handle<Msg>&) { return 0; }
  [[nodiscard]] V view(const Model&) const {
    const compositor::Color blanco{1, 1, 1, 1};
    V texto = caja(500, 20, 400, 40, V().text("texto para copiar", 20, blanco));
    texto.raro().selection_key = 1;
    std::vector<V> hijos;
    hijos.push_back(caja(20, 20, 200, 60, V().on_click(Msg{"clic"})));
    hijos.push_back(caja(20, 120, 100, 100,
                         V().draggable([](compositor::DragPhase f, float dx, float dy) {
                              if (f == compositor::DragPhase::End) return M("fin del arrastre");
                              return M(fmt::format("arrastre {} {}", dx, dy));
                            })
                             .drag_payload(7)));
    hijos.push_back(caja(300, 120, 150, 100, V().on_drop([](uint64_t id) {
      return M(fmt::format("soltado {}", id));
    })));
    hijos.push_back(caja(20, 300, 400, 200, V().on_scroll([](float dx, float dy) {
      return M(fmt::format("rueda {} {}", dx, dy));
    })));
    hijos.push_back(std::move(texto));
    V raiz = V().children(std::move(hijos));
    raiz.style.size = {Dimension::percent(1), Dimension::percent(1)};
    return raiz;
  }
  Model update(Model m, Msg msg, ui::Handle<Msg>&) {
    std::fprintf(stderr, "[entrada] update: %s\n", msg.texto.c_str());
    return m + 1;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent& k) {
    if (k.state == entrada::KeyState::Pressed && k.text)
      std::fprintf(stderr, "[entrada] tecla %s repeat=%s\n", k.text->c_str(),
                   k.repeat ? "true" : "false");
    return std::nullopt;
  }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "vorsk · prueba de entrada"; }
};

class Cuadro final : public ui::PresentacionGpu<int> {
 public:
  ui::Runtime<Entrada>* rt = nullptr;
  void redibujar(ui::RuntimeState<int>& st, ui::FuenteCuadro& f) override {
    // The frame leaves the render cache and applies held wheel steps itself.
    ui::PresentacionGpu<int>::redibujar(st, f);
    if (!listo_) std::fprintf(stderr, "[entrada] lista\n");
    listo_ = true;
  }

 private:
  bool listo_ = false;
};

}  // namespace

int main() {
  Entrada app;
  ui::timing_hito("run:entrada");
  entrada::sembrar_politica_rueda();
  base::instalar_panico();
  auto loop = ui::crear_bucle_eventos<ui::UserEvent<Msg>>();
  auto cuadro = std::make_unique<Cuadro>();
  Cuadro* m = cuadro.get();
  ui::Runtime<Entrada> rt(app, ui::Handle<Msg>::proxy(loop.create_proxy()), std::move(cuadro));
  m->rt = &rt;
  return ui::codigo_de_salida(loop.run_app(rt));
}
