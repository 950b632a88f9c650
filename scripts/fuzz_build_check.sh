#!/usr/bin/env bash
# The README's fuzz build (clang 14, VORSK_FUZZ=ON) still compiles: every source of every fuzz
# target and of the libraries they link is parsed by clang with that build's flags. Syntax only,
# a small part of that build's time; nothing is linked or run. Skipped without clang 14.
#
#   fuzz_build_check.sh BUILD_DIR   (a folder of its own: configured here, reused when rerun)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: fuzz_build_check.sh BUILD_DIR}
if ! command -v clang++-14 >/dev/null || ! command -v clang-14 >/dev/null; then
  echo "[  SKIPPED ] clang 14 is not installed"
  exit 0
fi
cmake -S "$root" -B "$out" -G Ninja -DVORSK_FUZZ=ON -DVORSK_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >"$out.configure.log" 2>&1 || {
  cat "$out.configure.log" >&2
  exit 1
}
mapfile -t objetivos < <(ninja -C "$out" -t targets all | sed -n 's/^\([A-Za-z0-9_.-]*_fuzz\): phony$/\1/p')
if [ "${#objetivos[@]}" -eq 0 ]; then
  echo "no fuzz target in $out" >&2
  exit 1
fi
# The compiler's commands for those targets, with the object and dependency outputs dropped.
ninja -C "$out" -t commands "${objetivos[@]}" |
  grep -E '^[^ ]*clang(\+\+)?-14 ' |
  sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c / -fsyntax-only /' >"$out.commands"
echo "${#objetivos[@]} fuzz targets, $(wc -l <"$out.commands") sources"
cd "$out"
xargs -P "${VORSK_JOBS:-$(nproc)}" -d '\n' -I{} sh -c '{}' <"$out.commands"
