#!/usr/bin/env bash
# Sourced: gives the caller a display (Xvfb when none is set) and a Vulkan device
# (Mesa's lavapipe when no other ICD is forced).
start_display() {
  if [ -z "${DISPLAY:-}" ]; then
    local n=99
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    VORSK_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    VORSK_PIDS="${VORSK_PIDS:-} $VORSK_XVFB_PID"
    trap 'kill $VORSK_PIDS 2>/dev/null || true' EXIT
  fi
  if [ -z "${VK_ICD_FILENAMES:-}" ] && [ -z "${VK_DRIVER_FILES:-}" ]; then
    local icd
    icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
    if [ -n "$icd" ]; then export VK_ICD_FILENAMES="$icd"; fi
  fi
}

# Sourced after start_display: a private session bus with at-spi2-core's accessibility bus
# launcher (which starts the accessibility bus and, on demand, the registry), for the tests
# that read the accessibility tree through libatspi. Nothing when a session bus is set.
start_a11y_bus() {
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v dbus-daemon >/dev/null; then return 0; fi
  local dir
  dir=$(mktemp -d)
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" >/dev/null 2>&1 &
  VORSK_PIDS="${VORSK_PIDS:-} $!"
  trap 'kill $VORSK_PIDS 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do
    [ -S "$dir/bus" ] && break
    sleep 0.1
  done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
    VORSK_PIDS="$VORSK_PIDS $!"
  fi
}
