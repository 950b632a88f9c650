#!/usr/bin/env python3
"""Cuts fixtures where the engine differs from the browser down to small trees that still differ.

Each round tries every single simplification of the current tree (first only dropping a
child or replacing a node by its only child, then also dropping a style property, dropping or
shortening a track list entry, rounding a length, fewer words, ...) together with a few
combined steps, renders all candidates in one kept headless Chromium (gen.py's page) and lays
them out with the engine (the conformance test's FixtureFileFromEnvironment mode). A candidate
is kept only while the engine still differs and the browser accepted all of its CSS. Several
fixtures are reduced side by side, sharing the browser runs.

Usage: reduce.py NAME... [--tol PX] [--engine BIN] [--out FILE] [--from FILE] [--quiet]
  NAME is a fixture name from ../fixtures/*.json (grid_0001, gen_0175, ...) or "known:grid_"
  for every entry of known_differences.txt starting with that prefix.
  --tol: tolerance in px. Default: 1/64 px, or 0.5 px for a fixture whose first difference is
  over 1 px (so that it does not drift into a rounding difference).
  --out: also write the reduced fixtures (with the browser's rectangles) as JSON.
  --from: also read fixtures (trees without browser results are fine) from this JSON file.
Needs the `chromium` package and a built platform_layout_tests.
"""
import argparse
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "fixtures")
DEFAULT_ENGINE = os.path.join(HERE, "..", "..", "..", "build", "platform", "layout", "platform_layout_tests")
TRACK_PROPS = ("grid-template-columns", "grid-template-rows")
AUTO_PROPS = ("grid-auto-columns", "grid-auto-rows")
PAGE = 1500  # candidates per browser page


def load_fixtures():
    out = {}
    for f in sorted(os.listdir(FIXTURES)):
        if f.endswith(".json"):
            with open(os.path.join(FIXTURES, f)) as fh:
                for fx in json.load(fh):
                    out[fx["name"]] = fx
    return out


def known(prefix):
    with open(os.path.join(FIXTURES, "known_differences.txt")) as fh:
        return [ln.split()[0] for ln in fh if ln.strip() and not ln.startswith("#") and ln.startswith(prefix)]


def strip(node):
    """The tree without ids and browser results."""
    out = {k: v for k, v in node.items() if k not in ("_id", "expected", "dropped", "children")}
    if node.get("children"):
        out["children"] = [strip(c) for c in node["children"]]
    return out


def number_ids(node, counter):
    node["_id"] = counter[0]
    counter[0] += 1
    for c in node.get("children", []):
        number_ids(c, counter)


def nodes(node, parent=None):
    yield node, parent
    for c in node.get("children", []):
        yield from nodes(c, node)


# --- simplification steps: (kind, node id, args...), applied to a copy by node id -----------

PX = re.compile(r"^(-?\d+\.\d+)px$")


def simpler_track(t):
    """Simpler [min, max] pairs for one track."""
    lo, hi = t
    out = []
    if [lo, hi] != ["auto", "auto"]:
        out.append(["auto", "auto"])
    if lo != hi:
        if not hi.endswith("fr") and not hi.startswith("fit-content"):
            out.append([hi, hi])
        out.append([lo, lo])
    for i, v in enumerate(t):
        m = PX.match(v)
        if m:
            r = list(t)
            r[i] = f"{round(float(m.group(1)))}px"
            out.append(r)
    return out


