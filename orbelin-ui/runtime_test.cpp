// The runtime over the fake event loop: message order, the model kept across a
// suspension, jobs coming back through the queue, invalidation and the watchdog's lines.
#include "orbelin-ui/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/cuadro/informe.hpp"
#include "orbelin-ui/cuadro/ritmo.hpp"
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
  // Null leaves `update` free of charge. A test that wants a slow handler points this at the
  // loop's fake clock and sets `coste`, so no real time passes.
  platform::window::FakeClock* reloj = nullptr;
  std::chrono::milliseconds coste{0};
  // The model starts with one entry, so its size is 1 before any message. That is the number
  // behind the "@1" texts further down.
  Model init(Handle<Msg>&) {
    ++inits;
    return {"init"};
  }
  [[nodiscard]] compositor::View<Msg> view(const Model&) const { return {}; }
  // A job message leaves two entries in the model: "job:X" is recorded at once and "X" follows
  // when the job's answer comes back as a message of its own. `substr(4)` cuts off the four
  // characters of "job:".
  Model update(Model m, Msg msg, Handle<Msg>& h) {
    if (reloj) reloj->advance(coste);
    if (msg.texto.starts_with("job:")) {
      h.spawn([t = msg.texto.substr(4)] { return Msg{t}; });
    }
    // The text is moved out here, so the job above must already have taken its own copy of the
    // tail.
    m.push_back(std::move(msg.texto));
    return m;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent&) { return std::nullopt; }
  // The size after the "@" shows which model the runtime passed in: a drop offered to a model of
  // one entry reads "drop:/x@1".
  std::optional<Msg> on_file_drop(const Model& m, const std::filesystem::path& p) {
    return Msg{"drop:" + p.string() + "@" + std::to_string(m.size())};
  }
  [[nodiscard]] std::string title() const { return "prueba"; }
};

// The order of the members matters. `rt` is built from `f` and `app`, and it works on this very
// `app`, as the tests see `inits` change and set `coste` later. Being declared last, it is also
// destroyed first.
struct Montaje {
  FakeEventLoop<UserEvent<Msg>> f;
  Registro app;
  Runtime<Registro> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
  // Dereferences the state, which is null before the first resume and during a suspension, so call
  // it only while there is a window.
  platform::window::WindowId ventana() { return rt.estado()->ventana->id(); }
};

TEST(Runtime, FirstResumeCreatesHiddenWindowThenShowsItAndInitsOnce) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  ASSERT_NE(m.rt.estado(), nullptr);
  auto w = m.f.platform->window(m.ventana());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title(), "prueba");
  EXPECT_EQ(w->attributes().width, 960u);
  EXPECT_EQ(w->attributes().height, 540u);
  EXPECT_FALSE(w->attributes().min_size);  // the application names none
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(m.app.inits, 1);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init"}));
  EXPECT_EQ(m.rt.redibujos(), 1u);  // the first frame is asked for
}

// The least size an application names for its layout is asked of the window it gets.
TEST(Runtime, TheMainWindowAsksForTheLeastSizeTheApplicationNames) {
  // `Registro` has no `min_size`, and the test above sees no minimum on its window. Adding the
  // member is enough: nothing is virtual, the runtime finds it through its template argument.
  struct ConMinimo : Registro {
    [[nodiscard]] platform::window::LogicalSize min_size() const { return {416, 202}; }
  };
  FakeEventLoop<UserEvent<Msg>> f;
  ConMinimo app;
  Runtime<ConMinimo> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
  f.loop.pump_app(rt);
  ASSERT_NE(rt.estado(), nullptr);
  auto w = f.platform->window(rt.estado()->ventana->id());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->attributes().min_size, (platform::window::LogicalSize{416, 202}));
  EXPECT_EQ(w->attributes().width, 960u);
  EXPECT_EQ(w->title(), "prueba");
}

