// The ATK adapter. Index:
//   1. the bridge thread: its GLib context, the session bus watch and the bridge's start;
//   2. the attached windows: their latest tree and the ATK objects handed out for it;
//   3. the GObject types: the application root and one object per tree node;
//   4. AtkUtil: the root and the global event listeners the AT-SPI2 bridge installs;
//   5. attach_atk and the adapter handle the toolkit keeps.
//
// Every ATK call happens on the bridge thread. The toolkit's thread only reads the
// "enabled" flag and hands finished trees over; clients are answered from the latest one.
// Objects are made when a client first asks for a node and kept while what it names lives:
// its identity when the toolkit gives one (the object then follows it to whatever id carries
// it), else its id. A new tree raises events only for objects whose node changed; an object
// whose node no longer shows what it showed is reported gone.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/conexion_x.hpp"
#include "platform/a11y/adapter.hpp"

namespace platform::a11y {
namespace {

struct WindowState;

// ---------------------------------------------------------------------------------------
// 3. GObject types (declared first: the windows hand them out).

struct NodeObject {
  // Has to stay the first member: GObject and ATK treat a pointer to the instance as a pointer to
  // its parent struct, and as_node casts back on the same assumption.
  AtkObject parent;
  WindowState* window;  // null once the window or the node is gone
  // replace() rewrites this when an identity turns up under another id, so it is to be looked up
  // in the window's current tree and not in an older one.
  NodeId id;            // where the node is in the current tree
  uint64_t key;         // what names it across trees: its identity, or its id without one
};
struct NodeObjectClass {
  AtkObjectClass parent;
};

struct AppObject {
  AtkObject parent;
};
struct AppObjectClass {
  AtkObjectClass parent;
};

GType node_object_type();
GType app_object_type();

// ---------------------------------------------------------------------------------------
// 1. The bridge thread.

class Bridge {
 public:
  // The first caller builds the bridge and so starts its thread; initialisation of a local static
  // is thread-safe, so windows attached from several threads still share one bridge.
  static Bridge& get() {
    // Process-wide and never destroyed: the thread may still run at exit.
    static Bridge* b = new Bridge();
    return *b;
  }

  // Runs `f` on the bridge thread, after everything posted before it.
  void post(std::function<void()> f) {
    // The function is moved to the heap because it outlives this call; the destroy notify deletes
    // it after its single run. Sources of equal priority are dispatched in the order they were
    // attached, which is what keeps add_window, replace and the final delete of one window in
    // sequence. Work posted before run() reaches its main loop waits in the context.
    auto* p = new std::function<void()>(std::move(f));
    g_main_context_invoke_full(
        ctx_, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          return G_SOURCE_REMOVE;
        },
        p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  }

  [[nodiscard]] bool enabled() const { return enabled_.load(std::memory_order_acquire); }

  // Bridge thread only.
  AtkObject* root() const { return root_; }
  std::vector<WindowState*>& windows() { return windows_; }
  void add_window(WindowState* w);
  void remove_window(WindowState* w);

 private:
  // Members with default initialisers are already built when the body starts the thread, so run()
  // can use all of them at once. The thread is detached because nothing ever joins it.
  Bridge() : ctx_(g_main_context_new()) {
    std::thread([this] { run(); }).detach();
  }

  // The order matters. AtkUtil and the root must be in place before the bus is watched, because a
  // status reply can start the AT-SPI2 bridge, which asks AtkUtil for the root. Posted work such
  // as add_window also uses root_, and it is not dispatched until the loop runs at the end.
  void run() {
    // Linux limits a thread name to 15 characters and refuses a longer one; this one has 12.
    pthread_setname_np(pthread_self(), "orbelin-a11y");
    // GDBus delivers signals, name changes and async replies in the context that was
    // thread-default when they were requested. Without this push they would go to the process's
    // default context, away from the thread that owns the windows.
    g_main_context_push_thread_default(ctx_);
    install_util();
    root_ = ATK_OBJECT(g_object_new(app_object_type(), nullptr));
    watch_session_bus();
    GMainLoop* loop = g_main_loop_new(ctx_, FALSE);
    g_main_loop_run(loop);
  }

  static void install_util();

  // The session bus as the environment names it; never an autolaunched one (that would
  // start a bus daemon per process on machines without a session).
  static std::string session_address() {
    // An explicit address wins. Otherwise the runtime directory is tried, and only if its "bus"
    // entry exists and is a socket: a directory of /tmp/r gives "unix:path=/tmp/r/bus". If neither
    // works the result is empty and watch_session_bus gives up.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
      std::string p = std::string(r) + "/bus";
      struct stat s {};
      if (::stat(p.c_str(), &s) == 0 && S_ISSOCK(s.st_mode)) return "unix:path=" + p;
    }
    return {};
  }

