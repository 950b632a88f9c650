// The runtime over the fake event loop: message order, the model kept across a
// suspension, jobs coming back through the queue, invalidation and the watchdog's lines.
#include "orbelin-ui/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/ritmo.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
using platform::window::testing::FakeEventLoop;
namespace ev = platform::window::ev;

struct Msg {
  std::string texto;
};

// Records every update; a message "job:X" spawns a job that answers "X".
struct Registro {
  using Model = std::vector<std::string>;
  using Msg = orbelin::ui::Msg;
  int inits = 0;
  platform::window::FakeClock* reloj = nullptr;
  std::chrono::milliseconds coste{0};
  Model init(Handle<Msg>&) {
    ++inits;
    return {"init"};
  }
  [[nodiscard]] compositor::View<Msg> view(const Model&) const { return {}; }
  Model update(Model m, Msg msg, Handle<Msg>& h) {
    if (reloj) reloj->advance(coste);
    if (msg.texto.starts_with("job:")) {
      h.spawn([t = msg.texto.substr(4)] { return Msg{t}; });
    }
    m.push_back(std::move(msg.texto));
    return m;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  std::optional<Msg> on_file_drop(const Model& m, const std::filesystem::path& p) {
    return Msg{"drop:" + p.string() + "@" + std::to_string(m.size())};
  }
  [[nodiscard]] std::string title() const { return "prueba"; }
};

struct Montaje {
  FakeEventLoop<UserEvent<Msg>> f;
  Registro app;
  Runtime<Registro> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
  platform::window::WindowId ventana() { return rt.estado()->ventana->id(); }
};

TEST(Runtime, FirstResumeCreatesHiddenWindowThenShowsItAndInitsOnce) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  ASSERT_NE(m.rt.estado(), nullptr);
  auto w = m.f.platform->window(m.ventana());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title(), "prueba");
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(m.app.inits, 1);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init"}));
  EXPECT_EQ(m.rt.redibujos(), 1u);  // the first frame is asked for
}

TEST(Runtime, MessagesReachUpdateInQueueOrderAndCostOneRedraw) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  auto proxy = m.f.loop.create_proxy();
  for (const char* t : {"a", "b", "c"}) ASSERT_TRUE(proxy.send_event(UserEvent<Msg>::mensaje(Msg{t})));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init", "a", "b", "c"}));
  EXPECT_EQ(m.rt.redibujos(), 2u);  // three messages, one frame
}

TEST(Runtime, MessageBeforeTheWindowIsDroppedAndSuspensionKeepsTheModel) {
  Montaje m;
  m.rt.dispatch_model(Msg{"temprano"});  // no state yet: nothing happens
  EXPECT_EQ(m.rt.estado(), nullptr);
  m.f.loop.pump_app(m.rt);
  m.rt.dispatch_model(Msg{"x"});
  m.f.platform->push_suspended();
  m.f.loop.pump_app(m.rt);
  ASSERT_EQ(m.rt.estado(), nullptr);
  ASSERT_TRUE(m.rt.apartado());
  // While suspended a message is dropped, and the set-aside model is untouched.
  m.rt.dispatch_model(Msg{"perdido"});
  EXPECT_EQ(*m.rt.apartado(), (std::vector<std::string>{"init", "x"}));
  m.f.platform->push_resumed();
  m.f.loop.pump_app(m.rt);
  ASSERT_NE(m.rt.estado(), nullptr);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init", "x"}));
  EXPECT_EQ(m.app.inits, 1);
  EXPECT_FALSE(m.rt.apartado());
  EXPECT_EQ(m.f.platform->windows_created(), 2);
}

TEST(Runtime, JobMessageComesBackThroughTheQueueToUpdate) {
  Montaje m;
  m.f.platform->set_idle_timeout(50ms);  // lets the job thread post before the pump ends
  m.f.loop.pump_app(m.rt);
  m.rt.dispatch_model(Msg{"job:respuesta"});
  for (int i = 0; i < 200 && m.rt.estado()->modelo->size() < 3; ++i) m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init", "job:respuesta", "respuesta"}));
}

TEST(Runtime, DroppedFileIsOfferedWithTheModel) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  m.f.platform->push(m.ventana(), ev::DroppedFile{"/tmp/a b.zip"});
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(m.rt.estado()->modelo->back(), "drop:/tmp/a b.zip@1");
}

TEST(Runtime, CloseRequestedEndsTheLoop) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  m.f.platform->push(m.ventana(), ev::CloseRequested{});
  auto proxy = m.f.loop.create_proxy();
  ASSERT_TRUE(proxy.send_event(UserEvent<Msg>::mensaje(Msg{"tras-cerrar"})));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(m.rt.estado()->modelo->size(), 1u);  // the loop stopped before the message
}