TEST(Runtime, MessagesReachUpdateInQueueOrderAndCostOneRedraw) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  auto proxy = m.f.loop.create_proxy();
  for (const char* t : {"a", "b", "c"})
    ASSERT_TRUE(proxy.send_event(UserEvent<Msg>::mensaje(Msg{t})));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init", "a", "b", "c"}));
  // One frame came from the first pump, so the three messages together added just one.
  EXPECT_EQ(m.rt.redibujos(), 2u);  // three messages, one frame
}

TEST(Runtime, MessageBeforeTheWindowIsDroppedAndSuspensionKeepsTheModel) {
  Montaje m;
  // Had this been kept for later, "temprano" would show up in the model compared after the resume.
  m.rt.dispatch_model(Msg{"temprano"});  // no state yet: nothing happens
  EXPECT_EQ(m.rt.estado(), nullptr);
  m.f.loop.pump_app(m.rt);
  m.rt.dispatch_model(Msg{"x"});
  m.f.platform->push_suspended();
  m.f.loop.pump_app(m.rt);
  // The suspension takes the whole state away, window included, and leaves the model alone in
  // `apartado()`. The resume then moves it into a new state, which is why two windows are created
  // but `init` runs once.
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
  // Stops at the third entry, the job's answer. If it never arrives, the 200 rounds run out and
  // the comparison below fails instead of the test hanging.
  for (int i = 0; i < 200 && m.rt.estado()->modelo->size() < 3; ++i) m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.estado()->modelo,
            (std::vector<std::string>{"init", "job:respuesta", "respuesta"}));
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
  // The close is still waiting to be handled, so the queue is open and the send succeeds. Only the
  // next pump decides that the message is not delivered.
  ASSERT_TRUE(proxy.send_event(UserEvent<Msg>::mensaje(Msg{"tras-cerrar"})));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(m.rt.estado()->modelo->size(), 1u);  // the loop stopped before the message
}

TEST(Runtime, WindowRequestsPostedThroughTheHandleReachTheMainWindow) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  auto w = m.f.platform->window(m.ventana());
  const Handle<Msg>& h = m.rt.handle();
  struct Paso {
    const char* nombre;
    // Lambdas without captures convert to this plain pointer, so each step builds a fresh event
    // when it is posted.
    UserEvent<Msg> (*evento)();
    bool minimizada, completa;
  };
  // The steps share one window and build on each other: "restore" has to undo what "minimise"
  // left, and "windowed" what "fullscreen" left.
  const Paso pasos[] = {
      {"minimise", [] { return UserEvent<Msg>::minimizar(true); }, true, false},
      {"restore", [] { return UserEvent<Msg>::minimizar(false); }, false, false},
      {"fullscreen", [] { return UserEvent<Msg>::pantalla_completa(true); }, false, true},
      {"windowed", [] { return UserEvent<Msg>::pantalla_completa(false); }, false, false},
  };
  for (const Paso& p : pasos) {
    ASSERT_TRUE(h.post(p.evento())) << p.nombre;
    m.f.loop.pump_app(m.rt);
    EXPECT_EQ(w->minimized(), p.minimizada) << p.nombre;
    EXPECT_EQ(w->fullscreen(), p.completa) << p.nombre;
  }
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init"}));  // no update
}

TEST(Runtime, WakeOnlyRunsOneMoreIteration) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  // The first pump has already waited and asked for a frame, so the checks compare against these
  // counts and not against zero.
  const auto esperas = m.f.platform->waits().size();
  const auto redibujos = m.rt.redibujos();
  ASSERT_TRUE(m.rt.handle().post(UserEvent<Msg>::despertar()));
  m.f.loop.pump_app(m.rt);
  // The wake ends one wait, the iteration ends in the next one, where the pump stops.
  EXPECT_EQ(m.f.platform->waits().size(), esperas + 2);
  EXPECT_EQ(m.rt.redibujos(), redibujos);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init"}));
}