  void watch_session_bus() {
    const std::string address = session_address();
    if (address.empty()) return;
    GError* err = nullptr;
    // A private connection made synchronously: it blocks the bridge thread alone, and unlike the
    // shared one from g_bus_get it does not end the process when the bus closes. On failure
    // session_ stays null, nothing is subscribed and enabled_ keeps its initial false.
    session_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!session_) {
      g_clear_error(&err);
      return;
    }
    // The last match string filters on the signal's first argument, the interface whose properties
    // changed. The handler ignores the payload and reads both properties again, so it need not
    // handle partial or invalidated values.
    g_dbus_connection_signal_subscribe(
        session_, "org.a11y.Bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
        "/org/a11y/bus", "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer self) { static_cast<Bridge*>(self)->read_status(); },
        this, nullptr);
    // GDBus also reports the owner's state once when the watch begins, and that gives the first
    // status read if the service is already running. When the name has no owner the adapter goes
    // inactive; with the flag already off, set_enabled returns at once.
    g_bus_watch_name_on_connection(
        session_, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<Bridge*>(self)->read_status();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Bridge*>(self)->set_enabled(false);
        },
        this, nullptr);
  }

  void read_status() {
    // Asynchronous, so clients are still answered while the reply is pending. GDBus checks the
    // reply against the given type, and a mismatch arrives as an error like any other failure.
    g_dbus_connection_call(
        session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer self) {
          GError* err = nullptr;
          GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
          // A failed call leaves the enabled flag as it was; it is not read as "off".
          if (!r) {
            g_clear_error(&err);
            return;
          }
          GVariant* props = g_variant_get_child_value(r, 0);
          // g_variant_lookup leaves its output untouched when the key is missing or has another
          // type, so the FALSE defaults stand for absent properties.
          gboolean on = FALSE, reader = FALSE;
          g_variant_lookup(props, "IsEnabled", "b", &on);
          g_variant_lookup(props, "ScreenReaderEnabled", "b", &reader);
          g_variant_unref(props);
          g_variant_unref(r);
          static_cast<Bridge*>(self)->set_enabled(on || reader);
        },
        this);
  }

  void set_enabled(bool on);

  GMainContext* ctx_;
  GDBusConnection* session_ = nullptr;
  AtkObject* root_ = nullptr;
  // Set at the first activation and never cleared: when clients leave and return, the running
  // bridge is used again and only the flag changes.
  bool bridge_up_ = false;
  // Written on the bridge thread and read by the toolkit's thread in update_if_active; the other
  // members below the context belong to the bridge thread.
  std::atomic<bool> enabled_{false};
  // Not owned. A window's position here is its child index under the application root, so the
  // order is visible to clients.
  std::vector<WindowState*> windows_;
};

// ---------------------------------------------------------------------------------------
// 2. Attached windows.

struct WindowState {
  std::string title;
  EventHandler on_event;
  // Null until the first replace(). The tree is const once shared, so nodes can be pointed into
  // without copying as long as this tree stays current.
  std::shared_ptr<const TreeUpdate> tree;
  std::unordered_map<NodeId, size_t> index;                    // id -> position in tree->nodes
  // If node 5 has the children {8, 9}, the entry for 9 is (5, 1). The root normally has no entry,
  // and the getters test for it before looking here.
  std::unordered_map<NodeId, std::pair<NodeId, int>> parents;  // id -> (parent, index in it)
  std::unordered_map<uint64_t, NodeId> ids;                    // key -> id in the tree
  // Owns one reference per entry. Whoever removes an entry must pass the object to retire(), which
  // drops that reference.
  std::unordered_map<uint64_t, NodeObject*> objects;           // by key, one reference each
  Node placeholder;                                            // the window before any tree

  // Until a tree arrives the window answers as a single titled node with id 1; root_id() and
  // node() both rely on that number.
  WindowState(std::string t, EventHandler h) : title(std::move(t)), on_event(std::move(h)) {
    placeholder.role = Role::Window;
    placeholder.label = title;
  }

  // Clients may still hold references to these objects, so they are cut loose from the window and
  // reported defunct; the last reference frees them later.
  ~WindowState() {
    for (auto& [id, o] : objects) retire(o);
  }

  [[nodiscard]] NodeId root_id() const { return tree ? tree->root : 1; }

  // The pointer leads into the current tree, or to the placeholder, and must not be kept across a
  // replace().
  [[nodiscard]] const Node* node(NodeId id) const {
    if (!tree) return id == 1 ? &placeholder : nullptr;
    auto it = index.find(id);
    return it == index.end() ? nullptr : &tree->nodes[it->second].second;
  }

  // Identity 0 means the node has none. A node at id 7 with identity 42 has key 42; with identity
  // 0 its key is 7, and it then counts as the same node only while it stays at id 7.
  static uint64_t key_of(NodeId id, const Node& n) { return n.identity ? n.identity : id; }

