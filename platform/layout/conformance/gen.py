#!/usr/bin/env python3
"""Generates the layout conformance fixtures from a real browser.

Builds fixture trees (the application's own layouts plus a seeded random set), renders them
as HTML in headless Chromium and writes each tree with the browser's rectangles as JSON into
../fixtures/. Childless nodes are boxes of fixed size or text stand-ins: a row of `words`
inline blocks, each `w` by `h` pixels, which wrap like words of a text. The engine's test
reads the JSON and needs no browser.

Hand-written cases, each pinning one behaviour, go to cases.json.

Usage: gen.py [--count N] [--seed S] [--grids N] [--out DIR] [--cases-only] [--no-grid-extras]
  (needs the `chromium` package)
"""
import argparse
import json
import os
import random
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures")

BASE_CSS = """
body { margin: 0; }
div { box-sizing: border-box; position: relative; display: flex; }
div.cb { position: absolute; left: 0; top: 0; display: block; }
div.txt { display: flow-root; font-size: 0; line-height: 0; }
span.w { display: inline-block; vertical-align: top; }
"""


def track_css(t):
    lo, hi = t
    if hi.startswith("fit-content"):
        return hi
    return lo if lo == hi else f"minmax({lo}, {hi})"


def names_css(names):
    return f"[{' '.join(names)}] " if names else ""


def track_list_css(entries):
    """A track list from its entries: {"tracks": [[min, max]...], "names": [[...]...] (one list
    more than tracks), "repeat": None, a count, "auto-fill" or "auto-fit"}."""
    out = []
    for e in entries:
        names = e.get("names", [[] for _ in range(len(e["tracks"]) + 1)])
        body = "".join(names_css(names[i]) + track_css(t) + " " for i, t in enumerate(e["tracks"]))
        body += names_css(names[-1])
        rep = e.get("repeat")
        out.append(f"repeat({rep}, {body.strip()})" if rep else body.strip())
    # Names of adjacent lines go in one bracket: "[a] [b]" is not a valid track list.
    return re.sub(r"\]\s+\[", " ", " ".join(out)) if out else "none"


def value_css(k, v):
    if k in ("grid-template-columns", "grid-template-rows"):
        return track_list_css(v)
    if k in ("grid-auto-columns", "grid-auto-rows"):
        return " ".join(track_css(t) for t in v)
    if k == "grid-template-areas":
        return " ".join(f'\'{row}\'' for row in v)
    return v


def declarations(style, is_text):
    for k, v in style.items():
        v = value_css(k, v)
        if k == "display" and is_text and v != "none":
            continue
        yield k, v


def css_of(style, is_text):
    return ";".join(f"{k}:{v}" for k, v in declarations(style, is_text))


def html_of(node, ids, prefix):
    nid = f"f{prefix}n{len(ids)}"
    ids.append((nid, node))
    text = node.get("text")
    cls = ' class="txt"' if text else ""
    inner = ""
    if text:
        span = f'<span class="w" style="width:{text["w"]}px;height:{text["h"]}px"></span>'
        inner = span * text["words"]
    for c in node.get("children", []):
        inner += html_of(c, ids, prefix)
    return f'<div id="{nid}"{cls} style="{css_of(node.get("style", {}), bool(text))}">{inner}</div>'


CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--force-device-scale-factor=1", "--hide-scrollbars", "--window-size=4000,4000"]


def dump_dom(path):
    """The page's DOM after its scripts ran, from a fresh browser."""
    with tempfile.TemporaryDirectory() as tmp:
        cmd = CHROMIUM + [f"--user-data-dir={os.path.join(tmp, 'profile')}", "--dump-dom", "file://" + path]
        return subprocess.run(cmd, capture_output=True, text=True, timeout=300).stdout


def render(fixtures, browser=dump_dom):
    """Fills node["expected"] = [x, y, w, h] (relative to the parent's border box), and
    node["dropped"] with the properties the browser rejected, if any. `browser` loads a page
    file and returns its text after the scripts ran."""
    body = []
    all_ids = []
    for i, fx in enumerate(fixtures):
        ids = []
        w, h = fx["available"]
        body.append(f'<div class="cb" style="width:{w}px;height:{h}px">{html_of(fx["tree"], ids, i)}</div>')
        all_ids.append(ids)
    order = [[[nid, [k for k, _ in declarations(n.get("style", {}), bool(n.get("text")))]] for nid, n in ids]
             for ids in all_ids]
    # Each rectangle carries the declarations the browser dropped as invalid, which would make
    # it lay out something other than the tree.
    script = """
<script>
const order = %s;
const out = [];
for (const ids of order) {
  const rects = [];
  for (const [id, props] of ids) {
    const e = document.getElementById(id);
    const r = e.getBoundingClientRect();
    const p = e.parentElement.getBoundingClientRect();
    const dropped = props.filter(k => e.style.getPropertyValue(k) === '');
    rects.push([r.left - p.left, r.top - p.top, r.width, r.height, dropped]);
  }
  out.push(rects);
}
document.getElementById('out').textContent = '@@' + JSON.stringify(out) + '@@';
</script>""" % json.dumps(order)
    page = f"<!DOCTYPE html><html><head><style>{BASE_CSS}</style></head><body>{''.join(body)}<pre id=out></pre>{script}</body></html>"
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.html")
        with open(path, "w") as f:
            f.write(page)
        dom = browser(path)
    m = re.search(r"@@(\[.*\])@@", dom)
    if not m:
        raise SystemExit("the browser wrote no rectangles")
    results = json.loads(m.group(1))
    for ids, rects in zip(all_ids, results):
        for (nid, node), r in zip(ids, rects):
            node["expected"] = [round(v, 6) for v in r[:4]]
            node.pop("dropped", None)
            if r[4]:
                node["dropped"] = r[4]
    # Hidden subtrees have no box: the engine reports zero rectangles at the parent's origin.
    for fx in fixtures:
        zero_hidden(fx["tree"], False)


def dropped(fixtures):
    """(fixture name, node path, rejected properties) for every node with rejected CSS."""
    def walk(name, node, path):
        if node.get("dropped"):
            yield name, path, node["dropped"]
        for i, c in enumerate(node.get("children", [])):
            yield from walk(name, c, f"{path}/{i}")
    for fx in fixtures:
        yield from walk(fx["name"], fx["tree"], "root")


def warn_dropped(fixtures):
    for name, path, props in dropped(fixtures):
        print(f"warning: {name} {path}: the browser dropped {', '.join(props)}")


def zero_hidden(node, hidden):
    hidden = hidden or node.get("style", {}).get("display") == "none"
    if hidden:
        node["expected"] = [0, 0, 0, 0]
    for c in node.get("children", []):
        zero_hidden(c, hidden)


# --- the application's layouts -------------------------------------------------------------

def text(words, w=8, h=16):
    return {"words": words, "w": w, "h": h}


def app_fixtures():
    fx = []
    # Button: 120x40 row centring a 16 px text.
    fx.append(("app_button", [800, 600], {
        "style": {"width": "120px", "height": "40px", "align-items": "center", "justify-content": "center",
                  "padding-left": "12px", "padding-right": "12px"},
        "children": [{"text": text(2, 9, 19)}]}))
    # Cards: rows 100% x 64 with padding 14, centred, space-between; info column with gap 3,
    # actions row with gap 8 holding an empty zero-size view before the button.
    def card(actions):
        return {"style": {"width": "100%", "height": "64px", "padding": "14px", "align-items": "center",
                          "justify-content": "space-between", "flex-shrink": "0"},
                "children": [
                    {"style": {"flex-direction": "column", "row-gap": "3px"},
                     "children": [{"text": text(3, 9, 19)}, {"text": text(5, 7, 14)}]},
                    {"style": {"column-gap": "8px", "align-items": "center"}, "children": actions}]}
    button = {"style": {"width": "120px", "height": "40px", "align-items": "center", "justify-content": "center"},
              "children": [{"text": text(1, 40, 19)}]}
    fx.append(("app_card_plain", [640, 480], card([json.loads(json.dumps(button))])))
    fx.append(("app_card_class2", [640, 480], card([{"style": {"width": "0px", "height": "0px"}},
                                                   json.loads(json.dumps(button))])))
    # Screen root: column 100% x 100%, padding 18, gap 10; a header row and list rows.
    fx.append(("app_screen", [800, 600], {
        "style": {"flex-direction": "column", "width": "100%", "height": "100%", "padding": "18px", "row-gap": "10px"},
        "children": [{"style": {"width": "100%", "height": "44px", "align-items": "center"},
                      "children": [{"text": text(4, 10, 22)}]}] + [card([json.loads(json.dumps(button))]) for _ in range(3)]}))
    # Lazy list: clipped viewport, absolute content column, rows 74 high, scroll track and thumb.
    rows = [{"style": {"width": "100%", "height": "74px", "flex-shrink": "0"}} for _ in range(8)]
    fx.append(("app_lazy_list", [800, 600], {
        "style": {"flex-direction": "column", "width": "100%", "height": "100%"},
        "children": [{"style": {"width": "100%", "height": "400px", "overflow": "hidden"},
                      "children": [
                          {"style": {"position": "absolute", "left": "0px", "right": "0px", "top": "-148px",
                                     "flex-direction": "column"}, "children": rows},
                          {"style": {"position": "absolute", "right": "0px", "top": "0px", "bottom": "0px",
                                     "width": "10px"},
                           "children": [{"style": {"position": "absolute", "right": "0px", "top": "57px",
                                                   "width": "10px", "height": "107px"}}]}]}]}))
    # Node graph: canvas and wire layer at inset 0, cards at px positions, pins with height and
    # bottom both set (bottom ignored), labels sized by their insets, dots at left = -r.
    def pin(i, r=5, h=22):
        return {"style": {"position": "absolute", "top": f"{28 + i * h}px", "left": "0px", "right": "0px",
                          "height": f"{h}px", "bottom": "3px"},
                "children": [
                    {"style": {"position": "absolute", "left": f"{-r}px", "top": f"{h / 2 - r}px",
                               "width": f"{2 * r}px", "height": f"{2 * r}px"}},
                    {"style": {"position": "absolute", "left": f"{2 * r + 4}px", "right": f"{2 * r + 4}px",
                               "top": "0px", "height": "100%"}, "children": [{"text": text(3, 7, 14)}]}]}
    fx.append(("app_node_graph", [900, 700], {
        "style": {"width": "100%", "height": "100%"},
        "children": [
            {"style": {"position": "absolute", "left": "0px", "right": "0px", "top": "0px", "bottom": "0px"}},
            {"style": {"position": "absolute", "left": "0px", "right": "0px", "top": "0px", "bottom": "0px"},
             "children": [
                 {"style": {"position": "absolute", "left": "120px", "top": "80px", "width": "180px",
                            "height": "120px", "left ": None} if False else
                  {"position": "absolute", "left": "120px", "top": "80px", "width": "180px", "height": "120px",
                   "right": "40px"},
                  "children": [pin(0), pin(1), pin(2)]},
                 {"style": {"position": "absolute", "left": "-30px", "top": "300px", "width": "160px",
                            "height": "90px"}, "children": [pin(0)]}]}]}))
    # Drag ghost: absolute box with padding 10 and gap 8; a long label that must shrink (min 0)
    # and an 18x18 badge made of width 0 plus min size under border-box with padding 5.
    fx.append(("app_drag_ghost", [800, 600], {
        "style": {"width": "100%", "height": "100%"},
        "children": [{"style": {"position": "absolute", "left": "200px", "top": "150px", "width": "160px",
                                "height": "36px", "padding-left": "10px", "padding-right": "10px",
                                "column-gap": "8px", "align-items": "center"},
                      "children": [
                          {"style": {"width": "100%", "height": "100%", "min-width": "0px", "min-height": "0px",
                                     "flex-grow": "1", "flex-shrink": "1", "align-items": "center"},
                           "children": [{"text": text(12, 9, 16)}]},
                          {"style": {"width": "0px", "min-width": "18px", "min-height": "18px",
                                     "padding-left": "5px", "padding-right": "5px", "flex-shrink": "0",
                                     "justify-content": "center", "align-items": "center"},
                           "children": [{"text": text(1, 7, 14)}]}]}]}))
    return [{"name": n, "available": a, "tree": t} for n, a, t in fx]


# --- hand-written cases: one behaviour each ---------------------------------------------

def intrinsic_case(name, item, wrap=False, min_content=False, words=0):
    """A row sized at its max-content (or min-content) width holding `item` and a 10 px box."""
    outer = {"align-items": "start", "flex-direction": "column"}
    if min_content:
        outer["width"] = "0px"
    it = {"style": item}
    if words:
        it["text"] = text(words, 10, 10)
    row = {"style": {"flex-wrap": "wrap"} if wrap else {}, "children": [it, {"style": {"width": "10px"}}]}
    return (name, [500, 400], {"style": outer, "children": [row]})


