#!/usr/bin/env bash
# Configures and builds into build/ (or $VORSK_BUILD_DIR). Called by run and test; run names
# the targets it needs in VORSK_TARGETS (default: everything).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORSK_BUILD_DIR:-$root/build}
jobs=${VORSK_JOBS:-$(nproc)}
read -r -a targets <<<"${VORSK_TARGETS:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VORSK_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
