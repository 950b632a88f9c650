// The accessibility tree as a toolkit hands it to the platform: a full update of plain
// nodes keyed by 64-bit ids, the root, the focus, and the events the platform sends back
// (a client wants the first tree, asks for an action, or goes away).
//
// Nothing here touches the platform; the adapters (ATK over AT-SPI2, and a fake for tests)
// take these values as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::a11y {

using NodeId = uint64_t;

// Roles in the toolkit's own numbering (0..31), then the generic container and the window.
enum class Role : uint8_t {
  Button,
  TextInput,
  Heading,
  CheckBox,
  Label,
  Link,
  MenuItem,
  Tab,
  Image,
  Slider,
  Group,
  TabList,
  Toolbar,
  MenuBar,
  Menu,
  List,
  ListItem,
  Tree,
  TreeItem,
  Table,
  Row,
  Cell,
  ColumnHeader,
  ProgressIndicator,
  Alert,
  Status,
  Tooltip,
  Switch,
  Dialog,
  MultilineTextInput,
  Terminal,
  Splitter,
  GenericContainer,
  Window,
};

// In this order: an action above ScrollIntoView is one no node supports.
enum class Action : uint8_t { Click, Focus, Blur, Collapse, Expand, ScrollIntoView, Other };

[[nodiscard]] constexpr uint8_t action_bit(Action a) { return uint8_t(1u << uint8_t(a)); }

struct Bounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // window pixels
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Node {
  Role role = Role::GenericContainer;
  std::optional<Bounds> bounds;
  std::optional<std::string> label, description, value;
  std::optional<bool> toggled, expanded;
  bool disabled = false, read_only = false, required = false;
  uint8_t actions = 0;  // action_bit of each supported action
  std::vector<NodeId> children;
  // What the node shows, as the toolkit tells it apart (unique within a tree; 0: none given,
  // the id alone names it). Two trees' nodes with one identity are one object to the
  // platform, whatever their ids; a node whose identity changes is a new object, the old
  // one gone.
  uint64_t identity = 0;

  [[nodiscard]] bool supports(Action a) const { return (actions & action_bit(a)) != 0; }
  void add_action(Action a) { actions = uint8_t(actions | action_bit(a)); }
  friend bool operator==(const Node&, const Node&) = default;
};

// A full tree: every node, the root's id, the tree's identity and the focused node.
struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes;
  NodeId root = 1;
  std::optional<std::string> toolkit_name, toolkit_version;
  std::array<uint8_t, 16> tree_id{};
  NodeId focus = 1;
};

struct InitialTreeRequested {
  friend bool operator==(const InitialTreeRequested&, const InitialTreeRequested&) = default;
};
struct ActionRequested {
  Action action = Action::Click;
  NodeId target = 0;
  // The identity of the node the client acted on, as the tree it read gave it (0: none).
  uint64_t identity = 0;
  friend bool operator==(const ActionRequested&, const ActionRequested&) = default;
};
struct Deactivated {
  friend bool operator==(const Deactivated&, const Deactivated&) = default;
};
using Event = std::variant<InitialTreeRequested, ActionRequested, Deactivated>;

// A borrowed callable that builds one tree update; valid only during the call it is passed to.
class TreeBuilder {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, TreeBuilder> &&
           std::is_invocable_r_v<TreeUpdate, F&>) TreeBuilder(F&& f)  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o) -> TreeUpdate {
          return (*static_cast<std::remove_reference_t<F>*>(o))();
        }) {}
  TreeUpdate operator()() const { return call_(obj_); }

 private:
  void* obj_;
  TreeUpdate (*call_)(void*);
};

}  // namespace platform::a11y
