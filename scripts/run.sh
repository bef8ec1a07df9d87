#!/usr/bin/env bash
# Starts pronote-sim with its fixture school and ardelle-companion in scripted
# mode on free loopback ports, and opens Ardelle pointing at both. Closing
# Ardelle's window stops everything; so does Ctrl-C.
#   scripts/run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
if [ ! -x "$BUILD/bin/ardelle" ]; then
  echo "run: $BUILD/bin/ardelle is missing; build it first (make build)" >&2
  exit 1
fi

pids=()
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ardelle-run.XXXXXX")
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME OUTFILE COMMAND...: runs a loopback service in the background and
# sets $url to the address it reports ("listening on http://…") once it listens.
start() {
  local name=$1 out=$2
  url=""
  shift 2
  "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 1 300); do
    url=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$out")
    [ -n "$url" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "run: $name did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "run: $name did not report its address" >&2; exit 1; }
}

if [ -x "$BUILD/bin/pronote-sim" ]; then
  start pronote-sim "$scratch/sim.out" \
    "$BUILD/bin/pronote-sim" --port "${ARDELLE_SIM_PORT:-0}" --host 127.0.0.1
  export ARDELLE_DEMO_URL="$url"
  echo "Demonstration instance: $ARDELLE_DEMO_URL" >&2
else
  echo "run: pronote-sim is not built; the demonstration account will not answer" >&2
fi

# The assistant talks to a companion service in scripted mode: answers from
# templates, no language model needed. ARDELLE_COMPANION_URL set beforehand
# (a real companion) is kept.
if [ -z "${ARDELLE_COMPANION_URL:-}" ] && [ -x "$BUILD/bin/ardelle-companion" ]; then
  start ardelle-companion "$scratch/companion.out" \
    "$BUILD/bin/ardelle-companion" --scripted --port 0 --host 127.0.0.1
  export ARDELLE_COMPANION_URL="$url"
  echo "Companion service (scripted): $ARDELLE_COMPANION_URL" >&2
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running Ardelle under Xvfb (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD/bin/ardelle"
else
  "$BUILD/bin/ardelle"
fi