TEST(Runtime, ExitEndsTheLoopBeforeLaterEvents) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  const Handle<Msg>& h = m.rt.handle();
  // All three are queued before the pump. The exit stands between the two messages, so "antes"
  // reaches `update` and "despues" does not.
  ASSERT_TRUE(h.post(UserEvent<Msg>::mensaje(Msg{"antes"})));
  ASSERT_TRUE(h.post(UserEvent<Msg>::salir()));
  ASSERT_TRUE(h.post(UserEvent<Msg>::mensaje(Msg{"despues"})));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.estado()->modelo, (std::vector<std::string>{"init", "antes"}));
}

TEST(Runtime, PostedFileDropIsOfferedWithTheModelAndDroppedWithoutAWindow) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  ASSERT_TRUE(m.rt.handle().post(UserEvent<Msg>::soltar_archivo("/tmp/ñ.pc")));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(m.rt.estado()->modelo->back(), "drop:/tmp/ñ.pc@1");
  m.f.platform->push_suspended();
  m.f.loop.pump_app(m.rt);
  // A true result means that the queue took the event, not that anyone handled it. Without a
  // window the file is not offered; otherwise the set-aside model would have gained
  // "drop:/tmp/b@2".
  ASSERT_TRUE(m.rt.handle().post(UserEvent<Msg>::soltar_archivo("/tmp/b")));
  m.f.loop.pump_app(m.rt);
  EXPECT_EQ(*m.rt.apartado(), (std::vector<std::string>{"init", "drop:/tmp/ñ.pc@1"}));
}