TEST(InvalidarRender, KeepsTreeAndRectanglesForRecyclingAndSecondCallChangesNothing) {
  RuntimeState<int> st;
  RenderCache c;
  c.montado.nodes.resize(3);
  c.rects.insert(7, layout::Rect{});
  c.overlay.emplace();
  st.cache.emplace(std::move(c));
  invalidar_render(st);
  EXPECT_FALSE(st.cache);
  ASSERT_TRUE(st.reciclar_montado);
  EXPECT_EQ(st.reciclar_montado->nodes.size(), 3u);
  ASSERT_TRUE(st.reciclar_rects);
  EXPECT_TRUE(st.reciclar_rects->find(7));
  invalidar_render(st);
  EXPECT_EQ(st.reciclar_montado->nodes.size(), 3u);
  EXPECT_TRUE(st.reciclar_rects->find(7));
}

TEST(Runtime, DispatchWithoutRenderCacheStillUpdatesAndKeepsRecyclingSlots) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  auto& st = *m.rt.estado();
  st.reciclar_montado.emplace();
  st.reciclar_montado->nodes.resize(2);
  m.rt.dispatch_model(Msg{"y"});
  EXPECT_EQ(st.modelo->back(), "y");
  EXPECT_EQ(st.reciclar_montado->nodes.size(), 2u);
  EXPECT_TRUE(st.ventana->redraw_requested());
}

TEST(Runtime, SlowUpdateWritesTheWatchdogLineWithTheDispatchSite) {
  std::thread([] {
    Montaje m;
    m.app.reloj = &m.f.platform->fake_clock();
    m.f.loop.pump_app(m.rt);
    m.app.coste = 150ms;
    hal::testing::CapturaStderr cap;
    m.rt.dispatch_model(Msg{"lento"});
    const std::string out = cap.texto();
    EXPECT_TRUE(out.starts_with("orbelin: update bloqueó el hilo de UI 150 ms (runtime.hpp:")) << out;
    EXPECT_TRUE(out.ends_with(") — el trabajo pesado va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)\n")) << out;
    m.app.coste = 10ms;
    hal::testing::CapturaStderr cap2;
    m.rt.dispatch_model(Msg{"rapido"});
    EXPECT_EQ(cap2.texto(), "");
  }).join();
}

TEST(HandleForms, SinBucleDropsAndSumideroRunsOnTheJobThread) {
  std::atomic<int> hechos = 0;
  Handle<Msg>::sin_bucle().spawn([&] {
    ++hechos;
    return Msg{"nadie"};
  });
  std::mutex mu;
  std::vector<std::pair<std::string, std::thread::id>> vistos;
  auto sink = std::make_shared<const Handle<Msg>::Sumidero>([&](Msg m) {
    std::lock_guard l(mu);
    vistos.emplace_back(m.texto, std::this_thread::get_id());
  });
  Handle<Msg> h = Handle<Msg>::sumidero(sink);
  Handle<Msg> copia = h;
  copia.spawn([] { return Msg{"s"}; });
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard l(mu);
      if (!vistos.empty() && hechos == 1) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard l(mu);
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0].first, "s");
  EXPECT_NE(vistos[0].second, std::this_thread::get_id());
  EXPECT_EQ(hechos, 1);
  EXPECT_TRUE(h.es_sumidero());
}

TEST(HandleForms, ProxyAfterTheLoopEndedDropsSilently) {
  std::optional<Handle<Msg>> h;
  {
    FakeEventLoop<UserEvent<Msg>> f;
    Registro app;
    Runtime<Registro> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
    f.platform->push_resumed();
    ASSERT_TRUE(f.loop.run_app(rt));  // closes the queue
    h = rt.handle();
  }
  hal::testing::CapturaStderr cap;
  h->enviar(Msg{"tarde"});
  EXPECT_EQ(cap.texto(), "");
}

TEST(RitmoReintento, WaitsDoubleFrom100msUpTo2s) {
  platform::window::FakeClock reloj;
  RitmoReintento r;
  EXPECT_TRUE(r.toca(reloj.now()));
  for (int esperado : {100, 200, 400, 800, 1600, 2000, 2000}) {
    r.fallo(reloj.now());
    EXPECT_EQ(r.espera().count(), esperado);
    reloj.advance(std::chrono::milliseconds(esperado - 1));
    EXPECT_FALSE(r.toca(reloj.now()));
    reloj.advance(1ms);
    EXPECT_TRUE(r.toca(reloj.now()));
  }
  r.exito();
  EXPECT_FALSE(r.siguiente());
  r.fallo(reloj.now());
  EXPECT_EQ(r.espera().count(), 100);
}

}  // namespace
}  // namespace orbelin::ui
