#!/usr/bin/env bash
# Runs every benchmark of a build: the Google Benchmark programs (hot paths of
# the core), then the program's start-up time and memory against a bare
# WebKitGTK window, under Xvfb. See bench/README.md.
#   bench/run.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
RUNS=${2:-5}

shopt -s nullglob
for b in "$BUILD"/bin/*_bench; do
  echo "==> $(basename "$b")"
  "$b"
done

if [ ! -x "$BUILD/bin/ardelle" ] || [ ! -x "$BUILD/bin/bare_webview" ]; then
  echo "start-up benchmark skipped: build ardelle and bare_webview (ARDELLE_BUILD_HOST and ARDELLE_BUILD_BENCH on)" >&2
  exit 0
fi
echo "==> start-up and memory (median of $RUNS runs)"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ardelle-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
# Without a GPU (Xvfb) the compositing path only costs memory; a desktop
# session with a GPU leaves it on. Set BENCH_COMPOSITING=1 to keep it.
[ "${BENCH_COMPOSITING:-0}" = 1 ] || export WEBKIT_DISABLE_COMPOSITING_MODE=1
HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- \
  python3 bench/startup/measure.py --program "$BUILD/bin/ardelle" --floor "$BUILD/bin/bare_webview" \
  --runs "$RUNS" --json "$BUILD/startup-bench.json"