def hand_cases():
    fx = [
        # A definite flex basis caps the max-content contribution of an item that cannot grow...
        intrinsic_case("basis_caps_max_content", {"flex-basis": "65px"}, words=3),
        intrinsic_case("basis_caps_width", {"flex-basis": "5px", "width": "30px"}),
        # ...but not below the automatic minimum, nor when the item can grow...
        intrinsic_case("basis_cap_keeps_auto_min", {"flex-basis": "0px"}, words=3),
        intrinsic_case("basis_no_cap_when_growing", {"flex-basis": "0px", "flex-grow": "1"}, words=3),
        # ...and floors it when the item cannot shrink.
        intrinsic_case("basis_floors_unshrinkable", {"flex-basis": "65px", "flex-shrink": "0"}),
        intrinsic_case("basis_floor_min_content", {"flex-basis": "65px", "flex-shrink": "0"}, min_content=True),
        # A wrapping row: min-content ignores the basis; max-content is never below min-content.
        intrinsic_case("wrap_min_content_ignores_basis", {"flex-basis": "5px", "width": "30px"}, wrap=True,
                       min_content=True),
        intrinsic_case("wrap_max_content_at_least_min", {"flex-basis": "5px", "width": "30px"}, wrap=True),
        intrinsic_case("wrap_max_content_negative_margin", {"margin-right": "-12px", "width": "5px"}, wrap=True),
        # Negative margins too cannot make a wrapping row narrower than its widest item.
        ("wrap_row_negative_margin_max_content", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start"},
            "children": [{"style": {"flex-wrap": "wrap"},
                          "children": [{"style": {"width": "15px"}}] + extra +
                                      [{"style": {"margin-left": "-7px", "width": "3px"}}]}
                         for extra in ([], [{"style": {"width": "10px"}}])]}),
        # In a multi-line column an auto width fits the line's cross size (here set by a wider
        # item), while the main size stays the one worked out at the container's width.
        ("column_wrap_item_fits_line", [300, 300], {
            "style": {"flex-direction": "column", "flex-wrap": "wrap", "width": "100px", "height": "100px"},
            "children": [{"style": {"width": "150px", "height": "50px"}},
                         {"style": {"align-self": "start"}, "text": text(30, 10, 10)}]}),
        # A column item with a ratio and a width: its automatic minimum height is the ratio's
        # height, so it does not shrink below it.
        ("column_ratio_item_min_height", [300, 300], {
            "style": {"flex-direction": "column", "width": "60px", "height": "50px"},
            "children": [{"style": {"width": "50%", "aspect-ratio": "0.5", "display": "block"}},
                         {"style": {"height": "50px"}}]}),
        # A column item with a ratio and a width from its content: its automatic minimum height
        # is the taller of its content's height and that width through the ratio (within its
        # width limits through the ratio); its width follows its used height.
        ("column_ratio_item_content_width", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start", "height": "60px"},
            "children": [{"style": {"aspect-ratio": "1.25"}, "text": text(1, 10, 10)},
                         {"style": {"aspect-ratio": "2", "padding-left": "4px", "flex-basis": "0px"},
                          "text": text(1, 10, 10)},
                         {"style": {"aspect-ratio": "1", "max-width": "5px", "flex-basis": "0px"},
                          "text": text(1, 10, 20)},
                         {"style": {"aspect-ratio": "1"}, "children": [{"style": {"width": "55px"}}]}]}),
        # Its flex base size is that width through the ratio alone, the content not counting.
        ("column_ratio_item_basis_from_width", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start", "height": "100px"},
            "children": [{"style": {"aspect-ratio": "1.25", "flex-grow": "1"},
                          "children": [{"style": {"width": "10px", "height": "10px", "flex-shrink": "0"}}]},
                         {"style": {"flex-grow": "1", "flex-basis": "0px"}}]}),
        # Its width follows its used height through the ratio with no automatic minimum from
        # its content, unless its height is not auto (a percentage of an indefinite one too).
        ("column_ratio_item_width_from_height", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start", "max-height": "25px"},
            "children": [{"style": {"aspect-ratio": "1.25", "flex-basis": "0px", "min-height": "0px"},
                          "text": text(1, 10, 10)},
                         {"style": {"aspect-ratio": "1", "max-height": "5px", "flex-shrink": "0"},
                          "text": text(1, 10, 10)}] + [
                {"style": dict({"aspect-ratio": "1", "min-height": "0px"}, **st),
                 "children": [{"style": {"width": "30px"}}]} for st in ({"height": "60px"}, {"height": "50%"}, {})]}),
        # A column item's width from its content is worked out at its used height when that is
        # definite (stretched column, length basis, definite container): children stretched to
        # it or with a percentage height turn it into widths through their ratios...
        ("column_item_width_at_definite_height", [400, 300], {
            "style": {},
            "children": [
                {"style": {"flex-direction": "column"},
                 "children": [{"style": {"align-self": "start"},
                               "children": [{"style": {"border-top": "4.4px solid black"}},
                                            {"style": {"aspect-ratio": "0.5"}}]}]},
                {"style": {"flex-direction": "column"},
                 "children": [{"style": {"align-self": "start"},
                               "children": [{"style": {"height": "20px"}},
                                            {"style": {"aspect-ratio": "0.5", "height": "100%", "align-self": "start"}}]}]},
                {"style": {"flex-direction": "column", "align-items": "flex-start"},
                 "children": [{"style": {"flex-basis": "50px"}, "children": [{"style": {"aspect-ratio": "0.75"}}]}]},
                {"style": {"flex-direction": "column", "align-items": "start", "height": "100px"},
                 "children": [{"style": {"flex-grow": "1"}, "children": [{"style": {"aspect-ratio": "1"}}]}]},
                {"style": {"flex-direction": "column", "align-items": "start", "height": "100px"},
                 "children": [{"style": {"height": "50%"}, "children": [{"style": {"aspect-ratio": "1.25"}}]}]}]}),
        # In intrinsic widths an item's height is definite for its children when it is stretched
        # to a row of definite height or a percentage of a definite height.
        ("intrinsic_width_item_height_definite", [400, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"height": "40px"}, "children": [{"style": st, "children": [{"style": inner}]}]}
                         for st, inner in (({}, {"aspect-ratio": "1.25"}),
                                           ({"height": "50%"}, {"aspect-ratio": "1.25"}),
                                           ({"display": "block"}, {"aspect-ratio": "1.25", "height": "100%"}))]}),
        # ...but not when it is indefinite.
        ("column_item_width_at_indefinite_height", [400, 300], {
            "style": {"flex-direction": "column", "align-items": "start", "min-height": "100px"},
            "children": [{"style": {"flex-grow": "1"}, "children": [{"style": {"aspect-ratio": "1"}}]},
                         {"style": {}, "children": [{"style": {"height": "20px"}}, {"style": {"aspect-ratio": "1"}}]}]}),
        # A row item with a ratio and a height: its automatic minimum width is its content's
        # min-content width when that exceeds the ratio's width...
        ("row_ratio_item_min_content", [300, 300], {
            "style": {"width": "50px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "0.5", "height": "40px"},
                          "children": [{"style": {"width": "45px", "height": "10px"}}]},
                         {"style": {"width": "40px", "height": "10px"}}]}),
        # ...and the ratio's width otherwise.
        ("row_ratio_item_min_ratio", [300, 300], {
            "style": {"width": "50px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "height": "40px"}, "text": text(2, 10, 10)},
                         {"style": {"width": "40px", "height": "10px"}}]}),
        # A ratio transfers the height after its max-height.
        ("ratio_transfers_clamped_height", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1.5", "height": "105px", "max-height": "35px",
                                    "flex-shrink": "0"}},
                         {"style": {"aspect-ratio": "2", "height": "10px", "min-height": "20px"},
                          "children": [{"style": {"width": "5px"}}]},
                         {"style": {"display": "block"},
                          "children": [{"style": {"aspect-ratio": "2", "height": "50px", "max-height": "15px"}}]}]}),
        # A row item stretched to a definite height transfers it through its ratio: into the
        # flex basis, and into the automatic minimum width (the item's own width caps that).
        ("ratio_basis_from_stretched_height", [300, 300], {
            "style": {"height": "50px"},
            "children": [{"style": {"aspect-ratio": "2"}}, {"style": {"width": "20px", "height": "10px"}}]}),
        ("ratio_min_from_stretched_height", [300, 300], {
            "style": {},
            "children": [{"style": {"width": "100px"},
                          "children": [{"style": {"aspect-ratio": "2", "width": "110px"},
                                        "children": [{"style": {"width": "70px"}, "text": text(2, 6, 16)}]},
                                       {"style": {"width": "20px", "height": "10px"}}]},
                         {"style": {"width": "20px", "height": "128px"}}]}),
        # A row with a ratio grows to keep its content inside, but items stretched to the
        # ratio's height count only that height...
        ("ratio_row_stretched_items_keep_ratio", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "0.5", "width": "25px"},
                          "children": [{"style": {"width": "70px"}, "text": text(2, 6, 60)},
                                       {"style": {"flex-wrap": "wrap"},
                                        "children": [{"style": {"width": "20px", "height": "40px"}},
                                                     {"style": {"width": "20px", "height": "40px"}}]}]}]}),
        ("ratio_row_unstretched_item_grows_box", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "0.5", "width": "25px"},
                          "children": [{"style": {"margin-bottom": "auto"}, "text": text(2, 6, 60)},
                                       {"style": {}, "text": text(2, 6, 70)}]}]}),
        # ...or their own minimum height when it is larger...
        ("ratio_row_stretched_item_min_height", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "0.5", "width": "40px", "border-top": "3px solid black"},
                          "children": [{"style": {"min-height": "80px", "width": "10px"}}]}]}),
        # ...and wrapping columns break at the ratio's height, the longest column counting...
        ("ratio_columns_break_at_ratio_height", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "2", "width": "110px", "flex-direction": "column",
                                    "flex-wrap": "wrap", "row-gap": "10px"},
                          "children": [{"style": {"width": "20px", "height": "25px"}},
                                       {"style": {"width": "20px", "height": "100px"}}]}]}),
        # ...there still once the content made the box taller (justified in the taller box), but
        # at a height a parent gave it by flexing.
        ("ratio_columns_grown_break_at_ratio_height", [300, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": {"aspect-ratio": "1.5", "width": "135px", "flex-direction": "column",
                                    "flex-wrap": "wrap", "justify-content": "flex-end"},
                          "children": [{"style": {"height": "120px"}}, {"style": {"height": "0px"}}]},
                         {"style": {"flex-direction": "column", "min-height": "200px"},
                          "children": [{"style": {"aspect-ratio": "1.5", "width": "135px", "flex-direction": "column",
                                                  "flex-wrap": "wrap", "flex-grow": "1"},
                                        "children": [{"style": {"height": "60px"}}, {"style": {"height": "60px"}}]}]}]}),
        # Wrapping columns of indefinite height given the height their items take unbroken (a
        # negative margin pulling one back) keep them in one line...
        ("column_wrap_indefinite_height_unbroken", [300, 300], {
            "style": {"flex-direction": "column"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap"},
                          "children": [{"style": {"height": "30px"}}, {"style": {"height": "30px"}},
                                       {"style": {"margin-top": "-30px"}}]},
                         {"style": {"align-items": "flex-start"},
                          "children": [{"style": {"flex-direction": "column-reverse", "flex-wrap": "wrap"},
                                        "children": [{"style": {}, "text": text(1, 10, 10)}, {"style": {}},
                                                     {"style": {"margin-top": "-14px"}}]}]}]}),
        # Sized from content as a column item, wrapping columns break at a maximum height of
        # length but not at a percentage one (then their unbroken height, clamped).
        ("column_wrap_item_percent_max_height", [400, 300], {
            "style": {"flex-direction": "column", "height": "220px"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "max-height": mh},
                          "children": [{"style": {"height": "60px"}}, {"style": {"height": "100px"}}]}
                         for mh in ("50%", "110px")]}),
        # ...but break at a height they were shrunk to.
        ("column_wrap_shrunk_breaks", [500, 400], {
            "style": {"flex-direction": "column", "max-height": "60px"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "min-height": "15px"},
                          "children": [{"style": {}, "text": text(1, 10, 16)}, {"style": {}}]},
                         {"style": {"margin-bottom": "12.5%"}}]}),
        # Wrapping columns of set height as a column item with a flex basis from content (a
        # percentage of an indefinite height): as tall as their longest column at their height,
        # stretched or as wide as their columns.
        ("column_wrap_item_content_basis_set_height", [300, 300], {
            "style": {"flex-direction": "column"},
            "children": [{"style": dict({"flex-direction": "column", "flex-wrap": "wrap", "height": "40px",
                                         "flex-basis": "25%"}, **st),
                          "children": [{"style": {"height": "35px"}}, {"style": {}, "text": text(1, 10, 10)}]}
                         for st in ({}, {"align-self": "flex-end"})]}),
        # A column with a ratio and a set minimum height sized at the ratio's height (its
        # content shrunk into it) and then stretched taller is laid out again at that height.
        ("ratio_column_stretched_taller", [300, 300], {
            "style": {},
            "children": [{"style": {"height": "80px"}},
                         {"style": {"flex-direction": "column", "min-height": "50px", "aspect-ratio": "1.5"},
                          "children": [{"style": {"height": "60px"}}]},
                         {"style": {"flex-direction": "column", "min-height": "50px", "row-gap": "15px",
                                    "aspect-ratio": "1.5"},
                          "children": [{"style": {}}, {"style": {"height": "45px"}}]}]}),
        # A column item of auto height with a ratio: its used height is definite for the
        # percentages inside, whether its content made it taller than the ratio's or a wrapped
        # line stretched its width afterwards.
        ("column_ratio_item_height_is_definite", [400, 300], {
            "style": {"display": "flow-root"},
            "children": [
                {"style": {"flex-direction": "column", "align-items": "flex-start"},
                 "children": [{"style": {"aspect-ratio": "2", "width": "20px"},
                               "children": [{"style": {"height": "50%", "width": "5px"}},
                                            {"style": {}, "text": text(1, 10, 40)}]}]},
                {"style": {"flex-direction": "column", "flex-wrap": "wrap"},
                 "children": [{"style": {"aspect-ratio": "0.5"},
                               "children": [{"style": {"height": "50%", "width": "10px"}},
                                            {"style": {"width": "10px", "height": "20px", "align-self": "start"}}]}]},
                {"style": {"flex-direction": "column", "flex-wrap": "wrap"},
                 "children": [{"style": {"aspect-ratio": "0.5", "flex-direction": "column"},
                               "children": [{"style": {"height": "50%", "width": "10px"}},
                                            {"style": {"width": "10px", "height": "20px"}}]}]}]}),
        # A column item with a ratio whose height is a percentage of an indefinite one keeps to
        # the ratio: taller content does not make it taller (with a set width, from its content,
        # a text leaf).
        ("column_ratio_item_percent_height_keeps_ratio", [500, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start"},
            "children": [{"style": {"width": "20px", "height": "20%", "aspect-ratio": "0.5"},
                          "children": [{"style": {"min-height": "80px"}}]},
                         {"style": {"height": "20%", "aspect-ratio": "0.5"},
                          "children": [{"style": {"min-height": "80px", "width": "20px"}}]},
                         {"style": {"height": "20%", "aspect-ratio": "0.5"}, "text": text(1, 10, 50)}]}),
        # A block whose height comes from its ratio drops its last child's bottom margin: it
        # counts neither in the content's height nor below the block.
        ("ratio_block_drops_last_margin", [300, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": {"display": "block", "width": "40px", "aspect-ratio": "1"},
                          "children": [{"style": {"display": "block", "height": h, "margin-bottom": "6px"}}]}
                         for h in ("38px", "55px")] + [{"style": {"display": "block", "height": "5px"}}]}),
        # As a column item its automatic minimum is its longest column at the ratio's height.
        ("ratio_columns_item_min_height", [300, 300], {
            "style": {"flex-direction": "column"},
            "children": [{"style": {"aspect-ratio": "1.5", "width": "135px", "flex-direction": "column",
                                    "flex-wrap": "wrap"},
                          "children": [{"style": {"height": h}} for h in ("60px", "60px", "100px")]}]}),
        # ...and percentages inside resolve against the ratio's height, not the grown one.
        ("ratio_height_is_percentage_basis", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "width": "70px", "align-items": "end"},
                          "children": [{"style": {"width": "10px", "height": "100%"}},
                                       {"style": {"width": "10px", "height": "120px"}}]},
                         {"style": {"aspect-ratio": "1", "width": "70px", "display": "block"},
                          "children": [{"style": {"height": "50%"}},
                                       {"style": {"height": "120px"}}]}]}),
        # ... and so do columns stretched to a row of set height, for the row's own width.
        ("column_wrap_stretched_intrinsic_width", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"height": "80px"},
                          "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "column-gap": "3px"},
                                        "children": [{"style": {"width": "10px"}, "text": text(4, 10, 10)},
                                                     {"style": {"width": "15px", "height": "45px"}}]}]},
                         {"style": {"height": "80px", "align-items": "start"},
                          "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap"},
                                        "children": [{"style": {"width": "10px"}, "text": text(4, 10, 10)},
                                                     {"style": {"width": "15px", "height": "45px"}}]}]}]}),
        # Columns wrapping at a maximum height: the max-content width sums the columns.
        ("column_wrap_max_height_width", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "max-height": "65px",
                                    "column-gap": "5px"},
                          "children": [{"style": {"width": "48px", "height": "24px"}},
                                       {"style": {"width": "114px", "height": "50px"}}]}]}),
        # A column wrapping at its maximum height is as tall as its longest line, also as an item.
        ("column_wrap_max_height_item", [300, 300], {
            "style": {"flex-direction": "column", "height": "100px", "align-items": "start"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "max-height": "150px",
                                    "flex-shrink": "0"},
                          "children": [{"style": {"width": "50px", "height": "71px"}},
                                       {"style": {"width": "20px", "height": "80px"}}]}]}),
        # Columns wrapping at a percentage height are as wide as their columns together.
        ("column_wrap_percent_height_width", [300, 300], {
            "style": {"flex-direction": "column", "height": "120px", "align-items": "end"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "height": "20%"},
                          "children": [{"style": {"width": "5px", "height": "60px"}},
                                       {"style": {"width": "15px", "flex-basis": "30px"}}]}]}),
        # A root whose ratio sets its width still moves by its auto margins.
        ("root_ratio_width_auto_margin", [300, 200], {
            "style": {"aspect-ratio": "1.5", "height": "20px", "margin-left": "auto", "margin-right": "10px"}}),
        # A column item with a set height is definite for percentages inside, even when the
        # column's own height is not.
        ("column_item_set_height_is_definite", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"height": "40px", "min-height": "50px", "flex-grow": "3"},
                          "children": [{"style": {"width": "20px", "height": "25%"}}]}]}),
        # A column item with a ratio: its content sets its automatic minimum height, up to its
        # maximum width through the ratio; a row item's maximum height does not cap its width.
        ("column_ratio_min_capped_by_max_width", [300, 300], {
            "style": {"flex-direction": "column", "height": "50px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "width": "5px", "max-width": "40px", "display": "block"},
                          "children": [{"style": {"height": "100px"}}]},
                         {"style": {"aspect-ratio": "1", "width": "5px", "display": "block"},
                          "children": [{"style": {"height": "60px"}}]}]}),
        ("row_ratio_min_not_capped_by_max_height", [300, 300], {
            "style": {"width": "50px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "height": "5px", "max-height": "20px"},
                          "children": [{"style": {"width": "100px"}}]}]}),
        # With a ratio, the least cross size (its padding and border or its minimum) sets the
        # least main size through the ratio...
        ("row_ratio_min_from_padding", [300, 300], {
            "style": {"width": "50px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "width": "95px", "padding-top": "10px", "flex-shrink": "3"}},
                         {"style": {"aspect-ratio": "1", "width": "95px", "min-height": "20px", "flex-shrink": "3"}},
                         {"style": {"width": "100px"}}]}),
        # ...and a shrunk column item's width follows its final height.
        ("column_ratio_width_follows_height", [300, 300], {
            "style": {"height": "50px", "flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "height": "95px", "padding-left": "10px",
                                    "flex-shrink": "3"}},
                         {"style": {"height": "100px"}}]}),
        # A ratio item's intrinsic width keeps its content only when its minimum width is auto.
        ("ratio_contribution_with_min_width", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {},
                          "children": [{"style": {"aspect-ratio": "1", "height": "10px", "min-width": "60px"},
                                        "children": [{"style": {"width": "80px"}}]},
                                       {"style": {"aspect-ratio": "1", "height": "10px"},
                                        "children": [{"style": {"width": "30px"}}]}]}]}),
        # A percentage flex basis against an indefinite column is content-based: the content's
        # height, or the ratio's height when the item has a ratio and a width.
        ("percent_basis_indefinite_is_content", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"flex-basis": "50%", "height": "30px", "width": "10px"},
                          "children": [{"style": {"height": "10px"}}]},
                         {"style": {"flex-basis": "50%", "aspect-ratio": "2", "width": "100px", "overflow": "hidden"},
                          "children": [{"style": {"height": "75px"}}]}]}),
        # A row item with a ratio and no height: its content sizes are bounded by its maximum
        # height through the ratio, in layout and in its container's intrinsic width.
        ("row_ratio_content_capped_by_max_height", [300, 300], {
            "style": {"width": "10px", "align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "width": "40px", "max-height": "20px", "flex-basis": "0px"},
                          "children": [{"style": {"width": "100px", "flex-shrink": "0"}}]},
                         {"style": {"aspect-ratio": "1", "max-height": "20px"},
                          "children": [{"style": {"width": "100px", "flex-shrink": "0"}}]},
                         {"style": {"aspect-ratio": "1", "height": "10px", "max-height": "20px", "flex-basis": "0px"},
                          "children": [{"style": {"width": "100px", "flex-shrink": "0"}}]}]}),
        ("row_ratio_contribution_capped_by_max_height", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {},
                          "children": [{"style": {"aspect-ratio": "0.5", "width": "40px", "max-height": "20px",
                                                  "flex-basis": "0px", "padding-left": "15px"},
                                        "children": [{"style": {"width": "100px", "flex-shrink": "0"}}]}]}]}),
        # Lines break at the maximum main size, unless the minimum is larger.
        ("wrap_breaks_at_min_over_max", [300, 300], {
            "style": {"flex-direction": "column", "flex-wrap": "wrap", "max-height": "40px", "min-height": "65px"},
            "children": [{"style": {"width": "10px", "height": "29px"}},
                         {"style": {"width": "10px", "height": "14px"}}]}),
        # A row item of wrapping columns with a percentage height breaks at it for its basis.
        ("percent_height_columns_basis", [300, 300], {
            "style": {"height": "40px", "align-items": "start"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "height": "75%",
                                    "flex-shrink": "0"},
                          "children": [{"style": {"width": "20px", "height": "20px"}},
                                       {"style": {"width": "25px", "height": "20px"}}]}]}),
        # A column item of wrapping columns with a set height shrinks down to its longest line
        # at that height (its min-content height), padding included.
        ("column_wrap_item_shrinks_to_longest_line", [300, 300], {
            "style": {"flex-direction": "column", "height": "60px", "align-items": "start"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "height": "50px",
                                    "width": "40px", "padding-top": "4px"},
                          "children": [{"style": {"width": "10px", "height": "20px"}},
                                       {"style": {"width": "10px", "height": "18px"}},
                                       {"style": {"width": "10px", "height": "30px"}}]},
                         {"style": {"width": "30px", "height": "40px"}}]}),
    ]
    # A percentage height is definite inside a box of set height, so a ratio turns it into
    # the item's width, in a row, a column and a flow-root alike.
    for disp, d in (("row", {}), ("column", {"flex-direction": "column"}), ("flow-root", {"display": "flow-root"})):
        fx.append((f"intrinsic_percent_height_ratio_{disp}", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": dict({"height": "100px"}, **d),
                          "children": [{"style": {"height": "50%", "aspect-ratio": "2"}}]}]}))
    fx += [
        # Wrapping columns stretched to a row's height are as wide as the columns they break into.
        ("column_wrap_stretched_width", [400, 300], {
            "style": {"height": "90px"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap"},
                          "children": [{"style": {"width": "20px", "height": "40px"}} for _ in range(5)]},
                         {"style": {"width": "10px", "height": "10px"}}]}),
        # A minimum height reaches the width through the ratio in an intrinsic width.
        ("intrinsic_ratio_min_height", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"align-items": "start"},
                          "children": [{"style": {"aspect-ratio": "2", "min-height": "50px"}}]}]}),
    ]
    return [{"name": n, "available": a, "tree": t} for n, a, t in fx] + collapse_cases() + more_cases()


