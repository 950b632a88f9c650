#include "vorsk-app-orbelin/pantallas.hpp"

#include <memory>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "base/saltos.hpp"
#include "base/utf8.hpp"
#include "orbelin-ui/accesibilidad/identidad.hpp"
#include "vorsk-core/grafo.hpp"
#include "widgets/lazy-list/lista.hpp"
#include "widgets/navigator/disposicion.hpp"
#include "widgets/scroll/scroll.hpp"

namespace vorsk::app {
namespace {

using orbelin::theme::Color;
using platform::layout::AlignItems;
using platform::layout::Dimension;
using platform::layout::FlexDirection;
using platform::layout::JustifyContent;
using platform::layout::LengthPercentage;

Dimension px(float v) { return Dimension::length(v); }
Dimension todo() { return Dimension::percent(1.0f); }
LengthPercentage lp(float v) { return LengthPercentage::length(v); }

Vista texto(std::string t, float tamano, Color c) { return Vista().text(std::move(t), tamano, c); }

// A text that gives way to its neighbours: its box shrinks with no floor from its content,
// and its lines break anywhere (a path or a long name is one long word).
Vista texto_que_cede(std::string t, float tamano, Color c) {
  Vista v = texto(std::move(t), tamano, c);
  v.nodo().text->overflow_anywhere = true;
  v.style.min_size.width = px(0);
  return v;
}

// As above, on one line ending in "…" where it is cut. A name of any length or any number of
// lines then stays in its card and never pushes the buttons away; its line breaks read as
// spaces, so two names that differ after their first line still differ on screen.
Vista texto_de_una_linea(const std::string& t, float tamano, Color c) {
  Vista v = texto_que_cede(base::saltos_como_espacios(t), tamano, c);
  v.nodo().text->max_lines = 1;
  v.nodo().text->ellipsis = true;
  return v;
}

Vista con_hijos(std::vector<Vista> hijos) { return Vista().children(std::move(hijos)); }

template <class... V>
std::vector<Vista> lista(V&&... v) {
  std::vector<Vista> r;
  r.reserve(sizeof...(v));
  (r.push_back(std::forward<V>(v)), ...);
  return r;
}

// The header of both screens: the title on the left, one button on the right, whatever the
// title's length.
Vista cabecera(const Theme& tema, std::string titulo, Vista boton_derecho) {
  Vista c = con_hijos(
      lista(texto_de_una_linea(std::move(titulo), 20, tema[9]), std::move(boton_derecho)));
  c.style.size = {todo(), px(kAltoCabecera)};
  c.style.align_items = AlignItems::Center;
  c.style.justify_content = JustifyContent::SpaceBetween;
  c.style.gap.width = lp(kHuecoTarjeta);  // as on a card: only a title that fills the row meets it
  return c;
}

// Both screens' root: a padded column on the background colour.
Vista raiz(const Theme& tema, std::vector<Vista> hijos) {
  Vista r = con_hijos(std::move(hijos));
  r.style.size = {todo(), todo()};
  r.style.flex_direction = FlexDirection::Column;
  r.style.padding = {lp(kMargen), lp(kMargen), lp(kMargen), lp(kMargen)};
  r.style.gap.height = lp(kHueco);
  r.background = tema[0];
  return r;
}

widgets::scroll::ScrollPalette paleta_lista(const Theme& tema) {
  widgets::scroll::ScrollPalette p;
  p.track = tema[2];
  p.thumb = tema[13];
  p.thumb_hover = tema[15];
  p.width = 10;
  p.wheel_step = kPasoRueda;
  p.thumb_alpha = 0.55f;
  return p;
}

// A row's key: its object. Two neighbours' cards that read alike ("Taladro", "disponible")
// are then two accessible objects, and an action read on one never reaches the other.
uint64_t clave_de_objeto(const IdObjeto& id) { return orbelin::ui::clave_de_bytes(id.bytes); }

// An empty box as high as the window, whose builder writes that height into `alto`. Placed
// before the list, it is expanded before the list's builder, which reads it there (a builder
// is given its own size only, and the list's height also depends on the status line's).
Vista alto_de_la_ventana(std::shared_ptr<float> alto) {
  Vista v = Vista().layout_builder([alto = std::move(alto)](orbelin::compositor::Constraints c) {
    *alto = c.height;
    return Vista();
  });
  v.style.position = platform::layout::Position::Absolute;
  v.style.inset.top = px(0);
  v.style.inset.bottom = px(0);
  v.style.size.width = px(0);
  return v;
}

// The object list in whatever size the window leaves it. The list is built once the layout
// has given that size, so its visible rows, its offset's bound, its scrollbar and the
// bound that its scroll messages carry are those of the viewport as drawn. Its cards offer
// their buttons only in a window at least as big as the one asked for, in which the wheel
// brings every card whole into view, and only where a whole card fits with its name beside
// them. The builder reads the model's rows: the model must outlive the view until its
// layout builders have run, as it does in the runtime, which expands every view as soon as
// it is built.
Vista lista_de_objetos(const Modelo& m, const Theme& tema, std::shared_ptr<const float> ventana) {
  Vista v = Vista().layout_builder(
      [filas = &m.filas, scroll = m.scroll, tema, ventana](orbelin::compositor::Constraints c) {
        const float alto = c.height;
        const size_t n = filas->size();
        const float offset =
            widgets::scroll::clamp_offset(scroll, static_cast<float>(n) * kAltoFila, alto);
        const bool botones = c.width >= kAnchoTarjetaConBotones &&
                             *ventana >= static_cast<float>(tamano_minimo().height) &&
                             alto >= kAltoTarjeta;
        return widgets::lazy_list::lazy_list_fixed<Msg>(
            n, kAltoFila, offset, alto, kFilasExtra,
            [&](size_t i) { return tarjeta(tema, (*filas)[i], botones); },
            [&](size_t i) { return clave_de_objeto((*filas)[i].id); }, paleta_lista(tema),
            [alto](float d) {
              return Msg(Msg::Scroll{d, alto});
            });
      });
  v.style.size = {todo(), Dimension::automatic()};
  return v;
}

// The list screen: the header, the list taking the height left, and the status line at the
// bottom. The status line keeps its place while it is empty, so that a job's status text
// never moves a card nor shrinks the list under the pointer; only a text longer than one
// line takes more, from the bottom of the list, where no card moves either.
Vista pantalla_lista(const Modelo& m, const Theme& tema) {
  std::vector<Vista> partes;
  partes.reserve(4);
  auto alto_ventana = std::make_shared<float>(0.0f);
  if (!m.filas.empty()) partes.push_back(alto_de_la_ventana(alto_ventana));
  partes.push_back(cabecera(tema, titulo_lista(m.identidad),
                            boton("Refrescar", tema[5], tema[9], Msg::Refrescar{})));

  Vista cuerpo = m.filas.empty() ? Vista() : lista_de_objetos(m, tema, std::move(alto_ventana));
  cuerpo.style.flex_grow = 1;
  cuerpo.style.flex_shrink = 1;
  cuerpo.style.flex_basis = px(0);
  cuerpo.style.min_size.height = px(0);
  partes.push_back(std::move(cuerpo));

  // A failure's text ends in its reason, so all of it shows: the row grows past its one
  // line when it needs to.
  Vista estado =
      m.estado.empty() ? Vista() : con_hijos(lista(texto_que_cede(m.estado, 15, tema[10])));
  estado.style.size = {todo(), Dimension::automatic()};
  estado.style.min_size.height = px(kAltoEstado);
  estado.style.flex_shrink = 0;
  estado.style.align_items = AlignItems::Center;
  partes.push_back(std::move(estado));
  return raiz(tema, std::move(partes));
}

// The graph's labels hold the birth's name and a missing item's note cut to a few
// characters; where that cut something off, the title says so with "…", as every one-line
// text does where it is cut.
void marcar_recortes(const CadenaCustodia& c, std::vector<widgets::navigator::NavFlatNode>& nodos) {
  const auto recortado = [](const std::string& texto, size_t maximo) {
    const std::string limpio = base::utf8_lossy(texto);
    return base::contar_escalares(base::recortar_espacios(limpio)) > maximo;
  };
  for (auto& n : nodos) {
    bool cortado = false;
    if (n.id == 0) {
      cortado = recortado(c.nacimiento.core.nombre, core::kEtiquetaNombre);
    } else if (n.id <= c.movimientos.size()) {
      if (const auto* f = std::get_if<core::FaltaObservada>(&c.movimientos[n.id - 1].core.accion))
        cortado = recortado(f->nota, core::kEtiquetaNota);
    }
    if (cortado) n.label += "…";
  }
}

}  // namespace

std::shared_ptr<const widgets::navigator::Disposicion> disponer_cadena(
    const CadenaCustodia& c, const core::GrafoNavegable& grafo) {
  std::vector<widgets::navigator::NavFlatNode> nodos = widgets::navigator::flat_from_grafo(grafo);
  marcar_recortes(c, nodos);
  return std::make_shared<const widgets::navigator::Disposicion>(nodos, grafo.aristas(), true);
}

namespace {

// The open chain's kept layout: the one the open-chain job made, else (a model made without
// the job) one laid out here for the last chain, which verifies the chain once; the key is
// the whole chain, compared by value, so a changed chain is read afresh.
std::shared_ptr<const widgets::navigator::Disposicion> disposicion_de(const GrafoData& g) {
  if (g.disposicion.p) return g.disposicion.p;
  using Ultima = std::pair<CadenaCustodia, std::shared_ptr<const widgets::navigator::Disposicion>>;
  // One entry per thread, leaked on purpose: detached threads may outlive `main`.
  thread_local auto* ultima = new Ultima();
  if (!ultima->second || ultima->first != g.cadena) {
    ultima->first = g.cadena;
    const core::GrafoCustodia grafo(ultima->first);
    ultima->second = disponer_cadena(ultima->first, grafo);
  }
  return ultima->second;
}

Vista pantalla_cadena(const GrafoData& g, const Theme& tema) {
  auto d = disposicion_de(g);
  // Only the positions a drag has moved go on as overrides; the others are where the layout
  // put them. Each node is listed once, in node order (the open-chain job lists them so and a
  // drag moves an entry in place), so leaving those out changes nothing. The kept layout
  // knows the moved ones; without it every position is read.
  std::vector<widgets::navigator::PosicionNodo> overrides;
  if (g.disposicion.p) {
    for (const Posicion& p : g.disposicion.movidas) overrides.push_back({p.nodo, p.x, p.y});
  } else {
    for (size_t j = 0; j < g.posiciones.size(); ++j) {
      const Posicion& p = g.posiciones[j];
      if (!d->en_su_sitio(j, p.nodo, p.x, p.y)) overrides.push_back({p.nodo, p.x, p.y});
    }
  }
  const widgets::nodegraph::Camera camara{{g.pan.first, g.pan.second}, g.zoom};
  // Built at the row's laid-out size, so that only what shows in it is built.
  Vista fila = Vista().layout_builder(
      [d = std::move(d), camara, seleccion = g.seleccion,
       paleta = widgets::navigator::NavPalette::de_tema(tema),
       overrides = std::move(overrides)](orbelin::compositor::Constraints c) {
        return widgets::navigator::navigator_disposicion_view<Msg>(
            d, camara, seleccion, paleta, overrides, 0.0f, vista_grafo(),
            widgets::nodegraph::Vec2f{c.width, c.height});
      });
  fila.style.size = {todo(), px(kAltoVistaCadena)};
  return raiz(tema, lista(cabecera(tema, titulo_cadena(g.titulo),
                                   boton("Cerrar", tema[5], tema[9], Msg::CerrarCadena{})),
                          std::move(fila)));
}

}  // namespace

std::string nombre_en_titulo(const std::string& nombre) {
  // Characters that would pull the title's own words into the name's run: strong
  // right-to-left ones and explicit direction controls.
  bool aislar = false;
  for (size_t i = 0; i < nombre.size() && !aislar;) {
    switch (u_charDirection(static_cast<UChar32>(base::utf8_siguiente(nombre, i)))) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
      case U_POP_DIRECTIONAL_ISOLATE:
        aislar = true;
        break;
      default:
        break;
    }
  }
  // First-strong isolate … pop directional isolate: the name takes its own direction and
  // whatever it opens is closed at its end.
  return aislar ? "\u2068" + nombre + "\u2069" : nombre;
}