  // The object of the node at `id` (made on first use), or null when the id is not in the
  // tree.
  AtkObject* object(NodeId id) {
    const Node* n = node(id);
    if (!n) return nullptr;
    const uint64_t key = key_of(id, *n);
    if (auto it = objects.find(key); it != objects.end()) return ATK_OBJECT(it->second);
    // GObject zero-fills a new instance, so until the window is set below the object answers as a
    // gone node.
    auto* o = static_cast<NodeObject*>(g_object_new(node_object_type(), nullptr));
    o->window = this;
    o->id = id;
    o->key = key;
    objects.emplace(key, o);
    return ATK_OBJECT(o);
  }
  // The live object of the node at `id`, without making one.
  NodeObject* existing(NodeId id) {
    // For callers that must not create an object as a side effect: announcing the removal of a
    // frame no client ever saw would be pointless.
    const Node* n = node(id);
    if (!n) return nullptr;
    auto it = objects.find(key_of(id, *n));
    return it == objects.end() ? nullptr : it->second;
  }

  // Runs the handler directly on the bridge thread, so a handler that blocks would hold up the
  // answers to clients as well.
  void send(Event e) const {
    if (on_event) on_event(std::move(e));
  }

  static void retire(NodeObject* o) {
    // Cleared before the signal, so a listener that queries the object during the emission already
    // finds it defunct. The unref comes last because the emission still needs the object.
    o->window = nullptr;
    atk_object_notify_state_change(ATK_OBJECT(o), ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(o);
  }

  void replace(std::shared_ptr<const TreeUpdate> next);
};

void Bridge::add_window(WindowState* w) {
  // Added before the signal so that the index is right and the root already counts the window: the
  // second window is announced at index 1.
  windows_.push_back(w);
  AtkObject* frame = w->object(w->root_id());
  g_signal_emit_by_name(root_, "children-changed::add", guint(windows_.size() - 1), frame);
  // A window attached while a client is already listening missed the request sent by set_enabled,
  // so it gets its own here.
  if (enabled()) w->send(InitialTreeRequested{});
}

void Bridge::remove_window(WindowState* w) {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i] != w) continue;
    // Announced before the erase, while the index still holds; afterwards later windows move down
    // by one. The caller deletes the window only after this returns.
    if (NodeObject* frame = w->existing(w->root_id()))
      g_signal_emit_by_name(root_, "children-changed::remove", guint(i), frame);
    windows_.erase(windows_.begin() + long(i));
    return;
  }
}

void Bridge::set_enabled(bool on) {
  // Status is read again on each property change, so the same value can arrive repeatedly; only a
  // real change may send events to the windows.
  if (on == enabled()) return;
  if (on && !bridge_up_) {
    // Then the bridge dispatches its D-Bus traffic and events on this thread's context (it
    // must exist before it can be moved). libatspi reads the bus's address from the root
    // window, through a connection of its own.
    {
      std::lock_guard conexion(base::cerrojo_conexion_x());
      atk_bridge_adaptor_init(nullptr, nullptr);
    }
    atk_bridge_set_event_context(ctx_);
    bridge_up_ = true;
  }
  // Stored before the events go out: a toolkit that answers InitialTreeRequested with a tree at
  // once must find enabled() true, or update_if_active would drop the offer. On the way down,
  // offers stop before Deactivated is sent.
  enabled_.store(on, std::memory_order_release);
  for (WindowState* w : windows_) {
    if (on) w->send(InitialTreeRequested{});
    else w->send(Deactivated{});
  }
}

bool states_differ(const Node& a, const Node& b) {
  return a.toggled != b.toggled || a.expanded != b.expanded || a.disabled != b.disabled ||
         a.read_only != b.read_only || a.required != b.required || a.actions != b.actions;
}

// An optional state that disappears is reported as off: toggled going from true to no value raises
// CHECKED with FALSE.
void notify_states(AtkObject* o, const Node& was, const Node& now) {
  if (was.toggled != now.toggled)
    atk_object_notify_state_change(o, ATK_STATE_CHECKED, now.toggled.value_or(false));
  if (was.expanded != now.expanded)
    atk_object_notify_state_change(o, ATK_STATE_EXPANDED, now.expanded.value_or(false));
  // ATK splits this into two states, and node_ref_state_set sets both together, so both change
  // together here.
  if (was.disabled != now.disabled) {
    atk_object_notify_state_change(o, ATK_STATE_ENABLED, !now.disabled);
    atk_object_notify_state_change(o, ATK_STATE_SENSITIVE, !now.disabled);
  }
  if (was.read_only != now.read_only)
    atk_object_notify_state_change(o, ATK_STATE_READ_ONLY, now.read_only);
  if (was.required != now.required)
    atk_object_notify_state_change(o, ATK_STATE_REQUIRED, now.required);
}

