#!/usr/bin/env bash
# Ctrl+C on scripts/run, as a terminal sends it (SIGINT to the whole foreground process group),
# a TERM or HUP sent to the script alone (a `kill`), and a HUP to the whole group (what the
# shell of a closed terminal sends to its jobs): the program ends
# first and cleanly, then the Xvfb and the buses that the script started, and nothing of theirs
# stays behind. A HUP or TERM to the whole group while the script still starts the display or
# the bus (held there by a stand-in that never gets ready) ends it with status 0 too, with
# nothing left running. The script runs from a copy of scripts/ whose install and build steps do
# nothing, over the build given as $1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run_test.sh BUILD_DIR}
tmp=$(mktemp -d)
pid=""
limpiar() {
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpiar EXIT
falla() {
  echo "FAIL: $*" >&2
  echo "--- stderr of scripts/run:" >&2
  cat "$tmp/err" >&2 || true
  exit 1
}

mkdir -p "$tmp/raiz/scripts" "$tmp/casa"
cp "$root/scripts/run" "$root/scripts/display.sh" "$tmp/raiz/scripts/"
for paso in deps.sh build.sh; do printf '#!/usr/bin/env bash\n' >"$tmp/raiz/scripts/$paso"; done

# Every process the script started, down to the buses' own children.
descendientes() {
  local hijos
  hijos=$(ps -o pid= --ppid "$1" 2>/dev/null || true)
  for h in $hijos; do
    echo "$h"
    descendientes "$h"
  done
}

# Fails naming `que` when a process of `vivos` is still running a few seconds on.
sin_restos() {
  local que=$1 quedan=()
  for _ in $(seq 1 50); do
    quedan=()
    for p in "${vivos[@]}"; do kill -0 "$p" 2>/dev/null && quedan+=("$p"); done
    [ "${#quedan[@]}" -eq 0 ] && return 0
    sleep 0.1
  done
  falla "$que: left running: $(ps -o pid=,args= -p "$(
    IFS=,
    echo "${quedan[*]}"
  )")"
}

caso() {
  local senal=$1 destino=$2
  : >"$tmp/err"
  # Its own process group (setsid does not fork a background job) with SIGINT handled as by
  # default (a background job would inherit it ignored), as a shell runs a command in the
  # foreground of a terminal.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS --default-signal=INT VORSK_HOME="$tmp/casa" \
    VORSK_BUILD_DIR="$build" setsid bash "$tmp/raiz/scripts/run" </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!

  pantalla=""
  for _ in $(seq 1 300); do
    pantalla=$(sed -n 's/.*runs under Xvfb on \(:[0-9]*\).*/\1/p' "$tmp/err" | head -n 1)
    [ -n "$pantalla" ] && DISPLAY=$pantalla xdotool search --name 'vorsk' >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || falla "$senal: scripts/run ended before its window showed"
    sleep 0.1
  done
  DISPLAY=$pantalla xdotool search --name 'vorsk' >/dev/null 2>&1 || falla "$senal: no window within 30 s"

  mapfile -t vivos < <(descendientes "$pid")
  [ "${#vivos[@]}" -ge 2 ] || falla "$senal: expected the program and an Xvfb under scripts/run, saw ${vivos[*]}"

  kill "-$senal" -- "$destino$pid"
  estado=0
  wait "$pid" || estado=$?
  pid=""
  [ "$estado" -eq 0 ] || falla "$senal: scripts/run ended with status $estado"
  if grep -q 'se perdió la conexión con el servidor X' "$tmp/err"; then
    falla "$senal: the X server ended before the program"
  fi
  sin_restos "$senal"
}

# A group signal while the script waits for `programa` (Xvfb or dbus-daemon) to get ready: a
# stand-in of that name, first on PATH, notes its pid and never gets ready.
durante_arranque() {
  local senal=$1 programa=$2
  : >"$tmp/err"
  rm -rf "$tmp/suplente" "$tmp/suplente.pid"
  mkdir -p "$tmp/suplente"
  printf '#!/usr/bin/env bash\necho $$ >"%s"\nexec sleep 600\n' "$tmp/suplente.pid" \
    >"$tmp/suplente/$programa"
  chmod +x "$tmp/suplente/$programa"
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS --default-signal=INT VORSK_HOME="$tmp/casa" \
    VORSK_BUILD_DIR="$build" PATH="$tmp/suplente:$PATH" \
    setsid bash "$tmp/raiz/scripts/run" </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!
  for _ in $(seq 1 300); do
    [ -s "$tmp/suplente.pid" ] && break
    kill -0 "$pid" 2>/dev/null || falla "$senal during $programa: scripts/run ended before it"
    sleep 0.1
  done
  [ -s "$tmp/suplente.pid" ] || falla "$senal during $programa: it did not start within 30 s"
  mapfile -t vivos < <(descendientes "$pid")
  vivos+=("$(cat "$tmp/suplente.pid")")
  kill "-$senal" -- "-$pid"
  estado=0
  wait "$pid" || estado=$?
  pid=""
  [ "$estado" -eq 0 ] || falla "$senal during $programa: scripts/run ended with status $estado"
  sin_restos "$senal during $programa"
}

for senal in HUP TERM; do
  durante_arranque "$senal" Xvfb
  durante_arranque "$senal" dbus-daemon
done

# To the group, as Ctrl+C and a closed terminal; to the script alone, as `kill`.
caso INT -
caso HUP -
caso TERM ''
caso HUP ''
