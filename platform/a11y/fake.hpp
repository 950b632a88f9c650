// An adapter for tests: a client is switched on and off by hand, requests are injected, and
// every published tree is kept.
#pragma once

#include <optional>
#include <utility>

#include "platform/a11y/adapter.hpp"

namespace platform::a11y {

class FakeAdapter final : public Adapter {
 public:
  explicit FakeAdapter(EventHandler on_event = {}) : on_event_(std::move(on_event)) {}

  bool update_if_active(TreeBuilder build) override {
    ++offers;
    if (!active) return false;
    last = build();
    ++builds;
    return true;
  }

  // A client appears and asks for the first tree.
  void activate() {
    active = true;
    send(InitialTreeRequested{});
  }
  void deactivate() {
    active = false;
    send(Deactivated{});
  }
  // An action on node `target` as the last published tree shows it, as a client that read
  // that tree would ask for it (with the node's identity).
  void request(Action a, NodeId target) {
    uint64_t identity = 0;
    if (last)
      for (const auto& [id, n] : last->nodes)
        if (id == target) identity = n.identity;
    send(ActionRequested{a, target, identity});
  }
  void send(Event e) {
    if (on_event_) on_event_(std::move(e));
  }

  bool active = false;
  int offers = 0, builds = 0;
  std::optional<TreeUpdate> last;

 private:
  EventHandler on_event_;
};

}  // namespace platform::a11y