// Installs the new tree and its lookup tables first, then compares it with the old one and raises
// events. A client that queries from inside an event therefore already gets new answers. The old
// tree is held until the end because the comparison points into it.
void WindowState::replace(std::shared_ptr<const TreeUpdate> next) {
  std::shared_ptr<const TreeUpdate> old = std::move(tree);
  auto old_index = std::move(index);
  const Node old_placeholder = placeholder;
  tree = std::move(next);
  index.clear();
  parents.clear();
  ids.clear();
  index.reserve(tree->nodes.size());
  ids.reserve(tree->nodes.size());
  // emplace keeps the first entry, so if an id or a key occurs twice in a tree, lookups find its
  // first occurrence in node order.
  for (size_t i = 0; i < tree->nodes.size(); ++i) {
    const auto& [id, n] = tree->nodes[i];
    index.emplace(id, i);
    ids.emplace(key_of(id, n), id);
  }
  // A child listed under two parents likewise keeps the first one found.
  for (const auto& [id, n] : tree->nodes)
    for (size_t k = 0; k < n.children.size(); ++k)
      parents.emplace(n.children[k], std::pair{id, int(k)});

  auto old_node = [&](NodeId id) -> const Node* {
    if (!old) return id == 1 ? &old_placeholder : nullptr;
    auto it = old_index.find(id);
    return it == old_index.end() ? nullptr : &old->nodes[it->second].second;
  };
  // An id that is not in the old tree stands for itself. The new child list below uses the same
  // fallback, so the two lists compare like with like.
  auto old_key = [&](NodeId id) -> uint64_t {
    const Node* n = old_node(id);
    return n ? key_of(id, *n) : id;
  };
  const uint64_t old_focus = old_key(old ? old->focus : 1);

  // Gone objects first, so that no event below names a dead object; the others follow
  // their node to its new id before any event is raised.
  std::vector<std::pair<uint64_t, NodeId>> seen;  // key, id in the old tree
  seen.reserve(objects.size());
  // A snapshot is needed twice over: the next loop erases from the map, and it overwrites o->id,
  // while the old id is still needed to find the node in the old tree.
  for (auto& [key, o] : objects) seen.emplace_back(key, o->id);
  for (auto& [key, was_id] : seen) {
    NodeObject* o = objects[key];
    // If identity 42 was at id 7 and is now at id 9, the object stays and its id becomes 9. A key
    // missing from the new tree means the node is gone.
    if (auto it = ids.find(key); it != ids.end()) {
      o->id = it->second;
      continue;
    }
    // Out of the map before it is retired, so a lookup made during the defunct signal cannot hand
    // out an object about to lose its reference.
    objects.erase(key);
    retire(o);
  }
  // Walks the snapshot and not the map, because object() below may insert new entries. Objects
  // made in this pass have no earlier state to compare and are skipped.
  for (const auto& [key, was_id] : seen) {
    auto it = objects.find(key);
    if (it == objects.end()) continue;
    AtkObject* o = ATK_OBJECT(it->second);
    const Node* was = old_node(was_id);
    const Node* now = node(it->second->id);
    if (!was || !now) continue;
    if (was->label != now->label) g_object_notify(G_OBJECT(o), "accessible-name");
    if (was->description != now->description)
      g_object_notify(G_OBJECT(o), "accessible-description");
    if (was->role != now->role) g_object_notify(G_OBJECT(o), "accessible-role");
    if (states_differ(*was, *now)) notify_states(o, *was, *now);
    // Children are compared by key, so renumbering alone raises nothing: ids 3, 4 with identities
    // 30, 40 that become ids 8, 9 with the same identities give equal lists.
    std::vector<uint64_t> were, are;
    for (NodeId c : was->children) were.push_back(old_key(c));
    for (NodeId c : now->children) {
      const Node* n = node(c);
      are.push_back(n ? key_of(c, *n) : c);
    }
    if (were != are) {
      // Backwards, so that each index still holds for a listener that applies the removals one by
      // one: three children go as 2, 1, 0. The whole list is removed and added again, even for
      // children that stay; those without a live object are skipped.
      for (size_t k = were.size(); k-- > 0;) {
        auto c = objects.find(were[k]);
        if (c != objects.end())
          g_signal_emit_by_name(o, "children-changed::remove", guint(k), c->second);
      }
      // This makes objects for children no client has asked for yet, since the signal has to carry
      // one.
      for (size_t k = 0; k < now->children.size(); ++k)
        if (AtkObject* c = object(now->children[k]))
          g_signal_emit_by_name(o, "children-changed::add", guint(k), c);
    }
  }
  // Compared by key, so a focused node that only moved to another id raises nothing. Loss is
  // announced before gain, and each only for an object that exists; the count() test keeps
  // object() from making one.
  if (const Node* f = node(tree->focus); f && key_of(tree->focus, *f) != old_focus) {
    if (auto it = objects.find(old_focus); it != objects.end())
      atk_object_notify_state_change(ATK_OBJECT(it->second), ATK_STATE_FOCUSED, FALSE);
    if (AtkObject* fo = objects.count(key_of(tree->focus, *f)) ? object(tree->focus) : nullptr)
      atk_object_notify_state_change(fo, ATK_STATE_FOCUSED, TRUE);
  }
}

// ---------------------------------------------------------------------------------------
// 3. The GObject types.