def steps(tree, coarse=False):
    """Every single simplification of the tree, the most removing first; `coarse`: only those
    that drop nodes."""
    out = []
    for n, parent in nodes(tree):
        if parent is not None:
            out.append(("drop_child", n["_id"]))
    for n, parent in nodes(tree):
        if len(n.get("children", [])) == 1:
            out.append(("unwrap", n["_id"]))
    if coarse:
        return out
    for n, _ in nodes(tree):
        for k in n.get("style", {}):
            out.append(("drop_prop", n["_id"], k))
    for n, _ in nodes(tree):
        st = n.get("style", {})
        for k, v in st.items():
            if k in TRACK_PROPS:
                for i, e in enumerate(v):
                    if len(v) > 1:
                        out.append(("track_entry", n["_id"], k, i, None))
                    if len(e["tracks"]) > 1:
                        for j in range(len(e["tracks"])):
                            out.append(("track_drop", n["_id"], k, i, j))
                    if "names" in e:
                        out.append(("track_names", n["_id"], k, i))
                        for j, ns in enumerate(e["names"]):
                            for name in ns:
                                out.append(("track_name", n["_id"], k, i, j, name))
                    rep = e.get("repeat")
                    if isinstance(rep, int):
                        out.append(("track_repeat", n["_id"], k, i, None))
                        if rep > 2:
                            out.append(("track_repeat", n["_id"], k, i, 2))
                    for j, t in enumerate(e["tracks"]):
                        for s in simpler_track(t):
                            out.append(("track_set", n["_id"], k, i, j, s))
            elif k in AUTO_PROPS:
                for j, t in enumerate(v):
                    if len(v) > 1:
                        out.append(("auto_drop", n["_id"], k, j))
                    for s in simpler_track(t):
                        out.append(("auto_set", n["_id"], k, j, s))
            elif k == "grid-template-areas":
                if len(v) > 1:
                    for r in range(len(v)):
                        out.append(("areas_row", n["_id"], r))
                cols = len(v[0].split())
                if cols > 1:
                    for c in range(cols):
                        out.append(("areas_col", n["_id"], c))
            elif isinstance(v, str):
                m = PX.match(v)
                if m:
                    out.append(("set_prop", n["_id"], k, f"{round(float(m.group(1)))}px"))
                parts = v.split()
                if len(parts) > 1 and k.startswith("grid-") and re.match(r"^-?\d+$", parts[-1]):
                    out.append(("set_prop", n["_id"], k, " ".join(parts[:-1])))
                if re.match(r"^-?\d+$", v) and v not in ("1", "-1"):
                    out.append(("set_prop", n["_id"], k, "1" if int(v) > 0 else "-1"))
        t = n.get("text")
        if t:
            if t["words"] > 1:
                out.append(("text", n["_id"], "words", 1))
                if t["words"] > 3:
                    out.append(("text", n["_id"], "words", t["words"] // 2))
            for dim in ("w", "h"):
                if t[dim] != 10:
                    out.append(("text", n["_id"], dim, 10))
            out.append(("untext", n["_id"]))
    return out


def apply(tree, step):
    """Applies one step in place; False when it no longer applies."""
    kind, nid = step[0], step[1]
    found = [(n, p) for n, p in nodes(tree) if n["_id"] == nid]
    if not found:
        return False
    n, parent = found[0]
    st = n.get("style", {})
    try:
        if kind == "drop_child":
            if parent is None:
                return False
            parent["children"].remove(n)
            if not parent["children"]:
                del parent["children"]
        elif kind == "unwrap":
            if len(n.get("children", [])) != 1:
                return False
            child = n["children"][0]
            n.clear()
            n.update(child)
        elif kind == "drop_prop":
            del st[step[2]]
        elif kind == "set_prop":
            st[step[2]] = step[3]
        elif kind == "track_entry":
            del st[step[2]][step[3]]
        elif kind == "track_drop":
            e = st[step[2]][step[3]]
            j = step[4]
            del e["tracks"][j]
            if "names" in e:
                del e["names"][j + 1]
        elif kind == "track_names":
            del st[step[2]][step[3]]["names"]
        elif kind == "track_name":
            st[step[2]][step[3]]["names"][step[4]].remove(step[5])
        elif kind == "track_repeat":
            e = st[step[2]][step[3]]
            if step[4] is None:
                del e["repeat"]
            else:
                e["repeat"] = step[4]
        elif kind == "track_set":
            st[step[2]][step[3]]["tracks"][step[4]] = list(step[5])
        elif kind == "auto_drop":
            del st[step[2]][step[3]]
        elif kind == "auto_set":
            st[step[2]][step[3]] = list(step[4])
        elif kind == "areas_row":
            del st["grid-template-areas"][step[2]]
        elif kind == "areas_col":
            rows = [r.split() for r in st["grid-template-areas"]]
            st["grid-template-areas"] = [" ".join(c for i, c in enumerate(r) if i != step[2]) for r in rows]
        elif kind == "text":
            n["text"][step[2]] = step[3]
        elif kind == "untext":
            del n["text"]
        else:
            raise ValueError(kind)
    except (KeyError, IndexError, ValueError, TypeError):
        return False
    return True


def candidate(fx, applied, seen):
    """The fixture with the steps applied, or None when none of them applies or the tree was
    tried before."""
    tree = copy.deepcopy(fx["tree"])
    if not any([apply(tree, s) for s in applied]):
        return None
    # The root's self-alignment would act in the page's block flow, which the engine does not
    # lay out (a node taking the root's place brings its own).
    for k in ("justify-self", "align-self"):
        tree.get("style", {}).pop(k, None)
    # Nor is the root ever taken out of flow, or a plain block whose margins would collapse
    # with the page's: a node in its place stays in flow and starts a formatting context.
    st = tree.setdefault("style", {})
    if st.get("position") == "absolute":
        del st["position"]
    if st.get("display") == "block":
        st["display"] = "flow-root"
    key = json.dumps(strip(tree), sort_keys=True)
    if key in seen:
        return None
    seen.add(key)
    return {"name": fx["name"], "available": fx["available"], "tree": tree}


# --- checking ---------------------------------------------------------------------------------

class Browser:
    """One headless Chromium kept running and driven over its debugging pipe, so that a round
    does not pay for a browser start."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        to_child, self.out = os.pipe()
        self.inp, from_child = os.pipe()

        def wire():  # the browser reads commands on fd 3 and writes replies on fd 4
            a, b = os.dup(to_child), os.dup(from_child)
            os.dup2(a, 3)
            os.dup2(b, 4)

        cmd = gen.CHROMIUM + [f"--user-data-dir={os.path.join(self.tmp.name, 'profile')}", "--remote-debugging-pipe",
                              "about:blank"]
        self.proc = subprocess.Popen(cmd, preexec_fn=wire, close_fds=False, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_child)
        os.close(from_child)
        self.next_id = 0
        self.buf = b""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def send(self, method, params, session):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = self.session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read(self):
        while b"\0" not in self.buf:
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise SystemExit("the browser closed its pipe")
            self.buf += chunk
        msg, _, self.buf = self.buf.partition(b"\0")
        return json.loads(msg)

    def call(self, method, params=None, session=False, until=None):
        """Sends a command and returns its result; with `until`, waits for that event too."""
        mid = self.send(method, params, session)
        result, seen = None, until is None
        while result is None or not seen:
            m = self.read()
            if m.get("id") == mid:
                if "error" in m:
                    raise SystemExit(f"{method}: {m['error']}")
                result = m["result"]
            elif until and m.get("method") == until:
                seen = True
        return result

    def __call__(self, path):
        self.call("Page.navigate", {"url": "file://" + path}, session=True, until="Page.loadEventFired")
        r = self.call("Runtime.evaluate", {"expression": "document.getElementById('out').textContent",
                                           "returnByValue": True}, session=True)
        return r["result"].get("value", "")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp.name, ignore_errors=True)


def engine_differs(fixtures, engine, tol):
    """{fixture name: first difference} for the fixtures the engine lays out differently."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "candidates.json")
        with open(path, "w") as fh:
            json.dump(fixtures, fh)
        env = dict(os.environ, LAYOUT_FIXTURES=path, LAYOUT_TOLERANCE=str(tol))
        r = subprocess.run([engine, "--gtest_filter=Conformance.FixtureFileFromEnvironment"], capture_output=True,
                           text=True, env=env, timeout=600)
    out = {}
    for line in r.stdout.splitlines():
        if line.startswith("differs "):
            name, _, diff = line[len("differs "):].partition(" ")
            out[name] = diff
    if not any(line.startswith("checked ") for line in r.stdout.splitlines()):
        raise SystemExit(f"the engine run failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}")
    return out


def magnitude(diff):
    """The largest gap in a difference line "path: got (a, b, c, d) expected (e, f, g, h)"."""
    nums = [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", diff.split(":", 1)[1])]
    return max(abs(a - b) for a, b in zip(nums[:4], nums[4:8]))


def check(cands, engine, tols, browser):
    """Renders the candidates and returns {candidate name: difference} for those still differing
    by more than the tolerance of their fixture (tols: {fixture name: px})."""
    for i in range(0, len(cands), PAGE):
        gen.render(cands[i:i + PAGE], browser)
    out = {}
    for tol in sorted(set(tols.values())):
        valid = [c for c in cands if tols[c["name"].split("~")[0]] == tol and not any(True for _ in gen.dropped([c]))]
        if valid:
            out.update(engine_differs(valid, engine, tol))
    return out


def size(tree):
    return len(json.dumps(strip(tree)))


def reduce_all(fixtures, engine, tol, quiet, browser, report=None):
    """Reduces the fixtures side by side; `report(name, state)` is called as each one ends."""
    state = {}
    for fx in fixtures:
        fx = {"name": fx["name"], "available": fx["available"], "tree": copy.deepcopy(fx["tree"])}
        number_ids(fx["tree"], [0])
        state[fx["name"]] = {"fx": fx, "last": [], "done": False, "diff": None, "coarse": True, "seen": set()}
    # The fixtures as they are must differ. Without a given tolerance a fixture that is off by
    # more than a pixel keeps only mismatches above half a pixel, so that it does not drift
    # into a mere rounding difference.
    tols = {name: tol or 1 / 64 + 1e-4 for name in state}
    start = check([copy.deepcopy(s["fx"]) for s in state.values()], engine, tols, browser)
    for name, s in state.items():
        if name not in start:
            print(f"{name}: the engine does not differ from the browser (or the browser dropped some CSS)")
            s["done"] = True
        elif tol is None and magnitude(start[name]) > 1:
            tols[name] = 0.5
        s["diff"] = start.get(name)
    rnd = 0
    while not all(s["done"] for s in state.values()):
        rnd += 1
        cands, plan = [], {}
        for name, s in state.items():
            if s["done"]:
                continue
            singles = [[st] for st in steps(s["fx"]["tree"], s["coarse"])]
            # Combined steps first: all that worked in the last round, then its first half.
            last = s["last"]
            combos = [last, last[:len(last) // 2]] if len(last) > 1 else []
            order = []
            for applied in combos + singles:
                c = candidate(s["fx"], applied, s["seen"])
                if c is None:
                    continue
                c["name"] = f"{name}~{len(cands)}"
                plan[c["name"]] = (name, applied, c)
                cands.append(c)
                order.append(c["name"])
            s["order"] = order
        differs = check(cands, engine, tols, browser)
        for name, s in state.items():
            if s["done"]:
                continue
            kept = [cn for cn in s["order"] if cn in differs]
            if not kept:
                # Nodes first, then the finer steps.
                s["done"] = not s["coarse"]
                s["coarse"] = False
                s["last"] = []
                if s["done"] and report:
                    report(name, s)
                continue
            _, applied, c = plan[kept[0]]
            c["name"] = name
            s["fx"] = c
            s["diff"] = differs[kept[0]]
            s["last"] = [st for cn in kept for st in plan[cn][1] if len(plan[cn][1]) == 1]
        if not quiet:
            active = [n for n, s in state.items() if not s["done"]]
            sizes = ", ".join(f"{n} {size(state[n]['fx']['tree'])}" for n in active[:6])
            print(f"round {rnd}: {len(cands)} candidates, {len(active)} still shrinking ({sizes})", file=sys.stderr)
    return state


def html_css(fx):
    ids = []
    w, h = fx["available"]
    body = f'<div class="cb" style="width:{w}px;height:{h}px">{gen.html_of(fx["tree"], ids, 0)}</div>'
    return f"<style>{gen.BASE_CSS.strip()}</style>\n{body}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="+")
    ap.add_argument("--tol", type=float)
    ap.add_argument("--engine", default=DEFAULT_ENGINE)
    ap.add_argument("--out")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--from", dest="extra", help="also read fixtures from this JSON file")
    a = ap.parse_args()
    all_fx = load_fixtures()
    if a.extra:
        with open(a.extra) as fh:
            all_fx.update({fx["name"]: fx for fx in json.load(fh)})
    names = []
    for n in a.names:
        names += known(n[len("known:"):]) if n.startswith("known:") else [n]
    missing = [n for n in names if n not in all_fx]
    if missing:
        raise SystemExit(f"no such fixture: {', '.join(missing)}")
    browser = Browser()
    out = []

    def report(name, s):
        fx = s["fx"]
        reduced = {"name": name, "available": fx["available"], "tree": strip(fx["tree"])}
        print(f"== {name}: {s['diff']}")
        print(json.dumps(reduced))
        print(html_css(reduced))
        print(flush=True)
        with_rects = copy.deepcopy(fx)
        for n, _ in nodes(with_rects["tree"]):
            n.pop("_id", None)
        out.append(with_rects)
        if a.out:
            with open(a.out, "w") as fh:
                json.dump(out, fh, indent=1)

    try:
        reduce_all([all_fx[n] for n in names], os.path.abspath(a.engine), a.tol, a.quiet, browser, report)
    finally:
        browser.close()


if __name__ == "__main__":
    main()
