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

TreeUpdate tree(bool marked, NodeId focus) {
  TreeUpdate u;
  u.focus = focus;
  Node root;
  root.role = Role::Window;
  root.label = "prueba a11y";
  root.children = {1000};
  Node group;
  group.role = Role::Group;
  group.label = "grupo";
  group.children = {1001, 1002, 1003};
  Node cell;
  cell.role = Role::CheckBox;
  cell.label = "casilla";
  cell.toggled = marked;
  cell.bounds = Bounds{10, 20, 110, 60};
  cell.add_action(Action::Click);
  cell.add_action(Action::Focus);
  Node title;
  title.role = Role::Heading;
  title.label = "título";
  title.disabled = true;
  Node field;
  field.role = Role::TextInput;
  field.label = "campo";
  field.value = "hola";
  field.required = true;
  field.add_action(Action::Focus);
  u.nodes = {{1, root}, {1000, group}, {1001, cell}, {1002, title}, {1003, field}};
  return u;
}

}  // namespace

int main() {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Event> queue;
  auto adapter = attach_atk({"prueba a11y"}, [&](Event e) {
    std::lock_guard l(mu);
    queue.push_back(std::move(e));
    cv.notify_one();
  });
  bool marked = false;
  NodeId focus = 1003;
  for (;;) {
    Event e;
    {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return !queue.empty(); });
      e = std::move(queue.front());
      queue.pop_front();
    }
    if (std::holds_alternative<InitialTreeRequested>(e)) {
      std::fprintf(stderr, "inicial\n");
    } else if (auto* a = std::get_if<ActionRequested>(&e)) {
      std::fprintf(stderr, "accion %d %llu\n", int(a->action),
                   static_cast<unsigned long long>(a->target));
      if (a->action == Action::Click && a->target == 1001) marked = !marked;
      if (a->action == Action::Focus) focus = a->target;
    } else {
      std::fprintf(stderr, "desactivado\n");
    }
    std::fflush(stderr);
    adapter->update_if_active([&] { return tree(marked, focus); });
  }
}
