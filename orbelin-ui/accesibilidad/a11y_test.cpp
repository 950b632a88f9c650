// The accessibility bridge: tree updates built from hand-made mounted trees, the actions
// turned back into messages, and the runtime's routing of the adapter's requests.
#include "orbelin-ui/accesibilidad/a11y.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orbelin-ui/runtime.hpp"
#include "orbelin-ui/testing/puesto.hpp"
#include "platform/a11y/fake.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace orbelin::ui {
namespace {

using compositor::ArbolAccesible;
using compositor::MountedNode;
using compositor::MsgBox;
using compositor::NodoAccesible;
using compositor::OptMsg;
using compositor::SemanticsSpec;
using platform::a11y::Action;
using platform::a11y::Node;
using platform::a11y::NodeId;
using platform::a11y::Role;
using platform::a11y::TreeUpdate;

constexpr uint64_t kExt = uint64_t{1} << 40;
constexpr uint64_t kHost = uint64_t{1} << 24;

// A mounted tree written by hand: node i gets layout id i + 1 and, when given, a rectangle.
struct Arbol {
  std::vector<MountedNode> nodos;
  layout::ComputedLayout rects;

  // Appends a node whose subtree ends at `fin` (one past its last descendant).
  MountedNode& nodo(uint32_t fin) {
    MountedNode& n = nodos.emplace_back();
    n.layout_node = compositor::LayoutId{uint64_t(nodos.size())};
    n.subtree_end = fin;
    return n;
  }
  void rect(size_t i, layout::Rect r) { rects.insert(nodos[i].layout_node.bits, r); }
  [[nodiscard]] TreeUpdate tree(std::optional<size_t> foco = std::nullopt) const {
    return build_tree(nodos, rects, foco, "vorsk · el común", {});
  }
};

SemanticsSpec& sem(MountedNode& n, uint8_t rol = SemanticsSpec::kSinRol) {
  n.semantics.emplace();
  n.semantics->role = rol;
  return *n.semantics;
}

const Node* buscar(const TreeUpdate& u, NodeId id) {
  for (const auto& [i, n] : u.nodes)
    if (i == id) return &n;
  return nullptr;
}

std::vector<NodeId> ids(const TreeUpdate& u) {
  std::vector<NodeId> out;
  for (const auto& [i, n] : u.nodes) out.push_back(i);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<int> msg(OptMsg m) {
  if (!m) return std::nullopt;
  return std::move(*m).take<int>();
}

std::string texto(const std::optional<std::string>& s) { return s.value_or("<none>"); }

TEST(BuildTree, EmptyTreeIsTheRootAloneFocused) {
  Arbol a;
  const TreeUpdate u = a.tree();
  ASSERT_EQ(u.nodes.size(), 1u);
  EXPECT_EQ(u.nodes[0].first, 1u);
  EXPECT_EQ(u.nodes[0].second.role, Role::Window);
  EXPECT_EQ(texto(u.nodes[0].second.label), "vorsk · el común");
  EXPECT_TRUE(u.nodes[0].second.children.empty());
  EXPECT_EQ(u.root, 1u);
  EXPECT_EQ(u.focus, 1u);
  EXPECT_FALSE(u.toolkit_name);
}

TEST(BuildTree, HiddenSubtreesAreAbsentAndNotNamedByTheirParent) {
  // 0 { 1 (hidden) { 2 { 3 } }, 4 }
  Arbol a;
  a.nodo(5);
  sem(a.nodo(4)).hidden = true;
  a.nodo(4);
  a.nodo(4);
  a.nodo(5);
  const TreeUpdate u = a.tree();
  EXPECT_EQ(ids(u), (std::vector<NodeId>{1, 1000, 1004}));
  EXPECT_EQ(buscar(u, 1000)->children, (std::vector<NodeId>{1004}));
  EXPECT_EQ(buscar(u, 1)->children, (std::vector<NodeId>{1000}));

  Arbol b;  // a hidden root: the window has no children at all
  sem(b.nodo(2)).hidden = true;
  b.nodo(2);
  const TreeUpdate v = b.tree();
  EXPECT_EQ(ids(v), (std::vector<NodeId>{1}));
  EXPECT_TRUE(buscar(v, 1)->children.empty());
}

TEST(BuildTree, RoleBytesMapToPlatformRoles) {
  const struct {
    uint8_t byte;
    Role role;
  } casos[] = {{0, Role::Button},
               {1, Role::TextInput},
               {2, Role::Heading},
               {3, Role::CheckBox},
               {10, Role::Group},
               {16, Role::ListItem},
               {27, Role::Switch},
               {29, Role::MultilineTextInput},
               {31, Role::Splitter},
               {32, Role::GenericContainer},
               {200, Role::GenericContainer}};
  for (const auto& c : casos) {
    EXPECT_EQ(rol_de(c.byte), c.role) << int(c.byte);
    Arbol a;
    sem(a.nodo(1), c.byte);
    EXPECT_EQ(buscar(a.tree(), 1000)->role, c.role) << int(c.byte);
  }
  Arbol sin;
  sin.nodo(1);
  EXPECT_EQ(buscar(sin.tree(), 1000)->role, Role::GenericContainer);
  EXPECT_TRUE(es_campo(true, 1));
  EXPECT_TRUE(es_campo(true, 29));
  EXPECT_FALSE(es_campo(false, 1));
  EXPECT_FALSE(es_campo(true, 0));
}

TEST(BuildTree, LabelsBoundsStatesAndFlags) {
  Arbol a;
  a.nodo(4);  // 0: plain container with a rectangle
  a.rect(0, {10, 20, 30, 40});
  {
    MountedNode& n = a.nodo(2);  // 1: semantics with every state; its text is the label
    auto& s = sem(n, 3);
    s.label = std::make_shared<const std::string>("de la semántica");
    s.description = std::make_shared<const std::string>("desc");
    s.value = std::make_shared<const std::string>("valor");
    s.pressed = true;  // stands in while checked is unset
    s.expanded = false;
    s.disabled = true;
    s.read_only = false;
    s.required = true;
  }
  {
    MountedNode& n = a.nodo(3);  // 2: text, no semantics
    n.text = compositor::texto_por_defecto("en tu mano", 13, {});
  }
  {
    MountedNode& n = a.nodo(4);  // 3: checked wins over pressed
    auto& s = sem(n);
    s.checked = false;
    s.pressed = true;
  }
  const TreeUpdate u = a.tree();
  const Node* n0 = buscar(u, 1000);
  ASSERT_TRUE(n0->bounds);
  EXPECT_EQ(*n0->bounds, (platform::a11y::Bounds{10, 20, 40, 60}));
  EXPECT_FALSE(n0->label);
  EXPECT_EQ(n0->children, (std::vector<NodeId>{1001, 1002, 1003}));
  const Node* n1 = buscar(u, 1001);
  EXPECT_FALSE(n1->bounds);
  EXPECT_EQ(texto(n1->label), "de la semántica");
  EXPECT_EQ(texto(n1->description), "desc");
  EXPECT_EQ(texto(n1->value), "valor");
  EXPECT_EQ(n1->toggled, std::optional<bool>(true));
  EXPECT_EQ(n1->expanded, std::optional<bool>(false));
  EXPECT_TRUE(n1->disabled);
  EXPECT_FALSE(n1->read_only);
  EXPECT_TRUE(n1->required);
  EXPECT_EQ(n1->actions, 0);  // expanded alone gives no Expand without a Click
  EXPECT_EQ(texto(buscar(u, 1002)->label), "en tu mano");
  EXPECT_EQ(buscar(u, 1003)->toggled, std::optional<bool>(false));
  EXPECT_FALSE(buscar(u, 1003)->expanded);
}

TEST(BuildTree, ClickFocusCollapseAndExpandActions) {
  const auto clic = [](MountedNode& n, int m) { n.on_click = MsgBox(m); };
  Arbol a;
  a.nodo(11);                          // 0
  a.nodo(2).raro_mut().focus_key = 7;  // 1: focusable
  clic(a.nodo(3), 1);                  // 2: own click
  sem(a.nodo(5), 0).expanded = true;   // 3: button, one plain clickable child -> Click + Collapse
  clic(a.nodo(5), 2);                  // 4
  sem(a.nodo(8), 0).expanded = false;  // 5: two plain clickable descendants -> nothing
  clic(a.nodo(7), 3);                  // 6
  clic(a.nodo(8), 4);                  // 7
  sem(a.nodo(11), 0);  // 8: its child has a role (passed over); the grandchild counts
  {
    MountedNode& n = a.nodo(11);  // 9
    sem(n, 4);
    clic(n, 5);
  }
  a.nodo(11).raro_mut().on_click_at = compositor::RectPointerFn(
      [](float, float, float, float) -> OptMsg { return MsgBox(6); });  // 10
  const TreeUpdate u = a.tree();
  const auto acciones = [&](NodeId id) { return buscar(u, id)->actions; };
  using platform::a11y::action_bit;
  EXPECT_EQ(acciones(1000), 0);
  EXPECT_EQ(acciones(1001), action_bit(Action::Focus));
  EXPECT_EQ(acciones(1002), action_bit(Action::Click));
  EXPECT_EQ(acciones(1003), action_bit(Action::Click) | action_bit(Action::Collapse));
  EXPECT_EQ(acciones(1005), 0);
  EXPECT_EQ(acciones(1008), action_bit(Action::Click));
  EXPECT_EQ(acciones(1010), action_bit(Action::Click));
}

TEST(BuildTree, FocusComesFromTheRuntimeThenTheFocusedFlagThenAGraft) {
  const auto con_injerto = [](Arbol& a, size_t host, std::optional<uint32_t> foco) {
    auto arbol = std::make_shared<ArbolAccesible>();
    arbol->nodos.resize(2);
    arbol->nodos[0].hijos = {1};
    arbol->foco = foco;
    a.nodos[host].raro_mut().accessible_subtree = arbol;
  };
  struct Caso {
    const char* nombre;
    std::optional<size_t> foco;
    bool marcado;  // node 2 has focused = true
    std::optional<uint32_t> foco_injerto;
    NodeId esperado;
  } casos[] = {
      {"nada", std::nullopt, false, std::nullopt, 1},
      {"del runtime", 1, true, std::nullopt, 1001},
      {"marcado", std::nullopt, true, std::nullopt, 1002},
      {"injerto sin foco propio", std::nullopt, false, 1, kExt + 1 * kHost + 1},
      {"injerto en el nodo enfocado", 1, false, 1, kExt + 1 * kHost + 1},
      {"injerto en otro nodo", 2, false, 1, 1002},
      {"foco del injerto fuera de la lista", std::nullopt, false, 5, 1},
  };
  for (const auto& c : casos) {
    Arbol a;
    a.nodo(3);
    a.nodo(2);
    a.nodo(3);
    if (c.marcado) sem(a.nodos[2]).focused = true;
    con_injerto(a, 1, c.foco_injerto);
    EXPECT_EQ(a.tree(c.foco).focus, c.esperado) << c.nombre;
  }
}

TEST(BuildTree, GraftsFollowOnlyForwardLinksFromTheirRoot) {
  // 0 -> {2}, 1 -> {2}, 2 -> {1, 3}: element 1 is reached only backwards, so it is left
  // out, and so is the cycle through it; 3 is reached forward from 2.
  auto arbol = std::make_shared<ArbolAccesible>();
  arbol->nodos.resize(5);
  arbol->nodos[0].hijos = {2, 0, 9};
  arbol->nodos[1].hijos = {2};
  arbol->nodos[2].hijos = {1, 3};
  arbol->nodos[2].x = 5;
  arbol->nodos[2].y = 6;
  arbol->nodos[2].ancho = 10;
  arbol->nodos[2].alto = 4;
  arbol->nodos[2].etiqueta = "hoja";
  arbol->nodos[2].clicable = true;
  arbol->nodos[2].expandido = false;
  arbol->nodos[3].rol = 1;  // a text field: focusable without the flag
  arbol->nodos[3].marcado = true;
  arbol->foco = 1;  // unreachable: ignored
  Arbol a;
  a.nodo(2);
  a.nodo(2).raro_mut().accessible_subtree = arbol;
  a.nodos[1].raro_mut().on_external_action =
      compositor::ExternalActionFn([](uint32_t) -> OptMsg { return {}; });
  a.rect(1, {100, 200, 50, 50});
  const TreeUpdate u = a.tree();
  const NodeId base = kExt + 1 * kHost;
  EXPECT_EQ(ids(u), (std::vector<NodeId>{1, 1000, 1001, base, base + 2, base + 3}));
  EXPECT_EQ(buscar(u, 1001)->children, (std::vector<NodeId>{base}));
  EXPECT_EQ(buscar(u, base)->children, (std::vector<NodeId>{base + 2}));
  EXPECT_EQ(buscar(u, base + 2)->children, (std::vector<NodeId>{base + 3}));
  const Node* hoja = buscar(u, base + 2);
  EXPECT_EQ(*hoja->bounds, (platform::a11y::Bounds{105, 206, 115, 210}));
  EXPECT_EQ(texto(hoja->label), "hoja");
  using platform::a11y::action_bit;
  EXPECT_EQ(hoja->actions, action_bit(Action::Click) | action_bit(Action::Expand) |
                               action_bit(Action::ScrollIntoView));
  const Node* campo = buscar(u, base + 3);
  EXPECT_EQ(campo->role, Role::TextInput);
  EXPECT_EQ(campo->actions, action_bit(Action::Focus) | action_bit(Action::ScrollIntoView));
  EXPECT_EQ(campo->toggled, std::optional<bool>(true));
  EXPECT_EQ(buscar(u, base)->role, Role::GenericContainer);
  EXPECT_EQ(u.focus, 1u);
}

TEST(MountedIdxFor, OwnIdsOnly) {
  const struct {
    uint64_t id;
    bool ok;
    size_t idx;
  } casos[] = {{0, false, 0},    {1, false, 0},           {999, false, 0},
               {1000, true, 0},  {1003, true, 3},         {kExt - 1, true, size_t(kExt - 1001)},
               {kExt, false, 0}, {~uint64_t{0}, false, 0}};
  for (const auto& c : casos) {
    const auto [ok, idx] = mounted_idx_for(c.id);
    EXPECT_EQ(ok, c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ(idx, c.idx) << c.id;
    }
  }
}

// 0 { 1 click 11, 2 role button expanded=true { 3 click 12 }, 4 positional (with and
// without rectangle), 5 semantics without role, click 15 }
struct Propias : ::testing::Test {
  void SetUp() override {
    a.nodo(7);
    a.nodo(2).on_click = MsgBox(11);
    sem(a.nodo(4), 0).expanded = true;
    a.nodo(4).on_click = MsgBox(12);
    a.nodo(5).raro_mut().on_click_at =
        compositor::RectPointerFn([this](float x, float y, float w, float h) -> OptMsg {
          args = {x, y, w, h};
          return MsgBox(14);
        });
    a.rect(4, {40, 40, 30, 10});
    MountedNode& n = a.nodo(6);
    sem(n);
    n.on_click = MsgBox(15);
    a.nodo(7).raro_mut().on_click_at =
        compositor::RectPointerFn([](float, float, float, float) -> OptMsg { return MsgBox(16); });
  }
  std::optional<int> accion(size_t i, Action act) {
    return msg(accion_propia(a.nodos, a.rects, i, act));
  }
  Arbol a;
  std::array<float, 4> args{};
};

TEST_F(Propias, ActionsResolveToTheTargetsMessage) {
  const struct {
    const char* nombre;
    size_t i;
    Action act;
    std::optional<int> esperado;
  } casos[] = {
      {"fuera del arbol", 7, Action::Click, std::nullopt},
      {"sin semantica, clic", 1, Action::Click, 11},
      {"sin semantica, expandir", 1, Action::Expand, std::nullopt},
      {"sin semantica, foco", 1, Action::Focus, std::nullopt},
      {"boton: clic al hijo", 2, Action::Click, 12},
      {"boton expandido: plegar", 2, Action::Collapse, 12},
      {"boton expandido: expandir", 2, Action::Expand, std::nullopt},
      {"boton: desenfocar", 2, Action::Blur, std::nullopt},
      {"sin rol ni clic propio", 0, Action::Click, std::nullopt},
      {"semantica sin rol: su clic", 5, Action::Click, 15},
      {"semantica sin expandido: plegar", 5, Action::Collapse, std::nullopt},
      {"posicional sin rectangulo", 6, Action::Click, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(accion(c.i, c.act), c.esperado) << c.nombre;
}

TEST_F(Propias, PositionalHandlerIsCalledAtTheCentre) {
  EXPECT_EQ(accion(4, Action::Click), std::optional<int>(14));
  EXPECT_EQ(args, (std::array<float, 4>{15, 5, 30, 10}));
}

// Host 1 carries a list of four elements and a positional handler; host 2 a list and no
// handler at all.
struct Externas : ::testing::Test {
  void SetUp() override {
    auto arbol = std::make_shared<ArbolAccesible>();
    arbol->nodos.resize(4);
    arbol->nodos[0].hijos = {1, 2, 3};
    arbol->nodos[1] = NodoAccesible{.x = 90, .y = -5, .ancho = 20, .alto = 10, .clicable = true};
    arbol->nodos[1].expandido = false;
    arbol->nodos[2] = NodoAccesible{.x = 10, .y = 10, .ancho = 4, .alto = 4, .clicable = true};
    arbol->nodos[3] = NodoAccesible{.x = 1, .y = 1, .ancho = 2, .alto = 2};
    arbol->nodos[3].rol = 29;
    a.nodo(3);
    MountedNode& h = a.nodo(2);
    h.raro_mut().accessible_subtree = arbol;
    h.raro_mut().on_click_at =
        compositor::RectPointerFn([this](float x, float y, float w, float hh) -> OptMsg {
          args = {x, y, w, hh};
          return MsgBox(21);
        });
    h.raro_mut().on_external_action =
        compositor::ExternalActionFn([](uint32_t k) -> OptMsg { return MsgBox(int(100 + k)); });
    a.rect(1, {0, 0, 100, 50});
    a.nodo(3).raro_mut().accessible_subtree = arbol;
  }
  std::optional<int> accion(uint64_t id, Action act) {
    return msg(accion_externa(a.nodos, a.rects, id, act));
  }
  Arbol a;
  std::array<float, 4> args{};
};

TEST_F(Externas, ActionsOnGraftedElements) {
  const uint64_t h1 = kExt + 1 * kHost, h2 = kExt + 2 * kHost;
  const struct {
    const char* nombre;
    uint64_t id;
    Action act;
    std::optional<int> esperado;
  } casos[] = {
      {"id propio", kExt - 1, Action::Click, std::nullopt},
      {"huesped fuera del arbol", kExt + 9 * kHost, Action::Click, std::nullopt},
      {"huesped sin arbol", kExt + 0 * kHost + 1, Action::Click, std::nullopt},
      {"elemento fuera de la lista", h1 + 4, Action::Click, std::nullopt},
      {"accion desconocida", h1 + 1, Action::Other, std::nullopt},
      {"clic", h1 + 2, Action::Click, 21},
      {"clic en lo no clicable", h1 + 3, Action::Click, std::nullopt},
      {"expandir sin expandido", h1 + 2, Action::Expand, std::nullopt},
      {"expandir lo plegado", h1 + 1, Action::Expand, 21},
      {"plegar lo plegado", h1 + 1, Action::Collapse, std::nullopt},
      {"foco de un campo", h1 + 3, Action::Focus, 21},
      {"foco de lo no enfocable", h1 + 2, Action::Focus, std::nullopt},
      {"desenfocar", h1 + 3, Action::Blur, std::nullopt},
      {"revelar", h1 + 3, Action::ScrollIntoView, 103},
      {"revelar sin manejador", h2 + 3, Action::ScrollIntoView, std::nullopt},
      {"clic sin manejador posicional", h2 + 2, Action::Click, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(accion(c.id, c.act), c.esperado) << c.nombre;
}

TEST_F(Externas, ClickLandsOnTheElementsCentreClampedIntoTheHost) {
  ASSERT_EQ(accion(kExt + kHost + 1, Action::Expand), std::optional<int>(21));
  EXPECT_EQ(args, (std::array<float, 4>{100, 0, 100, 50}));  // (100, 0) from (100, 0) clamped
  ASSERT_EQ(accion(kExt + kHost + 2, Action::Click), std::optional<int>(21));
  EXPECT_EQ(args, (std::array<float, 4>{12, 12, 100, 50}));
}

// ---------------------------------------------------------------------------------------
// The runtime's routing, over the falso loop and the falso adapter.

struct App {
  using Model = std::vector<std::string>;
  using Msg = std::string;
  Model init(Handle<Msg>&) { return {}; }
  [[nodiscard]] compositor::View<Msg> view(const Model&) const { return {}; }
  Model update(Model m, Msg msg, Handle<Msg>&) {
    m.push_back(std::move(msg));
    return m;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "vorsk · el común"; }
};

struct Ruteo : ::testing::Test {
  void SetUp() override {
    rt.usar_a11y([this](const std::string& titulo, platform::a11y::EventHandler h) {
      titulo_ = titulo;
      for (platform::window::WindowId id = 1;
           id <= platform::window::WindowId(f.platform->windows_created()); ++id)
        if (auto w = f.platform->window(id))
          visible_al_adjuntar_ = visible_al_adjuntar_ || w->visible();
      auto falso = std::make_unique<platform::a11y::FakeAdapter>(std::move(h));
      falso_ = falso.get();
      return std::make_shared<AdaptadorPlataforma>(std::move(falso));
    });
    f.loop.pump_app(rt);
    ASSERT_NE(rt.estado(), nullptr);
  }
  // 0 { 1 focus key 5, click "a"; 2 carrying an external list whose element 1 clicks "ext" }
  void retener() {
    auto& st = *rt.estado();
    Arbol a;
    a.nodo(3);
    MountedNode& n = a.nodo(2);
    n.on_click = MsgBox(std::string("a"));
    n.raro_mut().focus_key = 5;
    auto arbol = std::make_shared<ArbolAccesible>();
    arbol->nodos.resize(2);
    arbol->nodos[0].hijos = {1};
    arbol->nodos[1].clicable = true;
    MountedNode& h = a.nodo(3);
    h.raro_mut().accessible_subtree = arbol;
    h.raro_mut().on_click_at = compositor::RectPointerFn(
        [](float, float, float, float) -> OptMsg { return MsgBox(std::string("ext")); });
    a.rect(2, {0, 0, 10, 10});
    compositor::Mounted m;
    m.nodes = std::move(a.nodos);
    st.cache.emplace(
        RenderCache{std::move(m), std::move(a.rects), std::nullopt, std::nullopt, std::nullopt});
  }
  void pedir(Action act, uint64_t id) {
    falso_->request(act, id);
    f.loop.pump_app(rt);
  }
  std::vector<std::string>& modelo() { return *rt.estado()->modelo; }

  platform::window::testing::FakeEventLoop<UserEvent<std::string>> f;
  App app;
  Runtime<App> rt{app, Handle<std::string>::proxy(f.loop.create_proxy())};
  platform::a11y::FakeAdapter* falso_ = nullptr;
  std::string titulo_;
  bool visible_al_adjuntar_ = false;
};

TEST_F(Ruteo, AdapterIsAttachedBeforeTheWindowIsShown) {
  EXPECT_EQ(titulo_, "vorsk · el común");
  EXPECT_FALSE(visible_al_adjuntar_);
  EXPECT_TRUE(f.platform->window(rt.estado()->ventana->id())->visible());
}

TEST_F(Ruteo, InitialTreeIsPushedAtOnceWithARetainedFrameElseAfterTheNextFrame) {
  const uint64_t antes = rt.redibujos();
  falso_->activate();
  f.loop.pump_app(rt);
  EXPECT_EQ(falso_->builds, 0);
  EXPECT_GT(rt.redibujos(), antes) << "no retained frame: a redraw is asked for";
  retener();
  falso_->activate();
  f.loop.pump_app(rt);
  ASSERT_EQ(falso_->builds, 1);
  EXPECT_EQ(ids(*falso_->last),
            (std::vector<NodeId>{1, 1000, 1001, 1002, kExt + 2 * kHost, kExt + 2 * kHost + 1}));
  falso_->deactivate();
  f.loop.pump_app(rt);
  const int ofertas = falso_->offers;
  falso_->send(platform::a11y::InitialTreeRequested{});
  f.loop.pump_app(rt);
  EXPECT_EQ(falso_->offers, ofertas + 1);
  EXPECT_EQ(falso_->builds, 1) << "without a client a push builds nothing";
}

TEST_F(Ruteo, ActionsReachUpdateAndBadRequestsDoNothing) {
  retener();
  pedir(Action::Click, 1001);
  EXPECT_EQ(modelo(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(rt.estado()->cache) << "a delivered message drops the retained frame";

  retener();
  pedir(Action::Click, kExt + 2 * kHost + 1);
  EXPECT_EQ(modelo(), (std::vector<std::string>{"a", "ext"}));

  for (const auto& [act, id] :
       std::vector<std::pair<Action, uint64_t>>{{Action::Blur, 1001},
                                                {Action::Click, 999},
                                                {Action::Click, 1003},
                                                {Action::ScrollIntoView, 1001},
                                                {Action::Click, kExt - 1},
                                                {Action::Click, kExt + 2 * kHost + 7},
                                                {Action::Focus, kExt + 2 * kHost + 1}}) {
    retener();
    pedir(act, id);
    EXPECT_TRUE(rt.estado()->cache) << int(act) << " " << id;
  }
  EXPECT_EQ(modelo().size(), 2u);

  invalidar_render(*rt.estado());
  pedir(Action::Click, 1001);  // no retained frame: one is built from the model's empty view
  EXPECT_EQ(modelo().size(), 2u);
}

TEST_F(Ruteo, FocusMovesTheKeyboardFocusToTheNodesKey) {
  retener();
  pedir(Action::Focus, 1001);
  EXPECT_EQ(rt.estado()->entrada.focused_key, std::optional<uint64_t>(5));
  EXPECT_FALSE(rt.estado()->cache);
  EXPECT_TRUE(modelo().empty()) << "no application call";
  retener();
  pedir(Action::Focus, 1000);  // a node without a focus key clears it
  EXPECT_EQ(rt.estado()->entrada.focused_key, std::nullopt);
}

// A list of three cards from the model's offset (one more for each "bajar" it got), each a
// name and a "Devolver" button that names its object; frames are stood in for by building
// the retained frame, marking it presented and pushing its tree. Row i shows `fila(i)`: a
// name, beside the button or inside it, and, when keyed, the object it stands for (the
// button then names it by its key).
struct Lista : ::testing::Test {
  using V = testing::V;
  struct Fila {
    std::string nombre;
    std::optional<uint64_t> clave;
    bool en_boton = false;  // the name is the button's text, and the row holds it alone
  };
  std::function<Fila(size_t)> fila = [](size_t i) {
    return Fila{fmt::format("Objeto {:05}", i), std::nullopt};
  };
  void SetUp() override {
    app.vista = [this](const testing::Recibidos& r) {
      const auto desde = size_t(std::count(r.begin(), r.end(), "bajar"));
      std::vector<V> filas;
      for (size_t i = desde; i < desde + 3; ++i) {
        const auto [nombre, clave, en_boton] = fila(i);
        const std::string objeto = clave ? fmt::format("#{}", *clave) : nombre;
        const auto texto = [&] { return V().text(nombre, 16, {1, 1, 1, 1}); };
        V boton = (en_boton ? V().children({texto()}) : V().children({}))
                      .on_click(testing::Msg{"devolver " + objeto})
                      .role(0);
        boton = std::move(boton).aria_label("Devolver");
        V contenido = testing::caja(280, 12, 100, 40, std::move(boton));
        if (!en_boton) contenido = V().children({texto(), std::move(contenido)});
        V tarjeta = testing::caja(0, float(i - desde) * 74, 400, 64, std::move(contenido));
        if (clave) tarjeta = std::move(tarjeta).key(*clave);
        filas.push_back(std::move(tarjeta));
      }
      return testing::raiz(std::move(filas));
    };
    rt.usar_a11y([this](const std::string&, platform::a11y::EventHandler h) {
      auto falso = std::make_unique<platform::a11y::FakeAdapter>(std::move(h));
      falso_ = falso.get();
      return std::make_shared<AdaptadorPlataforma>(std::move(falso));
    });
    f.loop.pump_app(rt);
    falso_->active = true;
    cuadro();
  }
  void cuadro() {
    auto cx = rt.contexto(&bucle);
    build_hit_cache(cx);
    rt.estado()->cache->presentado = true;
    falso_->send(platform::a11y::InitialTreeRequested{});
    f.loop.pump_app(rt);
  }
  // The "Devolver" of the card named `nombre` in the last tree (the `cual`-th of that name,
  // in the list's order): its id and identity.
  [[nodiscard]] std::pair<NodeId, uint64_t> devolver_de(const std::string& nombre,
                                                        int cual = 0) const {
    const TreeUpdate& u = *falso_->last;
    std::vector<std::pair<NodeId, NodeId>> hallados;  // (card, button)
    for (const auto& [id, n] : u.nodes)
      for (NodeId c : n.children)
        if (const Node* t = buscar(u, c); t && t->label == nombre)
          for (NodeId d : n.children)
            if (const Node* b = buscar(u, d); b && b->label == "Devolver")
              hallados.emplace_back(id, d);
    std::sort(hallados.begin(), hallados.end());
    if (size_t(cual) < hallados.size()) {
      const NodeId d = hallados[size_t(cual)].second;
      return {d, buscar(u, d)->identity};
    }
    ADD_FAILURE() << nombre << " " << cual;
    return {0, 0};
  }
  // The `k`-th "Devolver" of the last tree, in the list's order: its id and identity.
  [[nodiscard]] std::pair<NodeId, uint64_t> devolver_en(size_t k) const {
    for (const auto& [id, n] : falso_->last->nodes)
      if (n.label == "Devolver" && k-- == 0) return {id, n.identity};
    ADD_FAILURE() << k;
    return {0, 0};
  }
  void pulsar(std::pair<NodeId, uint64_t> leido) {
    falso_->send(platform::a11y::ActionRequested{Action::Click, leido.first, leido.second});
    f.loop.pump_app(rt);
  }
  testing::Recibidos& modelo() { return *rt.estado()->modelo; }

  platform::window::testing::FakeEventLoop<UserEvent<testing::Msg>> f;
  testing::AppGrabadora app;
  Runtime<testing::AppGrabadora> rt{app, Handle<testing::Msg>::proxy(f.loop.create_proxy())};
  platform::window::ActiveEventLoop bucle{*f.platform};
  platform::a11y::FakeAdapter* falso_ = nullptr;
};

TEST_F(Lista, AButtonReadBeforeAScrollActsOnItsOwnObjectOrOnNothing) {
  const auto cero = devolver_de("Objeto 00000");
  const auto uno = devolver_de("Objeto 00001");
  rt.dispatch_model(testing::Msg{"bajar"});
  cuadro();  // the cards moved up one place: ids now name the next card's nodes
  ASSERT_EQ(devolver_de("Objeto 00001").first, cero.first);
  pulsar(cero);  // its object scrolled out of the list
  cuadro();
  pulsar(uno);  // its object is now where the first card was
  EXPECT_EQ(modelo(), (testing::Recibidos{"bajar", "devolver Objeto 00001"}));
}

TEST_F(Lista, TwoActionsBetweenFramesBothActOnWhatWasRead) {
  const auto cero = devolver_de("Objeto 00000");
  const auto dos = devolver_de("Objeto 00002");
  pulsar(cero);  // no frame follows: the second press still finds the frame on screen
  pulsar(dos);
  EXPECT_EQ(modelo(), (testing::Recibidos{"devolver Objeto 00000", "devolver Objeto 00002"}));
}

// Two neighbours' drills read alike; every row is keyed by its object, as a list keys it.
struct ListaDeParecidas : Lista {
  void SetUp() override {
    fila = [](size_t i) {
      return Fila{i < 2 ? "Taladro" : fmt::format("Objeto {:05}", i), uint64_t(100 + i)};
    };
    Lista::SetUp();
  }
};

TEST_F(ListaDeParecidas, AButtonReadOnOneLookAlikeNeverActsOnTheOther) {
  const auto primero = devolver_de("Taladro", 0);
  const auto segundo = devolver_de("Taladro", 1);
  EXPECT_NE(primero.second, segundo.second);
  rt.dispatch_model(testing::Msg{"bajar"});
  cuadro();  // the first drill left the list; the other took its place and its id
  ASSERT_EQ(devolver_de("Taladro").first, primero.first);
  pulsar(primero);
  EXPECT_EQ(modelo(), (testing::Recibidos{"bajar"})) << "the look-alike took the press";
  cuadro();
  pulsar(segundo);
  EXPECT_EQ(modelo(), (testing::Recibidos{"bajar", "devolver #101"}));
}

// Rows keyed by their objects whose only text is inside their button: a button read before
// a scroll acts on its own object after it, and the one that took its place is another.
struct ListaDeBotones : Lista {
  void SetUp() override {
    fila = [](size_t i) { return Fila{fmt::format("Objeto {:05}", i), uint64_t(100 + i), true}; };
    Lista::SetUp();
  }
};

TEST_F(ListaDeBotones, AButtonReadBeforeAScrollActsOnItsOwnObject) {
  const auto primero = devolver_en(0);
  const auto segundo = devolver_en(1);
  rt.dispatch_model(testing::Msg{"bajar"});
  cuadro();
  ASSERT_EQ(devolver_en(0).first, primero.first);
  EXPECT_NE(devolver_en(0).second, primero.second) << "another object holds its id";
  EXPECT_EQ(devolver_en(0).second, segundo.second);
  pulsar(segundo);
  EXPECT_EQ(modelo(), (testing::Recibidos{"bajar", "devolver #101"}));
}

// 0 list { 1 column { for each of three rows from `desde`: a box keyed by its object
// (100 + i) around what `fila` appends for the object's name } }, as a list builds its
// column.
Arbol columna(size_t desde, const std::function<void(Arbol&, const char*)>& fila) {
  Arbol a;
  a.nodo(0);
  a.nodo(0);
  for (size_t i = desde; i < desde + 3; ++i) {
    const size_t caja = a.nodos.size();
    a.nodo(0).raro_mut().key = 100 + i;
    fila(a, fmt::format("Objeto {:05}", i).c_str());
    a.nodos[caja].subtree_end = uint32_t(a.nodos.size());
  }
  a.nodos[0].subtree_end = a.nodos[1].subtree_end = uint32_t(a.nodos.size());
  return a;
}

void rotulo(Arbol& a, const char* t) {
  a.nodo(uint32_t(a.nodos.size() + 1)).text = compositor::texto_por_defecto(t, 13, {});
}

// A button named `etiqueta`, with the text `dentro` in it when given.
void boton(Arbol& a, const char* etiqueta, const char* dentro = nullptr) {
  MountedNode& b = a.nodo(uint32_t(a.nodos.size() + 1 + (dentro ? 1 : 0)));
  sem(b, 0).label = std::make_shared<const std::string>(etiqueta);
  b.on_click = MsgBox(1);
  if (dentro) rotulo(a, dentro);
}

// Appends a card (a box) around what `dentro` appends.
void tarjeta(Arbol& a, const std::function<void(Arbol&)>& dentro) {
  const size_t t = a.nodos.size();
  a.nodo(0);
  dentro(a);
  a.nodos[t].subtree_end = uint32_t(a.nodos.size());
}

// The `k`-th "Tomar" of the tree, in its order: its id and identity.
std::pair<NodeId, uint64_t> tomar(const TreeUpdate& u, size_t k) {
  for (const auto& [id, n] : u.nodes)
    if (n.label == "Tomar" && k-- == 0) return {id, n.identity};
  ADD_FAILURE() << k;
  return {0, 0};
}

// A list scrolled by one: each object's "Tomar" keeps its identity wherever its row goes,
// and the one that took its id is another object, whether the keyed box holds the button
// alone with the object's name in it, a card of buttons, the name in one, or a card with
// its name and state; a card's state is still part of what its buttons are.
TEST(Identidad, ARowsKeyKeepsItsNodesWhenTheListScrolls) {
  const auto con_estado = [](const char* estado) {
    return [estado](Arbol& a, const char* nombre) {
      tarjeta(a, [&](Arbol& b) {
        rotulo(b, nombre);
        rotulo(b, estado);
        boton(b, "Tomar");
      });
    };
  };
  const struct {
    const char* nombre;
    std::function<void(Arbol&, const char*)> fila;
  } formas[] = {
      {"the button alone", [](Arbol& a, const char* nombre) { boton(a, "Tomar", nombre); }},
      {"a card of buttons",
       [](Arbol& a, const char* nombre) {
         tarjeta(a, [&](Arbol& b) {
           boton(b, "Ver", nombre);
           boton(b, "Tomar");
         });
       }},
      {"a card with its name and state", con_estado("disponible")},
  };
  for (const auto& forma : formas) {
    SCOPED_TRACE(forma.nombre);
    const TreeUpdate antes = columna(0, forma.fila).tree();
    const TreeUpdate despues = columna(1, forma.fila).tree();
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(tomar(despues, k).second, tomar(antes, k + 1).second) << k;
      ASSERT_EQ(tomar(despues, k).first, tomar(antes, k).first);
      EXPECT_NE(tomar(despues, k).second, tomar(antes, k).second) << k;
    }
  }
  EXPECT_NE(tomar(columna(0, con_estado("disponible")).tree(), 1).second,
            tomar(columna(0, con_estado("prestado")).tree(), 1).second);
}

// 0 { for each name: card { "name", button "Ir" } }
Arbol tarjetas(const std::vector<const char*>& nombres) {
  Arbol a;
  const auto fin = uint32_t(1 + 3 * nombres.size());
  a.nodo(fin);
  for (size_t k = 0; k < nombres.size(); ++k) {
    const auto c = uint32_t(1 + 3 * k);
    a.nodo(c + 3);
    a.nodo(c + 2).text = compositor::texto_por_defecto(nombres[k], 13, {});
    MountedNode& b = a.nodo(c + 3);
    sem(b, 0).label = std::make_shared<const std::string>("Ir");
    b.on_click = MsgBox(int(c));
  }
  return a;
}

TEST(Identidad, NodesAreToldApartByTheirContextAndOrderAndTheWindowHasNone) {
  const TreeUpdate u = tarjetas({"A", "B", "A"}).tree();
  EXPECT_EQ(buscar(u, 1)->identity, 0u);
  std::vector<uint64_t> vistas;
  for (const auto& [id, n] : u.nodes) {
    if (id == 1) continue;
    EXPECT_NE(n.identity >> 63, 0u) << id;
    vistas.push_back(n.identity);
  }
  std::sort(vistas.begin(), vistas.end());
  EXPECT_EQ(std::adjacent_find(vistas.begin(), vistas.end()), vistas.end()) << "unique";
  EXPECT_EQ(id_de_identidad(u, buscar(u, 1006)->identity), std::optional<NodeId>(1006));
  EXPECT_EQ(id_de_identidad(u, 0), std::nullopt);

  // Read on that tree, looked up in one whose cards come in another order: each "Ir" is
  // found on a card of its name, the first A's on the first A, never on the card that took
  // its place.
  const TreeUpdate v = tarjetas({"B", "A", "A"}).tree();
  EXPECT_EQ(id_de_identidad(v, buscar(u, 1003)->identity), std::optional<NodeId>(1006));
  EXPECT_EQ(id_de_identidad(v, buscar(u, 1006)->identity), std::optional<NodeId>(1003));
  EXPECT_EQ(id_de_identidad(v, buscar(u, 1009)->identity), std::optional<NodeId>(1009));
}

// A view whose only text is inside buttons takes the window as its context: the title the
// client read with must not change what an action's lookup, which has no title, finds.
TEST(Identidad, TheWindowsTitleDoesNotChangeWhatANodeIs) {
  Arbol a;
  a.nodo(3);
  a.nodo(3);
  MountedNode& b = a.nodo(3);
  sem(b, 0).label = std::make_shared<const std::string>("Ir");
  b.on_click = MsgBox(1);
  const TreeUpdate con = build_tree(a.nodos, a.rects, std::nullopt, "vorsk · el común", {});
  const TreeUpdate sin = build_tree(a.nodos, a.rects, std::nullopt, "", {});
  ASSERT_NE(buscar(con, 1002), nullptr);
  EXPECT_EQ(id_de_identidad(sin, buscar(con, 1002)->identity), std::optional<NodeId>(1002));
}

// Names a peer can choose: each pair but the first was built to collide under a hash of one
// multiply per eight bytes with nothing secret in it. A button read beside one name is not
// found beside the other, and two objects named by such bytes get two keys.
TEST(Identidad, NamesAndKeysBuiltToCollideAreStillTwo) {
  const struct {
    std::string a, b;
  } textos[] = {
      {"Taladro de Ana 1", "Taladro de Ana 1"},
      {"Taladro de Ana 1", "TalapugaDmhii`)T"},
  };
  for (const auto& [a, b] : textos) {
    SCOPED_TRACE(b);
    const TreeUpdate u = tarjetas({a.c_str()}).tree();
    const TreeUpdate v = tarjetas({b.c_str()}).tree();
    EXPECT_EQ(id_de_identidad(v, buscar(u, 1003)->identity),
              a == b ? std::optional<NodeId>(1003) : std::nullopt);
  }
  const auto bytes = [](std::string_view t) {
    return std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  };
  EXPECT_EQ(clave_de_bytes(bytes("0123456789abcdef")), clave_de_bytes(bytes("0123456789abcdef")));
  EXPECT_NE(clave_de_bytes(bytes("0123456789abcdef")), clave_de_bytes(bytes("0123mpcaPK(3.JLl")));
}

// The hashes take a seed drawn in each process: what two names or keys collide on in one
// process, a peer cannot work out in another. The child is the test binary started afresh.
TEST(Identidad, EachProcessHashesWithASeedOfItsOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto bytes = [](std::string_view t) {
    return std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  };
  const std::string aqui = std::to_string(clave_de_bytes(bytes("0123456789abcdef")));
  // Not overwritten: the child runs this body again and must see the parent's key.
  ::setenv("ORBELIN_PRUEBA_CLAVE_DEL_PADRE", aqui.c_str(), 0);
  EXPECT_EXIT(
      {
        const char* padre = std::getenv("ORBELIN_PRUEBA_CLAVE_DEL_PADRE");
        std::_Exit(padre && std::to_string(clave_de_bytes(bytes("0123456789abcdef"))) != padre ? 0
                                                                                               : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("ORBELIN_PRUEBA_CLAVE_DEL_PADRE");
}

// Thousands of cards, most of them alike, in a tree large enough that equals are numbered a
// share of the tree at a time: every identity is unique, and a card put first and a
// look-alike put last move the other cards' ids but none of their identities (the list
// around them shows two cards more).
TEST(Identidad, ALargeTreeOfLookAlikesKeepsEachIdentityWhenCardsAreAdded) {
  const std::string nombres[] = {
      "", "A", "Taladro", "ñandú 🛠", "Objeto 00001", std::string(300, 'x')};
  std::mt19937 azar(7);
  std::vector<std::string> elegidos;
  for (int k = 0; k < 4000; ++k) elegidos.push_back(nombres[azar() % std::size(nombres)]);
  std::vector<const char*> antes, despues = {"Nuevo"};
  for (const auto& e : elegidos) antes.push_back(e.c_str());
  despues.insert(despues.end(), antes.begin(), antes.end());
  despues.push_back(antes[0]);
  const TreeUpdate u = tarjetas(antes).tree();
  const TreeUpdate v = tarjetas(despues).tree();

  std::vector<uint64_t> vistas;
  for (const auto& [id, n] : u.nodes)
    if (id != 1) vistas.push_back(n.identity);
  std::sort(vistas.begin(), vistas.end());
  EXPECT_EQ(std::adjacent_find(vistas.begin(), vistas.end()), vistas.end()) << "unique";
  std::vector<NodeId> movidos;
  for (const auto& [id, n] : u.nodes)
    if (id > 1000 && id_de_identidad(v, n.identity) != std::optional<NodeId>(id + 3))
      movidos.push_back(id);
  EXPECT_EQ(movidos, std::vector<NodeId>{});
  EXPECT_EQ(id_de_identidad(v, buscar(u, 1000)->identity), std::nullopt);
}

}  // namespace
}  // namespace orbelin::ui