def more_cases():
    """Cases the widened generator found, one behaviour each."""
    abs_box = {"position": "absolute", "width": "20px", "height": "10px"}
    fx = [
        # Insets move an in-flow box from its place: left wins over right and top over bottom;
        # percentages resolve against the parent's content box, a percentage of an auto height
        # counts as auto; its absolute children move with it; the root moves too.
        ("relative_offsets_block", [300, 300], {
            "style": {"display": "flow-root", "padding": "5px"},
            "children": [{"style": {"display": "block", "height": "20px", "left": "10px", "top": "50%"}},
                         {"style": {"display": "block", "height": "20px", "right": "10%", "bottom": "7px"}},
                         {"style": {"display": "block", "height": "20px", "left": "-3px", "right": "30px",
                                    "top": "2.5px", "bottom": "9px"},
                          "children": [{"style": {"position": "absolute", "left": "1px", "top": "1px",
                                                  "width": "5px", "height": "5px"}}]}]}),
        ("relative_offsets_flex", [300, 300], {
            "style": {"height": "100px", "padding-top": "10px", "left": "4px", "top": "10%"},
            "children": [{"style": {"width": "20px", "top": "10%", "left": "25%"}},
                         {"style": {"width": "20px", "bottom": "5px", "right": "-5px"},
                          "children": [{"style": {"width": "5px", "height": "5px", "top": "50%"}}]}]}),
        # An absolute box at its static position in block flow: justify-self aligns it in the
        # content box, overflowing on either side...
        ("block_static_justify_self", [300, 300], {
            "style": {"display": "flow-root", "height": "60px", "padding": "10px", "padding-left": "30px"},
            "children": [{"style": dict(abs_box, **{"justify-self": v, "margin-right": "3px"})}
                         for v in ("end", "center", "flex-end", "stretch")] +
                        [{"style": {"display": "block", "width": "10px", "height": "20px"},
                          "children": [{"style": dict(abs_box, **{"justify-self": v})} for v in ("end", "center")]}]}),
        # ...and an auto width takes the room from where it hangs to the containing block's edge:
        # after a start, before an end, around a centre; in a flex container too.
        ("static_position_room", [300, 300], {
            "style": {"display": "flow-root", "padding": "10px", "padding-left": "30px"},
            "children": [{"style": {"position": "absolute", "justify-self": v} if v else {"position": "absolute"},
                          "text": text(40, 10, 10)} for v in (None, "end", "center")] + [
                {"style": {"height": "30px", "padding-left": "20px", "justify-content": v},
                 "children": [{"style": {"position": "absolute"}, "text": text(40, 10, 10)}]}
                for v in ("flex-start", "center", "flex-end")] + [
                {"style": {"height": "30px", "flex-direction": "column", "align-items": "center"},
                 "children": [{"style": {"position": "absolute", "margin-left": "5px"}, "text": text(40, 10, 10)}]}]}),
        # A box with a ratio grows to keep its content when that is clipped; a scroller does not.
        ("ratio_min_height_clipped", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"aspect-ratio": "1", "width": "20px", "overflow": v},
                          "children": [{"style": {"height": "50px"}}]} for v in ("clip", "hidden")] + [
                {"style": {"aspect-ratio": "1", "width": "20px", "overflow-x": "clip"},
                 "children": [{"style": {"height": "40px"}}]}]}),
        # A measured leaf with a ratio and a known width is as tall as its content when that is
        # taller than the ratio's height: a set width, a flex item shrunk to its line, one sized
        # by its content in a row.
        ("ratio_text_keeps_content_height", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"display": "flow-root", "width": "100px"},
                          "children": [{"style": {"width": "15px", "aspect-ratio": "1"}, "text": text(2, 12, 10)}]},
                         {"style": {"width": "35px"},
                          "children": [{"style": {"aspect-ratio": "2"}, "text": text(4, 10, 10)}]},
                         {"style": {},
                          "children": [{"style": {"aspect-ratio": "2"}, "text": text(1, 10, 10)}]}]}),
        # A percentage minimum height against an auto height is no automatic minimum: the
        # ratio's height holds although the content is taller.
        ("ratio_percent_min_height_is_not_auto", [300, 300], {
            "style": {},
            "children": [{"style": {"max-width": "30px", "min-height": "10%", "aspect-ratio": "1.5"},
                          "text": text(6, 6, 14)}]}),
        # A percentage minimum of an indefinite size is 0, not auto: no automatic minimum, in a
        # row's max-content width nor in a column of auto height; a definite size resolves it.
        ("percent_min_of_indefinite_is_zero", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {}, "children": [{"style": dict({"flex-basis": "0px", "min-width": "25%"}, **st),
                                                     "text": text(2, 10, 10)}]}
                         for st in ({}, {"flex-grow": "1"}, {"width": "30px"})] + [
                {"style": {"flex-direction": "column", "width": "50px", **st},
                 "children": [{"style": {"flex-basis": "0px", "min-height": "25%"}, "text": text(2, 10, 10)}]}
                for st in ({}, {"height": "100px"})]}),
        # Wrapping columns in a row break their lines only at a definite height: one that is not
        # stretched (aligned, or with an auto margin) keeps the lines its height was measured with,
        # though negative margins make it shorter than its items; a stretched one breaks.
        ("row_item_columns_break_when_stretched", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": dict({"flex-direction": "column", "flex-wrap": w}, **st),
                          "children": [{"style": {"width": "10px", "height": "10px"}}, {"style": {}, "text": text(1, 10, 10)},
                                       {"style": {"margin-bottom": "-15px"}}]}
                         for w, st in (("wrap", {}), ("wrap-reverse", {"align-self": "center"}),
                                       ("wrap", {"margin-top": "auto"}), ("wrap", {"align-self": "stretch"}))]}),
        # Their flex base size in a row is the width of all their columns, which their maximum
        # width does not bound: the shrinking shares follow it.
        ("row_item_columns_basis_above_max_width", [500, 300], {
            "style": {},
            "children": [{"style": {}, "children": [
                {"style": {"flex-direction": "column-reverse", "flex-wrap": "wrap", "height": "20%", "max-width": "125px"},
                 "children": [{"style": {"width": "45px", "height": "50px"}}, {"style": {"width": "90px"}}]},
                {"style": {}, "text": text(2, 10, 10)}]}]}),
        # A percentage maximum height does not break them while they are sized from content
        # (the flex base size is the unbroken column, then capped); a length one does.
        ("column_item_columns_percent_max_height", [300, 300], {
            "style": {"flex-direction": "column", "height": "100px", "align-items": "start"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "max-height": mh},
                          "children": [{"style": {"width": "10px", "height": "30px"}},
                                       {"style": {"width": "10px", "height": "35px"}}]}
                         for mh in ("50%", "50px")]}),
        # A column's flexed height is definite for their width only in a column of definite
        # height: shrunk by a maximum height they keep the width of their unbroken content.
        ("column_item_columns_width_at_flexed_height", [400, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": dict({"flex-direction": "column", "align-items": "start"}, **st),
                          "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "min-height": "0px"},
                                        "children": [{"style": {"width": "10px", "height": "10px"}} for _ in range(3)]}]}
                         for st in ({"max-height": "20px"}, {"height": "20px"})]}),
        # Not stretched, they measure at the width of their unbroken content (here capped).
        ("column_item_columns_content_width", [200, 400], {
            "style": {"flex-direction": "column-reverse", "align-items": "flex-end", "height": "30px"},
            "children": [{"style": {"flex-direction": "column-reverse", "flex-wrap": "wrap-reverse", "height": "50px",
                                    "max-width": "35px"}, "children": [{"style": {}, "text": text(8, 10, 14)}]}]}),
        # Wrapping columns in a row of definite height break at a percentage maximum height, in
        # their width from content too.
        ("row_item_columns_percent_max_height", [300, 300], {
            "style": {"height": "80px"},
            "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "align-self": "flex-end",
                                    "max-height": "75%"},
                          "children": [{"style": {"margin-top": "10px", "width": "50px", "height": "20px"}},
                                       {"style": {"width": "10px", "height": "35px"}}]}]}),
        # Wrapping columns of set height in a column, sized from their content (a flex basis of
        # content, an automatic minimum), are as tall as their longest column at that height,
        # with percentages and gaps inside against an indefinite height.
        ("column_item_columns_content_height", [400, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [
                {"style": {"flex-direction": "column", "flex-wrap": "wrap", "flex-basis": "50%", "height": "30px"},
                 "children": [{"style": {"width": "10px", "height": "20px"}}, {"style": {"width": "10px", "height": "15px"}}]},
                {"style": {"flex-direction": "column", "height": "20px"},
                 "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "height": "110px",
                                         "row-gap": "5%"}, "children": [{"style": {"width": "5px"}}, {"style": {"width": "5px"}}]}]},
                {"style": {"flex-direction": "column", "max-height": "25px", "width": "30px"},
                 "children": [{"style": {"flex-direction": "column", "flex-wrap": "wrap", "height": "100px",
                                         "margin-top": "10px"}, "children": [{"style": {"min-height": "25%"}}]}]}]}),
        # Words still fit a line they overflow by 1/64 px, not by two (the text stand-in's rule).
        ("text_fits_overflowing_a_unit", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"width": w}, "text": text(2, 6, 10)} for w in ("11.984375px", "11.96875px")] + [
                {"style": {"width": "20px", "padding-left": p}, "text": text(2, 6, 10)}
                for p in ("8.015625px", "8.03125px")]}),
        # Spread spacing (space-evenly, space-around, space-between) is rounded to 1/64 px per
        # item from the physical start, the leading space cut: the positions are off by a unit
        # or two from exact shares; in reversed rows and wrap-reverse lines too.
        ("spread_spacing_rounding", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "start"},
            "children": [{"style": {"justify-content": jc, "flex-direction": d, "width": "200.0625px"},
                          "children": [{"style": {}} for _ in range(4)]}
                         for jc, d in (("space-evenly", "row"), ("space-around", "row"), ("space-between", "row"),
                                       ("space-evenly", "row-reverse"), ("space-around", "row-reverse"))] + [
                {"style": {"flex-direction": "row-reverse", "justify-content": "space-around", "width": "500px"},
                 "children": [{"style": {}, "text": text(2, 8, 10)},
                              {"style": {"border-right": "1.5px solid black", "border-left": "1px solid black"}},
                              {"style": {"width": "40px"}}]}]}),
        ("spread_lines_rounding", [200, 200], {
            "style": {"height": "85px"},
            "children": [{"style": {"flex-wrap": "wrap-reverse", "align-content": "space-around", "width": "15px",
                                    "margin-top": "10%"},
                          "children": [{"style": {"padding-top": "10px"}, "text": text(1, 10, 10)},
                                       {"style": {}, "text": text(3, 6, 10)}, {"style": {}}]}]}),
        # An absolute box with a ratio and both sizes set is at least as wide as its content's
        # min-content width (up to its maximum width); with one size set the ratio rules.
        ("absolute_ratio_both_sizes_min_content", [300, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": dict({"position": "absolute", "aspect-ratio": "2", "height": "45px"}, **st),
                          "children": [{"style": {"width": "85px", "height": "10px"}}]}
                         for st in ({"width": "80px"}, {"width": "20%"}, {"width": "80px", "max-width": "82px"},
                                    {"width": "80px", "min-width": "0px"}, {"width": "80px", "overflow": "hidden"})] + [
                {"style": {"position": "absolute", "aspect-ratio": "2", "width": "20px", "height": "45px"},
                 "text": text(3, 30, 10)},
                {"style": {"position": "absolute", "aspect-ratio": "2", "width": "80px", "display": "block"},
                 "children": [{"style": {"width": "85px", "height": "10px"}}]},
                {"style": {"position": "absolute", "aspect-ratio": "2", "width": "20%", "height": "45px",
                           "left": "10px", "right": "10px", "justify-self": "stretch"},
                 "children": [{"style": {"width": "85px", "height": "10px"}}]}]}),
        # An absolute box with a ratio and one size set: an explicit stretch between two insets
        # fills the room, the ratio yielding.
        ("absolute_ratio_explicit_stretch", [300, 300], {
            "style": {"display": "flow-root", "height": "50px"},
            "children": [{"style": {"position": "absolute", "left": "10%", "right": "10%", "height": "80px",
                                    "aspect-ratio": "1", "justify-self": "stretch"}},
                         {"style": {"position": "absolute", "top": "10%", "bottom": "0px", "width": "35px",
                                    "aspect-ratio": "0.5", "align-self": "stretch"}},
                         {"style": {"position": "absolute", "left": "200px", "right": "200px", "height": "4px",
                                    "aspect-ratio": "1.5", "justify-self": "stretch"}}]}),
        # A box with a ratio sized from its content (an absolute box without sizes): the height
        # follows the width through the ratio, the content's height as its automatic minimum.
        ("ratio_shrink_to_fit_keeps_content_height", [300, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": {"position": "absolute", "aspect-ratio": "1.5"},
                          "children": [{"style": {"height": "15px"}}]},
                         {"style": {"position": "absolute", "top": "20px", "aspect-ratio": "2", "display": "block"},
                          "children": [{"style": {"width": "30px", "height": "40px"}}]}]}),
        # A width that fills the room is bounded by the height limits through the ratio: a
        # maximum height, a minimum height, the padding and border as the least height; a set
        # width limit wins. The root fills its room too.
        ("ratio_fill_width_height_limits", [300, 300], {
            "style": {"display": "flow-root", "width": "100px"},
            "children": [{"style": dict({"display": "block", "aspect-ratio": "2"}, **st)} for st in (
                {"max-height": "20px"}, {"min-height": "80px"}, {"padding-top": "60px"},
                {"max-height": "20px", "min-width": "50px"}, {"min-height": "80px", "max-width": "120px"},
                {"max-height": "20px", "margin-left": "10px"})]}),
        ("ratio_fill_width_root", [300, 300], {
            "style": {"max-height": "40px", "aspect-ratio": "1.5", "padding-left": "4px"}}),
        # A row of definite height stretches a ratio item to it, which gives the row's content
        # width: unless the item is not stretched, or the row wraps; its margins and height
        # limits count.
        ("ratio_stretched_row_content_width", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": dict({"height": "40px"}, **row), "children": [{"style": dict({"aspect-ratio": "2"}, **st)}]}
                         for row, st in (({}, {}), ({}, {"margin-top": "5px"}), ({}, {"align-self": "start"}),
                                         ({}, {"max-height": "10px"}), ({"flex-wrap": "wrap"}, {}),
                                         ({"padding-top": "6px"}, {"min-height": "60px"}))]}),
        # A set height carried through the ratio is at least the padding and border; a
        # percentage maximum height counts once the row's height is definite, and a text leaf
        # keeps its own content's width as its least width.
        ("ratio_set_height_in_row", [400, 300], {
            "style": {"height": "20px", "align-items": "start"},
            "children": [{"style": {"height": "0px", "padding-bottom": "10px", "aspect-ratio": "0.5"}},
                         {"style": {"height": "0px", "padding-bottom": "10px", "aspect-ratio": "0.5",
                                    "overflow-y": "scroll"}},
                         {"style": {"height": "45px", "max-height": "50%", "aspect-ratio": "1.5"}},
                         {"style": {"height": "45px", "max-height": "50%", "aspect-ratio": "1.5"},
                          "text": text(1, 10, 10)},
                         {"style": {"height": "45px", "max-height": "50%", "aspect-ratio": "1.5"},
                          "text": text(1, 30, 10)},
                         {"style": {}, "children": [{"style": {"height": "0px", "padding-top": "10px",
                                                               "aspect-ratio": "2"}}]}]}),
        # An item whose flex basis bounds its contribution keeps the width its height gives
        # through the ratio as its least width (its content's, when wider; a set width, when
        # narrower).
        ("ratio_basis_bounded_content_width", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"height": "40px"}, "children": [{"style": dict({"flex-basis": "0px", "aspect-ratio": "0.5"}, width=w)}]}
                         for w in ("35px", "10px")] + [{"style": {"height": "40px"}, "children": [{"style": {"flex-basis": "0px", "aspect-ratio": "2"}}]},
                         {"style": {"height": "40px"}, "children": [{"style": {"flex-basis": "0px", "aspect-ratio": "2"},
                                                                     "text": text(1, 100, 10)}]},
                         {"style": {}, "children": [{"style": {"flex-basis": "0px", "height": "20px", "aspect-ratio": "2"},
                                                     "children": [{"style": {"width": "10px"}}]}]},
                         {"style": {}, "children": [{"style": {"flex-basis": "0px", "height": "20px", "aspect-ratio": "2",
                                                               "overflow": "hidden"},
                                                     "children": [{"style": {"width": "10px"}}]}]}]}),
        # A column item's height is definite when the column's is (here stretched in a row) or
        # when its flex basis is a length; its width from content then reads it. In a column of
        # indefinite height it does not.
        ("ratio_in_column_item_definite_height", [400, 300], {
            "style": {"align-items": "start"},
            "children": [
                {"style": {}, "children": [{"style": {"flex-direction": "column"}, "children": [
                    {"style": {"align-self": "start"}, "children": [{"style": {"height": "10px"}}, {"style": {"aspect-ratio": "2"}}]},
                    {"style": {"align-self": "start", "flex-basis": "20px"}, "children": [{"style": {"aspect-ratio": "0.5"}}]},
                    {"style": {"align-self": "start", "height": "30%"}, "children": [{"style": {"aspect-ratio": "1"}}]}]}]},
                {"style": {"flex-direction": "column"}, "children": [
                    {"style": {"align-self": "start"}, "children": [{"style": {"height": "10px"}}, {"style": {"aspect-ratio": "2"}}]},
                    {"style": {"align-self": "start", "flex-basis": "20px"}, "children": [{"style": {"aspect-ratio": "0.5"}}]}]}]}),
        # A ratio item of a row of indefinite height is laid out at its ratio's height; when
        # stretching leaves its height as it was, percentages inside keep resolving against the
        # ratio's height, and against the line's when it grows.
        ("ratio_stretched_keeps_ratio_height", [400, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": {"width": w}, "children": [
                {"style": dict({"margin-left": "19px", "aspect-ratio": "1"}, **st),
                 "children": [{"style": {"top": "-5%", "height": "50%"}, "text": text(2, 10, 16)},
                              {"style": {"height": "20px"}}]}] + ([{"style": {"height": "80px"}}] if tall else [])}
                for w, st, tall in (("20px", {"flex-direction": "column"}, False), ("40px", {"flex-direction": "column"}, True),
                                    ("20px", {"display": "block"}, False), ("20px", {}, False))] + [
                # The same in a row of definite height.
                {"style": {"height": h}, "children": [{"style": {"aspect-ratio": "1.5", "width": "30px"},
                                                       "children": [{"style": {"height": "45px"}}, {"style": {"max-height": "40%"}}]}]}
                for h in ("45px", "60px")] + [
                # In a row whose height its own parent gives, not definite.
                {"style": {"align-items": "start"}, "children": [{"style": {}, "children": [
                    {"style": {"aspect-ratio": "1"}, "children": [{"style": {"height": "75px"}}, {"style": {"aspect-ratio": "0.75"}}]}]}]}]}),
        # Flex factors that sum below 1 share that part of the free space, kept in whole 1/64 px
        # (a ratio makes the cut visible in the height).
        ("fractional_factors_free_space_cut", [300, 300], {
            "style": {"display": "flow-root"},
            "children": [{"style": {"align-items": "start"}, "children": [
                            {"style": {"padding-right": "5.98438px"}, "text": text(1, 10, 10)},
                            {"style": {"aspect-ratio": "0.5", "flex-shrink": "0.25", "flex-basis": "100%"}}]},
                         {"style": {"width": "101px", "align-items": "start"}, "children": [
                            {"style": {"aspect-ratio": "0.125", "flex-grow": "0.3", "flex-basis": "0px"}}]}]}),
        # A text leaf whose set height gives a narrower width through the ratio contributes its
        # own content's width; an item stretched to a definite row height passes that height on.
        ("ratio_contribution_leaf_content_nested_stretch", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {}, "children": [{"style": {"aspect-ratio": "0.75", "height": "5px"}, "text": text(1, 10, 10)}]},
                         {"style": {}, "children": [{"style": {"aspect-ratio": "0.75", "height": "5px", "overflow": "hidden"},
                                                     "text": text(1, 10, 10)}]},
                         {"style": {"height": "40px"}, "children": [{"style": {}, "children": [{"style": {"aspect-ratio": "0.5"}}]}]},
                         {"style": {"height": "40px"}, "children": [
                             {"style": {"margin-top": "10px", "padding-bottom": "4px"}, "children": [{"style": {"aspect-ratio": "0.5"}}]}]},
                         {"style": {"height": "80px"}, "children": [{"style": {"height": "25%"}, "children": [{"style": {"aspect-ratio": "1.5"}}]}]},
                         {"style": {"height": "80px"}, "children": [{"style": {"height": "50%", "max-height": "30px"},
                                                                     "children": [{"style": {"aspect-ratio": "1"}}]}]}]}),
        # A stretched item's height is definite for its children too.
        ("ratio_in_stretched_item_content_width", [400, 300], {
            "style": {"height": "40px"},
            "children": [{"style": {}, "children": [{"style": {"aspect-ratio": "2"}}]},
                         {"style": {}, "children": [{"style": {"aspect-ratio": "2", "height": "50%"}}]},
                         {"style": {"display": "block"}, "children": [{"style": {"aspect-ratio": "2", "height": "25%"}}]}]}),
        # An absolute box with a ratio between a top and a bottom inset only takes its width
        # from the stretched height; the height then follows that width, so the width's and the
        # height's automatic minimums both hold, also where the insets leave no room.
        ("ratio_abs_height_between_insets", [500, 400], {
            "style": {"width": "400px", "height": "300px"},
            "children": [{"style": {"position": "absolute", "top": t, "bottom": b, "aspect-ratio": ar},
                          "children": [{"style": kid}]}
                         for t, b, ar, kid in (("0px", "0px", "1", {"min-width": "350px"}),
                                               ("0px", "250px", "1", {"width": "80px"}),
                                               ("0px", "0px", "2", {"height": "400px"}),
                                               ("300px", "0px", "0.5", {"height": "35px"}),
                                               ("300px", "10%", "0.5", {"width": "35px"}),
                                               ("200px", "200px", "1", {"width": "30px"}),
                                               ("0px", "50px", "1", {"width": "30px"}))]}),
        # An aligned absolute box that overflows a containing block that scrolls is held back
        # only on the side the scrolling cannot reach: the start, or the end along a reversed
        # flex axis; a clipping box holds it back on both sides.
        ("abs_align_overflows_scroller", [400, 300], {
            "style": {"flex-wrap": "wrap"},
            "children": [{"style": dict({"width": "100px", "height": "100px", "overflow": ov}, **cst),
                          "children": [{"style": {"position": "absolute", "left": "60px", "right": "10px",
                                                  "width": "60px", "top": "-40px", "bottom": "90px",
                                                  "height": "160px", "justify-self": "center",
                                                  "align-self": "center"}},
                                       {"style": {"position": "absolute", "left": "-40px", "right": "90px",
                                                  "width": "160px", "top": "45px", "bottom": "60%",
                                                  "height": "20px", "justify-self": "center",
                                                  "align-self": "flex-start", "margin-top": "6px"}}]}
                         for ov, cst in (("hidden", {}), ("clip", {}), ("scroll", {"flex-direction": "row-reverse"}),
                                         ("hidden", {"flex-direction": "column-reverse"}),
                                         ("hidden", {"flex-wrap": "wrap-reverse", "height": "auto"}),
                                         ("hidden", {"flex-direction": "column", "flex-wrap": "wrap-reverse"}),
                                         ("hidden", {"display": "grid"}))]}),
        # The automatic minimum size holds in each axis that does not scroll: a clipped axis
        # keeps it beside one that scrolls, and a visible axis beside one that scrolls scrolls.
        # An absolute box with both sizes and a ratio keeps its min-content width only while
        # visible across.
        ("overflow_axis_automatic_minimum", [400, 300], {
            "style": {"flex-wrap": "wrap", "align-items": "start", "align-content": "start"},
            "children": [{"style": {"width": "40px"},
                          "children": [{"style": dict(ov, **{"margin-left": "18px"}),
                                        "children": [{"style": {"width": "35px", "height": "10px"}}]}]}
                         for ov in ({"overflow-x": "clip", "overflow-y": "hidden"},
                                    {"overflow-x": "hidden", "overflow-y": "clip"}, {"overflow-y": "hidden"})] + [
                {"style": {"height": "40px", "width": "50px", "flex-direction": "column"},
                 "children": [{"style": dict(ov, **{"margin-top": "18px"}),
                               "children": [{"style": {"width": "35px", "height": "35px"}}]}]}
                for ov in ({"overflow-x": "scroll", "overflow-y": "clip"}, {"overflow-x": "clip", "overflow-y": "hidden"})] + [
                {"style": {"display": "grid", "grid-template-columns": [T("auto")], "width": "20px"},
                 "children": [{"style": {"overflow-x": "clip", "overflow-y": "hidden"},
                               "children": [{"style": {"width": "50px", "height": "10px"}}]}]},
                {"style": {"display": "grid", "grid-template-rows": [T("auto")], "height": "20px"},
                 "children": [{"style": {"overflow-x": "hidden", "overflow-y": "clip"},
                               "children": [{"style": {"width": "10px", "height": "50px"}}]}]},
                {"style": {"aspect-ratio": "1", "width": "20px", "overflow-x": "hidden", "overflow-y": "clip"},
                 "children": [{"style": {"height": "50px", "width": "10px"}}]},
                {"style": {"aspect-ratio": "1", "height": "20px", "overflow-x": "clip", "overflow-y": "hidden"},
                 "children": [{"style": {"width": "50px", "height": "10px"}}]},
                {"style": {"width": "60px", "height": "30px"},
                 "children": [{"style": dict({"position": "absolute", "width": "20px", "height": "20px",
                                              "aspect-ratio": "1"}, **ov),
                               "children": [{"style": {"width": "50px", "height": "10px"}}]}
                              for ov in ({"overflow-y": "clip"}, {"overflow-x": "clip"})]}]}),
        # An absolute box with a ratio and a set width keeps its content's min-content width
        # where its height is definite: set, or stretched between top and bottom unless left
        # and right would stretch the width; the stretched height then follows the width.
        ("ratio_abs_set_width_keeps_content", [400, 300], {
            "style": {"flex-wrap": "wrap"},
            "children": [{"style": {"width": "110px", "height": "100px"},
                          "children": [{"style": dict({"position": "absolute", "aspect-ratio": "1.5",
                                                       "width": "22px"}, **st),
                                        "children": [{"style": {"width": "35px", "height": "5px"}}]}]}
                         for st in ({"top": "0px", "bottom": "50px"},
                                    {"top": "0px", "bottom": "50px", "max-width": "30px"},
                                    {"top": "0px", "bottom": "50px", "overflow-x": "clip"},
                                    {"top": "0px", "bottom": "50px", "align-self": "stretch"},
                                    {"top": "0px", "bottom": "50px", "align-self": "start"},
                                    {"top": "0px", "bottom": "50px", "max-height": "10px"},
                                    {"top": "0px", "bottom": "50px", "left": "0px", "right": "0px"},
                                    {"top": "0px", "bottom": "50px", "left": "0px", "right": "0px",
                                     "justify-self": "start"},
                                    {"top": "0px", "bottom": "50px", "right": "0px"},
                                    {"top": "60px", "bottom": "50px", "width": "20%"},
                                    {"left": "0px", "right": "0px", "height": "10px"},
                                    {})]}),
        # An absolute box with a ratio stretched explicitly between top and bottom keeps the
        # room's height, the width's limits not carried over; the width follows through the
        # ratio, or fills its own room where stretched explicitly too (bounded by the height's
        # limits through the ratio).
        ("ratio_abs_explicit_stretch", [400, 300], {
            "style": {"flex-wrap": "wrap"},
            "children": [{"style": {"width": "120px", "height": "100px"},
                          "children": [{"style": dict({"position": "absolute", "aspect-ratio": "1",
                                                       "align-self": "stretch", "top": "0px"}, **st)}]}
                         for st in ({"bottom": "100%", "min-width": "55px"},
                                    {"bottom": "0px", "max-width": "30px"},
                                    {"bottom": "40px", "padding-left": "90px"},
                                    {"bottom": "0px", "left": "0px", "right": "70px", "min-height": "70px",
                                     "justify-self": "stretch"},
                                    {"bottom": "0px", "left": "0px", "right": "0px"})]}),
        # An absolute box with a ratio whose width stretches between left and right keeps it
        # within the height's limits (its padding and border at least) through the ratio, its
        # own limits winning; likewise with a set height when stretched explicitly.
        ("ratio_abs_width_stretch_limits", [400, 300], {
            "style": {"flex-wrap": "wrap"},
            "children": [{"style": {"width": "200px", "height": "100px"},
                          "children": [{"style": dict({"position": "absolute", "aspect-ratio": "1"}, **st)}]}
                         for st in ({"left": "10%", "right": "10%", "max-width": "100px", "min-height": "110px"},
                                    {"left": "120px", "right": "82px", "height": "115px", "padding-bottom": "5%",
                                     "justify-self": "stretch"},
                                    {"left": "0px", "right": "0px", "height": "115px", "max-height": "50px",
                                     "justify-self": "stretch"},
                                    {"left": "0px", "right": "150px", "height": "20px", "min-height": "80px",
                                     "justify-self": "stretch"})]}),
        # A height stretched between top and bottom is definite for the box's children: a
        # child with a ratio stretched to it counts with its width in the box's fit-content
        # width, and in the min-content width a ratio box keeps.
        ("abs_stretched_height_definite_inside", [400, 300], {
            "style": {"flex-wrap": "wrap"},
            "children": [{"style": {"width": "190px", "height": "100px"},
                          "children": [{"style": dict({"position": "absolute", "top": "0px"}, **st),
                                        "children": [{"style": {"aspect-ratio": "0.75"}},
                                                     {"style": {"width": w}}]}]}
                         for st, w in (({"bottom": "60px"}, "0px"),
                                       ({"bottom": "109px", "min-height": "30px"}, "10px"),
                                       ({"bottom": "100%", "min-height": "30px", "aspect-ratio": "1"}, "80px"))]}),
        # align-content in block flow: a flow that negative margins pull above its start
        # counts as empty, so it moves by the whole free space (none in an auto height).
        ("block_align_content_negative_flow", [400, 300], {
            "style": {"flex-wrap": "wrap", "align-items": "start"},
            "children": [{"style": dict({"display": "flow-root", "width": "60px", "align-content": ac}, **h),
                          "children": [{"style": dict({"display": "block"}, **kid)}]}
                         for ac in ("end", "center")
                         for h in ({}, {"height": "50px"})
                         for kid in ({"margin-top": "-10px"}, {"margin-bottom": "-10px", "height": "4px"},
                                     {"margin-top": "-10px", "height": "20px"})]}),
        # A wrapping row whose items' negative margins sum below its widest item is that wide at
        # max-content; a single row is not.
        ("wrap_row_max_content_negative_margins", [300, 300], {
            "style": {"flex-direction": "column", "align-items": "flex-start"},
            "children": [{"style": {"flex-wrap": w}, "children": [{"style": {"width": "15px"}}, {"style": kid}]}
                         for w in ("wrap", "nowrap")
                         for kid in ({"margin-left": "-7px"}, {"margin-left": "-30px", "width": "3px"})] + [
                {"style": {"flex-wrap": "wrap"},
                 "children": [{"style": {"width": "15px"}}, {"style": {"margin-left": "-7px", "width": "3px"}},
                              {"style": {"width": "10px"}}]}]}),
        # Wrapping columns whose height comes from their content, which a negative margin pulls
        # below the first item's, stay one line; a set or maximum height breaks them.
        ("wrap_columns_content_height_negative_margin", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": dict({"flex-direction": "column", "flex-wrap": w}, **h),
                          "children": [{"style": {}, "text": {"words": 1, "w": 10, "h": 10}}, {"style": {}},
                                       {"style": {"margin-bottom": "-9px"}}]}
                         for w, h in (("wrap", {}), ("wrap-reverse", {}), ("wrap", {"height": "1px"}),
                                      ("wrap", {"max-height": "1px"}))]}),
        # A block whose last child a negative top margin pulls above its top is 0 tall and still
        # of its content's height: that child's bottom margin collapses through its bottom.
        ("collapse_bottom_after_content_above_top", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"display": "flow-root", "width": "50px"},
                          "children": [{"style": {"display": "block"},
                                        "children": [{"style": {}}, {"style": kid}]}]}
                         for kid in ({"margin-top": "-12px", "margin-bottom": "5%"},
                                     {"margin-top": "-12px", "margin-bottom": "15px", "height": "1px"},
                                     {"display": "block", "margin-top": "-12px", "margin-bottom": "15px"},
                                     {"margin-top": "-12px"})]}),
        # Margins collapse through an empty box with a ratio whose height comes out as 0 (no
        # width, a maximum width of 0, or a set height of 0); one of 50 px keeps them apart.
        ("collapse_through_empty_ratio_block", [400, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"display": "flow-root", "width": "100px"},
                          "children": [{"style": {"display": "block", "height": "10px"}},
                                       {"style": dict({"display": "block", "aspect-ratio": "2", "margin-top": "10px",
                                                       "margin-bottom": "15px"}, **bs)},
                                       {"style": {"display": "block", "height": "10px", "margin-top": "5px"}}]}
                         for bs in ({"width": "0px"}, {"max-width": "0px"}, {"height": "0px"}, {})]}),
        # A block whose height its ratio sets drops its last child's bottom margin (without
        # bottom padding): the margin counts neither in its content's height nor below it.
        ("collapse_bottom_ratio_block", [300, 300], {
            "style": {"align-items": "start"},
            "children": [{"style": {"display": "flow-root", "width": "60px"},
                          "children": [{"style": dict({"display": "block", "aspect-ratio": "1.5"}, **bs),
                                        "children": [{"style": {"display": "block", "margin-bottom": "15px",
                                                                "height": kh}}]},
                                       {"style": {"display": "block", "height": "5px"}}]}
                         for bs, kh in (({"width": "0px"}, "20px"), ({"width": "0px", "padding-bottom": "1px"}, "20px"),
                                        ({"width": "30px"}, "40px"), ({"width": "30px"}, "10px"))]}),
    ]
    return [{"name": n, "available": a, "tree": t} for n, a, t in fx]


