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
    trap 'kill $VORSK_XVFB_PID 2>/dev/null || true' EXIT
  fi
  if [ -z "${VK_ICD_FILENAMES:-}" ] && [ -z "${VK_DRIVER_FILES:-}" ]; then
    local icd
    icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
    if [ -n "$icd" ]; then export VK_ICD_FILENAMES="$icd"; fi
  fi
}
