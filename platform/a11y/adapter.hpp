// The accessibility adapter of one window: it publishes the toolkit's tree to the platform's
// assistive technologies and brings their requests back.
//
// A toolkit attaches the adapter to a window before it first shows it, then offers every new
// tree through `update_if_active`: the builder runs only while some client listens, so with
// nobody listening an offer costs one flag test. Requests (the first tree, an action on a
// node, the client going away) reach the toolkit through the event handler, which the
// adapter calls on a thread of its own: the handler posts them to the toolkit's loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/a11y/tree.hpp"

namespace platform::a11y {

// Called on the adapter's thread; must not block.
using EventHandler = std::function<void(Event)>;

class Adapter {
 public:
  virtual ~Adapter() = default;
  // Runs `build` and publishes its tree when a client is active; whether it ran.
  virtual bool update_if_active(TreeBuilder build) = 0;
};

// The window as the platform lists it before its first tree arrives.
struct WindowInfo {
  std::string title;
};

// The adapter over ATK and the AT-SPI2 bridge. The bridge, its objects and its D-Bus traffic
// live on one process-wide thread with a GLib context of its own, started by the first
// attach; it answers clients from the latest published tree. A client counts as active while
// the session's accessibility bus says so (org.a11y.Status IsEnabled or ScreenReaderEnabled);
// with no session bus the adapter never becomes active.
[[nodiscard]] std::unique_ptr<Adapter> attach_atk(WindowInfo window, EventHandler on_event);

}  // namespace platform::a11y