def collapse_cases():
    """Margins collapsing through plain blocks, each case inside a flow-root."""
    blk = {"display": "block"}

    def b(kids=None, **st):
        d = {"style": dict(blk, **{k.replace("_", "-"): v for k, v in st.items()})}
        if kids is not None:
            d["children"] = kids
        return d

    def leaf(h="10px", **st):
        return {"style": dict({"height": h}, **{k.replace("_", "-"): v for k, v in st.items()})}

    def root(*kids, **st):
        return {"style": dict({"display": "flow-root"}, **{k.replace("_", "-"): v for k, v in st.items()}),
                "children": list(kids)}
    fx = [
        # The first child's top margin leaves through its parent's top, the larger one wins...
        ("collapse_first_child_top", root(b([leaf(margin_top="20px")], margin_top="5px"))),
        # ...negative margins add to the largest positive one...
        ("collapse_negative", root(leaf(margin_bottom="10px"), b([leaf(margin_top="-25px")], margin_top="8px"))),
        # ...and padding or border between them keeps them apart.
        ("collapse_stopped_by_padding", root(b([leaf(margin_top="20px")], margin_top="5px", padding_top="1px"))),
        # The last child's bottom margin leaves while the height is the content's...
        ("collapse_last_child_bottom", root(b([leaf(margin_bottom="20px")], min_height="5px"), leaf())),
        # ...not when a minimum height or a set height takes over.
        ("collapse_bottom_min_height", root(b([leaf(margin_bottom="20px")], min_height="50px"), leaf())),
        ("collapse_bottom_set_height", root(b([leaf(margin_bottom="20px")], height="10px"), leaf())),
        # A minimum height that sets the height drops the margin: it is neither inside nor below.
        ("collapse_bottom_min_height_drops_margin", root(b([leaf(margin_bottom="20px")], min_height="25px"), leaf())),
        # A percentage of an indefinite height is auto: the margin leaves, a flex child's too.
        ("collapse_bottom_percent_height", root(b([leaf(margin_bottom="20px")], height="75%"),
                                                b([{"style": {"height": "10px", "margin-bottom": "5px"}}],
                                                  height="50%"), leaf())),
        # align-content moves a flow that negative margins pull above its start as an empty one.
        ("block_align_content_negative_flow", root(*[
            dict(b([leaf("4px", margin_top="-10px")], align_content=v, height=h), style={
                "display": "flow-root", "align-content": v, **({"height": h} if h else {})})
            for v in ("center", "end") for h in (None, "50px")], leaf(), b([b([], margin_bottom="-13px")],
                                                                             align_content="space-evenly",
                                                                             height="40px"))),
        # An empty block's margins collapse together and with its neighbours'; it sits where its
        # top margin ends.
        ("collapse_empty_block", root(leaf(margin_bottom="10px"), b([], margin_top="30px", margin_bottom="-5px"),
                                      leaf(margin_top="4px"))),
        ("collapse_empty_first_child", root(b([b([], margin_top="15px", margin_bottom="25px"), leaf(margin_top="4px")],
                                              margin_top="5px"), padding_top="1px")),
        ("collapse_empty_nested", root(leaf(), b([b([], margin_top="15px"), b([], margin_bottom="7px")],
                                                 margin_top="3px"), leaf())),
        ("collapse_empty_zero_height", root(leaf(), b([], height="0px", margin_top="15px"), leaf(margin_top="5px"))),
        # Side padding leaves a block empty; a minimum height does not.
        ("collapse_empty_side_padding", root(leaf(margin_bottom="10px"), b([], margin_top="30px", padding_left="5px"),
                                             leaf())),
        ("collapse_not_empty_min_height", root(leaf(margin_bottom="10px"), b([], margin_top="30px", min_height="2px"),
                                               leaf())),
        # Flow-roots, scrollers and flex items keep their children's margins inside.
        ("collapse_not_through_flow_root", root(dict(b([leaf(margin_top="20px")], margin_top="5px"),
                                                     style={"display": "flow-root", "margin-top": "5px"}))),
        ("collapse_not_through_scroller", root(b([leaf(margin_top="20px")], margin_top="5px", overflow="hidden"))),
        ("collapse_not_in_flex_item", {"style": {}, "children": [b([leaf(margin_top="20px")])]}),
        # An absolute child does not stop the collapse; its static position is the parent's top.
        ("collapse_past_absolute_child", root(b([{"style": {"position": "absolute"}}, leaf(margin_top="20px")]))),
        # Aligned absolute boxes hang from their static position in a block.
        ("block_static_position_aligned", root(leaf(), {"style": {"position": "absolute", "width": "10px",
                                                                  "height": "20px", "align-self": "end"}},
                                               {"style": {"position": "absolute", "width": "10px", "height": "20px",
                                                          "align-self": "center", "margin-top": "4px"}},
                                               leaf(), padding_top="30px")),
    ]
    return [{"name": n, "available": [300, 300], "tree": t} for n, t in fx]