AtkRole atk_role(Role r) {
  // There is no default label, so a compiler that checks enum switches can point out a role added
  // without a mapping; the return after the switch catches values outside the enumeration.
  switch (r) {
    case Role::Button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::TextInput:
      return ATK_ROLE_ENTRY;
    case Role::Heading:
      return ATK_ROLE_HEADING;
    case Role::CheckBox:
      return ATK_ROLE_CHECK_BOX;
    case Role::Label:
      return ATK_ROLE_LABEL;
    case Role::Link:
      return ATK_ROLE_LINK;
    case Role::MenuItem:
      return ATK_ROLE_MENU_ITEM;
    case Role::Tab:
      return ATK_ROLE_PAGE_TAB;
    case Role::Image:
      return ATK_ROLE_IMAGE;
    case Role::Slider:
      return ATK_ROLE_SLIDER;
    case Role::Group:
      return ATK_ROLE_GROUPING;
    case Role::TabList:
      return ATK_ROLE_PAGE_TAB_LIST;
    case Role::Toolbar:
      return ATK_ROLE_TOOL_BAR;
    case Role::MenuBar:
      return ATK_ROLE_MENU_BAR;
    case Role::Menu:
      return ATK_ROLE_MENU;
    case Role::List:
      return ATK_ROLE_LIST;
    case Role::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::Tree:
      return ATK_ROLE_TREE;
    case Role::TreeItem:
      return ATK_ROLE_TREE_ITEM;
    case Role::Table:
      return ATK_ROLE_TABLE;
    case Role::Row:
      return ATK_ROLE_TABLE_ROW;
    case Role::Cell:
      return ATK_ROLE_TABLE_CELL;
    case Role::ColumnHeader:
      return ATK_ROLE_COLUMN_HEADER;
    case Role::ProgressIndicator:
      return ATK_ROLE_PROGRESS_BAR;
    case Role::Alert:
      return ATK_ROLE_ALERT;
    case Role::Status:
      return ATK_ROLE_STATUSBAR;
    case Role::Tooltip:
      return ATK_ROLE_TOOL_TIP;
    case Role::Switch:
      return ATK_ROLE_TOGGLE_BUTTON;
    case Role::Dialog:
      return ATK_ROLE_DIALOG;
    case Role::MultilineTextInput:
      // The same ATK role as a single-line input; node_ref_state_set tells the two apart with
      // SINGLE_LINE and MULTI_LINE.
      return ATK_ROLE_ENTRY;
    case Role::Terminal:
      return ATK_ROLE_TERMINAL;
    case Role::Splitter:
      return ATK_ROLE_SEPARATOR;
    case Role::GenericContainer:
      return ATK_ROLE_PANEL;
    case Role::Window:
      return ATK_ROLE_FRAME;
  }
  return ATK_ROLE_PANEL;
}

// The actions a node exposes, in this order, and their names.
constexpr Action kExposed[] = {Action::Click, Action::Focus, Action::Collapse, Action::Expand,
                               Action::ScrollIntoView};
// Returns string literals, so node_get_action_name can pass the pointer on without anyone having
// to free it.
const char* action_name(Action a) {
  switch (a) {
    case Action::Click:
      return "click";
    case Action::Focus:
      return "focus";
    case Action::Collapse:
      return "collapse";
    case Action::Expand:
      return "expand";
    case Action::ScrollIntoView:
      return "scroll-into-view";
    default:
      return "";
  }
}

// Unchecked, so it is valid only for instances of the node type. It also takes AtkComponent and
// AtkAction pointers, because a GObject interface pointer is the instance's own address.
NodeObject* as_node(gpointer p) { return reinterpret_cast<NodeObject*>(p); }
// The getters go through here, so one null test covers both a closed window and a node that has
// left the tree.
const Node* node_of(gpointer p) {
  NodeObject* o = as_node(p);
  return o->window ? o->window->node(o->id) : nullptr;
}

// An action's index is its place in this filtered list: a node that supports Focus and Expand
// gives {Focus, Expand}, so index 1 is Expand. The list is built again on each call, so an index
// can mean something else after a new tree.
std::vector<Action> exposed(const Node& n) {
  std::vector<Action> out;
  for (Action a : kExposed)
    if (n.supports(a)) out.push_back(a);
  return out;
}

