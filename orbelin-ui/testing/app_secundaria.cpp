// A small application over the real runtime that opens a secondary window at start: the
// secondary view is a dark window with a button that turns from green to blue once it has been
// clicked. Updates and secondary frames are written to standard error.
#include <cstdio>
#include <string>

#include "orbelin-ui/run.hpp"

namespace {

using namespace orbelin;

struct Msg {
  std::string texto;
};

using V = compositor::View<Msg>;

V caja(float x, float y, float w, float h, compositor::Color c, V v = {}) {
  using platform::layout::Dimension;
  v.style.position = platform::layout::Position::Absolute;
  v.style.inset.left = Dimension::length(x);
  v.style.inset.top = Dimension::length(y);
  v.style.size = {Dimension::length(w), Dimension::length(h)};
  v.background = c;
  return v;
}

V raiz(std::vector<V> hijos) {
  using platform::layout::Dimension;
  V r = V().children(std::move(hijos));
  r.style.size = {Dimension::percent(1), Dimension::percent(1)};
  r.background = compositor::Color::from_rgba8(20, 20, 28);
  return r;
}

struct ConSecundaria {
  using Model = int;  // clicks in the secondary window
  using Msg = ::Msg;
  Model init(ui::Handle<Msg>& h) {
    (void)h.post(ui::UserEvent<Msg>::abrir({"ventana secundaria de prueba", 7, 320, 240}));
    return 0;
  }
  [[nodiscard]] V view(const Model&) const {
    return raiz({caja(40, 40, 200, 100, compositor::Color::from_rgba8(200, 30, 30))});
  }
  [[nodiscard]] V view_secondary(const Model& m, uint64_t) const {
    const auto color = m == 0 ? compositor::Color::from_rgba8(30, 200, 60)
                              : compositor::Color::from_rgba8(40, 60, 220);
    return raiz({caja(40, 40, 200, 100, color, V().on_click(Msg{"clic secundario"}))});
  }
  Model update(Model m, Msg msg, ui::Handle<Msg>&) {
    std::fprintf(stderr, "[secundaria] update %d: %s\n", m + 1, msg.texto.c_str());
    return m + 1;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "prueba con ventana secundaria"; }
};

class Registro final : public ui::PresentacionGpu<int> {
 public:
  void redibujar_secundaria(ui::RuntimeState<int>& st, ui::SecondaryState& s,
                            compositor::ViewNode v) override {
    ui::PresentacionGpu<int>::redibujar_secundaria(st, s, std::move(v));
    std::fprintf(stderr, "[secundaria] dibujo de %llu con modelo %d, cache %d\n",
                 static_cast<unsigned long long>(s.key), st.modelo ? *st.modelo : -1,
                 s.sec_render_cache ? 1 : 0);
  }
};

}  // namespace

int main() {
  ConSecundaria app;
  return ui::run(app, std::make_unique<Registro>());
}