# --- generated trees ---------------------------------------------------------------------

JUSTIFY = ["flex-start", "flex-end", "start", "end", "center", "space-between", "space-around", "space-evenly"]
ALIGN = ["flex-start", "flex-end", "start", "end", "center", "stretch"]
CONTENT = ["flex-start", "flex-end", "start", "end", "center", "stretch", "space-between", "space-around",
           "space-evenly"]


def px(rng, lo, hi, step=5):
    return f"{rng.randrange(lo, hi + 1, step)}px"


def frac_px(rng, lo, hi):
    """A length from lo to hi px in quarter pixels, or in 1/64 px: the browser keeps lengths in
    1/64 px units, so finer fractions would only test its rounding."""
    if rng.random() < 0.3:
        return f"{round(rng.uniform(lo, hi) * 64) / 64:g}px"
    return f"{rng.randrange(lo * 4, hi * 4 + 1) / 4:g}px"


def rand_margin(rng, lo=-20, hi=20):
    r = rng.random()
    if r < 0.15:
        return "auto"
    if r < 0.3:
        return f"{rng.choice([-10, -5, 2, 5, 10, 12.5])}%"
    if r < 0.6:
        return px(rng, 0, hi)
    return frac_px(rng, lo, hi)


def rand_border(rng):
    return f"{rng.choice([0, 0.25, 0.5, 0.8, 1, 1.5, 2, 2.75, 3, 4.4, 5])}px solid black"


def rand_display(rng):
    return rng.choice(["block", "block", "flow-root"])


def rand_len(rng, pct=True):
    r = rng.random()
    if pct and r < 0.2:
        return f"{rng.choice([10, 20, 25, 30, 50, 75, 100])}%"
    return px(rng, 0, 120)


# Inputs drawn on top of the trees above: a second random stream, so that a seed's trees keep
# their shape whether or not these are drawn. None: no extra inputs.
EXTRA = None


def widen_box(st, parent_display, leaf):
    """Adds to an in-flow box's style what the first draws leave out: offsets of a relative box,
    overflow per axis (clip and scroll too), percentage limits, ratios beside any sizes,
    fractional flex factors, and (on containers) fractional and percentage gaps."""
    x = EXTRA
    if x is None:
        return
    if x.random() < 0.08:
        for side in x.choice([["left"], ["top"], ["right"], ["bottom"], ["left", "right"], ["top", "bottom"],
                              ["left", "top"], ["right", "bottom"]]):
            st[side] = x.choice([px(x, -20, 20), frac_px(x, -10, 10), "10%", "-5%", "50%"])
    if x.random() < 0.08:
        o = x.choice(["visible", "clip", "hidden", "scroll"])
        st[x.choice(["overflow", "overflow-x", "overflow-y"])] = o
    for prop, vals in (("min-width", ["10%", "25%", "50%"]), ("max-width", ["50%", "75%", "100%"]),
                       ("min-height", ["10%", "25%", "50%"]), ("max-height", ["50%", "75%", "100%"])):
        if x.random() < 0.03:
            st[prop] = x.choice(vals)
    if not leaf and x.random() < 0.04:
        st["min-height"] = px(x, 0, 80)
    if leaf and x.random() < 0.05:
        st["min-height"] = px(x, 0, 60)
    if leaf and x.random() < 0.05:
        st["max-height"] = px(x, 0, 60)
    if x.random() < 0.05:
        st["aspect-ratio"] = x.choice(["2", "0.5", "1.5", "1", "0.75", "1.25"])
    if parent_display not in ("block", "flow-root"):
        if x.random() < 0.08:
            st["flex-grow"] = x.choice(["0.25", "0.5", "0.3", "1.5"])
        if x.random() < 0.08:
            st["flex-shrink"] = x.choice(["0.25", "0.5", "1.5"])
        if x.random() < 0.05:
            st["flex-basis"] = x.choice(["25%", "100%", "0%", frac_px(x, 0, 60)])
    if not leaf:
        if x.random() < 0.1:
            st[x.choice(["column-gap", "row-gap"])] = x.choice([frac_px(x, 0, 12), "5%", "10%"])
        if x.random() < 0.03:
            st["justify-content"] = "stretch"
        if x.random() < 0.06:
            st["align-content"] = x.choice(CONTENT)


def widen_abs(st):
    """Adds to an absolute box's style: justify-self, padding on every side, display none."""
    x = EXTRA
    if x is None:
        return
    if x.random() < 0.3:
        st["justify-self"] = x.choice(ALIGN)
    if x.random() < 0.2:
        for side in ("top", "right", "bottom", "left"):
            if x.random() < 0.6:
                st[f"padding-{side}"] = x.choice([frac_px(x, 0, 10), "5%"])
    if x.random() < 0.04:
        st["display"] = "none"


def abs_node(rng):
    """An absolutely positioned box; some hold content of their own (a flex, block or flow-root
    box sized from its children)."""
    node = {"style": rand_abs_style(rng)}
    x = EXTRA
    if x is not None and x.random() < 0.35:
        disp = x.choice(["flex", "block", "flow-root"])
        if disp != "flex":
            node["style"]["display"] = disp
        node["children"] = [rand_node(x, x.choice([2, 3, 3]), disp) for _ in range(x.randrange(1, 4))]
    return node


def rand_style(rng, depth, parent_display):
    st = {}
    if rng.random() < (0.5 if parent_display in ("block", "flow-root") else 0.2) and depth > 0:
        st["display"] = rand_display(rng)
    if rng.random() < 0.4:
        st["flex-direction"] = rng.choice(["row", "column", "row-reverse", "column-reverse"])
    if rng.random() < 0.3:
        st["flex-wrap"] = rng.choice(["wrap", "wrap-reverse"])
    if rng.random() < 0.4:
        st["justify-content"] = rng.choice(JUSTIFY)
    if rng.random() < 0.4:
        st["align-items"] = rng.choice(ALIGN)
    if "flex-wrap" in st and rng.random() < 0.5:
        st["align-content"] = rng.choice(CONTENT)
    if parent_display != "block":
        if rng.random() < 0.3:
            st["align-self"] = rng.choice(ALIGN)
        if rng.random() < 0.35:
            st["flex-grow"] = str(rng.choice([0, 1, 1, 2, 3]))
        if rng.random() < 0.3:
            st["flex-shrink"] = str(rng.choice([0, 1, 2, 4]))
        if rng.random() < 0.25:
            st["flex-basis"] = rng.choice(["0px", "auto", px(rng, 10, 100), "50%"])
    for prop, p in (("width", 0.45), ("height", 0.4)):
        if rng.random() < p:
            st[prop] = rand_len(rng)
    for prop, p in (("min-width", 0.12), ("min-height", 0.1)):
        if rng.random() < p:
            st[prop] = px(rng, 0, 80)
    for prop, p in (("max-width", 0.12), ("max-height", 0.1)):
        if rng.random() < p:
            st[prop] = px(rng, 20, 150)
    if rng.random() < 0.35:
        for side in ("top", "right", "bottom", "left"):
            if rng.random() < 0.5:
                st[f"margin-{side}"] = rand_margin(rng)
    if rng.random() < 0.3:
        for side in ("top", "right", "bottom", "left"):
            if rng.random() < 0.6:
                st[f"padding-{side}"] = frac_px(rng, 0, 15) if rng.random() < 0.8 else f"{rng.choice([2, 5, 10])}%"
    if rng.random() < 0.2:
        for side in ("top", "right", "bottom", "left"):
            if rng.random() < 0.6:
                st[f"border-{side}"] = rand_border(rng)
    if rng.random() < 0.25:
        st["column-gap"] = px(rng, 0, 15)
    if rng.random() < 0.25:
        st["row-gap"] = px(rng, 0, 15)
    if rng.random() < 0.06:
        st["overflow"] = "hidden"
    if rng.random() < 0.05 and ("width" in st) != ("height" in st):
        st["aspect-ratio"] = rng.choice(["2", "0.5", "1.5", "1"])
    widen_box(st, parent_display, False)
    return st


def rand_abs_style(rng):
    st = {"position": "absolute"}
    h = rng.choice([[], ["left"], ["right"], ["left", "right"], ["left", "right"]])
    v = rng.choice([[], ["top"], ["bottom"], ["top", "bottom"], ["top", "bottom"]])
    for side in h + v:
        st[side] = rng.choice([px(rng, -20, 60), frac_px(rng, -10, 150), "10%", "60%", "0px"])
    if rng.random() < 0.5:
        st["width"] = rand_len(rng)
    if rng.random() < 0.5:
        st["height"] = rand_len(rng)
    for prop, p in (("min-width", 0.1), ("max-width", 0.1), ("min-height", 0.1), ("max-height", 0.1)):
        if rng.random() < p:
            st[prop] = px(rng, 0, 120)
    if rng.random() < 0.25:
        st["aspect-ratio"] = rng.choice(["2", "0.5", "1.5", "1"])
    if rng.random() < 0.3:
        st["align-self"] = rng.choice(ALIGN)
    if rng.random() < 0.4:
        for side in ("top", "right", "bottom", "left"):
            if rng.random() < 0.5:
                st[f"margin-{side}"] = rand_margin(rng, -10, 10)
    if rng.random() < 0.2:
        st["padding-top"] = px(rng, 0, 10)
    if rng.random() < 0.15:
        st["border-left"] = rand_border(rng)
    widen_abs(st)
    return st


def rand_node(rng, depth, parent_display):
    r = rng.random()
    if depth >= 3 or (depth > 0 and r < 0.35):
        # Leaf: fixed box, text stand-in or empty box.
        k = rng.random()
        st = {}
        if parent_display != "block":
            if rng.random() < 0.35:
                st["flex-grow"] = str(rng.choice([0, 1, 2]))
            if rng.random() < 0.3:
                st["flex-shrink"] = str(rng.choice([0, 1, 3]))
            if rng.random() < 0.2:
                st["flex-basis"] = rng.choice(["0px", px(rng, 10, 80), "auto"])
            if rng.random() < 0.2:
                st["align-self"] = rng.choice(ALIGN)
        if rng.random() < 0.25:
            for side in ("top", "right", "bottom", "left"):
                if rng.random() < 0.5:
                    st[f"margin-{side}"] = rand_margin(rng, -15, 15)
        if rng.random() < 0.2:
            st["padding-left"] = frac_px(rng, 0, 10)
            st["padding-top"] = px(rng, 0, 10)
        if rng.random() < 0.08:
            st["border-top"] = rand_border(rng)
        if rng.random() < (0.4 if parent_display in ("block", "flow-root") else 0.1):
            st["display"] = rand_display(rng)
        if rng.random() < 0.1:
            st["min-width"] = px(rng, 0, 60)
        if rng.random() < 0.1:
            st["max-width"] = px(rng, 20, 100)
        if rng.random() < 0.05:
            st["display"] = "none"
        if k < 0.45 and rng.random() < 0.1:
            st["height"] = "0px"  # an empty box
        if k < 0.45:
            st.setdefault("width", px(rng, 0, 100))
            st.setdefault("height", px(rng, 0, 60))
            if rng.random() < 0.2:
                del st["height"]
            if rng.random() < 0.08 and "height" not in st:
                st["aspect-ratio"] = rng.choice(["2", "0.5", "1"])
            widen_box(st, parent_display, True)
            return {"style": st}
        if k < 0.85:
            if rng.random() < 0.2:
                st["width"] = px(rng, 10, 80)
            t = text(rng.randrange(1, 9), rng.choice([6, 8, 10, 12]), rng.choice([10, 14, 16]))
            widen_box(st, parent_display, True)
            if EXTRA is not None and EXTRA.random() < 0.15:
                t["w"] = EXTRA.randrange(20, 61) / 4  # words of quarter pixels
            return {"style": st, "text": t}
        widen_box(st, parent_display, True)
        return {"style": st}
    st = rand_style(rng, depth, parent_display)
    disp = st.get("display", "flex")
    n = rng.randrange(1, 6)
    kids = [rand_node(rng, depth + 1, disp) for _ in range(n)]
    if rng.random() < 0.2:
        kids.insert(rng.randrange(0, len(kids) + 1), abs_node(rng))
    if rng.random() < 0.05 and depth > 0:
        st["display"] = "none"
    return {"style": st, "children": kids}


# --- grid trees --------------------------------------------------------------------------

# Baseline alignment is left out: the engine aligns baselines at the start.
GRID_ALIGN = ["start", "end", "center", "stretch", "flex-start", "flex-end"]
LINE_NAMES = ["a", "b", "c"]
# Grid inputs drawn on top of the grid trees: lines of absolute children, names standing alone
# beside a track list's entries, named spans with counts, two spans, area line names. A stream
# of their own, so that a seed's grid trees keep their shape. None: not drawn.
GRID_INPUTS = None


def rand_track(rng, flexible=True, in_auto_repeat=False):
    fixed = lambda: rng.choice([f"{rng.randrange(0, 80, 5)}px", frac_px(rng, 0, 60), f"{rng.choice([10, 25, 50])}%"])
    if in_auto_repeat:
        v = fixed()
        if rng.random() < 0.3:
            return [v, rng.choice(["auto", "1fr", "max-content"])] if rng.random() < 0.5 else [v, v]
        return [v, v]
    r = rng.random()
    if r < 0.25:
        v = fixed()
        return [v, v]
    if r < 0.45 and flexible:
        v = f"{rng.choice([1, 1, 2, 0.5, 3])}fr"
        return ["auto", v]
    if r < 0.6:
        v = rng.choice(["auto", "min-content", "max-content"])
        return [v, v]
    if r < 0.7:
        return ["auto", f"fit-content({rng.randrange(0, 80, 5)}px)"]
    lo = rng.choice(["auto", "min-content", "max-content", fixed()])
    hi = rng.choice(["auto", "min-content", "max-content", fixed()] + (["1fr", "2fr"] if flexible else []))
    return [lo, hi]


def rand_track_list(rng, flexible=True):
    entries = []
    for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4])):
        n = 1
        e = {}
        r = rng.random()
        if r < 0.15 and not any(x.get("repeat") in ("auto-fill", "auto-fit") for x in entries):
            e["repeat"] = rng.choice(["auto-fill", "auto-fit"])
            n = rng.choice([1, 1, 2])
            e["tracks"] = [rand_track(rng, False, True) for _ in range(n)]
        else:
            if r < 0.3:
                e["repeat"] = rng.choice([2, 3])
                n = rng.choice([1, 2])
            e["tracks"] = [rand_track(rng, flexible) for _ in range(n)]
        if rng.random() < 0.3:
            e["names"] = [rng.sample(LINE_NAMES, rng.choice([0, 0, 1, 2])) for _ in range(n + 1)]
        entries.append(e)
    # Beside an auto repeat every track must have a fixed size, or the browser drops the list.
    if any(x.get("repeat") in ("auto-fill", "auto-fit") for x in entries):
        for e in entries:
            if e.get("repeat") not in ("auto-fill", "auto-fit"):
                e["tracks"] = [rand_track(rng, False, True) for _ in e["tracks"]]
    g = GRID_INPUTS
    if g is not None and entries and g.random() < 0.3:
        # Names standing alone between entries, or at either end of the list.
        for _ in range(g.choice([1, 1, 2])):
            entries.insert(g.randrange(0, len(entries) + 1), {"tracks": [], "names": [g.sample(LINE_NAMES, g.choice([1, 2]))]})
    return entries


def rand_areas(rng):
    """A small template of rectangular areas: rows of cells named by letter or '.'."""
    rows, cols = rng.choice([1, 2, 3]), rng.choice([1, 2, 3])
    grid = [["." for _ in range(cols)] for _ in range(rows)]
    names = []
    for name in ["x", "y", "z"]:
        if rng.random() < 0.6:
            r0, c0 = rng.randrange(rows), rng.randrange(cols)
            r1, c1 = rng.randrange(r0, rows), rng.randrange(c0, cols)
            if all(grid[r][c] == "." for r in range(r0, r1 + 1) for c in range(c0, c1 + 1)):
                for r in range(r0, r1 + 1):
                    for c in range(c0, c1 + 1):
                        grid[r][c] = name
                names.append(name)
    return [" ".join(row) for row in grid], names


def rand_line(rng, areas, side):
    r = rng.random()
    g = GRID_INPUTS
    if g is not None and r >= 0.4 and g.random() < 0.15:
        # Named spans with a count, the lines an area names, named lines counted from the end.
        k = g.random()
        if k < 0.4:
            return f"span {g.choice(LINE_NAMES)} {g.choice([2, 3])}"
        if k < 0.7 and areas:
            return f"{g.choice(areas)}-{g.choice(['start', 'end'])}"
        return f"{g.choice(LINE_NAMES)} {g.choice([-2, 3, 1])}"
    if r < 0.4:
        return None
    if r < 0.6:
        return str(rng.choice([1, 2, 3, 4, -1, -2, -3]))
    if r < 0.72:
        return f"span {rng.choice([1, 2, 3])}"
    if r < 0.82 and areas:
        return rng.choice(areas)
    if r < 0.92:
        return rng.choice(LINE_NAMES) + rng.choice(["", " 2", " -1"])
    return f"span {rng.choice(LINE_NAMES)}"


def rand_grid_item(rng, areas, depth):
    if depth < 2 and rng.random() < 0.15:
        node = rand_grid(rng, depth + 1)
    else:
        node = rand_node(rng, rng.choice([2, 3, 3]), "grid")
    st = node.setdefault("style", {})
    for prop, side in (("grid-row-start", "start"), ("grid-row-end", "end"), ("grid-column-start", "start"),
                       ("grid-column-end", "end")):
        v = rand_line(rng, areas, side)
        if v:
            st[prop] = v
    # Of two spans the browser drops the end one; the drawn trees mostly say so themselves.
    keep = GRID_INPUTS is not None and GRID_INPUTS.random() < 0.3
    if "grid-row-start" in st and "grid-row-end" in st and st["grid-row-start"].startswith("span") \
            and st["grid-row-end"].startswith("span") and not keep:
        del st["grid-row-end"]
    if "grid-column-start" in st and "grid-column-end" in st and st["grid-column-start"].startswith("span") \
            and st["grid-column-end"].startswith("span") and not keep:
        del st["grid-column-end"]
    if rng.random() < 0.25:
        st["justify-self"] = rng.choice(GRID_ALIGN)
    if rng.random() < 0.25:
        st["align-self"] = rng.choice(GRID_ALIGN)
    return node