// AtkObject of a node.
const gchar* node_get_name(AtkObject* a) {
  // The string belongs to the current tree and is not copied.
  const Node* n = node_of(a);
  return n && n->label ? n->label->c_str() : nullptr;
}
const gchar* node_get_description(AtkObject* a) {
  const Node* n = node_of(a);
  return n && n->description ? n->description->c_str() : nullptr;
}
AtkRole node_get_role(AtkObject* a) {
  const Node* n = node_of(a);
  return n ? atk_role(n->role) : ATK_ROLE_INVALID;
}
AtkObject* node_get_parent(AtkObject* a) {
  NodeObject* o = as_node(a);
  if (!o->window) return nullptr;
  // The root node is tested first because its parent is the application object, which is not in
  // the tree. The parent's own object is made here if no client has asked for it yet.
  if (o->id == o->window->root_id()) return Bridge::get().root();
  auto it = o->window->parents.find(o->id);
  return it == o->window->parents.end() ? nullptr : o->window->object(it->second.first);
}
gint node_get_n_children(AtkObject* a) {
  const Node* n = node_of(a);
  return n ? gint(n->children.size()) : 0;
}
AtkObject* node_ref_child(AtkObject* a, gint i) {
  const Node* n = node_of(a);
  if (!n || i < 0 || size_t(i) >= n->children.size()) return nullptr;
  AtkObject* c = as_node(a)->window->object(n->children[size_t(i)]);
  return c ? ATK_OBJECT(g_object_ref(c)) : nullptr;
}
gint node_get_index_in_parent(AtkObject* a) {
  NodeObject* o = as_node(a);
  if (!o->window) return -1;
  // A window's frame is indexed by its place among the attached windows, matching app_ref_child;
  // other nodes use the index stored by replace(). Here -1 means no known parent.
  if (o->id == o->window->root_id()) {
    auto& ws = Bridge::get().windows();
    for (size_t i = 0; i < ws.size(); ++i)
      if (ws[i] == o->window) return gint(i);
    return -1;
  }
  auto it = o->window->parents.find(o->id);
  return it == o->window->parents.end() ? -1 : it->second.second;
}
AtkStateSet* node_ref_state_set(AtkObject* a) {
  AtkStateSet* s = atk_state_set_new();
  NodeObject* o = as_node(a);
  const Node* n = node_of(a);
  // A gone node reports DEFUNCT and nothing else; the code below may then rely on a live window.
  if (!n) {
    atk_state_set_add_state(s, ATK_STATE_DEFUNCT);
    return s;
  }
  if (!n->disabled) {
    atk_state_set_add_state(s, ATK_STATE_ENABLED);
    atk_state_set_add_state(s, ATK_STATE_SENSITIVE);
  }
  atk_state_set_add_state(s, ATK_STATE_VISIBLE);
  atk_state_set_add_state(s, ATK_STATE_SHOWING);
  if (n->supports(Action::Focus)) atk_state_set_add_state(s, ATK_STATE_FOCUSABLE);
  if (o->window->tree && o->window->tree->focus == o->id)
    atk_state_set_add_state(s, ATK_STATE_FOCUSED);
  // Three cases: no value means not checkable, false means CHECKABLE alone, true means CHECKABLE
  // and CHECKED. The expanded value below works the same way.
  if (n->toggled) {
    atk_state_set_add_state(s, ATK_STATE_CHECKABLE);
    if (*n->toggled) atk_state_set_add_state(s, ATK_STATE_CHECKED);
  }
  if (n->expanded) {
    atk_state_set_add_state(s, ATK_STATE_EXPANDABLE);
    if (*n->expanded) atk_state_set_add_state(s, ATK_STATE_EXPANDED);
  }
  if (n->read_only) atk_state_set_add_state(s, ATK_STATE_READ_ONLY);
  if (n->required) atk_state_set_add_state(s, ATK_STATE_REQUIRED);
  if (n->role == Role::TextInput || n->role == Role::MultilineTextInput) {
    if (!n->read_only) atk_state_set_add_state(s, ATK_STATE_EDITABLE);
    atk_state_set_add_state(
        s, n->role == Role::TextInput ? ATK_STATE_SINGLE_LINE : ATK_STATE_MULTI_LINE);
  }
  return s;
}
AtkAttributeSet* node_get_attributes(AtkObject* a) {
  const Node* n = node_of(a);
  if (!n || !n->value) return nullptr;
  // The receiver frees the list, the struct and both strings with GLib's allocator, so each is a
  // fresh GLib allocation and nothing points into the tree.
  auto* attr = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attr->name = g_strdup("value");
  attr->value = g_strdup(n->value->c_str());
  return g_slist_append(nullptr, attr);
}

// AtkComponent of a node: its bounds, in window pixels (no window manager tells us where the
// window sits on the screen, so screen and window coordinates are the same here).
void node_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  const Node* n = node_of(c);
  Bounds b = n && n->bounds ? *n->bounds : Bounds{};
  double ox = 0, oy = 0;
  // Parent-relative positions subtract the parent's corner: x0 of 30 in a parent whose x0 is 10
  // gives 20. If the parent has no bounds the offset stays 0.
  if (coords == ATK_XY_PARENT) {
    AtkObject* p = node_get_parent(ATK_OBJECT(c));
    // The parent of a window's root is the application object, which has no NodeObject fields, so
    // the type must be checked before node_of casts it.
    if (p && G_TYPE_CHECK_INSTANCE_TYPE(p, node_object_type())) {
      const Node* pn = node_of(p);
      if (pn && pn->bounds) ox = pn->bounds->x0, oy = pn->bounds->y0;
    }
  }
  if (x) *x = gint(b.x0 - ox);
  if (y) *y = gint(b.y0 - oy);
  // The difference is taken before truncation: from 10.5 to 30.25 is 19.75, reported as 19.
  if (w) *w = gint(b.x1 - b.x0);
  if (h) *h = gint(b.y1 - b.y0);
}
gboolean node_grab_focus(AtkComponent* c) {
  NodeObject* o = as_node(c);
  const Node* n = node_of(c);
  if (!n || !n->supports(Action::Focus)) return FALSE;
  // TRUE means that the request was sent, not that focus has moved; clients see the move when a
  // later tree names the new focus.
  o->window->send(ActionRequested{Action::Focus, o->id, n->identity});
  return TRUE;
}

