#!/usr/bin/env bash
# Starts pronote-sim with its fixture school on a free loopback port and opens
# Ardelle with the demonstration instance pointing at it. Ends both together.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SIM_PORT=${ARDELLE_SIM_PORT:-8787}
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -x "$BUILD/bin/pronote-sim" ]; then
  "$BUILD/bin/pronote-sim" --port "$SIM_PORT" &
  sim_pid=$!
  export ARDELLE_DEMO_URL="http://127.0.0.1:$SIM_PORT/pronote/"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running Ardelle under Xvfb (xvfb-run)." >&2
  exec_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD/bin/ardelle")
else
  exec_cmd=("$BUILD/bin/ardelle")
fi
"${exec_cmd[@]}"
