// Properties of the windows over every f32 (NaN, infinities, subnormals, negatives) and
// every count and overscan; run under the sanitizers they also show no undefined behaviour.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "widgets/lazy-list/plan.hpp"
#include "widgets/lazy-list/secciones.hpp"
#include "widgets/lazy-list/ventana.hpp"

namespace widgets::lazy_list {
namespace {

// Any bit pattern half of the time, else an ordinary pixel value.
rc::Gen<float> cualquier_f32() {
  // The second branch gives quarter pixels from −500 to just under 50000, negatives included, so
  // ordinary geometry is tried as often as raw bit patterns.
  return rc::gen::oneOf(rc::gen::map(rc::gen::arbitrary<uint32_t>(),
                                     [](uint32_t b) { return std::bit_cast<float>(b); }),
                        rc::gen::map(rc::gen::inRange(-2000, 200000),
                                     [](int v) { return static_cast<float>(v) / 4; }));
}

rc::Gen<size_t> cualquier_cuenta() {
  // The full size_t range exercises saturation, while counts below 300 make the ends of the list
  // easy to reach.
  return rc::gen::oneOf(rc::gen::arbitrary<size_t>(), rc::gen::inRange<size_t>(0, 300));
}

TEST(Propiedades, VisibleWindow) {
  // rc::check only returns whether the property held, so each test passes that result to
  // EXPECT_TRUE to fail under gtest.
  const bool ok = rc::check("la ventana cae dentro de la lista y cubre el viewport", [] {
    const size_t count = *cualquier_cuenta(), overscan = *cualquier_cuenta();
    const float rh = *cualquier_f32(), off = *cualquier_f32(), vp = *cualquier_f32();
    const auto w = visible_window(count, rh, off, vp, overscan);
    RC_ASSERT(w.start <= count);
    // Subtracting is sound because start <= count was just asserted; start + len could wrap for a
    // wrong window near the top of size_t.
    RC_ASSERT(w.len <= count - w.start);
    const auto p = plan_lista(count, rh, off, vp, overscan);
    RC_ASSERT(p.ventana == w);
    if (p.barra) RC_ASSERT(p.max_scroll > 0);
    // With sane inputs, every row that meets the viewport is built.
    if (std::isfinite(off) && off >= 0 && rh >= 1 && vp >= 1 && vp < 1e5f && off < 1e6f &&
        count < 1000000) {
      // The guard above keeps both quotients finite, non-negative and small enough to cast. At
      // offset 740 with 74 px rows and a 400 px viewport, rows 10 to 15 must be in the window,
      // whatever the overscan.
      const auto primera = static_cast<size_t>(off / rh);
      const auto ultima = std::min(count, static_cast<size_t>(std::ceil((off + vp) / rh)));
      for (size_t i = primera; i < ultima; ++i) RC_ASSERT(i >= w.start && i < w.start + w.len);
    }
  });
  EXPECT_TRUE(ok);
}

TEST(Propiedades, VisibleWindowVaried) {
  const bool ok = rc::check("la ventana variada cae dentro de la lista", [] {
    const auto altos = *rc::gen::container<std::vector<float>>(cualquier_f32());
    std::vector<float> prefijo{0};
    // Bad heights add 0, which keeps the prefix non-decreasing as visible_window_varied requires.
    // The sum may overflow to infinity but cannot become NaN, and there is one more entry than
    // there are rows.
    for (float h : altos) prefijo.push_back(prefijo.back() + (h > 0 && std::isfinite(h) ? h : 0));
    const float off = *cualquier_f32(), vp = *cualquier_f32();
    const auto w = visible_window_varied(prefijo, off, vp, *cualquier_cuenta());
    RC_ASSERT(w.start + w.len <= altos.size());
    // The condition mirrors the function's early return, which gives a default window whose top is
    // not read from the prefix.
    if (prefijo.size() >= 2 && vp > 0) RC_ASSERT(w.top == prefijo[w.start]);
  });
  EXPECT_TRUE(ok);
}

TEST(Propiedades, Secciones) {
  const bool ok = rc::check("unidades en orden de contenido y dentro de sus secciones", [] {
    const auto cuentas = *rc::gen::container<std::vector<size_t>>(rc::gen::inRange<size_t>(0, 200));
    const float rh = *cualquier_f32(), hh = *cualquier_f32(), off = *cualquier_f32(),
                vp = *cualquier_f32();
    // Every visible unit becomes an element of the result, so small counts and an overscan below
    // 10 keep it short even for extreme heights.
    const auto unidades =
        sections_window(cuentas, rh, hh, off, vp, *rc::gen::inRange<size_t>(0, 10));
    // These hold the section of the previous unit and the lowest row index still allowed in it.
    size_t seccion = 0, siguiente_fila = 0;
    bool primera = true;
    for (const auto& u : unidades) {
      if (const auto* h = std::get_if<SectionHeader>(&u)) {
        RC_ASSERT(h->section < cuentas.size());
        // A header must open a later section than the previous unit's, so it can neither repeat
        // nor follow its own rows.
        RC_ASSERT(primera || h->section > seccion);
        seccion = h->section;
        siguiente_fila = 0;
      } else {
        const auto& f = std::get<SectionRow>(u);
        RC_ASSERT(f.section < cuentas.size());
        RC_ASSERT(f.row < cuentas[f.section]);
        // A row may open a later section without a header before it, since that header can lie
        // above the window; within one section the indices must increase.
        RC_ASSERT(primera || f.section > seccion || f.row >= siguiente_fila);
        if (f.section != seccion) siguiente_fila = 0;
        seccion = f.section;
        siguiente_fila = f.row + 1;
      }
      primera = false;
    }
    const auto pegada = sticky_section(cuentas, rh, hh, off);
    if (pegada) RC_ASSERT(pegada->first < cuentas.size());
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace widgets::lazy_list