// AtkAction of a node: each request goes to the toolkit's loop; nothing is done here.
gint node_get_n_actions(AtkAction* a) {
  const Node* n = node_of(a);
  return n ? gint(exposed(*n).size()) : 0;
}
gboolean node_do_action(AtkAction* a, gint i) {
  const Node* n = node_of(a);
  if (!n || i < 0) return FALSE;
  // Built from the current tree, so an index from an older action list is bounds-checked against
  // what the node supports now.
  const auto acts = exposed(*n);
  if (size_t(i) >= acts.size()) return FALSE;
  NodeObject* o = as_node(a);
  o->window->send(ActionRequested{acts[size_t(i)], o->id, n->identity});
  return TRUE;
}
const gchar* node_get_action_name(AtkAction* a, gint i) {
  const Node* n = node_of(a);
  if (!n || i < 0) return nullptr;
  const auto acts = exposed(*n);
  return size_t(i) < acts.size() ? action_name(acts[size_t(i)]) : nullptr;
}
const gchar* node_get_action_description(AtkAction*, gint) { return nullptr; }

// Slots left unset keep what ATK's interface provides.
void component_iface_init(gpointer g, gpointer) {
  auto* i = static_cast<AtkComponentIface*>(g);
  i->get_extents = node_get_extents;
  i->grab_focus = node_grab_focus;
}
void action_iface_init(gpointer g, gpointer) {
  auto* i = static_cast<AtkActionIface*>(g);
  i->get_n_actions = node_get_n_actions;
  i->do_action = node_do_action;
  i->get_name = node_get_action_name;
  i->get_localized_name = node_get_action_name;
  i->get_description = node_get_action_description;
}

void node_class_init(gpointer klass, gpointer) {
  auto* k = ATK_OBJECT_CLASS(klass);
  k->get_name = node_get_name;
  k->get_description = node_get_description;
  k->get_role = node_get_role;
  k->get_parent = node_get_parent;
  k->get_n_children = node_get_n_children;
  k->ref_child = node_ref_child;
  k->get_index_in_parent = node_get_index_in_parent;
  k->ref_state_set = node_ref_state_set;
  k->get_attributes = node_get_attributes;
}

GType node_object_type() {
  // A GType name can be registered once per process, and the static makes later calls return the
  // same type. GLib copies the info structs, so locals are enough. The interfaces are added before
  // the type is returned, and so before an instance can exist.
  static const GType t = [] {
    GTypeInfo info{};
    info.class_size = sizeof(NodeObjectClass);
    info.class_init = node_class_init;
    info.instance_size = sizeof(NodeObject);
    GType type = g_type_register_static(ATK_TYPE_OBJECT, "OrbelinA11yNode", &info, GTypeFlags(0));
    const GInterfaceInfo component{component_iface_init, nullptr, nullptr};
    const GInterfaceInfo action{action_iface_init, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
    return type;
  }();
  return t;
}

// The application: its children are the attached windows.
const gchar* app_get_name(AtkObject*) { return g_get_prgname() ? g_get_prgname() : "orbelin"; }
AtkRole app_get_role(AtkObject*) { return ATK_ROLE_APPLICATION; }
AtkObject* app_get_parent(AtkObject*) { return nullptr; }
gint app_get_index_in_parent(AtkObject*) { return -1; }
gint app_get_n_children(AtkObject*) { return gint(Bridge::get().windows().size()); }
AtkObject* app_ref_child(AtkObject*, gint i) {
  auto& ws = Bridge::get().windows();
  if (i < 0 || size_t(i) >= ws.size()) return nullptr;
  // Works before the first tree too: the root id is then 1 and the placeholder gets an object.
  AtkObject* f = ws[size_t(i)]->object(ws[size_t(i)]->root_id());
  return f ? ATK_OBJECT(g_object_ref(f)) : nullptr;
}
AtkStateSet* app_ref_state_set(AtkObject*) { return atk_state_set_new(); }

void app_class_init(gpointer klass, gpointer) {
  auto* k = ATK_OBJECT_CLASS(klass);
  k->get_name = app_get_name;
  k->get_role = app_get_role;
  k->get_parent = app_get_parent;
  k->get_index_in_parent = app_get_index_in_parent;
  k->get_n_children = app_get_n_children;
  k->ref_child = app_ref_child;
  k->ref_state_set = app_ref_state_set;
}

GType app_object_type() {
  static const GType t = [] {
    GTypeInfo info{};
    info.class_size = sizeof(AppObjectClass);
    info.class_init = app_class_init;
    info.instance_size = sizeof(AppObject);
    return g_type_register_static(ATK_TYPE_OBJECT, "OrbelinA11yApp", &info, GTypeFlags(0));
  }();
  return t;
}

// ---------------------------------------------------------------------------------------
// 4. AtkUtil: the bridge finds the root here and listens to our objects' signals through
// emission hooks it installs with "Toolkit:Type:signal[:detail]" names.

struct Listener {
  // GLib needs both the signal and the hook id to remove an emission hook, so both are kept under
  // the id given to the bridge.
  guint signal;
  gulong hook;
};
// Allocated once and never destroyed, for the same reason as the Bridge: its thread may still be
// running while statics are torn down at exit.
std::map<guint, Listener>& listeners() {
  static auto* m = new std::map<guint, Listener>();
  return *m;
}

guint add_listener(GSignalEmissionHook hook, const gchar* event_type) {
  // "ATK:AtkObject:children-changed:add" splits into toolkit, type, signal and detail. The toolkit
  // part is used only to turn down "window" events.
  gchar** parts = g_strsplit(event_type, ":", 4);
  guint id = 0;
  const guint n = g_strv_length(parts);
  if (n >= 3 && std::strcmp(parts[0], "window") != 0) {
    const GType type = g_type_from_name(parts[1]);
    if (type != 0) {
      // A type's signals exist only once its class or default interface is initialised, so the
      // lookup below could miss them without this reference. It is never released, which keeps the
      // hooked signal registered.
      if (G_TYPE_IS_INTERFACE(type)) g_type_default_interface_ref(type);
      else g_type_class_ref(type);
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal != 0) {
        // A detail of 0 makes the hook run for the signal whatever its detail.
        const GQuark detail = n >= 4 ? g_quark_from_string(parts[3]) : 0;
        const gulong h = g_signal_add_emission_hook(signal, detail, hook, nullptr, nullptr);
        static guint next = 0;
        // Ids start at 1, because 0 is what this function returns when no listener was installed.
        id = ++next;
        listeners().emplace(id, Listener{signal, h});
      }
    }
  }
  g_strfreev(parts);
  return id;
}

