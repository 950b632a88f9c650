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
  void request(Action a, NodeId target) { send(ActionRequested{a, target}); }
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