def rand_grid(rng, depth=0):
    st = {"display": "grid"}
    if rng.random() < 0.85:
        st["grid-template-columns"] = rand_track_list(rng)
    if rng.random() < 0.6:
        st["grid-template-rows"] = rand_track_list(rng)
    areas = []
    if rng.random() < 0.2:
        st["grid-template-areas"], areas = rand_areas(rng)
    if rng.random() < 0.3:
        st["grid-auto-columns"] = [rand_track(rng) for _ in range(rng.choice([1, 1, 2]))]
    if rng.random() < 0.3:
        st["grid-auto-rows"] = [rand_track(rng) for _ in range(rng.choice([1, 1, 2]))]
    if rng.random() < 0.4:
        st["grid-auto-flow"] = rng.choice(["row", "column", "row dense", "column dense"])
    for prop, p in (("column-gap", 0.3), ("row-gap", 0.3)):
        if rng.random() < p:
            st[prop] = rng.choice([px(rng, 0, 15), frac_px(rng, 0, 10), "10%"])
    for prop in ("justify-items", "align-items"):
        if rng.random() < 0.3:
            st[prop] = rng.choice(GRID_ALIGN)
    for prop in ("justify-content", "align-content"):
        if rng.random() < 0.3:
            st[prop] = rng.choice(CONTENT)
    for prop, p in (("width", 0.6), ("height", 0.4)):
        if rng.random() < p:
            st[prop] = rand_len(rng) if depth else px(rng, 60, 300)
    for prop, p in (("min-width", 0.08), ("max-width", 0.08), ("min-height", 0.1), ("max-height", 0.08)):
        if rng.random() < p:
            st[prop] = px(rng, 20, 200)
    if rng.random() < 0.3:
        for side in ("top", "right", "bottom", "left"):
            if rng.random() < 0.6:
                st[f"padding-{side}"] = frac_px(rng, 0, 12)
    if rng.random() < 0.15:
        st["border-left"] = rand_border(rng)
    x = EXTRA
    if x is not None:
        # What the flex and block boxes draw besides: margins, borders on every side,
        # percentage padding, and the inputs widen_box adds.
        if x.random() < 0.25:
            for side in ("top", "right", "bottom", "left"):
                if x.random() < 0.5:
                    st[f"margin-{side}"] = rand_margin(x)
        if x.random() < 0.1:
            for side in ("top", "right", "bottom"):
                if x.random() < 0.5:
                    st[f"border-{side}"] = rand_border(x)
        if x.random() < 0.1:
            st[f"padding-{x.choice(['top', 'right', 'bottom', 'left'])}"] = x.choice(["5%", "10%"])
        widen_box(st, "grid" if depth else "block", False)
    kids = [rand_grid_item(rng, areas, depth) for _ in range(rng.randrange(1, 9))]
    if rng.random() < 0.1:
        kids.insert(rng.randrange(0, len(kids) + 1), grid_abs_child(rng, areas, depth, {"style": rand_abs_style(rng)}))
    g = GRID_INPUTS
    if g is not None and g.random() < 0.3:
        for _ in range(g.choice([1, 1, 2])):
            kids.insert(g.randrange(0, len(kids) + 1), grid_abs_child(g, areas, depth))
    return {"style": st, "children": kids}


def grid_abs_child(rng, areas, depth, node=None):
    """An absolutely positioned child of a grid, placed by grid lines as items are (its area is
    its containing block); some hold content, some are grids themselves."""
    g = GRID_INPUTS
    if node is None:
        if depth < 2 and rng.random() < 0.1:
            node = rand_grid(rng, depth + 1)
            node["style"].update(rand_abs_style(rng))
        else:
            node = abs_node(rng)
    if g is None:
        return node
    st = node["style"]
    for prop in ("grid-row-start", "grid-row-end", "grid-column-start", "grid-column-end"):
        v = rand_line(g, areas, prop.split("-")[-1])
        if v:
            st[prop] = v
    if g.random() < 0.2 and "justify-self" not in st:
        st["justify-self"] = g.choice(GRID_ALIGN)
    if g.random() < 0.15 and "children" not in node and "width" not in st:
        node["children"] = [box(g.randrange(5, 60, 5), g.randrange(5, 40, 5))]
    return node


def T(*tracks, repeat=None, names=None):
    """A track-list entry from CSS track values: "10px", "1fr", "auto", ("min", "max")."""
    e = {"tracks": [list(t) if isinstance(t, tuple) else [t if not t.endswith("fr") and not t.startswith("fit")
                                                          else "auto", t] for t in tracks]}
    if repeat:
        e["repeat"] = repeat
    if names:
        e["names"] = names
    return e


def box(w=None, h=None, **st):
    style = {k.replace("_", "-"): v for k, v in st.items()}
    if w is not None:
        style["width"] = f"{w}px"
    if h is not None:
        style["height"] = f"{h}px"
    return {"style": style}


def words(n, w=10, h=10, **st):
    return {"style": {k.replace("_", "-"): v for k, v in st.items()}, "text": text(n, w, h)}


def grid_case(name, style, kids, avail=(400, 300)):
    st = {"display": "grid"}
    st.update(style)
    return (name, list(avail), {"style": {"display": "block"}, "children": [{"style": st, "children": kids}]})


