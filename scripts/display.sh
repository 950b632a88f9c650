#!/usr/bin/env bash
# Sourced: gives the caller a display (Xvfb when none is set) and a Vulkan device
# (Mesa's lavapipe when no other ICD is forced).

# What is started here runs in a session of its own (setsid), outside the terminal's process
# group: Ctrl+C reaches the caller and its program, which end first, and the EXIT trap then
# ends the server and the buses. (setsid does not fork here: a background job of a script is
# never a process group leader, so each $! is the daemon itself.)

# On exit: ends what was started here and removes the folders it made (one a line: TMPDIR
# may hold a blank).
end_started() {
  kill ${VORSK_PIDS:-} 2>/dev/null || true
  local d
  while IFS= read -r d; do [ -z "$d" ] || rm -rf -- "$d"; done <<<"${VORSK_DIRS:-}"
}

# $1 as a D-Bus address value: every byte but the few the format leaves bare as %XX.
dbus_escaped() {
  local LC_ALL=C s=$1 out= c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [-_/.\\*0-9A-Za-z]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
start_display() {
  if [ -z "${DISPLAY:-}" ]; then
    # -displayfd: the server takes the first free display number itself and writes it once it
    # accepts connections, so two callers at once never pick the same one. -noreset: without
    # it the server resets whenever its last client leaves, and drops every client that
    # connects during the reset (a test starting as another ends sees "x11 not available").
    local numero
    numero=$(mktemp)
    setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$numero" >/dev/null 2>&1 &
    VORSK_XVFB_PID=$!
    VORSK_PIDS="${VORSK_PIDS:-} $VORSK_XVFB_PID"
    trap end_started EXIT
    for _ in $(seq 1 300); do
      [ -s "$numero" ] && break
      sleep 0.1
    done
    if [ ! -s "$numero" ]; then
      echo "start_display: Xvfb did not start" >&2
      rm -f "$numero"
      return 1
    fi
    export DISPLAY=":$(head -n 1 "$numero")"
    rm -f "$numero"
  fi
  if [ -z "${VK_ICD_FILENAMES:-}" ] && [ -z "${VK_DRIVER_FILES:-}" ]; then
    local icd
    icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
    if [ -n "$icd" ]; then export VK_ICD_FILENAMES="$icd"; fi
  fi
}

# Sourced after start_display: a private session bus with at-spi2-core's accessibility bus
# launcher (which starts the accessibility bus and, on demand, the registry), for the tests
# that read the accessibility tree through libatspi. Nothing when a session bus is set. The
# launcher puts its bus's socket in the runtime folder, else under HOME: both buses get a
# runtime folder and a HOME of their own, as the machine may have neither (a CI runner's
# read-only HOME, no XDG_RUNTIME_DIR).
start_a11y_bus() {
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v dbus-daemon >/dev/null; then return 0; fi
  local dir
  dir=$(mktemp -d)
  VORSK_DIRS="${VORSK_DIRS:-}"$'\n'"$dir"
  mkdir -m 700 "$dir/run" "$dir/home"
  local address
  address="unix:path=$(dbus_escaped "$dir/bus")"
  XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" \
    setsid dbus-daemon --session --nofork --nopidfile --address="$address" >/dev/null 2>&1 &
  VORSK_PIDS="${VORSK_PIDS:-} $!"
  trap end_started EXIT
  for _ in $(seq 1 50); do
    [ -S "$dir/bus" ] && break
    sleep 0.1
  done
  export DBUS_SESSION_BUS_ADDRESS="$address"
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" \
      setsid /usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
    VORSK_PIDS="$VORSK_PIDS $!"
  fi
}
