// The ATK adapter as an AT-SPI client sees it, over the session's accessibility bus: a small
// toolkit (testing/ventana_a11y) attaches a window while no client is active; switching
// accessibility on makes it ask for and publish its tree; roles, names, states, extents and
// action names read back as published; an action and a focus request reach the toolkit, and
// the tree it then publishes is what the client reads next; switching off deactivates it.
#include <atspi/atspi.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "platform/a11y/testing/own_bus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::salida_de;

// Polls cond up to 300 times, 100 ms apart, so it gives up after about 30 s plus the time cond
// takes. The changes waited for happen in other processes, so an immediate check could come too
// early. cond may have side effects: the test fills frame_ in one.
bool until(const std::function<bool()>& cond) {
  for (int i = 0; i < 300; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Redirects all output away, so a failed call shows up just as a later wait that times out. It
// acts on the bus DBUS_SESSION_BUS_ADDRESS names, which own_a11y_bus() sets.
void set_a11y(bool on) {
  salida_de(
      std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                  "variant:boolean:") +
      (on ? "true" : "false") + " >/dev/null 2>&1");
}

// The string libatspi returns belongs to the caller. A null (failed call) reads as "", and g_free
// accepts null.
std::string name(AtspiAccessible* a) {
  gchar* n = atspi_accessible_get_name(a, nullptr);
  std::string s = n ? n : "";
  g_free(n);
  return s;
}

// Copies the states into a set, so the test can use count() after the GLib objects are released.
// It is a snapshot: to see a change, fetch the accessible again through child().
std::set<AtspiStateType> states(AtspiAccessible* a) {
  std::set<AtspiStateType> out;
  AtspiStateSet* s = atspi_accessible_get_state_set(a);
  GArray* arr = atspi_state_set_get_states(s);
  for (guint i = 0; i < arr->len; ++i) out.insert(g_array_index(arr, AtspiStateType, i));
  g_array_free(arr, TRUE);
  g_object_unref(s);
  return out;
}

class AtSpiClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the dbus-send calls and atspi_init() below depend on the session bus
    // address it sets.
    if (!platform::a11y::testing::own_a11y_bus())
      GTEST_SKIP() << "sin dbus-daemon o at-spi-bus-launcher";
    const std::string before = salida_de(
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Get "
        "string:org.a11y.Status string:IsEnabled 2>/dev/null");
    ASSERT_FALSE(before.empty()) << "org.a11y.Bus no responde en el bus propio";
    // dbus-send prints the property as text ending in "boolean true" or "boolean false", so a
    // substring search is enough.
    before_ = before.find("true") != std::string::npos;
    // Accessibility goes off before the toolkit starts; the test first checks that the toolkit is
    // asked for nothing.
    set_a11y(false);
    atspi_init();
  }
  // Runs after a skip or a failed assertion too, so the references may still be null and pid_
  // still -1. The toolkit loops forever and has to be killed.
  void TearDown() override {
    for (AtspiAccessible* a : {frame_, group_})
      if (a) g_object_unref(a);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)base::testing::esperar(pid_, 10s);
    }
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) set_a11y(before_);
  }

  // The whole log so far, not just what is new: a wait must look for a line that no earlier step
  // can have written.
  std::string log() { return base::testing::leer_archivo_texto(dir_ / "log"); }

  // Finds the application by the toolkit's process id and returns its single child, the window, or
  // null while it is not there yet. The caller owns the reference. Clearing the desktop's cache
  // lets each poll see applications that registered since the last one.
  AtspiAccessible* frame() {
    AtspiAccessible* d = atspi_get_desktop(0);
    atspi_accessible_clear_cache(d);
    AtspiAccessible* found = nullptr;
    for (gint i = 0, n = atspi_accessible_get_child_count(d, nullptr); i < n && !found; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(d, i, nullptr);
      if (!app) continue;
      if (atspi_accessible_get_process_id(app, nullptr) == guint(pid_) &&
          atspi_accessible_get_child_count(app, nullptr) == 1)
        found = atspi_accessible_get_child_at_index(app, 0, nullptr);
      g_object_unref(app);
    }
    g_object_unref(d);
    return found;
  }

  // Child i of the group, read afresh.
  AtspiAccessible* child(int i) {
    // Clearing the frame's cache covers its descendants, so states come from the toolkit and not
    // from an earlier read. Needs frame_ and group_ set; the caller releases the result.
    atspi_accessible_clear_cache(frame_);
    return atspi_accessible_get_child_at_index(group_, i, nullptr);
  }

  base::testing::TempDir dir_;
  pid_t pid_ = -1;
  bool before_ = false;
  // Owned references, released in TearDown so that a failed assertion does not leak them.
  AtspiAccessible* frame_ = nullptr;
  AtspiAccessible* group_ = nullptr;
};