TEST(Runtime, ChooseFileIsAnsweredAtOnceWithNoPathWithOrWithoutAWindow) {
  FakeEventLoop<UserEvent<Msg>> f;
  Registro app;
  Runtime<Registro> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
  // Lets the test call `user_event` directly. A pump would resume the runtime first and create the
  // window, and the case without state could not be reached.
  platform::window::ActiveEventLoop bucle{*f.platform};
  // Before the first resume: no state, still answered.
  auto [pedido, respuesta] = UserEvent<Msg>::elegir_archivo();
  rt.user_event(bucle, std::move(pedido));
  // Checked before `get()`, which would block the test for good if the answer had not been given.
  ASSERT_EQ(respuesta.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(respuesta.get(), std::nullopt);
  // Through the queue, once the window exists.
  f.loop.pump_app(rt);
  auto [pedido2, respuesta2] = UserEvent<Msg>::elegir_archivo();
  ASSERT_TRUE(rt.handle().post(std::move(pedido2)));
  f.loop.pump_app(rt);
  ASSERT_EQ(respuesta2.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(respuesta2.get(), std::nullopt);
  // A requester that has gone away.
  auto [pedido3, respuesta3] = UserEvent<Msg>::elegir_archivo();
  { auto suelta = std::move(respuesta3); }
  // The answer has no receiver left. The loop must get past it, and the model stays as it was.
  ASSERT_TRUE(rt.handle().post(std::move(pedido3)));
  f.loop.pump_app(rt);
  EXPECT_EQ(*rt.estado()->modelo, (std::vector<std::string>{"init"}));
}

TEST(Runtime, AnEventOfAnUnknownWindowIsTheMainWindows) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  const platform::window::WindowId otra = m.ventana() + 41;
  m.f.platform->push(otra, ev::CursorMoved{12, 34});
  m.f.platform->push(otra, ev::DroppedFile{"/x"});
  m.f.loop.pump_app(m.rt);
  // The pointer position goes into the input state and not through `update`, so the file drop that
  // follows still finds a model of one entry.
  EXPECT_EQ(m.rt.estado()->entrada.pointer.x, 12);
  EXPECT_EQ(m.rt.estado()->entrada.pointer.y, 34);
  EXPECT_EQ(m.rt.estado()->modelo->back(), "drop:/x@1");
  m.f.platform->push(0, ev::CloseRequested{});
  ASSERT_TRUE(m.rt.handle().post(UserEvent<Msg>::mensaje(Msg{"tras-cerrar"})));
  m.f.loop.pump_app(m.rt);
  // The two entries are "init" and the drop. The close sent to window 0 ended the loop before
  // "tras-cerrar" was delivered.
  EXPECT_EQ(m.rt.estado()->modelo->size(), 2u);
}

TEST(Runtime, ResumeLeavesTheWindowWindowedAndTheHookNeedsTheModel) {
  Montaje m;
  m.f.loop.pump_app(m.rt);
  auto w = m.f.platform->window(m.ventana());
  EXPECT_FALSE(w->fullscreen());
  EXPECT_FALSE(w->minimized());
  // The call runs in a child process, so its abort does not end this test. An empty model breaks
  // the function's precondition, and the message must mention it.
  EXPECT_DEATH(aplicar_fullscreen_inicial(std::optional<int>{}, *w), "model");
}

// An application with an overlay view, which costs `coste` of the loop's clock.
struct ConCapa : Registro {
  mutable int capas = 0;
  std::chrono::milliseconds coste_capa{0};
  // Counts and charges the call even though there is no overlay to show: the time is spent in
  // asking.
  [[nodiscard]] std::optional<compositor::View<Msg>> view_overlay(const Model&) const {
    ++capas;
    if (reloj) reloj->advance(coste_capa);
    return std::nullopt;
  }
};

// A frame that asks for the overlay view, as the GPU frame does.
struct PideCapa final : Presentacion<Registro::Model> {
  void redibujar(RuntimeState<Registro::Model>&, FuenteCuadro& f) override {
    (void)f.vista_overlay();
  }
};

TEST(Runtime, OverlayViewIsAskedForByTheFrameAndTimedByTheWatchdog) {
  std::thread([] {
    FakeEventLoop<UserEvent<Msg>> f;
    ConCapa app;
    app.reloj = &f.platform->fake_clock();
    Runtime<ConCapa> rt{app, Handle<Msg>::proxy(f.loop.create_proxy()),
                        std::make_unique<PideCapa>()};
    // The first frame runs before the capture starts, so the captured text comes from the second
    // frame alone, the one that costs 20 ms.
    app.coste_capa = 5ms;
    f.loop.pump_app(rt);
    EXPECT_EQ(app.capas, 1);  // the first frame
    app.coste_capa = 20ms;
    hal::testing::CapturaStderr cap;
    rt.dispatch_model(Msg{"x"});
    f.loop.pump_app(rt);
    EXPECT_EQ(app.capas, 2);
    EXPECT_TRUE(cap.texto().starts_with("orbelin: view_overlay() tardó 20.0 ms")) << cap.texto();
  }).join();
}

// A frame side whose wait check costs 700 µs of the loop's clock.
struct EsperaLenta final : Presentacion<Registro::Model> {
  platform::window::FakeClock* reloj = nullptr;
  [[nodiscard]] std::optional<platform::window::Instant> proximo_intento(
      const RuntimeState<Registro::Model>&) const override {
    // The clock is null during the first pump, so only the call measured afterwards is charged.
    if (reloj) reloj->advance(700us);
    return std::nullopt;
  }
};

// The report switch is read once per process: the loop runs in a fresh one.
TEST(Runtime, AboutToWaitTimeCountsAsOtherHandlingUnderTheReport) {
  // In this style the child runs the test binary anew instead of continuing a fork, so it reads
  // the switch with the variable below already set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hal::testing::Entorno e("ORBELIN_PERF", "60");
  // The counter is cleared after the pump, so just the direct `about_to_wait` call is measured:
  // 700 µs must give exactly 700 and exit status 0. The runtime is built with parentheses because
  // the preprocessor would split the macro's arguments at a comma inside braces.
  EXPECT_EXIT(
      {
        FakeEventLoop<UserEvent<Msg>> f;
        Registro app;
        auto pres = std::make_unique<EsperaLenta>();
        EsperaLenta* p = pres.get();
        Runtime<Registro> rt(app, Handle<Msg>::proxy(f.loop.create_proxy()), std::move(pres));
        f.loop.pump_app(rt);
        platform::window::ActiveEventLoop bucle(*f.platform);
        OTROS() = 0;
        p->reloj = &f.platform->fake_clock();
        rt.about_to_wait(bucle);
        const double otros = OTROS();
        if (otros != 700) std::fprintf(stderr, "OTROS %f\n", otros);
        std::_Exit(otros == 700 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InvalidarRender, KeepsTreeAndRectanglesForRecyclingAndSecondCallChangesNothing) {
  RuntimeState<int> st;
  RenderCache c;
  c.montado.nodes.resize(3);
  c.rects.insert(7, layout::Rect{});
  c.overlay.emplace();
  st.cache.emplace(std::move(c));
  // Moves the tree and the rectangles to the recycling slots and empties the cache. The three
  // nodes and key 7 make it visible that the contents travelled along.
  invalidar_render(st);
  EXPECT_FALSE(st.cache);
  ASSERT_TRUE(st.reciclar_montado);
  EXPECT_EQ(st.reciclar_montado->nodes.size(), 3u);
  ASSERT_TRUE(st.reciclar_rects);
  EXPECT_TRUE(st.reciclar_rects->find(7));
  // With no cache left, this call must not replace the filled slots with empty ones.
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
  // No pump has run since the dispatch, so the request is still pending on the window.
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
    // Stops before the line number of the dispatch site, so edits to the header do not break the
    // test. The ending is checked separately.
    EXPECT_TRUE(out.starts_with("orbelin: update bloqueó el hilo de UI 150 ms (runtime.hpp:"))
        << out;
    EXPECT_TRUE(
        out.ends_with(") — el trabajo pesado va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)\n"))
        << out;
    m.app.coste = 10ms;
    // A new capture, so the line written for the 150 ms update is not counted against the 10 ms
    // one, which must stay silent.
    hal::testing::CapturaStderr cap2;
    m.rt.dispatch_model(Msg{"rapido"});
    EXPECT_EQ(cap2.texto(), "");
  }).join();
}

TEST(HandleForms, SinBucleDropsAndSumideroRunsOnTheJobThread) {
  std::atomic<int> hechos = 0;
  // The job runs although its answer goes nowhere, which `hechos` proves. The counter is atomic
  // because the job's thread raises it while this one polls.
  Handle<Msg>::sin_bucle().spawn([&] {
    ++hechos;
    return Msg{"nadie"};
  });
  std::mutex mu;
  std::vector<std::pair<std::string, std::thread::id>> vistos;
  // Runs on the job's thread, so `mu` guards `vistos` here and in each read below.
  auto sink = std::make_shared<const Handle<Msg>::Sumidero>([&](Msg m) {
    std::lock_guard l(mu);
    vistos.emplace_back(m.texto, std::this_thread::get_id());
  });
  Handle<Msg> h = Handle<Msg>::sumidero(sink);
  // Spawning from the copy shows that copies of a handle share the same sink.
  Handle<Msg> copia = h;
  copia.spawn([] { return Msg{"s"}; });
  // Waits for both jobs, for about 5 s at most (500 rounds of 10 ms). The lock is released before
  // the sleep, or the sink could hardly get in to store its message.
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
  // Declared outside the block so that the handle outlives the loop, the application and the
  // runtime it came from.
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
  // The wait doubles with each failure in a row: 100, 200, 400, 800, 1600. The next would be 3200
  // and is cut to 2000, where it stays.
  for (int esperado : {100, 200, 400, 800, 1600, 2000, 2000}) {
    r.fallo(reloj.now());
    EXPECT_EQ(r.espera().count(), esperado);
    // Tests both sides of the limit. With a wait of 100, a retry is refused after 99 ms and
    // allowed at exactly 100.
    reloj.advance(std::chrono::milliseconds(esperado - 1));
    EXPECT_FALSE(r.toca(reloj.now()));
    reloj.advance(1ms);
    EXPECT_TRUE(r.toca(reloj.now()));
  }
  // A success clears the pending retry and the doubling, so the next failure waits 100 ms again
  // and not 2000.
  r.exito();
  EXPECT_FALSE(r.siguiente());
  r.fallo(reloj.now());
  EXPECT_EQ(r.espera().count(), 100);
}

}  // namespace
}  // namespace orbelin::ui
