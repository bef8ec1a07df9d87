#!/usr/bin/env bash
# Starts pronote-sim with its fixture school on a free loopback port and opens
# Ardelle with the demonstration instance pointing at it. Closing Ardelle's
# window stops both; so does Ctrl-C.
#   scripts/run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
if [ ! -x "$BUILD/bin/ardelle" ]; then
  echo "run: $BUILD/bin/ardelle is missing; build it first (make build)" >&2
  exit 1
fi

sim_pid=""
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ardelle-run.XXXXXX")
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -x "$BUILD/bin/pronote-sim" ]; then
  "$BUILD/bin/pronote-sim" --port "${ARDELLE_SIM_PORT:-0}" --host 127.0.0.1 >"$scratch/sim.out" &
  sim_pid=$!
  # The simulator says where it listens once it does.
  for _ in $(seq 1 300); do
    url=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$scratch/sim.out")
    [ -n "$url" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run: pronote-sim did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "run: pronote-sim did not report its address" >&2; exit 1; }
  export ARDELLE_DEMO_URL="$url"
  echo "Demonstration instance: $ARDELLE_DEMO_URL" >&2
else
  echo "run: pronote-sim is not built; the demonstration account will not answer" >&2
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running Ardelle under Xvfb (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD/bin/ardelle"
else
  "$BUILD/bin/ardelle"
fi