TEST_F(AtSpiClient, TheToolkitsTreeAndRequestsGoBothWays) {
  // The predicate matches no variable, so the toolkit inherits this process's environment and with
  // it the test's own session bus.
  pid_ =
      base::testing::lanzar(
          {A11Y_WINDOW}, base::testing::entorno_filtrado([](const std::string&) { return false; }),
          dir_ / "log")
          .pid;
  ASSERT_GT(pid_, 0);
  // An absence cannot be polled for, so an unwanted request gets a fixed 300 ms to appear.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log(), "") << "no client yet: no request, no tree";

  set_a11y(true);
  // The "\n" makes sure the whole line was written. The toolkit logs the request before it
  // publishes, so the tree needs its own wait below.
  ASSERT_TRUE(until([&] { return log().find("inicial\n") != std::string::npos; })) << log();
  ASSERT_TRUE(until([&] {
    // Fetched once and kept: taking it again on each poll would leak the earlier reference.
    if (!frame_) frame_ = frame();
    return frame_ && atspi_accessible_get_child_count(frame_, nullptr) == 1;
  })) << "el frame no llega con su árbol";
  EXPECT_EQ(atspi_accessible_get_role(frame_, nullptr), ATSPI_ROLE_FRAME);
  EXPECT_EQ(name(frame_), "prueba a11y");
  group_ = atspi_accessible_get_child_at_index(frame_, 0, nullptr);
  ASSERT_NE(group_, nullptr);
  EXPECT_EQ(atspi_accessible_get_role(group_, nullptr), ATSPI_ROLE_GROUPING);
  ASSERT_EQ(atspi_accessible_get_child_count(group_, nullptr), 3);

  // The indexes follow the toolkit's child order: 1001, 1002, 1003.
  const struct {
    int i;
    AtspiRole role;
    const char* name;
  } children[] = {{0, ATSPI_ROLE_CHECK_BOX, "casilla"},
                  {1, ATSPI_ROLE_HEADING, "título"},
                  {2, ATSPI_ROLE_ENTRY, "campo"}};
  for (const auto& h : children) {
    AtspiAccessible* c = child(h.i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(atspi_accessible_get_role(c, nullptr), h.role) << h.name;
    EXPECT_EQ(name(c), h.name);
    EXPECT_EQ(atspi_accessible_get_index_in_parent(c, nullptr), h.i);
    g_object_unref(c);
  }

  AtspiAccessible* cell = child(0);
  auto e = states(cell);
  EXPECT_TRUE(e.count(ATSPI_STATE_CHECKABLE) && e.count(ATSPI_STATE_FOCUSABLE) &&
              e.count(ATSPI_STATE_ENABLED));
  // The box is published with toggled set to false: a value is present, so it is checkable, but it
  // is not checked.
  EXPECT_FALSE(e.count(ATSPI_STATE_CHECKED));
  AtspiComponent* comp = atspi_accessible_get_component_iface(cell);
  ASSERT_NE(comp, nullptr);
  AtspiRect* r = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_WINDOW, nullptr);
  ASSERT_NE(r, nullptr);
  // The toolkit publishes corners {10, 20, 110, 60}; the client reads a size: 110 - 10 = 100 and
  // 60 - 20 = 40.
  EXPECT_EQ((std::array<int, 4>{r->x, r->y, r->width, r->height}),
            (std::array<int, 4>{10, 20, 100, 40}));
  g_free(r);
  AtspiAction* acc = atspi_accessible_get_action_iface(cell);
  ASSERT_NE(acc, nullptr);
  ASSERT_EQ(atspi_action_get_n_actions(acc, nullptr), 2);
  for (int i = 0; i < 2; ++i) {
    gchar* n = atspi_action_get_action_name(acc, i, nullptr);
    EXPECT_STREQ(n, i == 0 ? "click" : "focus");
    g_free(n);
  }

  AtspiAccessible* title = child(1);
  EXPECT_FALSE(states(title).count(ATSPI_STATE_ENABLED)) << "disabled";
  g_object_unref(title);
  AtspiAccessible* field = child(2);
  // The toolkit's focus starts at 1003, this field.
  e = states(field);
  EXPECT_TRUE(e.count(ATSPI_STATE_FOCUSED) && e.count(ATSPI_STATE_EDITABLE) &&
              e.count(ATSPI_STATE_SINGLE_LINE) && e.count(ATSPI_STATE_REQUIRED));
  g_object_unref(field);

  // The click travels to the toolkit, which publishes the box checked.
  EXPECT_TRUE(atspi_action_do_action(acc, 0, nullptr));
  // 0 is Action::Click and 1001 the box's id. The line is logged before the new tree is published,
  // hence the second wait for the state.
  ASSERT_TRUE(until([&] { return log().find("accion 0 1001\n") != std::string::npos; })) << log();
  ASSERT_TRUE(until([&] {
    AtspiAccessible* c = child(0);
    const bool marked = states(c).count(ATSPI_STATE_CHECKED) > 0;
    g_object_unref(c);
    return marked;
  }));
  // A focus request moves the focus there.
  EXPECT_TRUE(atspi_component_grab_focus(comp, nullptr));
  // 1 is Action::Focus; the focus moves from 1003 to 1001.
  ASSERT_TRUE(until([&] { return log().find("accion 1 1001\n") != std::string::npos; })) << log();
  ASSERT_TRUE(until([&] {
    AtspiAccessible* c = child(0);
    const bool focused = states(c).count(ATSPI_STATE_FOCUSED) > 0;
    g_object_unref(c);
    return focused;
  }));
  g_object_unref(acc);
  g_object_unref(comp);
  g_object_unref(cell);

  set_a11y(false);
  ASSERT_TRUE(until([&] { return log().find("desactivado\n") != std::string::npos; })) << log();
}

}  // namespace
