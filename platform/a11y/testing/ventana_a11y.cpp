// A window-less toolkit for the adapter's client test: it attaches one window to the ATK
// adapter, publishes a small tree when asked, writes every request it gets to standard
// error ("inicial", "accion <n> <id>", "desactivado"), and answers a click on the check
// box by toggling it and a focus request by moving the focus. Runs until killed.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <variant>

#include "platform/a11y/adapter.hpp"

namespace {

using namespace platform::a11y;

TreeUpdate arbol(bool marcada, NodeId foco) {
  TreeUpdate u;
  u.focus = foco;
  Node raiz;
  raiz.role = Role::Window;
  raiz.label = "prueba a11y";
  raiz.children = {1000};
  Node grupo;
  grupo.role = Role::Group;
  grupo.label = "grupo";
  grupo.children = {1001, 1002, 1003};
  Node casilla;
  casilla.role = Role::CheckBox;
  casilla.label = "casilla";
  casilla.toggled = marcada;
  casilla.bounds = Bounds{10, 20, 110, 60};
  casilla.add_action(Action::Click);
  casilla.add_action(Action::Focus);
  Node titulo;
  titulo.role = Role::Heading;
  titulo.label = "título";
  titulo.disabled = true;
  Node campo;
  campo.role = Role::TextInput;
  campo.label = "campo";
  campo.value = "hola";
  campo.required = true;
  campo.add_action(Action::Focus);
  u.nodes = {{1, raiz}, {1000, grupo}, {1001, casilla}, {1002, titulo}, {1003, campo}};
  return u;
}

}  // namespace

int main() {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Event> cola;
  auto adaptador = attach_atk({"prueba a11y"}, [&](Event e) {
    std::lock_guard l(mu);
    cola.push_back(std::move(e));
    cv.notify_one();
  });
  bool marcada = false;
  NodeId foco = 1003;
  for (;;) {
    Event e;
    {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return !cola.empty(); });
      e = std::move(cola.front());
      cola.pop_front();
    }
    if (std::holds_alternative<InitialTreeRequested>(e)) {
      std::fprintf(stderr, "inicial\n");
    } else if (auto* a = std::get_if<ActionRequested>(&e)) {
      std::fprintf(stderr, "accion %d %llu\n", int(a->action), static_cast<unsigned long long>(a->target));
      if (a->action == Action::Click && a->target == 1001) marcada = !marcada;
      if (a->action == Action::Focus) foco = a->target;
    } else {
      std::fprintf(stderr, "desactivado\n");
    }
    std::fflush(stderr);
    adaptador->update_if_active([&] { return arbol(marcada, foco); });
  }
}
