// A small application over the real runtime, for the display tests: its first model
// spawns a job whose message must come back through the loop; every update and every
// presented frame is written to standard error. Its view is a dark window with a red card
// holding a label, a green bar whose width grows with the model, and a blue square.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <thread>

#include "orbelin-ui/run.hpp"

namespace {

using namespace orbelin;

struct Msg {
  std::string texto;
};

struct Prueba {
  using Model = int;
  using Msg = ::Msg;
  Model init(ui::Handle<Msg>& h) {
    h.spawn([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return Msg{"hola desde el job"};
    });
    return 0;
  }
  [[nodiscard]] compositor::View<Msg> view(const Model& m) const {
    using compositor::Color;
    using platform::layout::Dimension;
    auto caja = [](float x, float y, float w, float h, Color c) {
      compositor::View<Msg> v;
      v.style.position = platform::layout::Position::Absolute;
      v.style.inset.left = Dimension::length(x);
      v.style.inset.top = Dimension::length(y);
      v.style.size = {Dimension::length(w), Dimension::length(h)};
      v.background = c;
      return v;
    };
    compositor::View<Msg> tarjeta = caja(40, 40, 400, 120, Color::from_rgba8(200, 30, 30)).key(1);
    tarjeta.corner_radius = 12;
    std::vector<compositor::View<Msg>> dentro;
    dentro.push_back(compositor::View<Msg>().text("vorsk prueba " + std::to_string(m), 28,
                                                  Color::from_rgba8(255, 255, 255)));
    dentro.back().style.size = {Dimension::percent(1), Dimension::percent(1)};
    tarjeta = std::move(tarjeta).children(std::move(dentro));
    std::vector<compositor::View<Msg>> hijos;
    hijos.push_back(std::move(tarjeta));
    hijos.push_back(
        caja(40, 200, 20.0f + 20.0f * float(m), 40, Color::from_rgba8(30, 200, 60)).key(2));
    hijos.push_back(caja(600, 300, 100, 100, Color::from_rgba8(40, 60, 220)).key(3));
    compositor::View<Msg> raiz = compositor::View<Msg>().children(std::move(hijos));
    raiz.style.size = {Dimension::percent(1), Dimension::percent(1)};
    raiz.background = Color::from_rgba8(20, 20, 28);
    return raiz;
  }
  Model update(Model m, Msg msg, ui::Handle<Msg>& h) {
    std::fprintf(stderr, "[prueba] update %d: %s\n", m + 1, msg.texto.c_str());
    // A few more messages, so that a run with simulated device losses sees several frames.
    if (m + 1 < 12) {
      h.spawn([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return Msg{"otra"};
      });
    }
    return m + 1;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "vorsk · prueba del runtime"; }
};

class Registro final : public ui::PresentacionGpu<int> {
 public:
  void redibujar(ui::RuntimeState<int>& st, ui::FuenteCuadro& f) override {
    ui::PresentacionGpu<int>::redibujar(st, f);
    std::fprintf(stderr, "[prueba] redibujo con modelo %d, presentados %llu\n",
                 st.modelo ? *st.modelo : -1, static_cast<unsigned long long>(presentados()));
  }
};

}  // namespace

int main() {
  Prueba app;
  return ui::run(app, std::make_unique<Registro>());
}
