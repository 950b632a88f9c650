// A test application whose layout moves while a job runs, for pointer input under a real X
// server: a list of rows (3, or the count given as its argument), each with a button; a
// press on a button starts a 150 ms job, and while any job runs a status row above the list
// pushes every row 38 px down. The window's background takes the clicks that hit no button.
// Each view costs 25 ms (or the milliseconds given as the second argument), as on a loaded
// machine: clicks made meanwhile reach the program together, after a message and before the
// frame that shows it.
//
// Every message names the model version of the view that built it; every presented frame
// writes the version and the layout it showed. A click is then judged by what the frame on
// screen had under the pointer. Lines on standard error:
//   "[trabajo] presentado v=<version> trabajando=<0|1>"
//   "[trabajo] boton <fila> v=<version>" and "[trabajo] fondo v=<version>"
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "orbelin-ui/run.hpp"
#include "orbelin-ui/testing/caja.hpp"

namespace {

using namespace orbelin;
using platform::layout::Dimension;

// The geometry the test reproduces.
constexpr float kArribaLista = 60, kAltoEstado = 38, kAltoFila = 74;
constexpr float kBotonX = 700, kBotonY = 12, kBotonAncho = 120, kBotonAlto = 40;

struct Modelo {
  uint64_t version = 0;
  int trabajos = 0;  // running
  size_t filas = 3;
};

struct Msg {
  enum class Tipo { Boton, Fondo, Hecho } tipo = Tipo::Fondo;
  size_t fila = 0;
  uint64_t version = 0;
};
using V = compositor::View<Msg>;

using ui::testing::caja;

struct Trabajo {
  using Model = Modelo;
  using Msg = ::Msg;
  size_t filas = 3;
  std::chrono::milliseconds coste{25};
  Model init(ui::Handle<Msg>&) { return Modelo{0, 0, filas}; }
  [[nodiscard]] V view(const Model& m) const {
    std::this_thread::sleep_for(coste);
    const compositor::Color blanco{1, 1, 1, 1};
    std::vector<V> hijos;
    hijos.push_back(caja(18, 10, 600, 30, V().text(fmt::format("{} filas", m.filas), 18, blanco)));
    float y = kArribaLista;
    if (m.trabajos > 0) {
      hijos.push_back(caja(18, y, 600, kAltoEstado, V().text("trabajando…", 15, blanco)));
      y += kAltoEstado;
    }
    // Only the rows the window shows are built.
    for (size_t i = 0; i < m.filas && y + float(i) * kAltoFila < 540; ++i) {
      V boton = caja(kBotonX, kBotonY, kBotonAncho, kBotonAlto,
                     V().on_click(Msg{Msg::Tipo::Boton, i, m.version}));
      boton.background = compositor::Color{0.43f, 0.55f, 0.86f, 1};
      V fila = caja(
          18, y + float(i) * kAltoFila, 900, 64,
          V().children({caja(14, 20, 400, 24, V().text(fmt::format("Fila {:05}", i), 17, blanco)),
                        std::move(boton)}));
      fila.background = compositor::Color{0.09f, 0.1f, 0.14f, 1};
      hijos.push_back(std::move(fila));
    }
    V raiz = V().children(std::move(hijos)).on_click(Msg{Msg::Tipo::Fondo, 0, m.version});
    raiz.style.size = {Dimension::percent(1), Dimension::percent(1)};
    raiz.background = compositor::Color{0.05f, 0.05f, 0.07f, 1};
    return raiz;
  }
  Model update(Model m, Msg msg, ui::Handle<Msg>& h) {
    ++m.version;
    switch (msg.tipo) {
      case Msg::Tipo::Boton:
        std::fprintf(stderr, "[trabajo] boton %zu v=%llu\n", msg.fila,
                     static_cast<unsigned long long>(msg.version));
        ++m.trabajos;
        h.spawn([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          return Msg{Msg::Tipo::Hecho, 0, 0};
        });
        break;
      case Msg::Tipo::Fondo:
        std::fprintf(stderr, "[trabajo] fondo v=%llu\n",
                     static_cast<unsigned long long>(msg.version));
        break;
      case Msg::Tipo::Hecho:
        --m.trabajos;
        std::fprintf(stderr, "[trabajo] hecho\n");
        break;
    }
    return m;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "vorsk · prueba de trabajos"; }
};

// Each frame draws the model as it is when the frame runs.
class Cuadro final : public ui::PresentacionGpu<Modelo> {
 public:
  void redibujar(ui::RuntimeState<Modelo>& st, ui::FuenteCuadro& f) override {
    ui::PresentacionGpu<Modelo>::redibujar(st, f);
    if (!st.modelo || (ultima_ && *ultima_ == st.modelo->version)) return;
    ultima_ = st.modelo->version;
    std::fprintf(stderr, "[trabajo] presentado v=%llu trabajando=%d\n",
                 static_cast<unsigned long long>(st.modelo->version),
                 st.modelo->trabajos > 0 ? 1 : 0);
  }

 private:
  std::optional<uint64_t> ultima_;
};

}  // namespace

int main(int argc, char** argv) {
  Trabajo app;
  if (argc > 1) app.filas = std::stoul(argv[1]);
  if (argc > 2) app.coste = std::chrono::milliseconds(std::stoul(argv[2]));
  return ui::run(app, std::make_unique<Cuadro>());
}