def grid_cases():
    cols = "grid-template-columns"
    rows = "grid-template-rows"
    fx = [
        # Track sizing: fixed, percent, fr, auto, min-content, max-content, fit-content, minmax.
        grid_case("grid_fixed_percent_fr", {cols: [T("50px", "25%", "1fr", "2fr")], "width": "300px"},
                  [box(h=10) for _ in range(4)]),
        grid_case("grid_auto_tracks_stretch", {cols: [T("auto", "100px", "auto")], "width": "300px"},
                  [words(3), box(h=10), words(1)]),
        grid_case("grid_min_max_content", {cols: [T("min-content", "max-content", "auto")], "width": "300px"},
                  [words(4), words(4), words(2)]),
        grid_case("grid_fit_content", {cols: [T("fit-content(25px)", "fit-content(100px)", "50px")]},
                  [words(5), words(5), box(h=10)]),
        grid_case("grid_minmax", {cols: [T(("20px", "60px"), ("min-content", "1fr"), ("auto", "30px"))],
                                  "width": "200px"}, [words(6), words(6), words(6)]),
        grid_case("grid_fr_below_one", {cols: [T("0.25fr", "0.25fr")], "width": "200px"}, [box(h=5), box(h=5)]),
        ("grid_fr_indefinite", [400, 300], {"style": {"flex-direction": "column", "align-items": "start"},
                                             "children": [{"style": {"display": "grid", cols: [T("1fr", "2fr")]},
                                                           "children": [words(3), words(2)]}]}),
        grid_case("grid_fr_with_min_content", {cols: [T("1fr", "1fr")], "width": "100px"},
                  [words(1, 80), box(h=10)]),
        # An empty grid is as large as its tracks; an item with a ratio stretches its width and
        # takes its height from the ratio.
        ("grid_empty_keeps_tracks", [400, 300], {"style": {"flex-direction": "column", "align-items": "start"},
                                                  "children": [{"style": {"display": "grid", rows: [T("30px", "20px")],
                                                                          cols: [T("40px")]}}]}),
        grid_case("grid_ratio_item_stretches_width", {cols: [T("100px")]}, [{"style": {"aspect-ratio": "2"}}]),
        # Insets move an item from its area, percentages against the area; its absolute
        # children move with it.
        grid_case("grid_relative_insets", {cols: [T("100px", "60px")], rows: [T("40px", "30px")]},
                  [box(h=10, left="10px", top="50%"), box(right="10%", bottom="7px"),
                   {"style": {"left": "-3px", "right": "30px", "top": "2.5px", "bottom": "9px",
                              "justify-self": "center", "width": "20px"},
                    "children": [{"style": {"position": "absolute", "left": "1px", "top": "1px",
                                            "width": "5px", "height": "5px"}}]}]),
        # Rows from content, spanning items, and gaps.
        grid_case("grid_rows_from_content", {cols: [T("50px", "50px")], "row-gap": "5px", "column-gap": "7px"},
                  [words(8), box(h=30), box(h=10), words(2)]),
        grid_case("grid_spanning_item", {cols: [T("auto", "auto")], "width": "300px"},
                  [dict(words(20), style={"grid-column-end": "span 2"}), words(2), words(5)]),
        # A spanning item's min-content grows the growth limits of its tracks, but not a finite
        # limit past itself while a track with an infinite one can take the rest.
        grid_case("grid_span_growth_limit_frozen", {cols: [T("auto", "auto")], "width": "400px"},
                  [{"style": {}, "children": [words(3, 6, 16), words(7, 6, 10)]},
                   {"style": {"overflow": "hidden", "grid-column-end": "span 2"}, "children": [box(95, 5)]}]),
        # Base sizes grow past a fit-content limit while the other tracks' growth limits are
        # reached.
        grid_case("grid_span_fit_content_base", {cols: [T("fit-content(45px)")]},
                  [{"style": {"width": "80px", "grid-column-end": "span 2"}, "children": [box(10, 10)]},
                   {"style": {"grid-column-start": "2"}}]),
        # Items spanning flexible tracks have no automatic minimum, and the ones crossing
        # flexible tracks grow them together, each from the sizes before any of them.
        grid_case("grid_span_flex_zero_minimum", {cols: [T("1fr", "auto")], "width": "0px"},
                  [{"style": {}, "children": [box(40, 5)]},
                   {"style": {"grid-column-end": "span 2"}, "children": [box(60, 5)]}]),
        grid_case("grid_span_flex_together", {cols: [T(("min-content", "1fr"), ("min-content", "1fr"),
                                                        ("min-content", "1fr"))], "width": "0px"},
                  [{"style": {"grid-column-end": "span 2"}, "children": [box(40, 5)]},
                   {"style": {"grid-column-end": "span 3"}, "children": [box(90, 5)]},
                   {"style": {}, "children": [box(40, 5)]}]),
        # A grid's min-content width counts the auto tracks' minimum contributions, not the
        # items' min-content.
        ("grid_min_content_minimum_contributions", [400, 300], {"style": {"width": "0px"}, "children": [
            {"style": {"display": "grid", cols: [T("auto", "auto")]},
             "children": [{"style": {}, "children": [box(30, 5)]},
                          {"style": {"overflow": "hidden", "grid-column-end": "span 2"}, "children": [box(40, 5)]},
                          {"style": {"min-width": "10px"}, "children": [box(50, 5)]}]}]}),
        # A content-based minimum stays within the fixed maximums of the rows it spans.
        grid_case("grid_row_minimum_within_fixed_max", {"grid-auto-rows": [["auto", "35px"]]},
                  [{"style": {"display": "block"}, "children": [box(h=35), words(1, 8, 14)]}]),
        # An explicit minimum size is the item's minimum contribution, below its content.
        grid_case("grid_min_size_is_minimum_contribution", {cols: [T("auto", "auto")], rows: [T("auto", "auto")],
                                                            "width": "100px", "height": "50px"},
                  [{"style": {"min-width": "30px", "min-height": "10px"}, "children": [box(95, 40)]},
                   {"style": {}, "children": [box(95, 40)]}]),
        grid_case("grid_percent_gap", {cols: [T("50px", "50px")], rows: [T("20px", "20px")], "column-gap": "10%",
                                       "row-gap": "10%", "width": "200px", "height": "100px"},
                  [box(), box(), box(), box()]),
        # Percentage rows of a grid whose height comes from content: sized as auto first, then
        # resolved against that height (an overflowing row aligns with unsafe center).
        grid_case("grid_percent_rows_from_content", {rows: [T("50%", "20px")]}, [box(h=30), box(h=10)]),
        grid_case("grid_percent_rows_centered", {rows: [T("50%", "20px")], "align-content": "center"},
                  [box(h=30), box(h=10)]),
        grid_case("grid_percent_rows_gap_implicit", {rows: [T("25%", ("10px", "50%"))], "row-gap": "4px",
                                                     "grid-auto-rows": [["30px", "30px"]]},
                  [box(h=30), box(h=10), box(h=5)]),
        # Percentage row gaps are zero while the height comes from content, then resolve against
        # it: the rows keep their sizes or stretch into what the gaps leave.
        grid_case("grid_percent_row_gap_from_content", {cols: [T("50px")], "row-gap": "10%", "align-content": "end"},
                  [box(h=30), box(h=10)]),
        grid_case("grid_percent_row_gap_min_height", {cols: [T("50px")], "row-gap": "10%", "min-height": "100px"},
                  [box(h=30), box(h=10)]),
        grid_case("grid_percent_row_gap_fr_rows", {cols: [T("50px")], "row-gap": "20%",
                                                   "grid-auto-rows": [["auto", "1fr"]]}, [box(h=30), box(h=10)]),
        grid_case("grid_percent_rows_min_height", {rows: [T("50%", "20px")], "min-height": "100px"},
                  [box(h=30), box(h=10)]),
        # Flexible rows fill a minimum height whatever the content alignment.
        grid_case("grid_fr_rows_fill_min_height", {rows: [T("1fr", "2fr")], "align-content": "center",
                                                   "min-height": "60px"}, [box(h=5), box(h=5)]),
        # Flexible rows too tall for a maximum height are all sized again against it; rows
        # without a flexible one keep their content sizes and overflow.
        grid_case("grid_fr_rows_shrink_to_max_height", {rows: [T(("10px", "50px"), "1fr")], "row-gap": "6px",
                                                        "max-height": "40px"}, [box(), box(h=5)]),
        grid_case("grid_fr_rows_share_max_height", {rows: [T(("0px", "1fr"), "1fr")], "max-height": "40px",
                                                    "padding-bottom": "4px"}, [box(h=50), box(h=10), box(h=10)]),
        grid_case("grid_rows_overflow_max_height", {rows: [T(("10px", "50px"), "auto")], "max-height": "40px"},
                  [box(), box(h=20)]),
        # Flexible rows of a height from content are sized again against it: factors summing to
        # less than one then take that part of what the other rows leave.
        grid_case("grid_small_fr_rows_second_pass", {rows: [T("0.5fr", "0.25fr")]}, [box(h=100), box()]),
        # An item's share of an fr from content leaves out the flexible tracks whose base size
        # exceeds their share.
        grid_case("grid_fr_item_share_skips_large_tracks", {rows: [T("1fr", "0.5fr")]},
                  [box(h=45, grid_row_start="2"),
                   {"style": {"grid-row-start": "2", "grid-row-end": "span 2"}, "children": [box(h=60)]}]),
        # Auto tracks stretch in 1/64 px units, one after another: the last take what the cuts leave.
        grid_case("grid_auto_stretch_in_64ths", {cols: [T("auto", repeat=21)], rows: [T("auto", repeat=7)],
                                                 "width": "100px", "height": "100px"},
                  [box() for _ in range(20)] + [box(w=10.3, grid_row_start="7")]),
        # An item's size spread over the tracks it spans is cut to 1/64 px track by track, so the
        # shares add up to it and a percentage gap of the sum is not cut short.
        grid_case("grid_spread_in_64ths", {rows: [T("auto", "55px")], "grid-auto-rows": [["max-content", "5px"]],
                                           "row-gap": "10%"},
                  [box(h=85), box(), box(h=55, grid_row_end="span 3")]),
        # A fit-content track's growth limit is its argument or the max-content size, whichever is
        # less; only its minimum (here a min-height, or none for a scroller) takes it further.
        grid_case("grid_fit_content_row_min_height", {"grid-auto-rows": [["auto", "fit-content(40px)"]]},
                  [{"style": {"display": "grid", rows: [T("35px", repeat=3)], "min-height": "95px"}},
                   box(h=30, min_height="50%")]),
        grid_case("grid_fit_content_spanning_scroller", {rows: [T("auto", "fit-content(10px)", "5px")]},
                  [{"style": {"overflow": "hidden", "grid-row-start": "2", "grid-row-end": "4"},
                    "children": [words(1, h=16)]}]),
        grid_case("grid_fit_content_grows_beyond_limit", {rows: [T("fit-content(50px)")]},
                  [box(grid_row_end="span 3"),
                   {"style": {"display": "grid", "grid-auto-rows": [["35px", "35px"]], "min-height": "75px",
                              "grid-row-start": "c -1", "grid-row-end": "4"}, "children": [box(grid_row_start="3")]},
                   box(grid_column_start="b")]),
        # Rows are sized with the areas as wide as justify-content leaves them, the space it puts
        # between the columns included (text wraps less, percentage margins grow).
        grid_case("grid_rows_after_justify_content", {cols: [T("auto", "auto", "auto")],
                                                      "justify-content": "space-around", "width": "200px"},
                  [words(3, grid_column_start="span 2"), box(margin_bottom="5%", grid_column_start="span 3")]),
        # An item over flexible rows spreads its size by their factors in 1/64 px shares, the
        # last row taking what is left.
        grid_case("grid_fr_spread_in_64ths", {rows: [T("2fr", ("max-content", "1fr"))], "row-gap": "5px"},
                  [box(h=120, grid_row_start="span 2")]),
        # A grid's own widths place its items on the rows its height limits repeat, as its layout
        # does: here they land in two columns, so the grid is as wide as the gap between them.
        ("grid_widths_rows_from_max_height", [300, 200], {"style": {"align-items": "start"}, "children": [
            {"style": {"display": "grid", rows: [T("10%", repeat="auto-fill")], "column-gap": "10px",
                       "max-height": "90px"},
             "children": [box(grid_row_start="1", grid_row_end="-1"), box(grid_row_end="3")]}]}),
        # Repeat: a count, auto-fill and auto-fit.
        grid_case("grid_repeat_count", {cols: [T("20px", "30px", repeat=3)]}, [box(h=5) for _ in range(7)]),
        grid_case("grid_auto_fill", {cols: [T("40px", repeat="auto-fill")], "width": "130px", "column-gap": "5px"},
                  [box(h=5), box(h=5)]),
        grid_case("grid_auto_fit", {cols: [T("40px", repeat="auto-fit")], "width": "130px",
                                    "justify-content": "center"}, [box(h=5), box(h=5)]),
        # Auto-fill against a minimum height counts percentages of that minimum; against a
        # maximum they count as nothing, and are resolved once the height is known.
        grid_case("grid_auto_fill_percent_min_height", {rows: [T("50%"), T("49px", repeat="auto-fill")],
                                                        "min-height": "170px"},
                  [box(w=5, grid_row_start=str(i)) for i in range(1, 6)], (200, 200)),
        grid_case("grid_auto_fill_percent_max_height", {rows: [T("50%"), T("49px", repeat="auto-fill")],
                                                        "max-height": "170px"},
                  [box(w=5, grid_row_start=str(i)) for i in range(1, 6)], (200, 200)),
        grid_case("grid_auto_fit_percent_rows_from_content", {rows: [T("25%", repeat="auto-fit")],
                                                              "max-height": "120px"}, [words(1)], (200, 200)),
        grid_case("grid_auto_fit_percent_min_height", {rows: [T("50%", repeat="auto-fit")], "min-height": "200px"},
                  [box(w=5)], (200, 300)),
        # The repetitions that reach a minimum: the ratio is cut to 1/64 before rounding up.
        grid_case("grid_auto_fill_min_height_ratio", {rows: [T("14.484375px", repeat="auto-fill"),
                                                             T("26px", repeat=2)], "min-height": "110px"},
                  [box(w=5), box(w=5, grid_row_start="-2")], (200, 200)),
        grid_case("grid_auto_fill_min_height_just_over", {rows: [T("15px", repeat="auto-fill")],
                                                          "min-height": "30.25px", "align-content": "end"},
                  [box(w=5), box(w=5, grid_row_start="-2")], (200, 200)),
        # An empty repeated track counts as 1px: it repeats as often as that fits.
        grid_case("grid_auto_fill_empty_track", {cols: [T("0px", repeat="auto-fill"), T("42px")], "width": "200px",
                                                 "justify-content": "end"},
                  [box(h=5), box(h=5), box(h=5, grid_column_start="-1")]),
        # Template areas and line names.
        grid_case("grid_areas", {"grid-template-areas": ["a a b", "c . b"], cols: [T("30px", "40px", "50px")],
                                 rows: [T("20px", "25px")]},
                  [box(grid_area="b"), box(grid_area="a"), box(grid_area="c")]),
        # Tracks added by template areas are sized by the auto track list from the first of
        # them on, and the implicit tracks after them continue that pattern.
        grid_case("grid_areas_add_auto_tracks", {"grid-template-areas": ["x y z"], cols: [T("20px")],
                                                 "grid-auto-columns": [["5px", "5px"], ["9px", "9px"]]},
                  [box(h=5, grid_area="z"), box(h=5, grid_column_start="-1"), box(h=5, grid_column_start="6")]),
        grid_case("grid_areas_add_auto_rows", {"grid-template-areas": ["x y", "x y", "z z"], rows: [T("20px")],
                                               "grid-auto-rows": [["5px", "5px"], ["9px", "9px"]],
                                               cols: [T("30px", "30px")]},
                  [box(grid_area="x"), box(grid_area="z"), box(grid_row_start="5")]),
        # A template of "." cells alone still makes explicit tracks.
        grid_case("grid_areas_dots_only", {"grid-template-areas": [". .", ". ."], "justify-content": "end"},
                  [box(h=5, grid_column_start="4", grid_column_end="-1"), box(h=10, grid_row_end="-1"), box(h=20)]),
        grid_case("grid_line_names", {cols: [T("30px", "40px", "50px", names=[["x"], ["y"], ["x"], ["z"]])]},
                  [box(h=5, grid_column_start="x 2"), box(h=5, grid_column_start="y", grid_column_end="z"),
                   box(h=5, grid_column_start="span x", grid_column_end="z")]),
        # Negative lines, spans, implicit tracks on both sides.
        grid_case("grid_negative_lines", {cols: [T("30px", "40px")], "grid-auto-columns": [["15px", "15px"]]},
                  [box(h=5, grid_column_start="-1"), box(h=5, grid_column_start="-4", grid_column_end="-3"),
                   box(h=5, grid_column_end="-1", grid_column_start="span 2")]),
        # Without explicit tracks the grid ends at its last item, even when every item sits
        # before line 1: the empty tracks between them and line 1 are left out.
        grid_case("grid_negative_lines_no_template", {"grid-auto-columns": [["10px", "10px"], ["20px", "20px"],
                                                                            ["40px", "40px"], ["80px", "80px"]],
                                                      "justify-content": "end"},
                  [box(h=5, grid_column_end="-4"), box(h=5), box(h=5, grid_row_start="2", grid_column_end="-3")]),
        grid_case("grid_negative_rows_no_template", {"grid-auto-rows": [["11px", "11px"], ["21px", "21px"],
                                                                        ["41px", "41px"]]},
                  [box(w=5, grid_row_end="-3"), box(w=5)]),
        grid_case("grid_implicit_rows", {cols: [T("30px")], "grid-auto-rows": [["10px", "10px"], ["20px", "20px"]]},
                  [box(), box(), box(), box(grid_row_start="6")]),
        # Auto-placement: row, column and dense.
        grid_case("grid_flow_row", {cols: [T("20px", "20px", "20px")]},
                  [box(h=5), box(h=5, grid_column_end="span 2"), box(h=5, grid_column_end="span 2"), box(h=5)]),
        grid_case("grid_flow_row_dense", {cols: [T("20px", "20px", "20px")], "grid-auto-flow": "row dense"},
                  [box(h=5), box(h=5, grid_column_end="span 2"), box(h=5, grid_column_end="span 2"), box(h=5)]),
        grid_case("grid_flow_column", {rows: [T("10px", "10px")], "grid-auto-flow": "column",
                                       "grid-auto-columns": [["25px", "25px"]]},
                  [box(), box(), box(grid_row_start="2"), box(grid_row_end="span 2")]),
        grid_case("grid_flow_locked_row", {cols: [T("20px", "20px", "20px")]},
                  [box(h=5), box(h=5, grid_row_start="1"), box(h=5, grid_row_start="1"), box(h=5)]),
        # Items locked to a row that find no free column add implicit columns, which the
        # auto-placed items then flow into; the same for columns in column flow.
        grid_case("grid_locked_row_adds_columns", {cols: [T("20px", "20px")], "grid-auto-columns": [["15px", "15px"]]},
                  [box(h=5, grid_row_start="1"), box(h=5, grid_row_start="1"), box(h=5, grid_row_start="1"),
                   box(h=6), box(h=6), box(h=6), box(h=7)]),
        grid_case("grid_locked_row_span_adds_columns", {cols: [T("20px", "20px")],
                                                        "grid-auto-columns": [["15px", "15px"]]},
                  [box(h=5, grid_row_start="1"), box(h=5, grid_row_start="1", grid_column_end="span 2"),
                   box(h=6), box(h=6)]),
        grid_case("grid_locked_row_dense_adds_columns", {cols: [T("20px", "20px")], "grid-auto-flow": "row dense"},
                  [box(h=5, grid_row_start="2"), box(h=5, grid_row_start="2"), box(h=5, grid_row_start="2"),
                   box(h=6), box(h=6)]),
        grid_case("grid_locked_column_adds_rows", {rows: [T("20px", "20px")], "grid-auto-flow": "column",
                                                   "grid-auto-rows": [["15px", "15px"]]},
                  [box(w=5, grid_column_start="1"), box(w=5, grid_column_start="1"), box(w=5, grid_column_start="1"),
                   box(w=6), box(w=6)]),
        # Content distribution hands out space in 1/64 px units, so the offsets fall behind
        # exact division track by track.
        grid_case("grid_distribution_in_64ths", {cols: [T("5px", repeat=10)], rows: [T("5px", repeat=10)],
                                                 "width": "101px", "height": "101px",
                                                 "justify-content": "space-evenly", "align-content": "space-around"},
                  [box() for _ in range(100)]),
        # Stretched auto tracks share the free space in whole 1/64 px, the last ones taking what
        # does not divide; flexible tracks are cut one by one, each carrying its cut-off part on.
        grid_case("grid_stretch_in_64ths", {cols: [T("auto", repeat=7)], rows: [T("auto", repeat=7)],
                                            "width": "200px", "height": "100px"}, [box() for _ in range(7)]),
        # So are the shares of a spanning item's size and of the free space up to the limits.
        ("grid_span_shares_in_64ths", [200, 300], {"style": {
            "display": "grid", rows: [T("auto"), T("auto", repeat=3)]}, "children": [
            {"style": {"grid-row-start": "c -1", "grid-row-end": "span b"}, "children": [
                {"style": {"flex-wrap": "wrap", "width": "80px"}, "children": [
                    words(8, 10, 14, max_width="45px"), words(3, 12, 14)]}]},
            words(1, 10, 14, grid_row_end="4")]}),
        grid_case("grid_maximise_in_64ths", {cols: [T(("0px", "100px"), repeat=7)], "width": "200px"},
                  [box(h=5) for _ in range(7)]),
        ("grid_fr_rows_in_64ths", [400, 200], {"style": {
            "display": "grid", rows: [T("auto"), T("3fr", repeat=3)]}, "children": [
            box(grid_row_end="1", grid_column_start="c"), box(margin_top="13.4062px"),
            words(1, 10, 16, grid_row_start="span 2", grid_row_end="1", grid_column_end="1"),
            words(1, 10, 10, grid_row_start="span 3")]}),
        # Alignment: every content and self value.
    ]
    for v in CONTENT:
        fx.append(grid_case(f"grid_content_{v}", {cols: [T("30px", "40px")], rows: [T("20px", "20px")],
                                                   "width": "200px", "height": "100px", "justify-content": v,
                                                   "align-content": v}, [box(), box(), box()]))
    for v in GRID_ALIGN:
        fx.append(grid_case(f"grid_self_{v}", {cols: [T("60px", "60px")], rows: [T("40px")],
                                                "justify-items": v, "align-items": v},
                            [words(2), dict(box(20, 10), style={"width": "20px", "height": "10px",
                                                                 "justify-self": v, "align-self": v})]))
    fx.append(grid_case("grid_auto_margins", {cols: [T("100px")], rows: [T("50px")]},
                        [box(20, 10, margin_left="auto", margin_top="auto")]))
    fx.append(grid_case("grid_absolute_child", {cols: [T("100px")], rows: [T("50px")], "padding": "5px"},
                        [box(20, 10), box(30, 5, position="absolute", right="0px", bottom="0px")]))
    # Without insets an absolute child sits in the padding box, not the content box.
    fx.append(grid_case("grid_absolute_static_padding_box", {"padding": "8px 10px 4px 6px", "border-left": "3px solid",
                                                             "width": "100px", "height": "60px"},
                        [box(20, 10, position="absolute"),
                         box(20, 10, position="absolute", justify_self="center", align_self="end")]))
    # A ratio box's width can follow from its row's height: the columns are sized again once the
    # rows are known, then the rows, while the grid keeps the height of the first rows.
    for i, st in enumerate([{}, {"justify-self": "start"}, {"align-self": "center"}, {"height": "50%"},
                            {"max-width": "30px"}, {"aspect-ratio": "2", "margin-top": "10px"},
                            {"min-height": "150px"}, {"max-height": "50px"}, {"padding-top": "10px"}]):
        item = {"style": dict({"aspect-ratio": "1"}, **st), "children": [box(30)]}
        fx.append(grid_case(f"grid_ratio_width_from_rows_{i}", {cols: [T("auto", "auto")], "width": "200px"},
                            [item, box(20, 120)]))
    fx.append(grid_case("grid_ratio_width_from_fixed_row", {cols: [T("min-content", "1fr")], rows: [T("100px")]},
                        [{"style": {"aspect-ratio": "1"}}, box(20)]))
    # In an area of known height a ratio box stretches one side only; a set height gives the
    # width, at least the content's min-content width unless it scrolls.
    for i, st in enumerate([{"height": "25%"}, {"height": "0px"}, {"height": "5px", "overflow": "hidden"},
                            {"width": "0px", "align-self": "stretch"}, {"justify-self": "start", "align-self": "stretch"},
                            {"justify-self": "stretch", "height": "50px"}, {"justify-self": "center"},
                            {"justify-self": "end", "margin-top": "10px", "aspect-ratio": "2"}, {"max-height": "40px"}]):
        item = {"style": dict({"aspect-ratio": "1"}, **st), "children": [box(10)]}
        fx.append(grid_case(f"grid_ratio_in_area_{i}", {"height": "70px"} if i >= 3 else {}, [item]))
    # A ratio box's maximum height, against its row, bounds its width through the ratio: the
    # content's min-content width gives way to it unless the height stretches on request;
    # an explicit justify-self: stretch keeps the width. Percentage margins resolve against the area.
    for i, (gst, st) in enumerate([({"justify-items": "end"}, {}), ({"justify-items": "start", "align-items": "stretch"}, {}),
                                   ({"align-items": "stretch"}, {}), ({}, {}), ({"justify-items": "stretch"}, {}),
                                   ({}, {"margin-top": "-5%", "justify-self": "end"}), ({}, {"margin-right": "-5%"})]):
        item = words(1, 12, 10, **dict({"max-height": "75%", "aspect-ratio": "0.75"}, **st))
        fx.append(grid_case(f"grid_ratio_max_height_{i}", gst, [item], avail=(200, 300)))
    # Stretched on request, a ratio box whose width stretched is at least as tall as its area; a
    # fitted one keeps to its height limits through the ratio; the second column pass reads the
    # rows stretched into a minimum height, but not the percentage rows resolved afterwards.
    fx.append(grid_case("grid_ratio_stretch_floor", {"align-items": "stretch", "height": "105px"},
                        [{"style": {"max-width": "80px", "aspect-ratio": "1.25"}}]))
    fx.append(grid_case("grid_ratio_fit_height_limit", {"justify-items": "end"},
                        [words(1, 10, 10, max_height="75%", aspect_ratio="0.75", align_self="center")], avail=(500, 200)))
    fx.append(grid_case("grid_ratio_rows_before_percentages", {rows: [T("25%")]},
                        [{"style": {"aspect-ratio": "1"}}, box(grid_column_end="4")]))
    fx.append(grid_case("grid_ratio_rows_min_height", {"min-height": "100px"},
                        [{"style": {"aspect-ratio": "0.5", "grid-column-end": "span 2", "justify-self": "end"}}, box()]))
    # For the grid's own widths, a percentage height that cannot resolve counts as none.
    fx.append(("grid_ratio_percent_height_intrinsic", [400, 300], {"style": {"align-items": "start"}, "children": [
        {"style": {"display": "grid"}, "children": [
            {"style": {"aspect-ratio": "1", "height": "25%", "min-height": "15px"}, "children": [words(2)]}]},
        {"style": {"display": "grid"}, "children": [
            {"style": {"aspect-ratio": "2", "height": "25%"}, "children": [words(3)]}]}]}))
    # ... and a ratio box that stretches is as wide as the height its content takes, fitted
    # into its fixed tracks, asks through the ratio; one aligned to an end is not.
    fx.append(("grid_ratio_content_height_intrinsic", [400, 300], {"style": {"align-items": "start"}, "children": [
        {"style": {"display": "grid"}, "children": [words(2, aspect_ratio="1.5")]},
        {"style": {"display": "grid", cols: [T("12px", "auto")]}, "children": [
            words(3, aspect_ratio="1.5", grid_column_end="span 2")]},
        {"style": {"display": "grid", cols: [T("12px", "12px", "auto")], "column-gap": "4px"}, "children": [
            words(4, aspect_ratio="2", grid_column_end="span 3")]},
        {"style": {"display": "grid"}, "children": [{"style": {"aspect-ratio": "1.5"}, "children": [box(10, 10)]}]},
        {"style": {"display": "grid"}, "children": [words(3, 5.75, aspect_ratio="0.75", align_self="end")]}]}))
    # ... and one stretched to a row another item sets takes its width from that row.
    fx.append(("grid_ratio_row_intrinsic", [200, 200], {"style": {"align-items": "start"}, "children": [
        {"style": {"display": "grid"}, "children": [box(h=25, grid_row_start="c"),
                                                    {"style": {"aspect-ratio": "1", "grid-row-start": "a"}}]},
        {"style": {"display": "grid", cols: [T("auto", "auto")]}, "children": [
            box(5, 40), {"style": {"aspect-ratio": "2", "margin-top": "10px"}}]}]}))
    fx.append(("grid_as_flex_item", [400, 300], {"style": {"align-items": "start"}, "children": [
        {"style": {"display": "grid", cols: [T("auto", "1fr")], "column-gap": "4px"},
         "children": [words(3), words(4)]}, box(50, 10)]}))
    # A grid whose ratio gives its height, grown by rows that do not fit it, resolves its
    # percentage rows against the height it then has.
    fx.append(grid_case("grid_ratio_percent_rows_grown", {rows: [T("25%", "60px")], "width": "45px",
                                                          "aspect-ratio": "0.75"}, [box(), box()], avail=(500, 200)))
    fx.append(grid_case("grid_ratio_percent_rows_fit", {rows: [T("25%", "30px")], "width": "45px",
                                                        "aspect-ratio": "0.75", "row-gap": "10%"}, [box(), box()],
                        avail=(500, 200)))
    # An item stretched to a row of known height makes that height definite below it: a ratio
    # or a percentage height there turns it into a width the grid's own width counts; a grid
    # of set height stretches its rows into it for that too.
    fx.append(("grid_intrinsic_width_from_area_height", [400, 300], {"style": {"align-items": "start"}, "children": [
        {"style": {"display": "grid"}, "children": [
            {"style": {"display": "grid", "height": "40px"}, "children": [{"style": {"aspect-ratio": "2"}}]}]},
        {"style": {"display": "grid", "height": "60px"}, "children": [
            {"style": {}, "children": [{"style": {"aspect-ratio": "2", "height": "50%"}}]}]},
        {"style": {"display": "grid", rows: [T("50px")]}, "children": [
            {"style": {"align-self": "stretch"}, "children": [{"style": {"aspect-ratio": "2"}}]}]},
        {"style": {"display": "grid", rows: [T("50px")], cols: [T("auto", "auto")], "justify-content": "start"},
         "children": [{"style": {}, "children": [{"style": {"aspect-ratio": "0.5"}}]}, box(10, 10)]}]}))
    # A ratio box whose height stretches on request into a row of known size takes its width
    # from that height through the ratio; in a row sized from content its width stretches.
    fx.append(grid_case("grid_ratio_stretch_fixed_row", {rows: [T("21px")], "align-items": "stretch"},
                        [{"style": {"aspect-ratio": "1.5"}}], avail=(400, 400)))
    fx.append(grid_case("grid_ratio_stretch_auto_fit_rows", {rows: [T("20px", repeat="auto-fit")], "width": "200px"},
                        [{"style": {"aspect-ratio": "1.25", "align-self": "stretch"}},
                         {"style": {"aspect-ratio": "2", "align-self": "stretch", "max-width": "30px"}}], avail=(200, 300)))
    # An absolute child's containing block is the area its grid lines give, an auto line
    # meaning the padding edge; insets, percentages, its static position and its alignment
    # are taken inside that area.
    three = {cols: [T("100px", "100px", "100px")], rows: [T("50px", "50px")], "width": "400px", "height": "200px"}
    spaced = dict(three, padding="7px", **{"column-gap": "10px", "row-gap": "6px"})

    def ab(w=None, h=None, kids=None, **st):
        node = box(w, h, position="absolute", **st)
        if kids:
            node["children"] = kids
        return node
    fx.append(grid_case("grid_abs_area_insets", three, [
        ab(10, 10, grid_column_start="2", grid_row_start="2", left="0", top="0"),
        ab(grid_column_start="2", grid_column_end="4", left="0", right="0", top="0", bottom="0"),
        ab(h=10, grid_column_start="2", grid_column_end="4", left="0", right="0"),
        ab(10, 10, grid_column_start="2", grid_row_start="2", right="0", bottom="0")], avail=(500, 400)))
    fx.append(grid_case("grid_abs_area_static", dict(spaced, **{"border-left": "3px solid", "border-top": "2px solid"}), [
        ab(10, 10, grid_column_start="2", grid_row_start="2"),
        ab(10, 10, grid_column_start="2", grid_row_start="2", justify_self="end", align_self="center"),
        ab(10, 10, grid_column_start="2", grid_row_start="2", margin_left="5px", margin_top="auto",
           margin_bottom="auto", justify_self="center"),
        ab(kids=[box(130, 20)], grid_column_start="2", grid_column_end="3", grid_row_start="2", grid_row_end="3",
           justify_self="center"),
        ab(kids=[words(30)], grid_column_start="3", grid_row_start="2", grid_row_end="3", justify_self="center")],
        avail=(500, 400)))
    fx.append(grid_case("grid_abs_area_container_alignment", dict(spaced, **{"justify-items": "center",
                                                                            "align-items": "end"}), [
        ab(10, 10, grid_column_start="2", grid_row_start="2"),
        ab(grid_column_start="2", grid_row_start="2", grid_row_end="5", left="10%", top="10%", right="5px",
           bottom="5px"),
        ab(width="50%", height="20%", aspect_ratio="2", grid_column_start="2", grid_row_start="1",
           grid_row_end="2", left="0")], avail=(500, 400)))
    # Lines sit where the tracks start and end, with the room content distribution adds; a
    # collapsed auto-fit track starts past its line's gap.
    every = dict(left="0", right="0", top="0", bottom="0")
    fx.append(grid_case("grid_abs_area_distribution", dict(spaced, **{"justify-content": "space-around",
                                                                     "align-content": "center"}), [
        ab(grid_column_start="4", grid_row_start="3", **every),
        ab(grid_column_end="1", grid_row_end="1", **every),
        ab(grid_column_start="1", grid_column_end="4", grid_row_start="1", grid_row_end="3", **every),
        ab(grid_column_start="1", grid_column_end="3", grid_row_start="2", grid_row_end="3", **every)],
        avail=(500, 400)))
    fx.append(grid_case("grid_abs_area_collapsed", dict(spaced, **{cols: [T("100px", repeat="auto-fit")]}), [
        box(10, 10), ab(grid_column_start="2", grid_column_end="3", left="0", right="0"),
        ab(grid_column_start="1", grid_column_end="-1", left="0", right="0"),
        ab(grid_column_start="3", grid_column_end="4", left="0", right="0")], avail=(500, 400)))
    # Lines of implicit tracks count; a line outside the grid, or a span against an auto line,
    # is auto; lines given the wrong way round are swapped.
    fx.append(grid_case("grid_abs_area_implicit", spaced, [
        box(10, 10, grid_column_start="5", grid_row_start="-4"),
        ab(grid_column_start="4", grid_column_end="6", grid_row_start="1", grid_row_end="2", **every),
        ab(grid_column_start="5", grid_column_end="7", grid_row_start="-6", grid_row_end="-5", **every),
        ab(grid_column_start="span 2", grid_column_end="3", grid_row_start="span 5", grid_row_end="3", **every),
        ab(grid_column_start="3", grid_column_end="3", grid_row_start="5", grid_row_end="4", **every),
        ab(grid_column_start="span 2", grid_column_end="span 3", grid_row_start="span 1", **every)],
        avail=(500, 400)))
    fx.append(grid_case("grid_abs_area_implicit_before", spaced, [
        box(10, 10, grid_column_start="-6", grid_row_start="4"),
        ab(grid_column_start="-6", grid_column_end="-5", grid_row_start="3", grid_row_end="4", **every)],
        avail=(500, 400)))
    fx.append(grid_case("grid_abs_area_named", dict(spaced, **{
        cols: [T("100px", names=[["a"], ["b"]]), T("100px", "100px", names=[["a"], ["b"], ["a"]])],
        "grid-template-areas": ["x x .", "y y y"]}), [
        ab(grid_column_start="a 2", grid_column_end="b", **every),
        ab(grid_column_start="span b", grid_column_end="a 3", left="0", right="0"),
        ab(grid_column_start="b", grid_column_end="span a", left="0", right="0"),
        ab(grid_column_start="a", grid_column_end="span b 3", left="0", right="0"),
        ab(grid_row_start="zz", grid_column_start="x", grid_column_end="x", **every),
        ab(grid_row_start="y", grid_row_end="y", grid_column_start="y-start", grid_column_end="x-end", **every)],
        avail=(500, 400)))
    fx.append(("grid_abs_area_auto_width", [500, 400], {"style": {"display": "block"}, "children": [
        {"style": dict(spaced, display="grid", width="auto", height="auto"), "children": [
            box(30, 30), ab(grid_column_start="2", grid_row_start="1", grid_row_end="2", **every)]}]}))
    # An aligned box that overflows its area is held inside the grid's padding box, not the
    # area: an area on the last line leaves it hanging back from the grid's end.
    fx.append(grid_case("grid_abs_area_overflow_alignment", {cols: [T("44px", "auto")], rows: [T("auto", "auto")],
                                                             "row-gap": "15px", "width": "300px"}, [
        ab(50, None, grid_column_start="3", left="60%", right="121px", justify_self="flex-end"),
        ab(115, None, grid_column_start="-1", left="0", right="0", justify_self="center"),
        ab(None, 40, grid_row_start="3", top="0", bottom="0", align_self="flex-end"),
        ab(100, None, grid_column_start="a", grid_column_end="2", left="10%", right="49px", justify_self="end"),
        ab(kids=[box(40, 10)], grid_column_start="2", left="20px", right="10%", justify_self="center")],
        avail=(500, 400)))
    # Of two spans the end one is dropped, and a span of named lines alone spans one track.
    fx.append(grid_case("grid_two_spans_named_start", {cols: [T("auto", "auto", names=[[], ["b"], ["b"]])],
                                                       "width": "268px"},
                        [box(h=10, grid_column_start="span b", grid_column_end="span 2"), box(h=10)]))
    fx.append(grid_case("grid_two_spans_missing_name", {cols: [T("auto", "auto", "auto")], "width": "268px"},
                        [box(h=10, grid_column_start="span zz", grid_column_end="span 2"), box(h=10),
                         box(h=10, grid_row_start="span 2", grid_row_end="span zz")]))
    fx.append(grid_case("grid_two_spans_named_count", {cols: [T("auto", "auto", "auto", names=[["b"], ["b"], [], ["b"]])],
                                                       "width": "268px"},
                        [box(h=10, grid_column_start="span b 2", grid_column_end="span 3"), box(h=10)]))
    # Names beside an automatic repetition with no plain track on that side.
    alone = lambda *n: {"tracks": [], "names": [list(n)]}
    fx.append(grid_case("grid_names_beside_auto_repeat", {cols: [alone("a"), T("50px", repeat="auto-fill"), alone("b")],
                                                          "width": "268px"},
                        [box(h=10, grid_column_start="a", grid_column_end="b"), box(h=10, grid_column_start="b"),
                         box(h=10, grid_column_end="a")]))
    fx.append(grid_case("grid_names_beside_auto_fit", {
        cols: [alone("a"), T("50px", repeat="auto-fit", names=[["c"], ["d"]]), T("20px", names=[["b"], []])],
        "width": "268px"}, [box(h=10, grid_column_start="d", grid_column_end="b"), box(h=10, grid_column_start="c 2"),
                            box(h=10, grid_column_end="a")]))
    fx.append(grid_case("grid_names_after_auto_repeat", {
        cols: [T("30px", names=[[], ["x"]]), T("50px", repeat="auto-fill", names=[["c"], ["d"]]), alone("b", "x")],
        "width": "268px"}, [box(h=10, grid_column_start="x 2", grid_column_end="span x"),
                            box(h=10, grid_column_start="b")]))
    # Flexible rows of a grid sized from content are sized again in the height they give: a row
    # its item holds above its share leaves the others only what it does not take.
    fx.append(grid_case("grid_fr_rows_held_at_base", {rows: [T(("auto", "0.5fr"), ("auto", "0.5fr"))]},
                        [box(10, 10, grid_row_start="2")]))
    fx.append(grid_case("grid_fr_rows_under_one", {rows: [T(("auto", "0.2fr"), ("auto", "0.2fr"), ("auto", "0.2fr"))],
                                                   "row-gap": "3px"},
                        [box(10, 10, grid_row_start="2"), box(10, 4, grid_row_start="3", grid_column_start="2")]))
    # A grid whose height its ratio gives grows only for its rows' minimums against that height:
    # a scroll container counts at nothing, a row of fixed minimum at that minimum.
    ratio_grid = lambda name, st, kids, avail=(400, 300): fx.append(
        (name, list(avail), {"style": {"display": "grid", **st}, "children": kids}))
    ratio_grid("grid_ratio_scroller_item", {"width": "65px", "aspect-ratio": "1.5"}, [
        {"style": {"width": "40px", "overflow": "hidden"}, "children": [
            box(70, None, padding_left="6px"), words(8)]}])
    ratio_grid("grid_ratio_scroller_and_box", {"width": "120px", "aspect-ratio": "1.25"}, [
        {"style": {"overflow-y": "hidden"}, "children": [box(None, 50)]}, box(None, 120)], avail=(500, 400))
    ratio_grid("grid_ratio_auto_fill_rows", {rows: [T(("38px", "auto"), repeat="auto-fill")], "aspect-ratio": "0.75"},
               [box(aspect_ratio="1")], avail=(500, 400))
    ratio_grid("grid_ratio_fr_rows", {"grid-auto-rows": [["max-content", "1fr"]], "aspect-ratio": "1"},
               [box(), box(aspect_ratio="1", grid_column_end="1")], avail=(200, 400))
    ratio_grid("grid_ratio_item_minimums", {"grid-auto-columns": [["auto", "fit-content(20px)"]], "width": "60px",
                                            "aspect-ratio": "0.5", "padding-top": "6px"},
               [box(min_height="40px"), words(5, 12, 16, min_height="5px")])
    # A ratio item whose width does not stretch takes it from the row its height stretches into
    # by normal alignment; its content then makes it taller, not wider.
    fx.append(grid_case("grid_ratio_item_fixed_row", {rows: [T("8px")]},
                        [words(1, aspect_ratio="0.5", justify_self="flex-end")], avail=(200, 400)))
    fx.append(grid_case("grid_ratio_item_fixed_row_auto_margin", {rows: [T("8px")]},
                        [words(1, aspect_ratio="1", margin_left="auto")]))
    fx.append(grid_case("grid_ratio_item_fixed_row_margin", {"grid-auto-rows": [["20px", "20px"]]},
                        [words(1, aspect_ratio="1", margin_bottom="10px", padding_left="3px", justify_self="flex-end"),
                         words(3, aspect_ratio="2", justify_self="center", grid_row_start="2")]))
    # Wrapping columns stretched into an auto row break at the row's height, which their
    # flex-basis 100% items then fill one column each.
    fx.append(grid_case("grid_wrapping_columns_basis_in_auto_row", {}, [
        {"style": {"flex-direction": "column-reverse", "flex-wrap": "wrap", "justify-self": "center"},
         "children": [words(1), words(1, flex_basis="100%")]},
        {"style": {"flex-direction": "column", "flex-wrap": "wrap", "justify-self": "start", "grid-row-start": "2"},
         "children": [words(2, 10, 12), words(1, flex_basis="100%"), words(1, flex_basis="50%")]}], avail=(500, 300)))
    # A ratio grid stretched as a flex item resolves its percentage row gaps against the height
    # it is stretched to, not the one its ratio gives.
    pct_gap = lambda **st: {"style": {"display": "grid", rows: [T("30px")], "row-gap": "10%", "aspect-ratio": "1", **st},
                            "children": [box(grid_row_end="4")]}
    fx.append(("grid_ratio_flex_item_percent_gap", [300, 400], {"style": {}, "children": [
        pct_gap(), pct_gap(width="20px"), pct_gap(width="40px", **{"align-self": "flex-end"})]}))
    # Auto-fill rows of a grid whose ratio gives its height repeat into that height, even where
    # content makes it taller; stretched by its parent, they repeat into the stretched height.
    fill_grid = lambda **st: {"style": {"display": "grid", rows: [T("75px", repeat="auto-fill")], "width": "35px",
                                        "aspect-ratio": "1", **st},
                              "children": [box(grid_row_start="-1"), words(7, grid_row_start="1")]}
    fx.append(("grid_ratio_auto_fill_content", [400, 400], {"style": {"display": "block"}, "children": [
        fill_grid(), fill_grid(**{"min-height": "160px"}),
        {"style": {"display": "grid", rows: [alone("b"), T("75px", repeat="auto-fill")], "width": "35px",
                   "aspect-ratio": "1"},
         "children": [words(7, grid_row_end="x-end"), box(None, 45, grid_row_end="b")]}]}))
    fx.append(("grid_ratio_auto_fill_stretched", [400, 400], {"style": {}, "children": [fill_grid(), box(10, 200)]}))
    # Auto-fill rows repeating into a maximum height count a percentage row against the minimum
    # height, as nothing without one.
    pct_fill = lambda track="28.75px", **st: {"style": {"display": "grid", rows: [T("25%"), T(track, repeat="auto-fill")],
                                                        "max-height": "115px", **st}}
    fx.append(("grid_auto_fill_percent_row_in_maximum", [400, 400], {"style": {"display": "block"}, "children": [
        pct_fill(), pct_fill(**{"min-height": "30px"}), pct_fill(**{"min-height": "0px"}),
        pct_fill(**{"min-height": "100px"}), pct_fill("29px", **{"min-height": "30px"})]}))
    # A ratio item whose set height its maximum cuts keeps its content's min-content width.
    fx.append(grid_case("grid_ratio_item_set_height_over_maximum", {}, [
        {"style": {"height": "115px", "max-height": "25px", "border-left": "5px solid black", "aspect-ratio": "0.75"},
         "children": [words(1, padding_left="5px")]},
        {"style": {"height": "115px", "max-height": "20px", "aspect-ratio": "1", "grid-row-start": "2"},
         "children": [box(50)]}], avail=(500, 400)))
    # A ratio item of auto height adds nothing to its grid's min-content width beyond its
    # content's: the width its content's height would ask through the ratio does not count.
    in_min_content = lambda **st: {"style": {"display": "grid", cols: [T("min-content")], "justify-items": "start"},
                                   "children": [{"style": {"display": "grid", **st},
                                                 "children": [box(55), words(7, aspect_ratio="1.25")]}]}
    fx.append(("grid_ratio_item_min_content_grid", [500, 400], {"style": {"display": "block"}, "children": [
        in_min_content(), in_min_content(height="85px"), in_min_content(height="85px", **{"aspect-ratio": "1"})]}))
    # A ratio item's percentage height limits resolve against its row once the rows are known,
    # and the columns are sized again with the widths they then allow through the ratio.
    fx.append(("grid_ratio_item_percent_limits_columns", [500, 400], {"style": {"display": "block"}, "children": [
        {"style": {"display": "grid", "width": "250px"}, "children": [
            {"style": {"max-height": "75%", "aspect-ratio": "1", "align-self": "flex-start"}, "children": [box(90)]},
            box(min_width="125px", grid_column_start="-3", grid_row_end="-1")]},
        {"style": {"display": "grid", "grid-template-areas": [". y"]}, "children": [
            box(align_self="start", min_height="10%", aspect_ratio="1.25")]}]}))
    return [{"name": n, "available": a, "tree": t} for n, a, t in fx]