std::string titulo_lista(const std::string& identidad) {
  if (identidad.empty()) return "vorsk — el común del barrio";
  return "vorsk — " + nombre_en_titulo(identidad) + " · el común del barrio";
}

std::string titulo_cadena(const std::string& nombre) {
  return nombre_en_titulo(nombre) + " · cadena de custodia";
}

Vista boton(std::string etiqueta, Color fondo, Color tinta, Msg msg) {
  // A push button to assistive technologies, named by its label.
  Vista b = con_hijos(lista(texto(etiqueta, 16, tinta)))
                .on_click(std::move(msg))
                .role(0)
                .aria_label(etiqueta);
  b.style.size = {px(kAnchoBoton), px(kAltoBoton)};
  b.style.flex_shrink = 0;  // fixed: a long text beside it never squeezes it
  b.style.align_items = AlignItems::Center;
  b.style.justify_content = JustifyContent::Center;
  b.corner_radius = 10;
  b.background = fondo;
  return b;
}

Vista tarjeta(const Theme& tema, const Fila& fila, bool con_botones) {
  // The texts take what the buttons leave, and nothing they draw leaves their column.
  Vista info = con_hijos(lista(texto_de_una_linea(fila.nombre, 17, tema[9]),
                               texto_de_una_linea(fila.estado, 13, tema[10])));
  info.style.flex_direction = FlexDirection::Column;
  info.style.gap.height = lp(3);
  info.style.min_size.width = px(0);
  info.clip = true;
  std::vector<Vista> partes = lista(std::move(info));

  if (con_botones) {
    Vista primero;
    if (fila.clase == kDisponible) {
      primero = boton("Tomar", tema[15], tema[0], Msg::Tomar{fila.id});
    } else if (fila.clase == kEnTuMano) {
      primero = boton("Devolver", tema[5], tema[9], Msg::Devolver{fila.id});
    } else {
      primero.style.size = {px(0), px(0)};
    }
    Vista acciones = con_hijos(
        lista(std::move(primero), boton("Cadena", tema[5], tema[10], Msg::AbrirCadena{fila.id})));
    acciones.style.gap.width = lp(kHuecoTarjeta);
    acciones.style.align_items = AlignItems::Center;
    acciones.style.flex_shrink = 0;
    partes.push_back(std::move(acciones));
  }

  Vista t = con_hijos(std::move(partes));
  t.style.size = {todo(), px(kAltoTarjeta)};
  t.style.padding = {lp(kRellenoTarjeta), lp(kRellenoTarjeta), lp(kRellenoTarjeta),
                     lp(kRellenoTarjeta)};
  t.style.align_items = AlignItems::Center;
  t.style.justify_content = JustifyContent::SpaceBetween;
  // Only a name that fills the card meets this: it keeps the buttons' spacing from them.
  t.style.gap.width = lp(kHuecoTarjeta);
  t.background = tema[1];
  t.corner_radius = 12;
  return t;
}

widgets::navigator::NavegadorHandlers<Msg> vista_grafo() {
  widgets::navigator::NavegadorHandlers<Msg> h;
  h.on_select = [](uint64_t n) { return Msg(Msg::SeleccionarNodo{n}); };
  h.on_move = [](uint64_t n, float dx, float dy) { return Msg(Msg::MoverNodo{n, dx, dy}); };
  h.on_pan = [](orbelin::compositor::DragPhase fase, float dx, float dy) -> std::optional<Msg> {
    if (fase != orbelin::compositor::DragPhase::Move) return std::nullopt;
    return Msg(Msg::Pan{dx, dy});
  };
  h.on_zoom = [](float d) { return Msg(Msg::Zoom{d}); };
  return h;
}

Vista ver_propia_con(const Modelo& m, const Theme& tema) {
  if (m.grafo) return pantalla_cadena(*m.grafo, tema);
  return pantalla_lista(m, tema);
}

Vista ver_propia(const Modelo& m) { return ver_propia_con(m, Theme::default_theme()); }

}  // namespace vorsk::app