void remove_listener(guint id) {
  auto it = listeners().find(id);
  // Unknown ids are ignored, including the 0 of a failed add_listener.
  if (it == listeners().end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  listeners().erase(it);
}

void Bridge::install_util() {
  // The class reference is kept for good, so the overrides stay in place. They must be set before
  // atk_bridge_adaptor_init runs, since the bridge gets the root and adds its listeners through
  // them.
  auto* k = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  k->get_root = [] { return Bridge::get().root(); };
  k->get_toolkit_name = []() -> const gchar* { return ""; };
  k->get_toolkit_version = []() -> const gchar* { return ""; };
  k->add_global_event_listener = add_listener;
  k->remove_global_event_listener = remove_listener;
  k->add_key_event_listener = [](AtkKeySnoopFunc, gpointer) -> guint { return 0; };
  k->remove_key_event_listener = [](guint) {};
  // Registers both types and initialises their classes up front, so add_listener can find them by
  // name before the first object of the type is made.
  g_type_class_ref(node_object_type());
  g_type_class_ref(app_object_type());
}

// ---------------------------------------------------------------------------------------
// 5. The handle the toolkit keeps.

class AtkAdapter final : public Adapter {
 public:
  // The window state is built on the caller's thread and then handed over; from the post onwards
  // only the bridge thread touches it.
  AtkAdapter(WindowInfo info, EventHandler on_event)
      : window_(new WindowState(std::move(info.title), std::move(on_event))) {
    WindowState* w = window_;
    Bridge::get().post([w] { Bridge::get().add_window(w); });
  }

  ~AtkAdapter() override {
    WindowState* w = window_;
    // Deletion is posted and not done here, because tasks queued earlier, such as a replace(),
    // still use the pointer. The destructor returns before it has run, so the handler can still be
    // called until then and must not depend on the adapter being alive.
    Bridge::get().post([w] {
      Bridge::get().remove_window(w);
      delete w;
    });
  }

  bool update_if_active(TreeBuilder build) override {
    Bridge& b = Bridge::get();
    if (!b.enabled()) return false;
    // The builder runs on the caller's thread, and the finished tree is shared as const, so the
    // bridge thread can read it without a lock.
    auto tree = std::make_shared<const TreeUpdate>(build());
    WindowState* w = window_;
    // std::function needs a copyable callable, which a shared_ptr capture allows; the lambda is
    // mutable so that it can move the pointer out.
    b.post([w, tree = std::move(tree)]() mutable { w->replace(std::move(tree)); });
    return true;
  }

 private:
  WindowState* window_;  // owned by the bridge thread from here on
};

}  // namespace

std::unique_ptr<Adapter> attach_atk(WindowInfo window, EventHandler on_event) {
  // Returns before the window is listed, as the constructor only posts that step; offers made
  // right away are queued behind it.
  return std::make_unique<AtkAdapter>(std::move(window), std::move(on_event));
}

}  // namespace platform::a11y