def extra_stream(seed, salt):
    return random.Random(f"extra {salt} {seed}")


def generated_grids(count, seed, extra=True):
    global EXTRA, GRID_INPUTS
    EXTRA = extra_stream(seed, "grid") if extra else None
    GRID_INPUTS = extra_stream(seed, "grid inputs")
    rng = random.Random(seed)
    out = []
    for i in range(count):
        avail = [rng.choice([200, 300, 400, 500]), rng.choice([200, 300, 400])]
        tree = rand_grid(rng)
        if rng.random() < 0.2:  # a grid inside a flex row or a flow-root
            tree = {"style": {"display": rng.choice(["flex", "flow-root"]), "align-items": "start"}, "children": [tree]}
        out.append({"name": f"grid_{i:04d}", "available": avail, "tree": tree})
    EXTRA = GRID_INPUTS = None
    return out


def generated(count, seed, widened=False):
    """The seeded flex, block and absolute trees; `widened`, with the extra inputs on top (the
    same trees otherwise)."""
    global EXTRA
    EXTRA = extra_stream(seed, "flex") if widened else None
    prefix = "wide" if widened else "gen"
    rng = random.Random(seed)
    out = []
    for i in range(count):
        avail = [rng.choice([200, 300, 400, 500]), rng.choice([200, 300, 400])]
        tree = rand_node(rng, 0, "block")
        tree["style"].pop("display", None) if tree["style"].get("display") == "none" else None
        if rng.random() < 0.25:  # a block flow at the root
            tree["style"]["display"] = "flow-root"
        out.append({"name": f"{prefix}_{i:04d}", "available": avail, "tree": tree})
    EXTRA = None
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=600)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--grids", type=int, default=400)
    ap.add_argument("--cases-only", action="store_true", help="only render the hand-written cases")
    ap.add_argument("--no-grid-extras", dest="grid_extras", action="store_false",
                    help="leave out the extra inputs of the flex and block trees from grid items")
    ap.add_argument("--out", default=OUT, help="the folder to write into (a holdout set goes elsewhere)")
    a = ap.parse_args()
    out_dir = a.out
    os.makedirs(out_dir, exist_ok=True)
    cases = hand_cases() + grid_cases()
    render(cases)
    warn_dropped(cases)
    with open(os.path.join(out_dir, "cases.json"), "w") as f:
        json.dump(cases, f, indent=1)
    if a.cases_only:
        print(f"{len(cases)} cases written to {os.path.normpath(out_dir)}")
        return
    fixtures = (app_fixtures() + generated(a.count, a.seed) + generated(a.count, a.seed, True) +
                generated_grids(a.grids, a.seed, a.grid_extras))
    for i in range(0, len(fixtures), 200):
        render(fixtures[i:i + 200])
    warn_dropped(fixtures)
    with open(os.path.join(out_dir, "grid.json"), "w") as f:
        json.dump([fx for fx in fixtures if fx["name"].startswith("grid_")], f, separators=(",", ":"))
    with open(os.path.join(out_dir, "app.json"), "w") as f:
        json.dump([fx for fx in fixtures if fx["name"].startswith("app_")], f, indent=1)
    with open(os.path.join(out_dir, "generated.json"), "w") as f:
        json.dump([fx for fx in fixtures if fx["name"].startswith("gen_")], f, separators=(",", ":"))
    with open(os.path.join(out_dir, "widened.json"), "w") as f:
        json.dump([fx for fx in fixtures if fx["name"].startswith("wide_")], f, separators=(",", ":"))
    print(f"{len(fixtures)} fixtures written to {os.path.normpath(out_dir)}")


if __name__ == "__main__":
    main()
