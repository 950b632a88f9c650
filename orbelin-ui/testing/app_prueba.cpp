// A small application over the real runtime, for the display tests: its first model
// spawns a job whose message must come back through the loop; every update and every
// presented frame is written to standard error.
#include <chrono>
#include <cstdio>
#include <string>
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
  [[nodiscard]] compositor::View<Msg> view(const Model&) const { return {}; }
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
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) { return std::nullopt; }
  [[nodiscard]] std::string title() const { return "vorsk · prueba del runtime"; }
};

class Registro final : public ui::PresentacionGpu<int> {
 public:
  void redibujar(ui::RuntimeState<int>& st) override {
    ui::PresentacionGpu<int>::redibujar(st);
    std::fprintf(stderr, "[prueba] redibujo con modelo %d, presentados %llu\n", st.modelo ? *st.modelo : -1,
                 static_cast<unsigned long long>(presentados()));
  }
};

}  // namespace

int main() {
  Prueba app;
  return ui::run(app, std::make_unique<Registro>());
}
